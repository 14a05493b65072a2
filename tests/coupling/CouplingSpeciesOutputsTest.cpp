// The species outputs of a coupled particle run: after a step the server reads the node values of
// the particle moments, by the deck's node rule, from particles placed in two tetrahedra by the
// processes that own them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CouplingTestSupport.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "fluid/femFluid.h"
#include "pic/PicTestSupport.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

constexpr double c = 299792458.0;                // [m/s]
constexpr double electronMass = 9.10938356e-31;  // [kg]
constexpr double protonMass = 1.6726219e-27;     // [kg]
constexpr double electronVoltsPerJoule = 6.242e18;

struct Placed {
  int element;
  int species;
  double mass, weight;
  std::array<double, 3> u;
  double Gamma() const {
    return 1.0 / std::sqrt(1.0 - (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) / (c * c));
  }
};

class CouplingSpeciesOutputs : public ::testing::Test {
protected:
  void SetUp() override {
    // Nodes 1 to 3 are shared by both elements; node 0 lies in element 0 only, node 4 in 1 only.
    LoadGlobalMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                   {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}});
    sim.femChargeOn = false;
    sim.fluidOn = false;
    sim.picOn = true;
    sim.femSettings.picSource = false;
    sim.femSettings.particlePicSource = false;
    sim.picSamplerNormalisation = 1.0;
    sim.fluidSettings.stabilizeMomentumTransfer = false;
    sim.pic = std::make_unique<picCharge>();
    sim.pic->environments.resize(2);
    for (auto* rows : {&sim.speciesDensity, &sim.speciesTemperature, &sim.speciesMobility,
                       &sim.speciesMomentumDensity}) {
      rows->assign(2, {});
    }
    // What a row held before the step must not reach the server.
    for (auto& row : sim.speciesDensity) row.assign(5, 7.0);
    for (auto& row : sim.speciesTemperature) row.assign(5, 7.0);
    for (auto& row : sim.speciesMomentumDensity) row.assign(15, 7.0);
  }
  void TearDown() override {
    sim.picOn = false;
    sim.picSettings.picElementWriteMode = 0;
    sim.pic = std::make_unique<picCharge>();
    for (auto* rows : {&sim.speciesDensity, &sim.speciesTemperature, &sim.speciesMobility,
                       &sim.speciesMomentumDensity}) {
      rows->clear();
    }
  }

  ProcessLayoutScope layout;
  LogCapture log;
};

TEST_F(CouplingSpeciesOutputs, TheServerReadsTheNodeValuesOfThePlacedParticles) {
  // Electrons (species 0) in both elements, one ion (species 1) in element 1.
  const std::vector<Placed> placed{
      {0, 0, electronMass, 2e6, {3e5, 0.0, -4e5}},
      {1, 0, electronMass, 5e6, {0.0, 2e5, 0.0}},
      {1, 1, protonMass, 1e6, {1e5, 0.0, 2e4}},
  };
  picCharge& pic = *sim.pic;
  const auto me = static_cast<int>(ComputeIndex());
  const int parts = PicProcessCount();
  std::vector<Placed> mine;
  for (const Placed& p : placed) {
    if (p.element % parts == me) mine.push_back(p);
  }
  pic.ResizeSlots(mine.size());
  pic.particleCount = mine.size();
  for (std::size_t i = 0; i < mine.size(); ++i) {
    pic.element[i] = mine[i].element;
    pic.environmentIndex[i] = mine[i].species;
    pic.mass[i] = mine[i].mass;
    pic.weight[i] = mine[i].weight;
    pic.velocityX[i] = mine[i].u[0];
    pic.velocityY[i] = mine[i].u[1];
    pic.velocityZ[i] = mine[i].u[2];
  }
  pic.AllocateMomentArrays();
  pic.ComputeInitialMoments();

  // Element values [species][element] by hand: density, mean energy [eV], momentum density.
  double density[2][2] = {}, energy[2][2] = {}, momentum[2][2][3] = {};
  for (const Placed& p : placed) {
    const double volume = sim.GetElementVolume(p.element);
    const double gamma = p.Gamma();
    density[p.species][p.element] = p.weight / volume;
    energy[p.species][p.element] = (gamma - 1.0) * p.mass * c * c * electronVoltsPerJoule;
    for (int a = 0; a < 3; ++a) {
      momentum[p.species][p.element][a] = gamma * p.mass * p.u[a] * p.weight / volume;
    }
  }
  // A node's value of an element quantity: its element's, or for the shared nodes the mean or
  // (rule 1) the largest of the two.
  const auto nodeValue = [](const double(&values)[2], int node, int rule) {
    if (node == 0) return values[0];
    if (node == 4) return values[1];
    return rule == 1 ? std::max({0.0, values[0], values[1]}) : 0.5 * (values[0] + values[1]);
  };

  for (const int rule : {0, 1}) {
    SCOPED_TRACE(rule == 1 ? "largest element value" : "mean element value");
    sim.picSettings.picElementWriteMode = rule;
    CouplingSession session(
        "region slab\noutput density_out_0 scalar\noutput density_out_1 scalar\n"
        "output temp_out_0 scalar\noutput temp_out_1 scalar\n"
        "output momentum_density_out_1 vector\nstep 1e-9\n");
    syscScalarOut = true;
    syscVectorOut = true;
    RegisterCouplingMesh();
    RegisterCouplingCallbacks();
    SizeCouplingBuffers();
    ASSERT_TRUE(StartCouplingAnalysis());
    double stepSize = 0.0;
    ASSERT_TRUE(CouplingStepWanted(stepSize));
    ASSERT_TRUE(ReceiveCouplingInputs());
    SendCouplingOutputs();
    EXPECT_FALSE(couplingFailed);
    const auto& record = session.Finish();
    ASSERT_TRUE(record.error.empty()) << record.error;

    std::map<std::string, std::vector<double>> sent;
    for (const auto& out : record.outputs) sent[out.variable] = out.values;
    ASSERT_EQ(sent.size(), 5u);
    for (int s = 0; s < 2; ++s) {
      const auto& n = sent["density_out_" + std::to_string(s)];
      const auto& t = sent["temp_out_" + std::to_string(s)];
      ASSERT_EQ(n.size(), 5u);
      ASSERT_EQ(t.size(), 5u);
      for (int j = 0; j < 5; ++j) {
        const double expectedDensity = nodeValue(density[s], j, rule);
        const double expectedEnergy = nodeValue(energy[s], j, rule);
        EXPECT_NEAR(n[j], expectedDensity, 1e-12 * expectedDensity) << s << " node " << j;
        EXPECT_NEAR(t[j], expectedEnergy, 1e-6 * expectedEnergy) << s << " node " << j;
      }
    }
    // The momentum densities are node means whatever the rule.
    const auto& p = sent["momentum_density_out_1"];
    ASSERT_EQ(p.size(), 15u);
    for (int j = 0; j < 5; ++j) {
      for (int a = 0; a < 3; ++a) {
        const double values[2] = {momentum[1][0][a], momentum[1][1][a]};
        const double expected = nodeValue(values, j, 0);
        EXPECT_NEAR(p[3 * j + a], expected, 1e-12 * std::abs(momentum[1][1][0]))
            << "node " << j << " axis " << a;
      }
    }
  }
  // The species rows themselves hold the last outputs: electrons' momentum at node 0.
  EXPECT_NEAR(sim.speciesMomentumDensity[0][2], momentum[0][0][2],
              1e-12 * std::abs(momentum[0][0][2]));
}

}  // namespace
