// The surface-charging host: chassis decks, set-up, chassis coupling, the step cadence behind the
// master clock, the boundary potentials, the radiation-tally average and the result files. The
// solutions are stood in for by their state, set here, and by hooks that replace their own work.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "run/AdaptMesh.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"
#include "surface/SurfaceChargingDriverSetup.h"

namespace {

using namespace surface_decks;
using Solution = ReadNew::SurfacePotentials;

// The run settings the host reads, restored when the test ends; the hooks are cleared.
class HostSettingsScope {
public:
  HostSettingsScope()
      : chassisCount_(sim.chassisCount),
        sharedSurfaceMatrix_(sim.sharedSurfaceMatrix),
        sharedSurfaceGeometry_(sim.sharedSurfaceGeometry),
        elementChassis_(sim.surfaceTables.elementChassis),
        writeOutPeriod_(sim.writeOutPeriod),
        elmerOutput_(sim.elmerOutput),
        surfaceDebug_(sim.surfaceDebug),
        femActive_(sim.femActive),
        femFieldCoupling_(sim.femFieldCoupling),
        fluxSourceOn_(sim.fluxSourceOn),
        clock_(sim.environmentClock->time) {
    sim.chassisCount = 1;
    sim.sharedSurfaceMatrix = true;
    sim.sharedSurfaceGeometry = true;
    sim.surfaceTables.elementChassis.clear();
    sim.writeOutPeriod = 1;
    sim.elmerOutput = false;
    sim.surfaceDebug = false;
    sim.femActive = false;
    sim.femFieldCoupling = false;
    sim.fluxSourceOn = false;
  }
  ~HostSettingsScope() {
    sim.chassisCount = chassisCount_;
    sim.sharedSurfaceMatrix = sharedSurfaceMatrix_;
    sim.sharedSurfaceGeometry = sharedSurfaceGeometry_;
    sim.surfaceTables.elementChassis = elementChassis_;
    sim.writeOutPeriod = writeOutPeriod_;
    sim.elmerOutput = elmerOutput_;
    sim.surfaceDebug = surfaceDebug_;
    sim.femActive = femActive_;
    sim.femFieldCoupling = femFieldCoupling_;
    sim.fluxSourceOn = fluxSourceOn_;
    sim.environmentClock->time = clock_;
    sim.surfaceTables.surfaceNodes.clear();
    sim.surfaceTables.surfaceTriangles.clear();
    sim.surfaceTables.surfaceMaterials.clear();
    sim.surfaceTables.surfaceElements.clear();
    surfaceChargingSeamHooks() = {};
  }
  HostSettingsScope(const HostSettingsScope&) = delete;
  HostSettingsScope& operator=(const HostSettingsScope&) = delete;

private:
  int chassisCount_;
  bool sharedSurfaceMatrix_;
  bool sharedSurfaceGeometry_;
  std::unordered_map<int, int> elementChassis_;
  int writeOutPeriod_;
  bool elmerOutput_;
  bool surfaceDebug_;
  bool femActive_;
  bool femFieldCoupling_;
  bool fluxSourceOn_;
  double clock_;
};

// A solution of w dielectric elements in mesh order, potentials V (one history level each, the
// ground entry last), on every process.
void SetState(Solution& s, const std::vector<double>& V, double ground) {
  const int w = static_cast<int>(V.size());
  s.problemComm = MPI_COMM_WORLD;
  s.checksPassed = true;
  s.dielectricCount = w;
  s.localIndexOfElement.clear();
  s.elementOfLocalIndex.clear();
  for (int e = 0; e < w; ++e) {
    s.localIndexOfElement.push_back(e);
    s.elementOfLocalIndex.push_back(e);
  }
  s.potentials = V;
  s.potentials.push_back(ground);
  s.previousPotentials = s.secondPreviousPotentials = s.thirdPreviousPotentials = s.potentials;
  s.elementPotential = V;
  s.groundPotential = ground;
}

// ---------------------------------------------------------------------------------------------
// elements_chassis.dat

struct ChassisCase {
  const char* name;
  std::vector<std::string> lines;
  bool accepted;
  int chassisCount;
  std::unordered_map<int, int> elementChassis;
  std::vector<int> localIndex;
  const char* message;
};

TEST(SurfaceChassisDeck, ChassisNumbersGiveLocalIndicesOrAreRefused) {
  const std::vector<ChassisCase> cases = {
      {"three chassis",
       {"a 1", "b 2", "c 1", "d 3"},
       true,
       3,
       {{0, 1}, {1, 2}, {2, 1}, {3, 3}},
       {0, 0, 1, 0},
       ""},
      {"chassis 0",
       {"a 1", "b 0"},
       false,
       1,
       {},
       {},
       "elements_chassis.dat line 2: the chassis number \"0\" is not a whole number from 1 to 2"},
      {"a word",
       {"a 1", "b x", "c 1"},
       false,
       1,
       {},
       {},
       "elements_chassis.dat line 2: the chassis number \"x\" is not a whole number from 1 to 3"},
      {"an empty line",
       {"a 1", ""},
       false,
       1,
       {},
       {},
       "elements_chassis.dat line 2: the chassis number is missing"},
      {"beyond the element lines",
       {"a 1", "b 9"},
       false,
       1,
       {},
       {},
       "elements_chassis.dat line 2: the chassis number \"9\" is not a whole number from 1 to 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettingsScope settings;
    ScratchDirectory dir;
    Lines("elements_chassis.dat", c.lines);
    LogCapture log;
    SurfaceChargingDriver driver;
    EXPECT_EQ(ReadElementChassis(driver), c.accepted);
    EXPECT_EQ(sim.chassisCount, c.chassisCount);
    EXPECT_EQ(sim.surfaceTables.elementChassis, c.elementChassis);
    EXPECT_EQ(driver.chassisLocalIndex, c.localIndex);
    if (!c.accepted) {
      EXPECT_TRUE(log.HasLine(c.message)) << log.str();
    }
  }
}

TEST(SurfaceChassisDeck, WithoutTheFileEveryMeshElementIsOnChassisOne) {
  HostSettingsScope settings;
  ScratchDirectory dir;
  sim.chassisCount = 4;
  Lines("mesh.dat", {"h1", "h2", "h3", "303 1 0 0 0 0 1 2 3", "", "303 1 0 0 0 0 2 3 4"});
  SurfaceChargingDriver driver;
  EXPECT_TRUE(ReadElementChassis(driver));
  EXPECT_EQ(sim.chassisCount, 1);
  // Blank lines count as elements.
  EXPECT_EQ(sim.surfaceTables.elementChassis,
            (std::unordered_map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_TRUE(driver.chassisLocalIndex.empty());
}

// ---------------------------------------------------------------------------------------------
// Set-up from the decks

// Four elements of one dielectric on FEM boundaries 4, 2, 4 and none.
void FourElementModel() {
  ScratchDirectory::Write("environments.dat", "SEY 1\n");
  Nodes("Nodes", {"1 0 0 0 1 a", "2 1 0 0 1 a", "3 0 1 0 1 a", "4 1 1 0 1 a", "5 0 0 1 1 a"});
  Mesh({"1 2 3", "2 4 3", "1 2 5", "2 4 5"});
  Materials({Block("Kapton", Dielectric())});
  Lines("elements_materials.dat",
        {"Kapton 4 -1 0 0", "Kapton 2 -1 0 0", "Kapton 4 -1 0 0", "Kapton 0 1 0 0"});
}

// The solution state a set-up would leave: element potentials 1 to 4, the first step 2 ms. The
// chassis index each solution holds as its set-up starts goes to `chassisAtSetup` when given.
void StandInInitialize(std::vector<int>* chassisAtSetup = nullptr,
                       std::vector<int>* orderAtSetup = nullptr) {
  surfaceChargingSeamHooks().initialize = [chassisAtSetup, orderAtSetup](
                                              Solution& s, const mesh_initialize& mesh) {
    if (chassisAtSetup != nullptr) chassisAtSetup->push_back(s.chassisIndex);
    if (orderAtSetup != nullptr) orderAtSetup->push_back(s.nearestNeighborOrder);
    s.mesh = mesh;
    SetState(s, {1.0, 2.0, 3.0, 4.0}, 0.0);
    if (sim.wholeVehicleSetup) sim.surfaceTables.surfaceElements.resize(4);
    s.timeStepList = {2e-3, 4e-3};
    s.chassisGroundPotentials.assign(static_cast<std::size_t>(sim.chassisCount), 0.0);
    s.chassisCapacitance.assign(static_cast<std::size_t>(sim.chassisCount), 1e-9);
  };
}

struct SetupCase {
  const char* name;
  std::vector<std::string> chassisLines;
  const char* chassisDefined;  // nullptr: no file
  bool shared;
  int result;
  std::vector<double> fixed;
  std::vector<double> grounds;          // chassis grounds after set-up
  std::vector<double> levelPotentials;  // newest history level after set-up
  std::size_t chassisSolutions;
};

TEST(SurfaceHostSetup, ChassisDeckFixesPotentialsInElementForm) {
  ProcessLayoutScope layout;
  const double free = SurfaceChargingDriver::freeChassis;
  const std::vector<SetupCase> cases = {
      // Chassis 1 at its value, chassis 2 at its value above chassis 1; the elements move along.
      {"fixed 10 V and 5 V",
       {"a 1", "b 2", "c 1", "d 2"},
       "header\nchassis 1\n1e6 1e6 10\nchassis 2\n1e6 1e6 5\n",
       true,
       1,
       {10, 5},
       {10, 15},
       {11, 17, 13, 19, 10},
       0},
      // 0 leaves a chassis free; any other value fixes it.
      {"free and -250 V",
       {"a 1", "b 2", "c 1", "d 2"},
       "header\nchassis 1\n1e6 1e6 0\nchassis 2\n1e6 1e6 -250\n",
       true,
       1,
       {free, -250},
       {0, -250},
       {1, -248, 3, -246, 0},
       0},
      {"no coupling deck",
       {"a 1", "b 2", "c 1", "d 2"},
       nullptr,
       true,
       1,
       {free, free},
       {0, 0},
       {1, 2, 3, 4, 0},
       0},
      // With one chassis the fixed value is read but not applied.
      {"one chassis",
       {"a 1", "b 1", "c 1", "d 1"},
       "header\nchassis 1\n1e6 7\n",
       false,
       1,
       {7},
       {},
       {1, 2, 3, 4, 0},
       0},
      {"independent chassis",
       {"a 1", "b 2", "c 1", "d 2"},
       nullptr,
       false,
       1,
       {free, free},
       {},
       {1, 2, 3, 4, 0},
       2},
      {"unreadable resistance",
       {"a 1", "b 2", "c 1", "d 2"},
       "header\nchassis 1\n1e6 abc 10\nchassis 2\n1e6 1e6 5\n",
       true,
       0,
       {},
       {},
       {},
       0},
      {"missing values line",
       {"a 1", "b 2", "c 1", "d 2"},
       "header\nchassis 1\n1e6 1e6 10\n",
       true,
       0,
       {},
       {},
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettingsScope settings;
    ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
    // One writer in the job's directory; every process reads.
    if (IsRoot()) {
      FourElementModel();
      Lines("elements_chassis.dat", c.chassisLines);
      if (c.chassisDefined) ScratchDirectory::Write("chassis_defined.dat", c.chassisDefined);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    sim.sharedSurfaceMatrix = c.shared;
    sim.sharedSurfaceGeometry = c.shared;
    std::vector<int> chassisAtSetup;
    StandInInitialize(&chassisAtSetup);
    LogCapture log;
    SurfaceChargingDriver driver;
    driver.ResetCounters();
    ASSERT_EQ(driver.Setup(), c.result) << log.str();
    // The set-up makes no result file, refused or not.
    EXPECT_FALSE(std::filesystem::exists("plexaSURF_results.dat"));
    if (c.result == 0) continue;
    EXPECT_EQ(driver.fixedChassisPotentials, c.fixed);
    EXPECT_EQ(driver.chassisSolutions.size(), c.chassisSolutions);
    EXPECT_EQ(driver.chassisMeshes.size(), c.chassisSolutions);
    // The whole vehicle first; each chassis knows its index from the start of its set-up, whose
    // reports name it.
    ASSERT_EQ(chassisAtSetup.size(), 1 + c.chassisSolutions);
    for (std::size_t k = 0; k < driver.chassisSolutions.size(); ++k) {
      EXPECT_EQ(driver.chassisSolutions[k]->chassisIndex, static_cast<int>(k));
      EXPECT_EQ(chassisAtSetup[k + 1], static_cast<int>(k));
    }
    if (!c.grounds.empty()) {
      EXPECT_EQ(driver.wholeSolution.chassisGroundPotentials, c.grounds);
    }
    EXPECT_EQ(driver.wholeSolution.potentials, c.levelPotentials);
    EXPECT_EQ(driver.wholeSolution.thirdPreviousPotentials, c.levelPotentials);
    // A single chassis is always the whole vehicle's alone, whatever charge.call said.
    if (sim.chassisCount < 2) {
      EXPECT_FALSE(sim.sharedSurfaceMatrix);
      EXPECT_TRUE(sim.sharedSurfaceGeometry);
    }
    // The surface clock starts one step ahead; boundaries 2 and 4 in ascending order.
    EXPECT_EQ(driver.surfaceTime, 2e-3);
    EXPECT_EQ(driver.surfaceStepSizes, (std::vector<double>{2e-3, 4e-3}));
    EXPECT_EQ(driver.elementCount, 4);
    EXPECT_EQ(driver.boundaryCount, 2);
    EXPECT_EQ(driver.boundaryByPosition, (std::unordered_map<int, int>{{0, 2}, {1, 4}}));
    EXPECT_EQ(driver.positionOfBoundary, (std::unordered_map<int, int>{{1, 0}, {3, 1}}));
    EXPECT_EQ(driver.boundaryConditionMap,
              (std::map<int, std::string>{{2, "SurfCharge"}, {4, "SurfCharge"}}));
    driver.PrepareBoundaryPotentials();
    EXPECT_EQ(driver.boundaryPotentials.size(), 2U);
    // The root makes the result file once the set-up's checks have passed.
    MPI_Barrier(MPI_COMM_WORLD);
    driver.StartResultFiles();
    MPI_Barrier(MPI_COMM_WORLD);
    EXPECT_TRUE(std::filesystem::exists("plexaSURF_results.dat"));
  }
}

// The nearest-neighbour order of globalSim.dat line 7 is the one every solution's set-up builds
// its matrices to: the whole vehicle's and each chassis's.
TEST(SurfaceHostSetup, EverySolutionIsSetUpToTheNeighbourOrderOfTheDeck) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  const int order = sim.nearestNeighborOrder;
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
  if (IsRoot()) {
    FourElementModel();
    Lines("elements_chassis.dat", {"a 1", "b 2", "c 1", "d 2"});
  }
  MPI_Barrier(MPI_COMM_WORLD);
  sim.sharedSurfaceMatrix = false;
  sim.sharedSurfaceGeometry = false;
  sim.nearestNeighborOrder = 3;
  std::vector<int> orders;
  StandInInitialize(nullptr, &orders);
  LogCapture log;
  SurfaceChargingDriver driver;
  driver.ResetCounters();
  EXPECT_EQ(driver.Setup(), 1) << log.str();
  sim.nearestNeighborOrder = order;
  EXPECT_EQ(orders, (std::vector<int>{3, 3, 3}));
}

TEST(SurfaceHostSetup, FailedSolutionChecksFailTheSetUp) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
  if (IsRoot()) FourElementModel();
  MPI_Barrier(MPI_COMM_WORLD);
  struct Case {
    const char* name;
    bool checksPassed;
    bool matrixError;
    const char* line;
  };
  for (const Case& c :
       {Case{"checks", false, false, ""}, Case{"matrix", true, true, "NaN Matrix Elements"}}) {
    SCOPED_TRACE(c.name);
    surfaceChargingSeamHooks().initialize = [&](Solution& s, const mesh_initialize&) {
      SetState(s, {1.0}, 0.0);
      s.checksPassed = c.checksPassed;
      s.matrixError = c.matrixError;
    };
    LogCapture log;
    SurfaceChargingDriver driver;
    EXPECT_EQ(driver.Setup(), 0);
    if (IsRoot() && *c.line) {
      EXPECT_TRUE(log.HasLine(c.line));
    }
  }
}

// Without the field solver charge.call has no main pass: the log names every key dropped unread,
// and says nothing of a file whose keys are all read anyway (the pre-scan reads Deterministic).
TEST(SurfaceHostSetup, UnreadCallKeysAreNamedAndOnlyThem) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  struct Case {
    const char* call;
    std::vector<std::string> lines;  // the log's lines about charge.call
  };
  const std::string heading =
      "charge.call is not read without the field solver: its keys take no effect in this run";
  const Case cases[] = {
      {"Deterministic = True\n", {}},
      {"\nDeterministic = True\n\n", {}},
      {"Deterministic = True\nSharedSurfaceMatrix = False\n",
       {heading, "charge.call line 2: \"SharedSurfaceMatrix = False\" ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
    if (IsRoot()) {
      FourElementModel();
      ScratchDirectory::Write("charge.call", c.call);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    StandInInitialize();
    LogCapture log;
    SurfaceChargingDriver driver;
    driver.ResetCounters();
    ASSERT_EQ(driver.Setup(), 1) << log.str();
    std::vector<std::string> about;
    for (const std::string& line : log.Lines()) {
      if (line.find("charge.call") != std::string::npos) about.push_back(line);
    }
    if (IsRoot()) {
      EXPECT_EQ(about, c.lines);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Chassis coupling

struct ExchangeCase {
  const char* name;
  std::vector<double> grounds;
  std::vector<double> capacitances;  // [F]
  int from, to;
  double R;  // [ohm] between chassis `from` and `to`; every other pair 1e12
  double dt;
  bool independent;
  std::vector<double> expected;
};

// Stand-in solutions without matrices: each chassis rises as one body of its own capacitance.
// Whatever leaves one chassis through a resistor arrives on the other, chassis 0 included: the
// vehicle's charge, the sum of C V, never changes.
TEST(SurfaceChassisCoupling, ChargeFlowsThroughTheResistorsAndStaysOnTheVehicle) {
  const std::vector<double> equal2 = {1e-9, 1e-9}, equal3 = {1e-9, 1e-9, 1e-9};
  const double d = 0.01 / 1.002;
  const std::vector<ExchangeCase> cases = {
      // The transfer would overshoot: the two share the charge and meet half way.
      {"overshoot from chassis 0", {0, 10}, equal2, 0, 1, 1.0, 1.0, false, {5, 5}},
      {"overshoot from chassis 0, own solutions", {0, 10}, equal2, 0, 1, 1.0, 1.0, true, {5, 5}},
      {"overshoot shared", {0, 0, 10}, equal3, 1, 2, 1.0, 1.0, false, {0, 5, 5}},
      // 1 nF and 3 nF level at the mean weighted by capacitance.
      {"overshoot, unequal chassis", {0, 10}, {1e-9, 3e-9}, 0, 1, 1.0, 1.0, false, {7.5, 7.5}},
      // I = 1e-8 A for 1 ms on 1 nF, about 10 mV each way: the current at the step's end, the
      // difference having fallen to 1 / (1 + 2 dt / RC) of itself (RC = 1 s), moves 0.01 / 1.002 V.
      {"small current", {0, 0, 10}, equal3, 1, 2, 1e9, 1e-3, false, {0, d, 10 - d}},
      {"small current, own solutions", {0, 0, 10}, equal3, 1, 2, 1e9, 1e-3, true, {0, d, 10 - d}},
      {"small current into chassis 0", {0, 10}, equal2, 0, 1, 1e9, 1e-3, false, {d, 10 - d}},
      {"small current into chassis 0, own solutions",
       {0, 10},
       equal2,
       0,
       1,
       1e9,
       1e-3,
       true,
       {d, 10 - d}},
      {"open", {0, 0, 10}, equal3, 1, 2, 1e12, 1.0, false, {0, 0, 10}},
      {"no resistor", {0, 0, 10}, equal3, 1, 2, 1e-9, 1.0, false, {0, 0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettingsScope settings;
    const auto n = c.grounds.size();
    sim.chassisCount = static_cast<int>(n);
    sim.sharedSurfaceMatrix = !c.independent;
    SurfaceChargingDriver driver;
    driver.chassisResistances.assign(n, std::vector<double>(n, 1e12));
    driver.chassisResistances[static_cast<std::size_t>(c.from)][static_cast<std::size_t>(c.to)] =
        c.R;
    driver.fixedChassisPotentials.assign(n, SurfaceChargingDriver::freeChassis);
    if (c.independent) {
      for (std::size_t k = 0; k < n; ++k) {
        auto s = std::make_unique<Solution>();
        SetState(*s, {c.grounds[k] + 1.0}, c.grounds[k]);
        s->vehicleCapacitance = c.capacitances[k];
        driver.chassisSolutions.push_back(std::move(s));
      }
    } else {
      driver.wholeSolution.chassisGroundPotentials = c.grounds;
      driver.wholeSolution.chassisCapacitance = c.capacitances;
    }
    auto charge = [&] {
      double q = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        q += c.capacitances[k] * driver.ChassisGround(static_cast<int>(k));
      }
      return q;
    };
    const double before = charge();
    driver.ExchangeChassisCharge(c.dt);
    EXPECT_NEAR(charge(), before, 1e-12 * std::abs(before));
    // RC = 1e-9 s levels a pair within nanovolts over a step of 1 s.
    constexpr double level = 1e-8;
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_NEAR(driver.ChassisGround(static_cast<int>(k)), c.expected[k], level) << k;
      if (!c.independent) continue;
      // The whole chassis rises: its ground and, above it, its element, in every history level
      // (the next step's caps measure the step's own change).
      const Solution& s = *driver.chassisSolutions[k];
      const double rise = c.expected[k] - c.grounds[k];
      EXPECT_NEAR(s.potentials.back(), c.expected[k], level);
      EXPECT_NEAR(s.thirdPreviousPotentials.back(), c.expected[k], level);
      EXPECT_NEAR(s.potentials.front(), c.grounds[k] + 1.0 + rise, level);
      EXPECT_NEAR(s.thirdPreviousPotentials.front(), c.grounds[k] + 1.0 + rise, level);
    }
  }
}

TEST(SurfaceChassisCoupling, AFixedChassisNeverExchangesWithChassisZero) {
  HostSettingsScope settings;
  sim.chassisCount = 2;
  SurfaceChargingDriver driver;
  driver.chassisResistances = {{1e6, 1.0}, {1.0, 1e6}};
  driver.fixedChassisPotentials = {SurfaceChargingDriver::freeChassis, 10.0};
  driver.wholeSolution.chassisGroundPotentials = {0.0, 10.0};
  driver.wholeSolution.chassisCapacitance = {1e-9, 1e-9};
  driver.ExchangeChassisCharge(1.0);
  EXPECT_EQ(driver.wholeSolution.chassisGroundPotentials, (std::vector<double>{0.0, 10.0}));
}

// ---------------------------------------------------------------------------------------------
// Stepping behind the master clock

// Calls of the solutions, as the hooks saw them (root-only calls on the root alone).
struct Calls {
  std::vector<int> steps;
  int stores = 0;
  int refreshes = 0;
  int plots = 0;
};

void CountCalls(Calls& calls) {
  surfaceChargingSeamHooks().solutionCall = [&calls](Solution& s, SolutionCall call, int& index) {
    switch (call) {
      case SolutionCall::step:
        calls.steps.push_back(index);
        // The step fills the outputs the result writer reads.
        s.envFlux.assign(s.elementPotential.size(), 1e-6);
        break;
      case SolutionCall::storeResults:
        ++calls.stores;
        break;
      case SolutionCall::refreshNormalFields:
        ++calls.refreshes;
        break;
      case SolutionCall::writeSimplePlot:
        ++calls.plots;
        break;
      case SolutionCall::copyRadiationFluxes:
        break;
    }
  };
}

// Elements at -10 V and -20 V on boundary 2; boundary 4 has none.
void TwoElementHost(SurfaceChargingDriver& driver, int steps) {
  SetState(driver.wholeSolution, {-10.0, -20.0}, 0.0);
  driver.wholeSolution.timeStepList.assign(static_cast<std::size_t>(steps), 1e-3);
  driver.wholeSolution.mesh.boundaryElementLists = {{2, {0, 1}}, {4, {}}};
  driver.MapBoundaries(driver.wholeSolution.mesh.boundaryElementLists);
  driver.surfaceTime = 1e-3;
}

int Records(const std::string& file) {
  const std::string text = ReadFile(file);
  int count = 0;
  for (auto at = text.find("***** Simulation Update ******"); at != std::string::npos;
       at = text.find("***** Simulation Update ******", at + 1))
    ++count;
  return count;
}

TEST(SurfaceHostStep, ResultsEveryPeriodAndTheLastCallStillStoresAndWrites) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
  sim.writeOutPeriod = 3;
  sim.femActive = true;
  Calls calls;
  CountCalls(calls);
  LogCapture log;
  SurfaceChargingDriver driver;
  TwoElementHost(driver, 6);
  // Before the potentials are prepared every boundary reads 0, without a message.
  EXPECT_EQ(LookupSurfacePotential(driver, 1), 0.0);
  driver.PrepareBoundaryPotentials();
  for (int call = 0; call < 7; ++call) {
    driver.StepToTime();
    // Every process follows the root's clock and step index.
    EXPECT_DOUBLE_EQ(driver.surfaceTime, call < 6 ? 1e-3 * (call + 2) : 1e20) << call;
    EXPECT_EQ(driver.stepIndex, call + 1);
    // Step outputs live for one step only (the root's are the ones written).
    if (IsRoot()) {
      EXPECT_TRUE(driver.wholeSolution.envFlux.empty());
    }
  }
  EXPECT_EQ(calls.steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // The mean of -10 V and -20 V on every process; an empty boundary gets 0 V.
  EXPECT_EQ(driver.boundaryPotentials, (std::vector<double>{-15.0, 0.0}));
  EXPECT_EQ(LookupSurfacePotential(driver, 1), -15.0);
  EXPECT_EQ(LookupSurfacePotential(driver, 3), 0.0);
  EXPECT_FALSE(log.HasLine("sizing issue 3"));
  // A boundary surface charging does not couple is not mistaken for the first one.
  EXPECT_EQ(LookupSurfacePotential(driver, 6), 0.0);
  EXPECT_EQ(driver.positionOfBoundary.count(6), 0U);
  if (!IsRoot()) return;
  EXPECT_TRUE(log.HasLine("sizing issue 6"));
  // The last call (the list used up) stores, refreshes and reports as well.
  EXPECT_EQ(calls.stores, 7);
  EXPECT_EQ(calls.refreshes, 7);
  EXPECT_EQ(calls.plots, 7);
  // Steps 0, 3 and 6.
  EXPECT_EQ(Records("plexaSURF_results.dat"), 3);
}

// Two chassis with their own matrices share the environment clock. A step one of them halves
// moves the clock, and the host's clock that leads it by one entry, by the half step only, and the
// entry comes again: the chassis that took it whole is then ahead, and takes only the remainder.
// Each chassis integrates exactly the time the clock shows once the entry is done.
TEST(SurfaceHostStep, ChassisShareOneClockAndAHalvedStepMovesItByHalf) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
  LogCapture log;
  sim.chassisCount = 2;
  sim.sharedSurfaceMatrix = false;
  sim.writeOutPeriod = 1000;
  sim.environmentClock->time = 0.0;
  SurfaceChargingDriver driver;
  SetState(driver.wholeSolution, {-10.0, -20.0}, 0.0);
  for (int c = 0; c < 2; ++c) {
    auto chassis = std::make_unique<Solution>();
    SetState(*chassis, {-10.0}, 0.0);
    chassis->timeStepList.assign(4, 1e-3);
    chassis->vehicleCapacitance = 1e-9;
    driver.chassisSolutions.push_back(std::move(chassis));
  }
  driver.chassisResistances.assign(2, std::vector<double>(2, 1e12));
  driver.fixedChassisPotentials.assign(2, SurfaceChargingDriver::freeChassis);
  driver.surfaceTime = 1e-3;
  // As the update does: the clock moves by the step taken; chassis 1 halves the second entry.
  std::vector<double> startTimes;
  std::vector<double> integrated(2, 0.0);
  surfaceChargingSeamHooks().solutionCall = [&](Solution& s, SolutionCall call, int& index) {
    if (call != SolutionCall::step) return;
    startTimes.push_back(sim.environmentClock->time);
    double dt = s.stepLimit > 0.0 ? std::min(s.stepLimit, 1e-3) : 1e-3;
    if (index == 1 && &s == driver.chassisSolutions[1].get() && startTimes.size() == 4) {
      dt /= 2.0;
      --index;
    }
    integrated[&s == driver.chassisSolutions[0].get() ? 0 : 1] += dt;
    sim.environmentClock->time += dt;
  };
  const double expected[][5] = {
      // clock after, host clock after, step index after, time integrated by chassis 0 and 1
      {1e-3, 2e-3, 1, 1e-3, 1e-3},
      {1.5e-3, 2.5e-3, 1, 2e-3, 1.5e-3},
      {2.5e-3, 3.5e-3, 2, 2.5e-3, 2.5e-3},
  };
  for (const auto& e : expected) {
    driver.StepToTime();
    EXPECT_DOUBLE_EQ(sim.environmentClock->time, e[0]);
    EXPECT_DOUBLE_EQ(driver.surfaceTime, e[1]);
    EXPECT_EQ(driver.stepIndex, static_cast<int>(e[2]));
    EXPECT_DOUBLE_EQ(integrated[0], e[3]);
    EXPECT_DOUBLE_EQ(integrated[1], e[4]);
  }
  // When the entry comes again chassis 1, which halved, steps first, and chassis 0, ahead of the
  // clock, steps on from where it is to where chassis 1 got.
  const std::vector<double> starts = {0.0, 0.0, 1e-3, 1e-3, 1.5e-3, 2e-3};
  ASSERT_EQ(startTimes.size(), starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) EXPECT_DOUBLE_EQ(startTimes[k], starts[k]) << k;
}

// Chassis that charge at different rates under adaptive steps: the fast one halves the steps of
// the first entries, the slow one never does. Each chassis's potential rises at its own constant
// rate, so after every entry it reads rate x clock, in the two-chassis run as in a run of that
// chassis alone, and the runs end at the clock each took. Between the passes of an entry the
// chassis are off the clock only once: after the pass where the slow one, stepping first, took
// in full the step the fast one halved.
TEST(SurfaceHostStep, ChassisThatHalveApartMatchTheirRunsAlone) {
  ProcessLayoutScope layout;
  struct Chassis {
    double rate;  // [V/s]
    bool halves;  // alone, under the step limit
  };
  const Chassis chassis[] = {{1e-3, false}, {1e3, true}};
  const std::vector<double> list = {1e-3, 2e-3, 4e-3, 8e-3, 8e-3};
  const double limit = 2.5;  // [V] the largest rise of a step while the steps grow
  // One run of the given chassis; returns the potentials and the clock at its end.
  const auto run = [&](const std::vector<std::size_t>& which, std::vector<double>& potentials) {
    HostSettingsScope settings;
    ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
    LogCapture log;
    sim.writeOutPeriod = 1000;
    sim.environmentClock->time = 0.0;
    sim.chassisCount = static_cast<int>(which.size());
    sim.sharedSurfaceMatrix = false;
    SurfaceChargingDriver driver;
    std::map<const Solution*, double> rates;
    const auto add = [&](Solution& s, std::size_t c) {
      SetState(s, {0.0}, 0.0);
      s.timeStepList = list;
      s.vehicleCapacitance = 1e-9;
      rates[&s] = chassis[c].rate;
    };
    if (which.size() == 1) {
      add(driver.wholeSolution, which[0]);
    } else {
      SetState(driver.wholeSolution, {0.0, 0.0}, 0.0);
      for (const std::size_t c : which) {
        driver.chassisSolutions.push_back(std::make_unique<Solution>());
        add(*driver.chassisSolutions.back(), c);
      }
      driver.chassisResistances.assign(which.size(), std::vector<double>(which.size(), 1e12));
      driver.fixedChassisPotentials.assign(which.size(), SurfaceChargingDriver::freeChassis);
    }
    driver.surfaceTime = list[0];
    // As the adaptive update does: a step that rises too far while the steps grow is halved (at
    // most twice in a run here), and the entry comes again.
    std::map<const Solution*, int> halvings;
    surfaceChargingSeamHooks().solutionCall = [&](Solution& s, SolutionCall call, int& index) {
      if (call != SolutionCall::step) return;
      double dt = s.timeStepList[static_cast<std::size_t>(index)];
      if (s.stepLimit > 0.0) dt = std::min(dt, s.stepLimit);
      if (index < 3 && rates[&s] * dt > limit && halvings[&s] < 2) {
        ++halvings[&s];
        dt /= 2.0;
        --index;
      }
      s.potentials[0] += rates[&s] * dt;
      s.groundPotential = s.potentials[0];
      sim.environmentClock->time += dt;
    };
    int offTheClock = 0;
    while (driver.stepIndex < static_cast<int>(list.size())) {
      const int entry = driver.stepIndex;
      driver.StepToTime();
      if (driver.stepIndex == entry) {
        // Halved: the entry comes again.
        for (std::size_t k = 0; k < which.size(); ++k) {
          const Solution& s =
              which.size() == 1 ? driver.wholeSolution : *driver.chassisSolutions[k];
          const double level = chassis[which[k]].rate * sim.environmentClock->time;
          if (std::abs(s.potentials[0] - level) > 1e-12 * level) ++offTheClock;
        }
        continue;
      }
      for (std::size_t k = 0; k < which.size(); ++k) {
        const Solution& s = which.size() == 1 ? driver.wholeSolution : *driver.chassisSolutions[k];
        EXPECT_NEAR(s.potentials[0], chassis[which[k]].rate * sim.environmentClock->time,
                    1e-12 * chassis[which[k]].rate * sim.environmentClock->time)
            << "chassis " << which[k] << " of " << which.size() << ", entry " << entry;
      }
    }
    EXPECT_LE(offTheClock, 1) << which.size() << " chassis";
    potentials.clear();
    for (std::size_t k = 0; k < which.size(); ++k) {
      const Solution& s = which.size() == 1 ? driver.wholeSolution : *driver.chassisSolutions[k];
      potentials.push_back(s.potentials[0]);
    }
    return sim.environmentClock->time;
  };
  std::vector<double> together, alone;
  const double clock = run({0, 1}, together);
  const double whole = std::accumulate(list.begin(), list.end(), 0.0);
  for (std::size_t c = 0; c < 2; ++c) {
    const double end = run({c}, alone);
    // Alone, a chassis that halves ends half an entry later for each halving; the shared clock
    // follows the one that halves.
    EXPECT_EQ(end > whole, chassis[c].halves) << c;
    if (chassis[c].halves) {
      EXPECT_DOUBLE_EQ(end, clock);
    }
    EXPECT_NEAR(alone[0] / end, together[c] / clock, 1e-12 * chassis[c].rate) << c;
  }
}

TEST(SurfaceHostStep, RemainingStepsAtTheEndLeaveTheStepIndex) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-host-");
  Calls calls;
  CountCalls(calls);
  LogCapture log;
  SurfaceChargingDriver driver;
  TwoElementHost(driver, 5);
  driver.PrepareBoundaryPotentials();
  driver.StepToTime();
  driver.StepToTime();
  driver.RunRemaining();
  EXPECT_EQ(calls.steps, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(driver.stepIndex, 2);
  EXPECT_TRUE(driver.completed);
  // Nothing is left: only the flag is set again.
  driver.ResetCompletion();
  driver.stepIndex = 5;
  driver.RunRemaining();
  EXPECT_EQ(calls.steps.size(), 5U);
  EXPECT_TRUE(driver.completed);
  driver.Finish();
  if (IsRoot()) {
    EXPECT_TRUE(log.HasLine("Surface Charging Exiting Correctly"));
  }
}

TEST(SurfaceHostStep, AProcessOutsideTheSurfaceCommunicatorTakesNoPart) {
  ProcessLayoutScope layout;
  HostSettingsScope settings;
  Calls calls;
  CountCalls(calls);
  SurfaceChargingDriver driver;
  TwoElementHost(driver, 3);
  driver.wholeSolution.problemComm = MPI_COMM_NULL;
  driver.StepToTime();
  driver.RunRemaining();
  EXPECT_TRUE(calls.steps.empty());
  // A root without surface charging lets the driver's loop end; any other process follows it.
  EXPECT_EQ(driver.surfaceTime, IsRoot() ? 1e20 : 1e-3);
  EXPECT_FALSE(driver.completed);
}

// ---------------------------------------------------------------------------------------------
// Radiation tallies

TEST(SurfaceRadiationTally, TheTallyBecomesTheMeanOverEveryProcess) {
  // Every process runs a share of the transport, off the main host too.
  for (const auto hosts :
       {ProcessLayoutScope::Hosts::one, ProcessLayoutScope::Hosts::rankOneElsewhere}) {
    ProcessLayoutScope layout(hosts);
    SurfaceChargingDriver driver;
    double tally = worldRank + 1.0;
    AverageGeant4Flux(driver, tally);
    // 1, 2, 3, 4 on four processes give 2.5 on each.
    EXPECT_DOUBLE_EQ(tally, (worldSize + 1) / 2.0);
    double common = tally;
    MPI_Bcast(&common, 1, MPI_DOUBLE, rootRank, MPI_COMM_WORLD);
    EXPECT_EQ(tally, common);
  }
}

TEST(SurfaceRadiationTally, ChassisSolutionsReceiveTheTalliesOfTheirElements) {
  HostSettingsScope settings;
  sim.chassisCount = 2;
  sim.sharedSurfaceMatrix = false;
  sim.fluxSourceOn = true;
  sim.surfaceTables.elementChassis = {{0, 1}, {1, 2}, {2, 2}};
  SurfaceChargingDriver driver;
  driver.elementCount = 3;
  driver.chassisLocalIndex = {0, 0, 1};
  SetState(driver.wholeSolution, {0.0, 0.0, 0.0}, 0.0);
  sim.surfaceTables.surfaceElements.resize(3);
  for (int e = 0; e < 3; ++e) {
    sim.surfaceTables.surfaceElements[static_cast<std::size_t>(e)].geant4Flux = 10.0 + e;
    sim.surfaceTables.surfaceElements[static_cast<std::size_t>(e)].plumeFlux = 20.0 + e;
  }
  for (const std::size_t w : {1U, 2U}) {
    auto s = std::make_unique<Solution>();
    SetState(*s, std::vector<double>(w, 0.0), 0.0);
    // Chassis 2's elements in reverse solution order.
    if (w == 2) s->localIndexOfElement = {1, 0};
    s->dielectricElements.resize(w);
    s->mesh.localElements.resize(w);
    s->elementTable = &s->mesh.localElements;
    driver.chassisSolutions.push_back(std::move(s));
  }
  driver.GatherChassisResults(1);
  const Solution& second = *driver.chassisSolutions[1];
  EXPECT_EQ((*second.elementTable)[1].geant4Flux, 11.0);
  EXPECT_EQ((*second.elementTable)[0].plumeFlux, 22.0);
  EXPECT_EQ(second.dielectricElements[0].geant4Flux, 12.0);
  EXPECT_EQ(driver.chassisSolutions[0]->dielectricElements[0].plumeFlux, 20.0);
}

// ---------------------------------------------------------------------------------------------
// The field solver's layers over the dielectric surface

TEST(SurfaceDielectricLayers, DielectricElementsHandTheirMaterialToTheLayersOnce) {
  Solution& surface = sim.surfaceDriver->wholeSolution;
  const Solution saved = surface;
  auto kapton = std::make_shared<SurfaceMaterial>();
  kapton->dielectricConstant = 3.5;
  kapton->thickness = 1e-4;
  kapton->bulkConductivity = 1e-15;
  // Two dielectric elements share one material; mesh elements 3 and 1 in solution order.
  surface.dielectricCount = 2;
  surface.dielectricMaterials = {kapton, kapton};
  surface.elementOfLocalIndex = {3, 1, 0};
  const auto layers = TakeDielectricSurfaceElements(sim);
  ASSERT_EQ(layers.size(), 2U);
  EXPECT_EQ(layers[0].index, 3);
  EXPECT_EQ(layers[1].index, 1);
  for (const auto& layer : layers) {
    // Read before any conductivity was cleared.
    EXPECT_EQ(layer.conductivity, 1e-15);
    EXPECT_EQ(layer.dielectricConstant, 3.5);
    EXPECT_EQ(layer.thickness, 1e-4);
  }
  // Bulk conduction now lives in the layer elements alone.
  EXPECT_EQ(kapton->bulkConductivity, 0.0);
  static_cast<Solution&>(surface) = saved;
}

}  // namespace
