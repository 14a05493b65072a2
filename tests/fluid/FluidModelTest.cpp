// The fluid model on the global object: set-up and initial values, the mass matrix, the cycle
// with its stage scheduler, sub-steps and averaging windows, the Debye term handed to the field
// solver, and the lookups by element and node. A generated box is split over the processes of
// the job; the cycle's schedule, clock and cadence are seen on a plasma at rest, or on a static
// one ("Fluid Static = True") where a case needs the state to stay exactly as it was.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fem/FemTestSupport.h"
#include "fem/OwnedWalk.h"
#include "fluid/FluidTestSupport.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "plasma/CollisionRateTables.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

constexpr double kProtonMass = 1.67262192369e-27;  // [kg]

double AllSum(double x) {
  MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return x;
}

// Whether every process holds the same value.
bool Common(double value) {
  double low = value;
  double high = value;
  MPI_Allreduce(MPI_IN_PLACE, &low, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &high, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return low == high;
}

// The initial state of one body for one component.
struct BodyState {
  double temperature = 300.0;  // [K]
  double density = 1e-12;      // [kg/m^3]
  double vx = 0.0, vy = 0.0, vz = 0.0;
};

// A fresh fluid model on a fresh deck, every process a compute process, in one working directory
// for the job; the log and the console captured.
class FluidModel : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFluidRunSettings();
    sim.speciesDensity.clear();
    sim.speciesTemperature.clear();
    Bodies({BodyState{}});
    Schedule({1}, {1.0}, {1});
    femFluidSeamHooks().record = [this](const char* writer, int component) {
      records.emplace_back(writer, component);
      stagesAtRecords.emplace_back(sim.fluid->stageIndex, sim.fluid->stageCycle);
    };
  }
  void TearDown() override {
    femFluidSeamHooks() = {};
    sim.fluidSettings.importRates = false;
    sim.rates.reset();
    sim.problemComm = MPI_COMM_WORLD;
    sim.fluidOn = false;
    sim.fluid = std::make_unique<femFluid>();
  }

  // One body per volume (volume k is entry k), the same for every component; one material.
  void Bodies(const std::vector<BodyState>& volumes, int components = 1,
              std::vector<double> charges = {}) {
    sim.fluidSettings.fluidComponentCount = components;
    sim.femSettings.bodies.assign(volumes.size(), {1, 1});
    for (auto& list : sim.fluidSettings.fluidInitialValues) list.clear();
    std::vector<FluidBody> fluidBodies;
    for (std::size_t k = 0; k < volumes.size(); ++k) {
      const BodyState& b = volumes[k];
      sim.fluidSettings.fluidInitialValues[0].push_back(b.temperature);
      sim.fluidSettings.fluidInitialValues[1].push_back(b.density);
      sim.fluidSettings.fluidInitialValues[2].push_back(b.vx);
      sim.fluidSettings.fluidInitialValues[3].push_back(b.vy);
      sim.fluidSettings.fluidInitialValues[4].push_back(b.vz);
      const int entry = static_cast<int>(k) + 1;
      fluidBodies.push_back({entry, entry, entry, entry, entry, -1});
    }
    sim.fluidSettings.fluidBodies.assign(U(components), fluidBodies);
    sim.fluidSettings.fluidMaterials.assign(U(components), {FluidMaterial{}});
    sim.fluidSettings.fluidParticleMass.assign(U(components), kProtonMass);
    charges.resize(U(components), 0.0);
    sim.fluidSettings.fluidParticleCharge = charges;
  }

  void Schedule(std::vector<int> intervals, std::vector<double> sizes, std::vector<int> outputs) {
    sim.scheduleSettings.fluidIntervals = std::move(intervals);
    sim.scheduleSettings.fluidStepSizes = std::move(sizes);
    sim.scheduleSettings.fluidOutputs = std::move(outputs);
  }

  // A box of `kind` over 1 x 1 x 1 m, 3 cells per axis, split into blocks of nodes; with `split`
  // the elements above z = 0.5 m are volume 1, the others volume 0.
  void LoadBox(BoxElementKind kind, bool split = false) {
    ClearGlobalMesh();
    BoxMeshSpec spec;
    spec.cells = {3, 3, 3};
    spec.kind = kind;
    const BoxMesh box = GenerateBoxMesh(spec);
    sim.partCount = worldSize;
    sim.problemComm = MPI_COMM_WORLD;
    const auto n = static_cast<int>(box.nodes.size());
    std::vector<int> parts(U(n));
    for (int i = 0; i < n; ++i) parts[U(i)] = std::min(worldSize - 1, i * worldSize / n);
    BuildBoxProblem(sim, sim, box, parts);
    if (split) {
      for (std::size_t e = 0; e < sim.elements.size(); ++e) {
        sim.elements[e].back() = sim.ElementCentroid(static_cast<int>(e))[2] > 0.5 ? 1 : 0;
      }
    }
  }

  // The run's set-up of the model.
  void SetUpModel() {
    femFluid& f = *sim.fluid;
    f.Setup(0);
    f.InitialMatrices();
    f.BuildMatrices();
  }

  double MeshVolume() const {
    double v = 0.0;
    for (const double e : sim.elementVolumes) v += e;
    return v;
  }

  ComputeLayoutScope layout;
  ScratchDirectory directory{ScratchDirectory::Scope::job, "plexa-fluid."};
  LogCapture log{LogCapture::Console::capture};
  std::vector<std::pair<std::string, int>> records;
  std::vector<std::pair<int, int>> stagesAtRecords;  // (stage, cycle within it) at each record
};

TEST_F(FluidModel, InitialValuesComeFromTheBodiesAndFluidNullVolumesStartEmpty) {
  LoadBox(BoxElementKind::tetrahedra, true);
  // Volume 1 is a "Fluid_Null" volume.
  for (const auto& element : sim.elements) {
    if (element.back() != 1) continue;
    for (std::size_t l = 0; l + 1 < element.size(); ++l)
      sim.nodeConstraints.fluidNullNodes.insert(element[l]);
  }
  Bodies({{400.0, 2e-12, 1.0, 2.0, 3.0}, {600.0, 5e-12, -1.0, -2.0, -3.0}}, 2, {1.0, 2.0});
  SetUpModel();
  const femFluid& f = *sim.fluid;

  ASSERT_EQ(f.componentCount, 2);
  for (int c = 0; c < 2; ++c) {
    for (int n = 0; n < sim.nodeCount; ++n) {
      const bool null = sim.nodeConstraints.fluidNullNodes.contains(n);
      const double rho = f.massDensity[U(c)][U(n)];
      EXPECT_EQ(rho, null ? 1e-25 : 2e-12) << n;
      EXPECT_EQ(f.densityHistory3[U(c)][U(n)], rho);
      // Interface nodes belong to both bodies and keep the last element's values.
      const double T = f.temperature[U(c)][U(n)];
      EXPECT_TRUE(T == 400.0 || T == 600.0);
      EXPECT_EQ(f.velocity[U(c)][2][U(n)], T == 400.0 ? 3.0 : -3.0);
    }
    EXPECT_DOUBLE_EQ(f.densityFloor[U(c)], 1e-26);
    EXPECT_DOUBLE_EQ(f.temperatureFloor[U(c)], 40.0);
  }
  // The later of two positive components is the ion component; both are charged.
  EXPECT_EQ(sim.fluidIonComponent, 1);
  ASSERT_EQ(sim.fluidHandOver.speciesChargeDensity.size(), 2u);
  const double e = 1.60217662e-19;
  EXPECT_DOUBLE_EQ(sim.fluidHandOver.speciesChargeDensity[1][0],
                   e * f.massDensity[1][0] * 2.0 / kProtonMass);
  EXPECT_EQ(f.courantStart, 1000.0);
  EXPECT_TRUE(log.HasLine("femFluid::InitialMatrices()"));
  EXPECT_TRUE(log.HasLine("Fluid: NO fluid_initial.dat FOUND 1"));
}

TEST_F(FluidModel, WithoutChargeNoChargeDensityIsHandedOver) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({BodyState{}}, 2, {0.0, 0.0});
  SetUpModel();
  EXPECT_FALSE(sim.fluid->chargedComponents);
  EXPECT_TRUE(sim.fluidHandOver.speciesChargeDensity.empty());
  EXPECT_EQ(sim.fluidIonComponent, -1);
  // A "Fluid_Source" volume source asks for the charge density all the same.
  sim.femSettings.fluidSource = true;
  SetUpModel();
  EXPECT_TRUE(sim.fluid->chargedComponents);
  EXPECT_EQ(sim.fluidHandOver.speciesChargeDensity.size(), 2u);
}

TEST_F(FluidModel, AnInitialFileReplacesTheStateButNotTheHistoriesFloorsOrFirstCharge) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({{300.0, 1e-12}}, 1, {1.0});
  for (const bool elmer : {false, true}) {
    SCOPED_TRACE(elmer ? "ElmerPost layout" : "table layout");
    sim.elmerOutput = elmer;
    if (IsRoot()) {
      std::ofstream file("fluid0_initial.dat");
      file << "header\n";
      for (int n = 0; n < sim.nodeCount; ++n) {
        if (!elmer) file << n << " 0 0 ";
        file << 500.0 + n << " " << 4e-12 << " 9 9 9 " << n << " 0 0\n";
      }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    SetUpModel();
    const femFluid& f = *sim.fluid;
    for (int n = 0; n < sim.nodeCount; ++n) {
      EXPECT_EQ(f.temperature[0][U(n)], 500.0 + n);
      EXPECT_EQ(f.massDensity[0][U(n)], 4e-12);
      EXPECT_EQ(f.velocity[0][0][U(n)], n);
      EXPECT_EQ(f.temperatureHistory1[0][U(n)], 300.0);
      EXPECT_EQ(f.densityHistory1[0][U(n)], 1e-12);
    }
    EXPECT_EQ(f.densityFloor[0], 1e-13);
    EXPECT_EQ(f.temperatureFloor[0], 30.0);
    // The charge handed over before the first cycle is the bodies'.
    EXPECT_DOUBLE_EQ(sim.fluidHandOver.speciesChargeDensity[0][0],
                     1.60217662e-19 * 1e-12 / kProtonMass);
    EXPECT_TRUE(log.HasLine("Fluid: Initial Value Problem 0"));
  }
}

TEST_F(FluidModel, LumpedMassIsTheMeshVolumeAndTheConsistentRowsAddUpToIt) {
  for (const BoxElementKind kind :
       {BoxElementKind::hexahedra, BoxElementKind::tetrahedra, BoxElementKind::mixed}) {
    LoadBox(kind);
    sim.lumpedMass = true;
    sim.fluid = std::make_unique<femFluid>();
    SetUpModel();
    const femFluid& f = *sim.fluid;
    ASSERT_EQ(f.lumpedMass.size(), U(sim.nodeCount));
    double sum = 0.0;
    for (const double m : f.lumpedMass) sum += m;  // whole on every process
    EXPECT_NEAR(sum, MeshVolume(), 1e-12);
    EXPECT_EQ(f.massMatrix.size, 0u);

    // "Lumped = False": the consistent matrix, whose owned row sums are the lumped masses.
    const std::vector<double> lumped = f.lumpedMass;
    sim.lumpedMass = false;
    sim.fluid = std::make_unique<femFluid>();
    SetUpModel();
    EXPECT_TRUE(sim.fluid->lumpedMass.empty());
    double owned = 0.0;
    for (const int j : OwnedNodesOf(sim, static_cast<int>(ComputeIndex()))) {
      double row = 0.0;
      for (const int c : sim.RowColumns(j)) row += sim.fluid->massMatrix.Get(j, c);
      EXPECT_NEAR(row, lumped[U(j)], 1e-14);
      owned += row;
    }
    EXPECT_NEAR(AllSum(owned), MeshVolume(), 1e-12);
  }
}

TEST_F(FluidModel, StagesWriteRecordsEveryOutputPeriodFromTheirFirstCycle) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({BodyState{}}, 2);
  Schedule({3, 2}, {1.0, 2.0}, {2, 1});
  struct Mode {
    const char* name;
    bool hdf5, parallel;
    const char* writer;
    bool everyProcess;
  };
  for (const Mode& mode :
       {Mode{"text", false, false, "WriteFluidResults", false},
        Mode{"shared HDF5", true, false, "WriteFluidResultsH5", false},
        Mode{"per-process HDF5", true, true, "WriteFluidResultsProcessH5", true}}) {
    SCOPED_TRACE(mode.name);
    sim.setupSwitches.hdf5Output = mode.hdf5;
    sim.setupSwitches.hdf5Parallel = mode.parallel;
    sim.fluid = std::make_unique<femFluid>();
    SetUpModel();
    records.clear();
    stagesAtRecords.clear();
    femFluid& f = *sim.fluid;
    const double times[] = {1.0, 2.0, 3.0, 5.0, 7.0};
    for (const double t : times) {
      f.RunCycle();
      EXPECT_DOUBLE_EQ(f.fluidTime, t);
      EXPECT_FALSE(f.done);
    }
    // The sixth call finishes the schedule without a sub-step; later calls change nothing.
    for (int call = 6; call <= 7; ++call) {
      f.RunCycle();
      EXPECT_TRUE(f.done);
      EXPECT_DOUBLE_EQ(f.fluidTime, 7.0);
    }
    EXPECT_FALSE(sim.fluidDone);  // set only by coupled cycles
    if (IsRoot() || mode.everyProcess) {
      // Cycles 1 and 3 of stage 0, cycles 1 and 2 of stage 1; two components each.
      const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 0}, {0, 2}, {0, 2},
                                                      {1, 0}, {1, 0}, {1, 1}, {1, 1}};
      EXPECT_EQ(stagesAtRecords, expected);
      for (const auto& [writer, component] : records) EXPECT_EQ(writer, mode.writer);
    } else {
      EXPECT_TRUE(records.empty());
    }
  }
}

TEST_F(FluidModel, AtRestTheCourantStepIsItsStartAndSubStepsAreHalfOfIt) {
  LoadBox(BoxElementKind::hexahedra);
  Schedule({1}, {1200.0}, {1});
  SetUpModel();
  femFluid& f = *sim.fluid;
  log.Clear();
  f.RunCycle();
  EXPECT_DOUBLE_EQ(f.fluidTime, 1200.0);
  EXPECT_EQ(f.courantDt, 1000.0);
  EXPECT_EQ(log.Count("Courant Limited Timestep: 1000\n"), 3);
  // Sub-steps of 500, 500 and 200 s; the first is not announced.
  EXPECT_FALSE(log.HasLine("Dynamic Stepping: 1 500/1200"));
  EXPECT_TRUE(log.HasLine("Dynamic Stepping: 2 1000/1200"));
  EXPECT_TRUE(log.HasLine("Dynamic Stepping: 3 1200/1200"));
  EXPECT_TRUE(log.HasLine("Begin Temperature Mixing..."));
}

TEST_F(FluidModel, ACycleThatCannotBeCoveredInAThousandSubStepsStopsTheRun) {
  LoadBox(BoxElementKind::hexahedra);
  BodyState fast;
  fast.vx = 1e9;  // [m/s] a Courant time of about 3e-10 s on cells of 1/3 m
  Bodies({fast});
  Schedule({1}, {1.0}, {1});
  sim.fluidSettings.fluidStatic = true;  // the sub-step count alone: the plasma keeps its speed
  SetUpModel();
  femFluid& f = *sim.fluid;
  ClearRunFailure();  // what earlier cases left
  f.RunCycle();
  EXPECT_EQ(log.Count("Courant Limited Timestep: "), 1000);
  EXPECT_NEAR(f.fluidTime, 1000 * 0.5 * f.courantDt, 1e-10 * f.fluidTime);
  EXPECT_NEAR(f.courantDt, (1.0 / 3.0) / 1e9, 1e-18);
  // The cycle would count towards its stage with the clock behind it: the fluid cannot follow
  // its schedule, and the run stops on every process alike.
  EXPECT_LT(f.fluidTime, 1.0);
  EXPECT_TRUE(f.done);
  EXPECT_TRUE(RunFailureNoted());
  EXPECT_NE(RunFailureMessage().find("the fluid cannot follow its schedule; the run stops"),
            std::string::npos)
      << RunFailureMessage();
  EXPECT_FALSE(log.HasLine("Begin Temperature Mixing..."));
  ClearRunFailure();
}

TEST_F(FluidModel, AValueThatIsNoLongerFiniteStopsTheRun) {
  LoadBox(BoxElementKind::hexahedra);
  Schedule({2}, {1.0}, {1});
  sim.fluidSettings.fluidStatic = true;
  SetUpModel();
  femFluid& f = *sim.fluid;
  // One process's node goes bad; every process stops.
  if (worldRank == worldSize - 1) {
    const int node = OwnedNodesOf(sim, static_cast<int>(ComputeIndex())).front();
    f.temperature[0][U(node)] = std::numeric_limits<double>::quiet_NaN();
  }
  ClearRunFailure();  // what earlier cases left
  f.RunCycle();
  EXPECT_TRUE(f.done);
  EXPECT_TRUE(RunFailureNoted());
  EXPECT_EQ(RunFailureMessage().rfind("Fluid: component 1 holds values that are not finite", 0), 0u)
      << RunFailureMessage();
  ClearRunFailure();
}

TEST_F(FluidModel, AModeratedStepSlowsEveryNodeToIt) {
  LoadBox(BoxElementKind::tetrahedra);
  BodyState moving;
  moving.vx = 3.0;
  moving.vy = -4.0;  // 5 m/s: Courant times of at most 1/15 s
  Bodies({moving});
  sim.fluidSettings.fluidModeratedDt = 2.0;
  SetUpModel();
  femFluid& f = *sim.fluid;
  f.CourantTimestep();
  EXPECT_EQ(f.courantDt, 2.0);
  for (int n = 0; n < sim.nodeCount; ++n) {
    const auto k = U(n);
    const double speed = std::hypot(f.velocity[0][0][k], f.velocity[0][1][k], f.velocity[0][2][k]);
    EXPECT_NEAR(sim.nodeSpacing[k] / speed, 2.0, 1e-12) << n;
    EXPECT_NEAR(f.velocity[0][0][k] / f.velocity[0][1][k], -0.75, 1e-12);  // direction kept
  }
}

TEST_F(FluidModel, EachCycleHandsTheFieldSolverTheDebyeTermOfTheChargedComponents) {
  // 1 eV, 1e12 m^-3: sqrt(eps0 k T / (n e^2)) with the CODATA 2018 values.
  const double debye = std::sqrt(8.8541878128e-12 / (1e12 * 1.602176634e-19));
  struct Case {
    const char* name;
    double factor;
    bool fluidSource, picSource, fluidStatic;
    bool updated;
  };
  const Case cases[] = {{"fluid source", 1.0, true, false, false, true},
                        {"particle source", 0.5, false, true, false, true},
                        {"screening off", 0.0, true, false, false, false},
                        {"no plasma source", 1.0, false, false, false, false},
                        {"static fluid", 1.0, true, false, true, false}};
  for (const BoxElementKind kind : {BoxElementKind::tetrahedra, BoxElementKind::prisms}) {
    LoadBox(kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Bodies({{11604.518, 1e12 * kProtonMass}, {}}, 2, {1.0, 0.0});
      sim.femSettings.debyeRadiusFactor = c.factor;
      sim.femSettings.fluidSource = c.fluidSource;
      sim.femSettings.picSource = c.picSource;
      sim.fluidSettings.fluidStatic = c.fluidStatic;
      sim.fluidHandOver.fluidDebyeTerm.assign(sim.elements.size(), 1e-6);
      sim.fluid = std::make_unique<femFluid>();
      SetUpModel();
      sim.fluid->RunCycle();
      ASSERT_EQ(sim.fluidHandOver.fluidDebyeTerm.size(), sim.elements.size());
      for (std::size_t e = 0; e < sim.elements.size(); ++e) {
        if (c.updated) {
          EXPECT_NEAR(1.0 / std::sqrt(sim.fluidHandOver.fluidDebyeTerm[e]), debye, 1e-3 * debye)
              << e;
        } else {
          EXPECT_EQ(sim.fluidHandOver.fluidDebyeTerm[e], 1e-6) << e;
        }
      }
    }
  }
}

// Coupled cycles follow the run's first interval: periods of two 0.1 s cycles, and after a period
// whose averaged densities match the period before, one accelerated cycle of the fluid step (10 s)
// with its follow-up cycle.
TEST_F(FluidModel, CoupledCyclesAccelerateOnceTheDensitiesSettle) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({BodyState{}}, 1);
  sim.fluidSettings.coupledFluidCycles = true;
  sim.scheduleSettings.intervalSteps = {2};
  sim.scheduleSettings.intervalSizes = {0.1};
  sim.fluidSettings.fluidMaxIterations = 5;
  Schedule({2}, {10.0}, {1});
  sim.fluidSettings.fluidStatic = true;  // densities that do not change at all settle at once
  SetUpModel();
  femFluid& f = *sim.fluid;
  std::vector<double> times;
  std::vector<int> cycleRecordCalls, fluidRecordCalls;
  for (int call = 1; call <= 8 && !f.done; ++call) {
    records.clear();
    f.RunCycle();
    times.push_back(f.fluidTime);
    for (const auto& [writer, component] : records) {
      if (writer == "WriteCycleResults") cycleRecordCalls.push_back(call);
      if (writer == "WriteFluidResults") fluidRecordCalls.push_back(call);
    }
  }
  ASSERT_EQ(times.size(), 7u);
  const double expected[] = {0.1, 0.2, 0.3, 0.4, 10.5, 10.6, 20.6};
  for (std::size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], expected[k], 1e-12) << k;
  EXPECT_TRUE(f.done);
  EXPECT_TRUE(sim.fluidDone);
  // The first period has no window before it; the next two match theirs.
  EXPECT_EQ(log.Count("Density Distribution Stability 0\n"), 2);
  EXPECT_EQ(log.Count("Density Distribution Stability "), 3);
  EXPECT_EQ(log.Count("Accelerated Stepping: 1 10/10\n"), 2);
  if (IsRoot()) {
    // Cycle records at the last cycle of each period, fluid records in the accelerated cycles.
    EXPECT_EQ(cycleRecordCalls, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(fluidRecordCalls, (std::vector<int>{5, 7}));
  }
}

// With imported deposition rates, coupled cycles write the deposition record with every fluid
// record; cycles of their own schedule do not.
TEST_F(FluidModel, CoupledCyclesWithImportedDepositionRatesWriteTheDepositionRecord) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({BodyState{}}, 1);
  sim.fluidSettings.importRates = true;
  sim.rates = std::make_unique<CollisionRateTables>();
  sim.rates->depositionRates = {{1.0, 800.0, 100.0}};
  sim.scheduleSettings.intervalSteps = {2};
  sim.scheduleSettings.intervalSizes = {0.1};
  sim.fluidSettings.fluidMaxIterations = 5;
  sim.fluidSettings.fluidStatic = true;
  for (const bool coupled : {true, false}) {
    SCOPED_TRACE(coupled ? "coupled cycles" : "the fluid's own cycles");
    sim.fluidSettings.coupledFluidCycles = coupled;
    Schedule({2}, {10.0}, {1});
    sim.fluid = std::make_unique<femFluid>();
    SetUpModel();
    femFluid& f = *sim.fluid;
    std::vector<int> fluidRecordCalls, depositionRecordCalls;
    for (int call = 1; call <= 8 && !f.done; ++call) {
      records.clear();
      f.RunCycle();
      for (const auto& [writer, component] : records) {
        if (writer == "WriteFluidResults" && component == 0) fluidRecordCalls.push_back(call);
        if (writer == "WriteDepositionResults") depositionRecordCalls.push_back(call);
      }
    }
    if (IsRoot()) {
      EXPECT_FALSE(fluidRecordCalls.empty());
      EXPECT_EQ(depositionRecordCalls, coupled ? fluidRecordCalls : std::vector<int>{});
    }
  }
}

TEST_F(FluidModel, CycleAveragesAreWrittenOnceTheWindowIsLongEnough) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({{300.0, 2e-12}}, 1);
  sim.fluidSettings.fluidCycles = true;
  sim.fluidSettings.fluidCycleTime = 2.5;
  Schedule({5}, {1.0}, {5});
  sim.fluidSettings.fluidStatic = true;  // the window's sums of a state that does not change
  SetUpModel();
  femFluid& f = *sim.fluid;
  std::vector<int> writes;
  for (int call = 1; call <= 5; ++call) {
    records.clear();
    f.RunCycle();
    for (const auto& [writer, component] : records) {
      if (writer == "WriteCycleResults") writes.push_back(call);
    }
    // The window holds the cycles since the last record, each with the density at rest.
    for (const int n : OwnedNodesOf(sim, static_cast<int>(ComputeIndex()))) {
      EXPECT_DOUBLE_EQ(f.densitySum[0][U(n)], 2e-12 * f.averageCount);
    }
  }
  if (IsRoot()) {
    EXPECT_EQ(writes, (std::vector<int>{3}));
  }
  EXPECT_EQ(f.averageCount, 2.0);
  EXPECT_DOUBLE_EQ(f.lastSaveTime, 3.0);
}

TEST_F(FluidModel, ElementMeansUseTheElementsNodesOnly) {
  LoadBox(BoxElementKind::tetrahedra);
  SetUpModel();
  femFluid& f = *sim.fluid;
  for (int n = 0; n < sim.nodeCount; ++n) {
    f.massDensity[0][U(n)] = n;
    f.temperature[0][U(n)] = 2.0 * n;
    f.velocity[0][1][U(n)] = -n;
  }
  const auto& tet = sim.elements[7];
  ASSERT_EQ(tet.size(), 5u);  // four nodes and the volume index
  const double mean = (tet[0] + tet[1] + tet[2] + tet[3]) / 4.0;
  EXPECT_DOUBLE_EQ(f.ElementDensity(7, 0), mean);
  EXPECT_DOUBLE_EQ(f.ElementTemperature(7, 0), 2.0 * mean);
  EXPECT_DOUBLE_EQ(f.ElementVelocity(7, 0, 1), -mean);
  const int count = static_cast<int>(sim.elements.size());
  for (const int e : {-1, count}) {
    EXPECT_EQ(f.ElementDensity(e, 0), 0.0);
    EXPECT_EQ(f.ElementTemperature(e, 0), 0.0);
    EXPECT_EQ(f.ElementVelocity(e, 0, 0), 0.0);
  }
  for (const int axis : {-1, 3}) EXPECT_EQ(f.ElementVelocity(7, 0, axis), 0.0);
}

TEST_F(FluidModel, ElectronsComeFromTheRunsElectronSource) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({{23209.05, 9.10938356e-31 * 1e14}, {}}, 2);
  SetUpModel();
  femFluid& f = *sim.fluid;
  const int node = 5;
  const auto N = U(sim.nodeCount);
  sim.speciesDensity = {std::vector<double>(N, 1.0), std::vector<double>(N, 3e13)};
  sim.speciesTemperature = {std::vector<double>(N, 1.0), std::vector<double>(N, 4.0)};
  f.reactorElectronMassDensity.assign(N, 9.10938356e-31 * 7e13);
  f.reactorElectronTemperature.assign(N, 5.0 * 11604.525);
  f.electronDensitySum.assign(N, 8e13);
  f.electronTemperatureSum.assign(N, 12.0);
  struct Case {
    const char* name;
    bool chemkin;
    int modelled, tracking;
    bool picElectrons, electronFluid, accelerated;
    double averageCount;
    double density;      // [m^-3]
    double temperature;  // [eV] (as stored for the particle model)
  };
  const Case cases[] = {
      {"no electron source", false, 0, 0, false, false, false, 1.0, 0.0, 0.0},
      {"particle electrons", false, 0, 0, true, true, false, 1.0, 3e13, 4.0},
      {"fluid electrons", false, 0, 0, false, true, false, 1.0, 1e14, 2.0},
      {"reactor background", true, 0, 0, true, true, false, 1.0, 6e13, 3.0},
      {"reactor tracking", true, 0, 1, true, true, false, 1.0, 7e13, 5.0},
      {"reactor with fluid electrons", true, 1, 0, true, true, false, 1.0, 1e14, 2.0},
      {"reactor with particle electrons", true, 1, 0, true, false, false, 1.0, 3e13, 4.0},
      {"accelerated: the window's mean", true, 1, 0, true, false, true, 2.0, 4e13, 6.0},
      {"accelerated before any averaged cycle: the current state", false, 0, 0, false, true, true,
       0.0, 1e14, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.chemkinOn = c.chemkin;
    f.reactor.electronsModelled = c.modelled;
    f.reactor.electronTracking = c.tracking;
    f.reactor.electronBackgroundDensity = 9.10938356e-31 * 6e13;
    f.reactor.electronBackgroundTemperature = 3.0 * 11604.525;
    f.reactor.chemkinElectronEnvironment = 1;
    f.picElectrons = c.picElectrons;
    f.picElectronEnvironment = 1;
    f.electronFluid = c.electronFluid;
    f.electronComponent = 0;
    f.acceleratedMode = c.accelerated;
    f.averageCount = c.averageCount;
    EXPECT_NEAR(f.ElectronDensityAt(node), c.density, 1e-12 * c.density);
    EXPECT_NEAR(f.ElectronTemperatureAt(node), c.temperature, 1e-12);
  }
}

TEST_F(FluidModel, SetUpFilesFollowTheOutputMode) {
  LoadBox(BoxElementKind::hexahedra);
  Bodies({BodyState{}}, 2);
  sim.fluidSettings.fluidCycles = true;
  sim.fluidSettings.fluidTrackConserved = true;
  struct Case {
    const char* name;
    bool hdf5, elmer;
    bool textFiles;
  };
  for (const Case& c : {Case{"text", false, false, true}, Case{"HDF5", true, false, false},
                        Case{"HDF5 with ElmerPost", true, true, true}}) {
    SCOPED_TRACE(c.name);
    // A directory of each process's own shows which process made which file.
    ScratchDirectory own(ScratchDirectory::Scope::process, "plexa-fluid-setup.");
    sim.setupSwitches.hdf5Output = c.hdf5;
    sim.elmerOutput = c.elmer;
    // The set-up itself touches no file: a check after it may still refuse the run, and the files
    // of a run before are kept then.
    sim.fluid->Setup(0);
    EXPECT_TRUE(std::filesystem::is_empty(".")) << "the set-up made a file";
    sim.fluid->OpenResultFiles();
    const bool root = IsRoot();
    for (const char* name : {"fluid0CHARGE_results.dat", "fluid1CHARGE_results.dat",
                             "cycle0CHARGE_results.dat", "cycle1CHARGE_results.dat"}) {
      EXPECT_EQ(std::filesystem::exists(name), root && c.textFiles) << name;
    }
    for (const char* name :
         {"simple_plot_fluid.dat", "simple_plot_density.dat", "conserved_mass.dat",
          "conserved_momentumz.dat", "chemSURFACE_results.dat"}) {
      EXPECT_EQ(std::filesystem::exists(name), root) << name;
    }
  }
  // A result file that cannot be opened is reported once, naming it.
  ScratchDirectory own(ScratchDirectory::Scope::process, "plexa-fluid-setup.");
  std::filesystem::create_directory("fluid1CHARGE_results.dat");
  sim.setupSwitches.hdf5Output = sim.elmerOutput = false;
  sim.fluid->Setup(0);
  sim.fluid->OpenResultFiles();
  const std::string report =
      "Error writing result file fluid1CHARGE_results.dat: the file could not be opened";
  EXPECT_EQ(log.Count(report), IsRoot() ? 1 : 0);
  // The compute communicator carries the fluid reductions.
  EXPECT_EQ(sim.problemComm, computeComm);
  EXPECT_EQ(sim.partCount, computeCount);
}

TEST_F(FluidModel, TheCycleRecordCountWalksTheStagesCycles) {
  // Cycles of 1 s, then 0.75 s; a record whenever 2 s have gathered.
  EXPECT_EQ(CycleRecordCount({3, 4}, {1.0, 0.75}, 2.0), 2);
  EXPECT_EQ(CycleRecordCount({3, 4}, {1.0, 0.75}, 0.0), 7);
  EXPECT_EQ(CycleRecordCount({}, {}, 1.0), 0);
}

// A process off the main host runs no fluid work and makes no fluid collective call, but follows
// the fluid clock: the step loop must take the same turns on every process. With three
// processes world rank 1 is off the host and rank 2 is compute process 1.
TEST_F(FluidModel, AProcessOffTheMainHostFollowsTheClockOfTheRoot) {
  ProcessLayoutScope hosts(ProcessLayoutScope::Hosts::rankOneElsewhere);
  Schedule({3, 2}, {1.0, 2.0}, {2, 1});
  const int me = static_cast<int>(ComputeIndex());
  if (hosts.Compute()) {
    ClearGlobalMesh();
    BoxMeshSpec spec;
    spec.cells = {2, 2, 2};
    spec.kind = BoxElementKind::tetrahedra;
    const BoxMesh box = GenerateBoxMesh(spec);
    sim.partCount = computeCount;
    sim.problemComm = computeComm;
    const auto n = static_cast<int>(box.nodes.size());
    std::vector<int> parts(U(n));
    for (int i = 0; i < n; ++i) parts[U(i)] = std::min(computeCount - 1, i * computeCount / n);
    BuildBoxProblem(sim, sim, box, parts);
    Bodies({{11604.518, 1e12 * kProtonMass}}, 1, {1.0});
    sim.femSettings.fluidSource = true;
    SetUpModel();
  }
  femFluid& f = *sim.fluid;
  int calls = 0;
  while (!f.done) {
    f.RunCycle();
    ++calls;
    EXPECT_TRUE(Common(f.fluidTime));
  }
  EXPECT_EQ(calls, 6);
  EXPECT_DOUBLE_EQ(f.fluidTime, 7.0);
  if (!hosts.Compute()) {
    EXPECT_EQ(f.componentCount, 0);
    EXPECT_TRUE(sim.fluidHandOver.fluidDebyeTerm.empty());
    return;
  }
  // The compute processes split the rows by compute index and made the vectors whole.
  double owned = 0.0;
  for (const int j : OwnedNodesOf(sim, me)) owned += f.lumpedMass[U(j)];
  double total = owned;
  MPI_Allreduce(MPI_IN_PLACE, &total, 1, MPI_DOUBLE, MPI_SUM, computeComm);
  EXPECT_NEAR(total, MeshVolume(), 1e-12);
  double whole = 0.0;
  for (const double m : f.lumpedMass) whole += m;
  EXPECT_NEAR(whole, MeshVolume(), 1e-12);
  const double debye = std::sqrt(8.8541878128e-12 / (1e12 * 1.602176634e-19));
  for (const double term : sim.fluidHandOver.fluidDebyeTerm) {
    EXPECT_NEAR(1.0 / std::sqrt(term), debye, 1e-3 * debye);
  }
}

}  // namespace
