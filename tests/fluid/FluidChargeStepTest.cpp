// The fluid charge reaches the field solver: a conduction step on a box with two grounded sides
// (x = 0 and x = 1 m) sees the change of the component charge densities of a "Fluid_Source" volume
// since the charge it last took in as the charge added during the step.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/VolumeSources.h"
#include "fem/FemTestSupport.h"
#include "fem/VolumeSourceValues.h"
#include "fluid/femFluid.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

namespace {

constexpr double kEpsilon = 2e-11;  // [F/m]

class FluidChargeStep : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    layout_ = std::make_unique<ComputeLayoutScope>();
    directory_ =
        std::make_unique<ScratchDirectory>(ScratchDirectory::Scope::job, "plexa-fluid-charge-");
    log_ = std::make_unique<LogCapture>(LogCapture::Console::capture);
    sim.femSettings.bodies = {{1, 1}};
    sim.femSettings.materials = {{kEpsilon, 0.0, 1e7, 0, 0, 1, 0, 0}};
    sim.femSettings.boundaryConditions = {{"Regular", 0.0}, {"Regular", 0.0}};
    sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Null", 0.0});
    sim.femSettings.volumeSources = {{"Analytic", 0.0}};
    sim.femSettings.volumeSourceTables.assign(1, {});
    BoxMeshSpec spec;
    spec.cells = {4, 1, 1};
    SetUpFieldSolverOnBox(GenerateBoxMesh(spec), *log_);
  }
  static void TearDownTestSuite() {
    sim.femSettings.fluidSource = false;
    sim.fluidHandOver.speciesChargeDensity.clear();
    sim.fluidHandOver.speciesChargeDensityPrevious.clear();
    sim.femSettings.volumeSources.clear();
    sim.femSettings.volumeSourceTables.clear();
    ElementSourceTypes();
    log_.reset();
    directory_.reset();
    layout_.reset();
  }

  // One conduction step of dt from rest with the volume's source; returns the potential.
  static std::vector<double> Step(const DeckCondition& source, double dt) {
    sim.femSettings.volumeSources = {source};
    sim.femSettings.fluidSource = source.Is("Fluid_Source");
    ElementSourceTypes();
    femCharge& fem = *sim.fem;
    fem.InitialFields();
    fem.currentTime = 0.0;
    fem.assembledTimeStep = 0.0;
    fem.rebuildMatrices = true;
    fem.firstAssembly = true;
    fem.conductivityClampRatio = 1.0;
    fem.StepConduction(dt);
    return fem.potential;
  }

  static std::unique_ptr<ComputeLayoutScope> layout_;
  static std::unique_ptr<ScratchDirectory> directory_;
  static std::unique_ptr<LogCapture> log_;
};

std::unique_ptr<ComputeLayoutScope> FluidChargeStep::layout_;
std::unique_ptr<ScratchDirectory> FluidChargeStep::directory_;
std::unique_ptr<LogCapture> FluidChargeStep::log_;

TEST_F(FluidChargeStep, TheChargeAddedByTheFluidIsTheStepsCharge) {
  ASSERT_FALSE(HasFatalFailure());
  const auto n = static_cast<std::size_t>(sim.nodeCount);
  const double q = 1e-9;  // [C/m^3] added by two components since the last fluid update
  const double dt = 1e-3;
  sim.fluidHandOver.speciesChargeDensity = {std::vector<double>(n, 0.25 * q),
                                            std::vector<double>(n, 2.0 * q)};
  sim.fluidHandOver.speciesChargeDensityPrevious = {std::vector<double>(n, 0.0),
                                                    std::vector<double>(n, 1.25 * q)};
  const std::vector<double> fluid = Step({"Fluid_Source", 1.0}, dt);
  // The same charge as a source rate over the step.
  const std::vector<double> analytic = Step({"Analytic", q / dt}, dt);
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(fluid[i], analytic[i], 1e-9 * std::abs(analytic[i]) + 1e-12) << "node " << i;
    largest = std::max(largest, fluid[i]);
  }
  // A positive charge between grounded plates: at most q / (8 eps) in the middle of a slab.
  EXPECT_GT(largest, 0.1 * q / (8.0 * kEpsilon));

  // Densities unchanged since the field solver last took them in add no charge.
  sim.fluidHandOver.speciesChargeDensityPrevious = sim.fluidHandOver.speciesChargeDensity;
  for (const double phi : Step({"Fluid_Source", 1.0}, dt)) EXPECT_NEAR(phi, 0.0, 1e-12);
}

// Every change of the fluid charge reaches the field solver once: the initial charge and the
// changes of every sub-step before a field step all come in with that step, and a field step
// without a fluid update in between adds nothing more.
TEST_F(FluidChargeStep, EveryChangeOfTheFluidChargeReachesTheFieldSolverOnce) {
  ASSERT_FALSE(HasFatalFailure());
  const auto n = static_cast<std::size_t>(sim.nodeCount);
  const double dt = 1e-3;
  const double mass = 1.6726219e-27;  // [kg]
  const double q = 1e-9;              // [C/m^3] of the last fluid state
  const double rho = q * mass / 1.60217662e-19;
  // The same charge as a source rate over one step.
  const std::vector<double> analytic = Step({"Analytic", q / dt}, dt);

  // The fluid's set-up: charge densities sized at zero; then its initial values and two
  // sub-steps that change the density before the field solver steps.
  femFluid& f = *sim.fluid;
  f.componentCount = 1;
  sim.fluidSettings.fluidParticleMass = {mass};
  sim.fluidSettings.fluidParticleCharge = {1.0};
  sim.fluidHandOver.speciesChargeDensity.assign(1, std::vector<double>(n, 0.0));
  sim.fluidHandOver.speciesChargeDensityPrevious.assign(1, std::vector<double>(n, 0.0));
  for (const double share : {0.25, 0.5, 1.0}) {
    f.massDensity.assign(1, std::vector<double>(n, share * rho));
    f.UpdateChargeDensity();
  }
  const std::vector<double> fluid = Step({"Fluid_Source", 1.0}, dt);
  femCharge& fem = *sim.fem;
  fem.StepConduction(dt);  // no fluid update since the last step
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(fluid[i], analytic[i], 1e-9 * std::abs(analytic[i]) + 1e-12) << "node " << i;
    EXPECT_NEAR(fem.potential[i], fluid[i], 1e-9 * std::abs(fluid[i]) + 1e-12) << "node " << i;
  }
  sim.fluidSettings.fluidParticleMass.clear();
  sim.fluidSettings.fluidParticleCharge.clear();
  sim.fluid = std::make_unique<femFluid>();
}

}  // namespace
