// The rate tables bound to the particle model at set-up: the particle-species bound of the rate
// checks comes from the moment rows, and the collision frequencies follow particles placed in a
// small mesh (density, mean energy through the sampler mean, mean velocity, step), each process
// filling its own particle elements. Every test runs with every process a compute process and,
// with three processes or more, with world rank 1 off the main host.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RateFixtures.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"
#include "pic/PicTestSupport.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double protonMass = 1.6726219e-27;   // [kg]
constexpr double kelvinPerEv = 11604.525;      // [K/eV]
constexpr double boltzmann = 1.380649e-23;     // [J/K] of the Maxwellian rate integrals
constexpr double joulePerEv = 1.0 / 6.242e18;  // the particle model's conversion

// Product slots: (slot, species, count) entries, the rest 0.
std::string Slots(std::initializer_list<std::array<int, 3>> entries) {
  std::vector<int> numbers(22, 0);
  for (const auto& [slot, species, count] : entries) {
    numbers[static_cast<std::size_t>(2 * (slot - 1))] = species;
    numbers[static_cast<std::size_t>(2 * (slot - 1) + 1)] = count;
  }
  std::string line;
  for (const int n : numbers) line += std::to_string(n) + " ";
  return line;
}

// A constant cross-section [m^2] from 0 to 60 eV in steps of 0.02 eV: its Maxwellian rate
// coefficient is sigma sqrt(8 kT / (pi mu)) for temperatures of a few eV.
std::vector<std::string> ConstantCrossSection(double sigma) {
  std::vector<std::string> rows;
  for (int i = 0; i <= 3000; ++i) {
    std::ostringstream row;
    row.precision(17);
    row << 0.02 * i << " " << sigma;
    rows.push_back(row.str());
  }
  return rows;
}

double MaxwellianCoefficient(double sigma, double electronVolts, double mu) {
  const double kT = electronVolts * kelvinPerEv * boltzmann;
  return sigma * std::sqrt(8.0 * kT / (kPi * mu));
}

class ParticleRateBinding : public testing::TestWithParam<bool> {
protected:
  ProcessLayoutScope layout{GetParam() ? ProcessLayoutScope::Hosts::rankOneElsewhere
                                       : ProcessLayoutScope::Hosts::one};
  LogCapture log;

  void SetUp() override {
    sim.picOn = true;
    sim.fluidOn = false;
    sim.fluidSettings.ratePreprocess = false;
    sim.femSettings.picSource = false;
    sim.femSettings.fluidSource = false;
    sim.femSettings.particlePicSource = false;
    sim.fluidSettings.stabilizeMomentumTransfer = false;
    sim.pic = std::make_unique<picCharge>();
    sim.rates = std::make_unique<CollisionRateTables>();
    // Species 1: ions of one proton mass; species 2: ions of four.
    sim.pic->environments = {Species(2, 1.0), Species(2, 4.0)};
  }
  void TearDown() override {
    sim.picOn = false;
    sim.picSamplerNormalisation = 1.0;
    sim.pic = std::make_unique<picCharge>();
    sim.rates = std::make_unique<CollisionRateTables>();
    for (auto* rows : {&sim.elementMoments.elementDensity, &sim.elementMoments.elementTemperature,
                       &sim.elementMoments.elementMomentumX, &sim.elementMoments.elementMomentumY,
                       &sim.elementMoments.elementMomentumZ}) {
      rows->clear();
    }
  }

  // The moment rows as the particle set-up sizes them: one for all species and one per species.
  static void SizeMomentRows(std::size_t rows) {
    for (auto* table : {&sim.elementMoments.elementDensity, &sim.elementMoments.elementTemperature,
                        &sim.elementMoments.elementMomentumX, &sim.elementMoments.elementMomentumY,
                        &sim.elementMoments.elementMomentumZ}) {
      table->assign(rows, std::vector<double>(sim.elements.size(), 0.0));
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Layouts, ParticleRateBinding, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("OneOffHost") : "AllOnHost";
                         });

// The checks bound particle codes by the moment rows of the particle model (two species here);
// without the particle model the rows are empty and there is no bound.
TEST_P(ParticleRateBinding, RateChecksBoundParticleCodesByTheMomentRows) {
  LoadGlobalBox(TetBox(1));
  struct Case {
    const char* name;
    std::size_t momentRows;
    RateBlock block;
    const char* code;  // nullptr: accepted
  };
  const std::vector<std::string> rows{"1 1e-19", "10 1e-19"};
  const Case cases[] = {
      {"particle partner 2 of 2", 3, {"1 0 -1 -1 2", Slots({}), rows}, nullptr},
      {"particle partner 3 of 2", 3, {"1 0 -1 -1 3", Slots({}), rows}, "101323D"},
      {"no partner given (code 998)", 3, {"1 0", Slots({}), rows}, "101323D"},
      {"slot 3 names species 3", 3, {"2 0 1", Slots({{3, 3, 1}}), rows}, "101323G"},
      {"slot 1 names species 3", 3, {"2 0 1", Slots({{1, 3, 1}}), rows}, "101323G"},
      {"partner 3 without moment rows", 0, {"1 0 -1 -1 3", Slots({}), rows}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizeMomentRows(c.momentRows);
    sim.rates = std::make_unique<CollisionRateTables>();
    sim.rates->Setup();
    std::istringstream in(RateFile({"1e20"}, {c.block}));
    std::ostringstream out;
    sim.rates->ReadScatteringRates(&in, out);
    EXPECT_EQ(sim.rates->scatteringOn, c.code == nullptr) << out.str();
    if (c.code != nullptr) {
      EXPECT_TRUE(HasLogLine(out.str(), std::string("Unexpected format: Error ") + c.code))
          << out.str();
    } else {
      EXPECT_TRUE(HasLogLine(out.str(), "Summary Scattering Rate Information: PIC")) << out.str();
    }
  }
}

// Ions (species 1) on a background gas, consuming themselves, and elastically on heavier ions
// (species 2) with momentum transfer; one particle of each species in every element, placed by
// the process that owns the element. The first rate is held at the depletion limit of the
// particle step; the rates read the temperatures and mean energies back through the sampler mean.
TEST_P(ParticleRateBinding, CollisionFrequenciesFollowThePlacedParticles) {
  LoadGlobalBox(TetBox(1));  // six tetrahedra
  const std::size_t elements = sim.elements.size();
  const double samplerMean = 2.5;
  const double dt = 1e-3;  // [s]
  sim.picSamplerNormalisation = samplerMean;
  picCharge& pic = *sim.pic;
  pic.dt = dt;
  const double M = protonMass, m = 4.0 * protonMass;
  const std::array<double, 3> uS{2e4, 0.0, 0.0}, uL{0.0, -5e3, 3e3};  // [m/s]
  const auto weightS = [](std::size_t e) { return 1e6 * static_cast<double>(e + 1); };
  const auto weightL = [](std::size_t e) { return 3e5 * static_cast<double>(e + 2); };

  std::vector<int> own;
  if (layout.Compute()) own = sim.picProcessElements[ComputeIndex()];
  if (layout.Compute()) {
    pic.ResizeSlots(2 * own.size());
    pic.particleCount = 2 * own.size();
    for (std::size_t k = 0; k < own.size(); ++k) {
      const auto e = static_cast<std::size_t>(own[k]);
      for (std::size_t species = 0; species < 2; ++species) {
        const std::size_t i = 2 * k + species;
        const auto& u = species == 0 ? uS : uL;
        pic.element[i] = own[k];
        pic.environmentIndex[i] = static_cast<int>(species);
        pic.mass[i] = species == 0 ? M : m;
        pic.weight[i] = species == 0 ? weightS(e) : weightL(e);
        pic.velocityX[i] = u[0];
        pic.velocityY[i] = u[1];
        pic.velocityZ[i] = u[2];
      }
    }
    pic.AllocateMomentArrays();
    pic.ComputeInitialMoments();
  }

  ScratchDirectory directory;
  const double sigmaA = 1e-19, sigmaB = 2e-19;  // [m^2]
  {
    std::ofstream file("charge.scattering.rates");
    file << RateFile(
        {"1e20"}, {{"1 0 1", Slots({{1, 1, -1}}), ConstantCrossSection(sigmaA)},
                   {"1 0 -1 -1 2", Slots({{1, 1, 0}, {3, 2, 0}}), ConstantCrossSection(sigmaB)}});
  }
  CollisionRateTables& rates = *sim.rates;
  sim.SetupRates();
  rates.ReadScatteringRates();
  ASSERT_TRUE(rates.scatteringOn) << log.str();
  rates.AllocateRateFields();
  rates.UpdateRates();
  rates.ReduceRateFields();

  // Hand values, non-relativistic (the speeds are below 1e-4 c).
  const double energyS = 0.5 * M * (uS[0] * uS[0]) / joulePerEv;  // [eV]
  const double energyL = 0.5 * m * (uL[1] * uL[1] + uL[2] * uL[2]) / joulePerEv;
  const double speedS = uS[0];
  const double mu = M * m / (M + m);
  // The coefficients are the Maxwellian averages at the ions' temperature, their mean energy over
  // the sampler's mean; the energy exchanged follows the mean energies.
  const double kA = MaxwellianCoefficient(sigmaA, energyS / samplerMean, M);
  const double kB = MaxwellianCoefficient(sigmaB, energyS / samplerMean, mu);
  const double beta = 2.0 * m / (M + m);
  for (std::size_t e = 0; e < elements; ++e) {
    SCOPED_TRACE("element " + std::to_string(e));
    const bool mine = std::find(own.begin(), own.end(), static_cast<int>(e)) != own.end();
    const double volume = sim.GetElementVolume(static_cast<int>(e));
    const double nS = weightS(e) / volume, nL = weightL(e) / volume;
    // The background rate would take 1e20 kA (about 2e5 per second) of the ions; one step of
    // 1 ms can consume them only once.
    ASSERT_GT(1e20 * kA, 1.0 / dt);
    const double production = mine ? -nS / dt : 0.0;
    EXPECT_NEAR(rates.particleProductionRate[0][e], production, 1e-9 * nS / dt);
    EXPECT_EQ(rates.particleProductionRate[1][e], 0.0);

    const double rB = nL * nS * kB;
    const double exchanged = (energyS - energyL) * 2.0 * M * m / ((M + m) * (M + m)) * rB;
    const double energyRate = mine ? -exchanged : 0.0;
    EXPECT_NEAR(rates.particleEnergyRate[0][e], energyRate, 1e-4 * std::abs(exchanged));
    EXPECT_EQ(rates.particleEnergyRate[1][e], 0.0);

    for (int a = 0; a < 3; ++a) {
      const double p = -rB * beta * (uL[a] - uS[a]);
      const double expected = mine ? p / nL : 0.0;
      EXPECT_NEAR(rates.particleMomentumRate[1][a][e], expected, 1e-4 * rB * beta * uS[0] / nL)
          << "axis " << a;
      EXPECT_EQ(rates.particleMomentumRate[0][a][e], 0.0) << "axis " << a;
    }

    const double path = (kA * 1e20 + kB * nL) / speedS;
    EXPECT_NEAR(rates.particleInverseMeanFreePath[0][e], mine ? path : 0.0, 1e-4 * path);
    EXPECT_EQ(rates.particleInverseMeanFreePath[1][e], 0.0);
  }

  // With per-particle collisions the element frequencies are not used.
  pic.particleCollisions = true;
  rates.AllocateRateFields();
  rates.UpdateRates();
  for (std::size_t e = 0; e < elements; ++e) {
    EXPECT_EQ(rates.particleProductionRate[0][e], 0.0) << e;
  }
}

}  // namespace
