// The transport's own user actions, built by the action initialization, on events replayed by the
// Geant4 stand-in over three tetrahedra (GroundMesh.h): every tally is checked against a hand sum
// of the step weight W = w_s N c / (P e) with e = 1.60218e-19, the energy factor K = N c 1e8 / P
// and the track charge w_s q N c / P.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "G4Material.hh"
#include "G4RunManager.hh"
#include "G4StandInParticles.hh"
#include "G4SystemOfUnits.hh"
#include "G4UImanager.hh"
#include "G4VPhysicalVolume.hh"
#include "G4VUserPhysicsList.hh"
#include "GroundMesh.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"
#include "transport/PlumeState.h"
#include "transport/QuenActionInitialization.h"
#include "transport/QuenDetectorConstruction.h"
#include "transport/QuenRunAction.h"
#include "transport/QuenSteppingAction.h"
#include "transport/RunTallies.h"

namespace {

class StandInPhysics : public G4VUserPhysicsList {
public:
  void ConstructParticle() override { G4ConstructStandInParticles(); }
  void ConstructProcess() override {}
};

constexpr double rho = 2330.0;         // [kg/m^3] of StepSilicon
constexpr double V = 1.0 / 6.0;        // [m^3] of T0 and T2 (T1, a regular tetrahedron: 1/3)
constexpr double P = 1000.0;           // primaries per run block
constexpr double N = 2.0;              // spectra
constexpr double e = 1.60218e-19;      // [C]
constexpr double w0 = 0.5, w1 = 0.25;  // finalScale and the scale of spectrum 1
constexpr double c0 = 2.0, c1 = 3.0;   // flux of spectra 0 and 1 at run 1
constexpr double K0 = N * c0 * 1e8 / P, K1 = N * c1 * 1e8 / P;

bool Near(double actual, double expected) {
  return std::abs(actual - expected) <= 1e-12 * std::max(1.0, std::abs(expected));
}

class StepTalliesReplay : public testing::Test {
protected:
  void SetUp() override {
    depositedEnergyPerRun.clear();
    totalEnergyPerRun.clear();
    trackLineCount = 0;
    lastEnergyEvent = -5;
    sim.picSettings.deterministic = true;
    sim.plumeSimulation = false;
    sim.surfaceTables.surfaceElements.clear();
    sim.surfaceTables.surfaceTriangles.clear();
    plumeRunActive = false;
  }
  void TearDown() override { manager.reset(); }

  void Start(const std::string& events, bool particleFlux = false, bool trackInfo = false,
             int chargeValue = -1) {
    mesh.Build(dir.path(), particleFlux, {1.0, 4.0}, trackInfo);
    VolumetricsContext& c = mesh.context;
    c.spectrumFlux = {{c0, 4.0}, {c1, 3.0}};
    c.spectrumIndex = {{0, 0}, {1, 1}};
    c.finalScale = w0;
    c.spectrumScales = {w1};
    c.particlesPerStep = static_cast<std::uint64_t>(P);
    c.particlesPerStepDouble = P;
    c.eventsPerPercent = 1;
    c.totalTimeSteps = 2;
    ScratchDirectory::Write("g4replay_events.dat", events);
    manager = std::make_unique<G4RunManager>();
    manager->SetUserInitialization(new QuenDetectorConstruction(&world));
    manager->SetUserInitialization(new StandInPhysics);
    auto* actions = new QuenActionInitialization;
    actions->volumetrics = &mesh.context;
    actions->elementTree = &mesh.tree;
    manager->SetUserInitialization(actions);
    run = actions->runAction;
    ASSERT_NE(run, nullptr);
    run->particleFlux = particleFlux;
    run->trackEnergyOn = true;
    run->trackInfoOn = trackInfo;
    run->chargeValue = chargeValue;
    run->PrepareRun();
    manager->Initialize();
    for (const char* command : {"/gps/source/add 1", "/gps/source/add 1"})
      ASSERT_EQ(G4UImanager::GetUIpointer()->ApplyCommand(command), 0);
  }
  void BeamOn(int events) {
    G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn " + std::to_string(events));
  }
  const QuenSteppingAction& Stepping() const {
    return *dynamic_cast<const QuenSteppingAction*>(manager->GetUserSteppingAction());
  }

  ProcessLayoutScope layout;  // world ranks as MPI gives them
  ScratchDirectory dir;
  GroundMesh mesh;
  G4VPhysicalVolume world{"World"};
  std::unique_ptr<G4RunManager> manager;
  QuenRunAction* run = nullptr;
};

// Event 0 (source 0): an electron stepping 10 mm inside T0, then a proton from T0's centroid to
// T1's through a material named as vacuum. Event 1 (source 1): an alpha stepping 10 mm in T2.
constexpr const char* doseEvents =
    "material StepSilicon 2.33\n"
    "material interstellar_vacuum_gas 2.33\n"
    "event 0\n"
    "step 1 e- -1     250 250 250   250 250 260   0.9 0.1 0.02 StepSilicon\n"
    "step 2 proton 1  250 250 250   500 500 500   5   0.3 0    interstellar_vacuum_gas\n"
    "event 1\n"
    "step 1 alpha 2   750 250 750   750 250 760   3   2   0.5  StepSilicon\n";

TEST_F(StepTalliesReplay, DoseLetFluenceAndEnergySumsAreTheWeightedHandSums) {
  LogCapture log;
  Start(doseEvents, true);
  BeamOn(2);
  const VolumetricsContext& c = mesh.context;
  // Dose is energy over element mass, weighted by w_s K.
  EXPECT_TRUE(Near(c.elementDoseTally[0], w0 * 0.1 * K0 / (rho * V))) << c.elementDoseTally[0];
  EXPECT_EQ(c.elementDoseTally[1], 0.0);  // the vacuum step deposits nothing
  EXPECT_TRUE(Near(c.elementDoseTally[2], w1 * 2.0 * K1 / (rho * V)));
  EXPECT_TRUE(Near(c.elementIonizingDoseTally[0], w0 * 0.08 * K0 / (rho * V)));
  EXPECT_TRUE(Near(c.elementNonIonizingDoseTally[0], w0 * 0.02 * K0 / (rho * V)));
  EXPECT_TRUE(Near(c.elementIonizingDoseTally[2], w1 * 1.5 * K1 / (rho * V)));
  EXPECT_TRUE(Near(c.elementNonIonizingDoseTally[2], w1 * 0.5 * K1 / (rho * V)));
  // LET: w_s E N c / (L rho), L = 1 cm.
  EXPECT_TRUE(Near(c.elementLetTally[0], w0 * 0.1 * N * c0 / (1.0 * rho)));
  EXPECT_TRUE(Near(c.elementLetTally[2], w1 * 2.0 * N * c1 / (1.0 * rho)));
  // The vacuum proton still adds to the fluence (charge group 2, energy group 2): from T0's
  // centroid along the diagonal to x + y + z = 1 (sqrt(3) / 12 m in T0, volume 1/6), then on to
  // T1's centroid (sqrt(3) / 6 m in T1, volume 1/3): W sqrt(3) / 2 to each.
  const double W0 = w0 * N * c0 / (P * e);
  EXPECT_TRUE(Near(c.fluxTallies[2][2][0], W0 * std::sqrt(3.0) / 2)) << c.fluxTallies[2][2][0];
  EXPECT_TRUE(Near(c.fluxTallies[2][2][1], W0 * std::sqrt(3.0) / 2));
  EXPECT_EQ(c.fluxTallies[2][2][2], 0.0);
  // The electron's 10 mm inside T0 (charge group 0, energy group 0).
  EXPECT_TRUE(Near(c.fluxTallies[0][0][0], w0 * N * c0 / (P * e) * 0.01 / V));
  EXPECT_EQ(c.fluxTallies[0][0][1], 0.0);
  // Energy: every non-vacuum deposit; the event energy only of event 0, whose first step is made by
  // a track of the charge asked for (-1).
  ASSERT_GE(depositedEnergyPerRun.size(), 1u);
  EXPECT_TRUE(Near(depositedEnergyPerRun[0], w0 * 0.1 * K0 + w1 * 2.0 * K1));
  EXPECT_TRUE(Near(totalEnergyPerRun[0], 0.9 * w0 * K0));
  EXPECT_EQ(log.str().find("error in matching spectra"), std::string::npos);
}

TEST_F(StepTalliesReplay, NeutralFirstTrackCountsRestMassAndEventIdsCarryAcrossRuns) {
  LogCapture log;
  Start(
      "material StepSilicon 2.33\n"
      "event 0\n"
      "step 1 neutron 0  250 250 250   250 250 260   2 0 0 StepSilicon\n"
      "step 2 e- -1      250 250 250   250 250 260   1 0 0 StepSilicon\n",
      false, false, 0);
  BeamOn(1);
  const double mass = 939.56542052;
  ASSERT_EQ(totalEnergyPerRun.size(), 2u);
  EXPECT_TRUE(Near(totalEnergyPerRun[0], (2.0 + mass) * w0 * K0));
  EXPECT_EQ(Stepping().eventStepCount, 2);
  // Run 2 starts again at event id 0: the step count goes on and the energy is not added again.
  BeamOn(1);
  EXPECT_EQ(Stepping().eventStepCount, 4);
  EXPECT_EQ(run->totalEnergy, 0.0);
}

TEST_F(StepTalliesReplay, SourceWithoutSpectrumIsReportedPerStepAndTrackAndTakesSpectrumZero) {
  LogCapture log;
  Start(
      "material StepSilicon 2.33\n"
      "event 2\n"
      "step 1 e- -1  250 250 250   250 250 260   0.9 0.1 0 StepSilicon\n"
      "step 1 e- -1  250 250 260   250 250 270   0.8 0.1 0 StepSilicon\n");
  BeamOn(1);
  EXPECT_EQ(log.Count("error in matching spectra: 2\n"), 2);
  EXPECT_EQ(log.Count("error in matching spectra\n"), 1);
  EXPECT_TRUE(Near(mesh.context.elementDoseTally[0], w0 * 0.2 * K0 / (rho * V)));
}

TEST_F(StepTalliesReplay, RunBeyondTheFluxListCarriesNoWeightAndIsReportedOnce) {
  LogCapture log;
  Start(
      "material StepSilicon 2.33\n"
      "event 0\n"
      "step 1 e- -1  250 250 250   250 250 260   0.9 0.1 0 StepSilicon\n"
      "step 1 e- -1  250 250 260   250 250 270   0.8 0.1 0 StepSilicon\n");
  BeamOn(1);
  BeamOn(1);
  BeamOn(1);  // run 3: the flux lists hold two values
  EXPECT_EQ(mesh.context.elementDoseTally, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(mesh.context.elementChargeTally, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(log.Count("for run 3: its steps and tracks carry no weight"), 1);
}

// Tracks, each one event of source 0 (w0, c0): a = w0 q N c0 / P per track, / V per element.
// T2 is a bad element.
constexpr const char* chargeEvents =
    "material StepSilicon 2.33\n"
    "material interstellar_vacuum_gas 2.33\n"
    "event 0\n"
    // created in T0, ends in T1
    "step 1 e- -1      250 250 250   500 500 500   0 0.1 0 StepSilicon\n"
    // neutral, T0 to T1: counted, no charge
    "step 2 neutron 0  250 250 250   500 500 500   1 0   0 StepSilicon\n"
    // created inside the node box but in no element, ends in T1: only adds
    "step 3 proton 1   1500 1500 1500   500 500 500   0 0.1 0 StepSilicon\n"
    // created in T0, leaves the node box: only takes away
    "step 4 alpha 2    250 250 250   2500 500 500   1 0.1 0 StepSilicon\n"
    // T1 to the bad T2: taken from T1, not added to T2, counted in T2
    "step 5 e- -1      500 500 500   750 250 750   0 0.1 0 StepSilicon\n"
    // last step in vacuum: nothing at either end
    "step 6 e- -1      250 250 250   500 500 500   0 0.1 0 interstellar_vacuum_gas\n"
    // created and stopped in T0
    "step 7 proton 1   250 250 250   250 250 260   0 0.1 0 StepSilicon\n";

TEST_F(StepTalliesReplay, TrackEndsMoveWeightedChargeAndCountParticles) {
  LogCapture log;
  Start(chargeEvents, false, true);
  mesh.context.badElements.insert(2);
  BeamOn(1);
  const double unit = w0 * N * c0 / P;  // a of one elementary charge
  const VolumetricsContext& c = mesh.context;
  EXPECT_TRUE(Near(c.elementChargeTally[0], (unit - 2 * unit) / V)) << c.elementChargeTally[0];
  EXPECT_TRUE(Near(c.elementChargeTally[1], (-unit + unit + unit) / (1.0 / 3.0)))
      << c.elementChargeTally[1];
  EXPECT_EQ(c.elementChargeTally[2], 0.0);
  using Counts = std::map<std::string, int>;
  EXPECT_EQ(c.trackInfo[0], (Counts{{"alpha_abs", -1},
                                    {"e-_abs", -1},
                                    {"neutron_abs", -1},
                                    {"proton", 1},
                                    {"proton_abs", 0}}));
  EXPECT_EQ(c.trackInfo[1], (Counts{{"e-", 1},
                                    {"e-_abs", 0},
                                    {"neutron", 1},
                                    {"neutron_abs", 1},
                                    {"proton", 1},
                                    {"proton_abs", 1}}));
  EXPECT_EQ(c.trackInfo[2], (Counts{{"e-", 1}, {"e-_abs", 1}}));
}

// A triangle of area 0.5 m^2 in the plane z = 0.3 m, normal +z, of a material without ion
// secondaries: a 0.1 MeV proton crossing it leaves exactly 1 e.
TEST_F(StepTalliesReplay, SurfaceTalliesFollowTheRunKind) {
  LogCapture log;
  const auto saved =
      std::make_tuple(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceMaterials);
  sim.surfaceTables.surfaceNodes = {{0, 0, 0.3}, {1, 0, 0.3}, {0, 1, 0.3}};
  sim.surfaceTables.surfaceTriangles = {{1, 2, 3}};
  sim.surfaceTables.surfaceElements.resize(1);
  sim.surfaceTables.surfaceElements[0].normal = {0, 0, 1};
  sim.surfaceTables.surfaceElements[0].elementArea = 0.5;
  sim.surfaceTables.surfaceMaterials = {std::make_shared<SurfaceMaterial>()};
  Start(
      "material StepSilicon 2.33\n"
      "event 0\n"
      "step 1 proton 1  200 200 350   200 250 250   0.1 0 0 StepSilicon\n");
  struct Case {
    bool fluxSourceOn, plumeRun;
    double geant4Flux, plumeFlux;
  };
  const double W0 = w0 * N * c0 / (P * e);
  plumeIonScale = 3.0;
  plumeStatistics = 4;
  const Case cases[] = {{true, false, W0 * e / 0.5, 0.0},
                        {false, false, 0.0, 0.0},
                        {true, true, 0.0, (3.0 / 4.0) / 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fluxSourceOn) + std::to_string(c.plumeRun));
    sim.surfaceTables.surfaceElements[0].geant4Flux =
        sim.surfaceTables.surfaceElements[0].plumeFlux = 0.0;
    run->fluxSourceOn = c.fluxSourceOn;
    plumeRunActive = c.plumeRun;
    BeamOn(1);
    plumeRunActive = false;
    EXPECT_TRUE(Near(sim.surfaceTables.surfaceElements[0].geant4Flux, c.geant4Flux))
        << sim.surfaceTables.surfaceElements[0].geant4Flux;
    EXPECT_TRUE(Near(sim.surfaceTables.surfaceElements[0].plumeFlux, c.plumeFlux))
        << sim.surfaceTables.surfaceElements[0].plumeFlux;
  }
  plumeIonScale = 1.0;
  plumeStatistics = 0;
  std::tie(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceMaterials) = saved;
}

TEST(VacuumMaterial, NameAnywhereCaseSensitiveOrDensityAtMostTheThreshold) {
  struct Case {
    const char* name;
    double density;  // [kg/m^3]
    bool vacuum;
  };
  const Case cases[] = {
      {"VacTestKapton", 1420.0, false},      {"VacTest_interstellar_vacuum_gas", 1420.0, true},
      {"vacuumVacTest", 1420.0, true},       {"VacTestVacuum", 1420.0, false},
      {"VacTestThinGas", 1.01e-19, true},    {"VacTestThinnerGas", 1.0e-25, true},
      {"VacTestDenserGas", 1.02e-19, false},
  };
  for (const Case& c : cases) {
    G4Material material(c.name, c.density * (kg / m3));
    EXPECT_EQ(IsVacuumMaterial(&material), c.vacuum) << c.name;
  }
}

// One event of 15 steps of one electron inside T0.
std::string FifteenSteps() {
  std::string text = "material StepSilicon 2.33\nevent 0\n";
  for (int k = 0; k < 15; ++k)
    text += "step 1 e- -1  0.01 123.456789 " + std::to_string(250 + k) + "  0.01 123.456789 " +
            std::to_string(251 + k) + "  1 0 0 StepSilicon\n";
  return text;
}

TEST_F(StepTalliesReplay, SimulationTracksHoldsTheFirstTenStepsOfEachEventOfRunOneOnTheRoot) {
  LogCapture log;
  Start(FifteenSteps());
  BeamOn(1);
  const std::string expected =
      "e- 1e-05 0.123457 0.25 1e-05 0.123457 0.251\n"
      "e- 1e-05 0.123457 0.251 1e-05 0.123457 0.252\n"
      "e- 1e-05 0.123457 0.252 1e-05 0.123457 0.253\n"
      "e- 1e-05 0.123457 0.253 1e-05 0.123457 0.254\n"
      "e- 1e-05 0.123457 0.254 1e-05 0.123457 0.255\n"
      "e- 1e-05 0.123457 0.255 1e-05 0.123457 0.256\n"
      "e- 1e-05 0.123457 0.256 1e-05 0.123457 0.257\n"
      "e- 1e-05 0.123457 0.257 1e-05 0.123457 0.258\n"
      "e- 1e-05 0.123457 0.258 1e-05 0.123457 0.259\n"
      "e- 1e-05 0.123457 0.259 1e-05 0.123457 0.26\n";
  if (worldRank == rootRank) {
    EXPECT_EQ(ReadFile(dir.path() / "SimulationTracks.dat"), expected);
    EXPECT_EQ(trackLineCount, 10);
  } else {
    EXPECT_EQ(trackLineCount, 0);
  }
  BeamOn(1);  // run 2 writes nothing
  if (worldRank == rootRank) {
    EXPECT_EQ(ReadFile(dir.path() / "SimulationTracks.dat"), expected);
    EXPECT_EQ(trackLineCount, 10);
  }
}

TEST_F(StepTalliesReplay, AProcessWritesNoLineBeyondTheLimit) {
  LogCapture log;
  Start(FifteenSteps());
  trackLineCount = trackLineLimit - 3;
  BeamOn(1);
  if (worldRank != rootRank) return;
  const std::string text = ReadFile(dir.path() / "SimulationTracks.dat");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(trackLineCount, trackLineLimit);
}

// Each process replays the event meant for its rank and keeps its own tallies.
TEST_F(StepTalliesReplay, EachProcessKeepsTheTalliesOfItsOwnSteps) {
  LogCapture log;
  Start(
      "material StepSilicon 2.33\n"
      "event 0 0\n"
      "step 1 e- -1  250 250 250   250 250 260   0.9 0.1 0 StepSilicon\n"
      "event 0 1\n"
      "step 1 e- -1  750 250 750   750 250 760   0.9 0.1 0 StepSilicon\n");
  BeamOn(1);
  const double dose = w0 * 0.1 * K0 / (rho * V);
  const std::vector<double>& tally = mesh.context.elementDoseTally;
  if (worldRank == 0) {
    EXPECT_TRUE(Near(tally[0], dose));
    EXPECT_EQ(tally[2], 0.0);
  } else if (worldRank == 1) {
    EXPECT_EQ(tally[0], 0.0);
    EXPECT_TRUE(Near(tally[2], dose));
  }
}

}  // namespace
