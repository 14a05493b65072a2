// The per-step rate fields on a small mesh: four tetrahedra around one shared node.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "RateFixtures.h"
#include "core/MeshArrays.h"
#include "plasma/CollisionRateTables.h"
#include "support/MpiTestSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double electronVolt = 1.602176634e-19;   // [J]
constexpr double boltzmann = 1.380649e-23;         // [J/K]
constexpr double electronMass = 9.1093837015e-31;  // [kg]
constexpr double protonMass = 1.67262192369e-27;   // [kg]
const std::string zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// Node 0 is shared by the four tetrahedra; nodes 1 to 12 belong to one each.
void FillFourTetrahedra(MeshArrays& mesh) {
  mesh.elements.clear();
  mesh.nodes.assign(13, {0.0, 0.0, 0.0});
  mesh.nodeCount = 13;
  mesh.nodeElements.assign(13, {});
  for (int e = 0; e < 4; ++e) {
    const std::vector<int> element = {0, 3 * e + 1, 3 * e + 2, 3 * e + 3, 0};
    for (int v = 0; v < 4; ++v) {
      mesh.nodeElements[static_cast<std::size_t>(element[static_cast<std::size_t>(v)])].push_back(
          {e, v});
    }
    mesh.elements.push_back(element);
  }
}

// The product line with (species, count) in slot `slot` (1-based), further slots 0.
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

class RateFieldsTest : public ::testing::Test {
protected:
  // Electrons and ions on the four elements, one fluid component of proton mass.
  void SetUp() override {
    FillFourTetrahedra(mesh);
    models.SizeMoments(4);
    models.SizeFluid(1, 13, protonMass);
  }

  // Reads `blocks` (background gas 1 at 1e20 m^-3) and sizes the fields.
  void Load(const std::vector<RateBlock>& blocks) {
    models.Bind(tables, true);
    tables.inputs.mesh = &mesh;
    std::istringstream in(RateFile({"1e20"}, blocks));
    std::ostringstream log;
    tables.ReadScatteringRates(&in, log);
    ASSERT_TRUE(tables.scatteringOn) << log.str();
    tables.AllocateRateFields();
  }

  // Rate r of particle species s takes the rate coefficient K [m^3/s] whatever the temperature.
  void FixCoefficient(int s, int r, double K, double partnerMass = 0.0) {
    const double M = tables.ParticleMass(s);
    const double mu = partnerMass > 0.0 ? M * partnerMass / (M + partnerMass) : M;
    tables.inputs.ratePreprocess = true;
    auto& coefficients = tables.particleRateCoefficient;
    coefficients.resize(2);
    coefficients[static_cast<std::size_t>(s)].resize(tables.particlePartner[s].size());
    coefficients[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)] = {K * std::sqrt(mu)};
  }

  // Species s (1-based moment row s + 1) in element e: density [m^-3] and temperature [eV].
  void Put(int s, int e, double density, double electronVolts) {
    models.elementDensity[static_cast<std::size_t>(s + 1)][static_cast<std::size_t>(e)] = density;
    models.elementTemperature[static_cast<std::size_t>(s + 1)][static_cast<std::size_t>(e)] =
        electronVolts * electronVolt;
  }

  MeshArrays mesh;
  RateModels models;
  CollisionRateTables tables;
};

TEST_F(RateFieldsTest, BackgroundPartnerGivesTheReactionRateAndInverseMeanFreePath) {
  // Ions on background gas 1, producing an electron (slot 1) and a fluid particle (slot 2).
  Load({{"2 12 1", Slots({{1, 1, 1}, {2, 1, 1}}), {"1 1e-19"}}});
  FixCoefficient(1, 0, 1e-14);
  const double n = 3e12;
  Put(1, 0, n, 2.0);
  tables.ElementCollisionFrequencies(0, 2);

  const double R = 1e6 * n;  // 1e20 m^-3 times 1e-14 m^3/s
  EXPECT_NEAR(tables.particleProductionRate[0][0] / R, 1.0, 1e-12);
  EXPECT_EQ(tables.particleProductionRate[1][0], 0.0);
  // The ions' speed at 2 eV, non-relativistic to far better than the tolerance.
  const double speed = std::sqrt(2.0 * 2.0 * electronVolt / protonMass);
  EXPECT_NEAR(tables.particleInverseMeanFreePath[1][0] / (1e-14 * 1e20 / speed), 1.0, 1e-6);
  // Node 0 is shared by four elements and receives a quarter; nodes 1 to 3 receive all.
  EXPECT_NEAR(tables.fluidProductionRate[0][0] / (R / 4), 1.0, 1e-12);
  for (const int q : {1, 2, 3}) EXPECT_NEAR(tables.fluidProductionRate[0][q] / R, 1.0, 1e-12);
  EXPECT_EQ(tables.fluidProductionRate[0][4], 0.0);
  // Inelastic, and no slot names the ions: no energy or momentum anywhere.
  for (const auto& row : tables.particleEnergyRate) {
    for (const double value : row) EXPECT_EQ(value, 0.0);
  }
}

TEST_F(RateFieldsTest, EdgeCasesOfOneElement) {
  struct Case {
    const char* name;
    RateBlock block;
    double K;   // [m^3/s]
    double dt;  // [s] the particle step
    double ionDensity;
    double production;  // expected in slot 1's species, element 0
    double ionEnergy;   // expected particleEnergyRate of the ions
  };
  const double n = 1e12;
  const Case cases[] = {
      {"slot 1 consuming the ions caps the rate at n / dt",
       {"2 12 1", Slots({{1, 2, -1}}), {"1 1"}},
       1e-6,
       1e-9,
       n,
       -n / 1e-9,
       -12.0 * n / 1e-9},
      {"without a step the cap is not applied",
       {"2 12 1", Slots({{1, 2, -1}}), {"1 1"}},
       1e-6,
       0.0,
       n,
       -1e20 * n * 1e-6,
       -12.0 * 1e20 * n * 1e-6},
      {"no partner: the rate is skipped",
       {"2 12 -1 -1 0", Slots({{1, 2, -1}}), {"1 1"}},
       1e-6,
       1e-9,
       n,
       0.0,
       0.0},
      {"no ions in the element",
       {"2 12 1", Slots({{1, 2, -1}}), {"1 1"}},
       1e-6,
       1e-9,
       0.0,
       0.0,
       0.0},
      // Elastic on a massless gas: the mass factor and the momentum transfer are 0.
      {"elastic on a background gas exchanges nothing",
       {"2 0 1", Slots({{1, 2, 0}, {3, 2, 0}}), {"1 1"}},
       1e-14,
       0.0,
       n,
       0.0,
       0.0},
      // The slot names the electrons, neither the ions nor the gas: production only.
      {"a bystander slot only counts",
       {"2 0 1", Slots({{3, 1, 2}}), {"1 1"}},
       1e-14,
       0.0,
       n,
       0.0,
       0.0},
  };
  for (const auto& c : cases) {
    SetUp();
    tables = CollisionRateTables();
    Load({c.block});
    FixCoefficient(1, 0, c.K);
    models.particleDt = c.dt;
    Put(0, 0, 1e10, 1.0);
    Put(1, 0, c.ionDensity, 2.0);
    tables.ElementCollisionFrequencies(0, 2);
    EXPECT_NEAR(tables.particleProductionRate[1][0], c.production, std::abs(c.production) * 1e-12)
        << c.name;
    EXPECT_NEAR(tables.particleEnergyRate[1][0], c.ionEnergy, std::abs(c.ionEnergy) * 1e-12)
        << c.name;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(tables.particleMomentumRate[1][a][0], 0.0) << c.name;
    EXPECT_EQ(tables.particleEnergyRate[0][0], 0.0) << c.name;
  }
  // The bystander: 2 electrons per reaction and nothing else.
  EXPECT_NEAR(tables.particleProductionRate[0][0], 2 * 1e20 * n * 1e-14, 1e20 * n * 1e-26);
}

TEST_F(RateFieldsTest, CollisionFrequencyIsTheMaxwellianOneAtTheSpeciesTemperature) {
  // Electrons of kT = 1 eV, particle species 1 and fluid component 1, on gas 1 (1e20 m^-3) with a
  // constant cross-section given by two rows. A Maxwellian's mean energy is 1.5 kT, which the
  // particle temperature measure divides by; the fluid's temperature is kT / k. The collision
  // frequency, the inverse mean free path times the speed at the mean energy, is
  // n sigma <v> = n sigma sqrt(8 kT / (pi m)) for both.
  models.SizeFluid(1, 13, electronMass);
  models.samplerMean = 1.5;
  Load({{"1 0 1", zeros, {"0.01 1e-19", "1000 1e-19"}},
        {"-1 0 1", zeros, {"0.01 1e-19", "1000 1e-19"}}});
  const double kT = electronVolt, n = 1e12;
  const double expected = 1e20 * 1e-19 * std::sqrt(8.0 * kT / (kPi * electronMass));
  const double speed = std::sqrt(2.0 * 1.5 * kT / electronMass);
  for (const bool preprocess : {false, true}) {
    tables.inputs.ratePreprocess = preprocess;
    if (preprocess) {
      tables.inputs.ratePreprocessPoints = 10000;
      std::ostringstream log;
      tables.ProcessRateCoefficients(log);
    }
    tables.AllocateRateFields();
    Put(0, 0, n, 1.0);
    tables.ElementCollisionFrequencies(0, 2);
    EXPECT_NEAR(tables.particleInverseMeanFreePath[0][0] * speed / expected, 1.0, 1e-3)
        << "preprocessed " << preprocess;
    const int q = 5;
    models.massDensity[0][q] = n * electronMass;
    models.fluidTemperature[0][q] = 11604.525;
    tables.FluidNodeRates(q);
    EXPECT_NEAR(tables.fluidInverseMeanFreePath[0][q] * speed / expected, 1.0, 1e-3)
        << "preprocessed " << preprocess;
  }
}

TEST_F(RateFieldsTest, ElasticIonCollisionsOnAFluidPartnerHeatAndPushIt) {
  // Ions on the fluid component, elastic with momentum transfer; the fluid moves at 1000 m/s.
  Load({{"2 0 -1 1", Slots({{2, 1, 0}}), {"1 1"}}});
  FixCoefficient(1, 0, 1e-15, protonMass);
  const double n = 1e12, nFluid = 1e18;
  Put(1, 0, n, 3.0);
  for (const int q : {0, 1, 2, 3}) {
    models.massDensity[0][q] = nFluid * protonMass;
    models.fluidTemperature[0][q] = 11604.525 / 1.5;  // a mean energy of 1 eV
    models.fluidVelocity[0][0][q] = 1000.0;
  }
  tables.ElementCollisionFrequencies(0, 2);
  const double R = nFluid * n * 1e-15;
  // Equal masses: half the mean energy difference (3 eV - 1 eV) per collision goes to the fluid,
  // and its velocity relaxes toward the ions' (at rest) by the full difference (beta = 1).
  const double Ex = (3.0 - 1.0) * 0.5 * R;
  EXPECT_NEAR(tables.fluidHeatingRate[0][1] / ((2.0 / 3.0) * Ex / nFluid), 1.0, 1e-3);
  EXPECT_NEAR(tables.fluidHeatingRate[0][0] / ((2.0 / 3.0) * Ex / (4 * nFluid)), 1.0, 1e-3);
  EXPECT_NEAR(tables.fluidMomentumRate[0][0][1] / (-R * 1000.0 / nFluid), 1.0, 1e-6);
  EXPECT_EQ(tables.fluidMomentumRate[0][1][1], 0.0);
}

TEST_F(RateFieldsTest, FluidCoulombRateIsACrossSectionTimesTheSpeed) {
  // Fluid electrons (component 1) on fluid ions (component 2), Coulomb.
  models.SizeFluid(2, 13);
  models.fluidParticleMass = {electronMass, protonMass};
  Load({{"-1 0 -1 2", Slots({{4, 2, 1}}), {"0 -1"}}});
  const double T = 20000.0, ne = 1e15, ni = 2e15;
  const int q = 5;
  models.massDensity[0][q] = ne * electronMass;
  models.massDensity[1][q] = ni * protonMass;
  models.fluidTemperature[0][q] = T;
  tables.FluidNodeRates(q);
  // sigma = pi b90^2 with b90 = e^2 / (8 pi eps0 E) at the mean energy E = 3/2 k T.
  const double E = 1.5 * boltzmann * T;
  const double b90 = electronVolt * electronVolt / (8.0 * kPi * 8.8541878128e-12 * E);
  const double sigma = kPi * b90 * b90;
  EXPECT_NEAR(tables.fluidInverseMeanFreePath[0][q] / (ni * sigma), 1.0, 1e-4);
  const double speed = std::sqrt(2.0 * E / electronMass);
  EXPECT_NEAR(tables.fluidProductionRate[1][q] / (ni * ne * sigma * speed), 1.0, 1e-4);
  EXPECT_EQ(tables.fluidProductionRate[1][q - 1], 0.0);
}

TEST_F(RateFieldsTest, CoulombRateCollidesWithAndWithoutPrecomputedCoefficients) {
  // Electron-ion Coulomb collisions; the table's one row sits at energy 0, where the integral of
  // the table alone would vanish.
  models.Bind(tables, true);
  tables.inputs.ratePreprocessPoints = 101;  // 0.01, 1.0099, ... 100 eV
  Load({{"1 0 -1 -1 2", zeros, {"0 -1"}}});
  const double T = tables.coulombEnergyGrid[5];  // [eV]
  // Stored so that the rate code, converting with 6.242e18 eV/J, reads T back.
  Put(0, 0, 1e12, T / 6.242e18 / electronVolt);
  Put(1, 0, 2e12, 1.0);
  std::vector<double> inverseMeanFreePath;
  for (const bool preprocess : {false, true}) {
    tables.inputs.ratePreprocess = preprocess;
    if (preprocess) {
      std::ostringstream log;
      tables.ProcessRateCoefficients(log);
    }
    tables.AllocateRateFields();
    tables.ElementCollisionFrequencies(0, 2);
    inverseMeanFreePath.push_back(tables.particleInverseMeanFreePath[0][0]);
  }
  EXPECT_GT(inverseMeanFreePath[0], 0.0);
  EXPECT_NEAR(inverseMeanFreePath[1] / inverseMeanFreePath[0], 1.0, 1e-9);
  // Without ions in the element there is no Coulomb logarithm and no collision.
  Put(1, 0, 0.0, 1.0);
  tables.AllocateRateFields();
  tables.ElementCollisionFrequencies(0, 2);
  EXPECT_EQ(tables.particleInverseMeanFreePath[0][0], 0.0);
}

TEST_F(RateFieldsTest, AllocatingTwiceLeavesEveryFieldZeroAndSized) {
  Load({{"2 12 1", Slots({{1, 1, 1}, {2, 1, 1}}), {"1 1"}}});
  FixCoefficient(1, 0, 1e-14);
  Put(1, 2, 1e12, 2.0);
  tables.ElementCollisionFrequencies(2, 2);
  tables.AllocateRateFields();
  tables.AllocateRateFields();
  const auto allZero = [](const std::vector<std::vector<double>>& rows, std::size_t length) {
    for (const auto& row : rows) {
      if (row.size() != length) return false;
      for (const double value : row) {
        if (value != 0.0) return false;
      }
    }
    return true;
  };
  EXPECT_EQ(tables.particleProductionRate.size(), 2u);
  EXPECT_TRUE(allZero(tables.particleProductionRate, 4));
  EXPECT_TRUE(allZero(tables.particleInverseMeanFreePath, 4));
  EXPECT_EQ(tables.fluidProductionRate.size(), 1u);
  EXPECT_TRUE(allZero(tables.fluidProductionRate, 13));
  EXPECT_TRUE(allZero(tables.fluidHeatingRate, 13));
  for (const auto& axes : tables.particleMomentumRate) {
    for (const auto& row : axes) EXPECT_EQ(row, std::vector<double>(4, 0.0));
  }
  // Without fluid rates in any file the fluid inverse mean free paths are not made.
  EXPECT_TRUE(tables.fluidInverseMeanFreePath.empty());
}

// Every compute process adds the fluid rates of its own nodes (its entry of the owned-node lists,
// by its position among the compute processes) and the sum leaves each node's rate once on all
// of them. With three processes the second stays outside the compute processes, as a process off
// the main host does, and takes no part.
TEST(RateFieldsMpiTest, EachNodeOnceAfterTheSumOverTheComputeProcesses) {
  const int rank = Rank();
  const bool outside = Size() >= 3 && rank == 1;
  MPI_Comm compute = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, outside ? MPI_UNDEFINED : 0, rank, &compute);
  int parts = 1, part = 0;
  if (compute != MPI_COMM_NULL) {
    MPI_Comm_size(compute, &parts);
    MPI_Comm_rank(compute, &part);
  }
  MPI_Bcast(&parts, 1, MPI_INT, 0, MPI_COMM_WORLD);

  MeshArrays mesh;
  FillFourTetrahedra(mesh);
  std::vector<std::vector<int>> owned(static_cast<std::size_t>(parts));
  for (int q = 0; q < 13; ++q) owned[static_cast<std::size_t>(q % parts)].push_back(q);

  RateModels models;
  models.SizeMoments(4);
  models.SizeFluid(1, 13, protonMass);
  for (int q = 0; q < 13; ++q) {
    models.massDensity[0][static_cast<std::size_t>(q)] = 1e15 * protonMass;
    models.fluidTemperature[0][static_cast<std::size_t>(q)] = 1000.0;
  }
  CollisionRateTables tables;
  models.Bind(tables, true);
  tables.inputs.mesh = &mesh;
  tables.inputs.ownedNodes = &owned;
  tables.inputs.ownedPart = static_cast<std::size_t>(part);
  tables.inputs.computeProcess = compute != MPI_COMM_NULL;
  tables.inputs.sumComm = compute;
  std::istringstream in(RateFile({"1e20"}, {{"-1 3 1", Slots({{2, 1, 1}}), {"1 1"}}}));
  std::ostringstream log;
  tables.ReadScatteringRates(&in, log);
  ASSERT_TRUE(tables.scatteringOn) << log.str();
  tables.inputs.ratePreprocess = true;
  tables.fluidRateCoefficient = {{{1e-14 * std::sqrt(protonMass)}}};

  tables.AllocateRateFields();
  tables.particleProductionRate[0][0] = 1.0;  // per element: not summed
  tables.UpdateRates();
  tables.ReduceRateFields();

  const double R = 1e20 * 1e15 * 1e-14;
  if (!outside) {
    for (int q = 0; q < 13; ++q) {
      EXPECT_NEAR(tables.fluidProductionRate[0][static_cast<std::size_t>(q)] / R, 1.0, 1e-12)
          << "node " << q;
      // The fluid inverse mean free path is summed too: K n / w once per node.
      EXPECT_GT(tables.fluidInverseMeanFreePath[0][static_cast<std::size_t>(q)], 0.0);
    }
    EXPECT_EQ(tables.particleProductionRate[0][0], 1.0);
  } else {
    for (const double value : tables.fluidProductionRate[0]) EXPECT_EQ(value, 0.0);
  }
  if (compute != MPI_COMM_NULL) MPI_Comm_free(&compute);
}

}  // namespace
