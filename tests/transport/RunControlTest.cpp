// The transport run control on the Geant4 stand-in: set-up from the decks of the working
// directory, run blocks of replayed events over three tetrahedra (see GroundMesh.h for the mesh),
// and the tallies averaged over every world process. Every process replays events of its own, so
// the averaged tallies are checked against hand sums over the processes.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "G4Box.hh"
#include "G4GDMLParser.hh"
#include "G4LogicalVolume.hh"
#include "G4PVPlacement.hh"
#include "G4RunManager.hh"
#include "G4UImanager.hh"
#include "G4ios.hh"
#include "GroundMesh.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"
#include "core/SurfaceTables.h"
#include "core/TransportSettings.h"
#include "fem/femCharge.h"
#include "mesh/OctTree.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"
#include "transport/G4Control.h"
#include "transport/PhysicsList.h"
#include "transport/PlumeState.h"
#include "transport/QuenRunAction.h"
#include "transport/RunTallies.h"

namespace {

// The replayed material is written as 2.33 g/cm^3 in the event text, so this value and that line
// must change together.
constexpr double rho = 2330.0;                        // [kg/m^3] of RunSilicon
constexpr double V[3] = {1.0 / 6, 1.0 / 3, 1.0 / 6};  // [m^3] of T0, T1, T2
constexpr double P = 1000.0;                          // primaries per run block and process
constexpr double N = 2.0;                             // spectra
constexpr double w0 = 0.5;                            // scale of spectrum 0
// Entry k is spectrum 0's flux in block k + 1. The longest run here has twelve blocks, so a longer
// one would need more entries.
constexpr double fluxOfRun[] = {2.0, 4.0, 1.0, 3.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0};

// The tolerance is relative above magnitude 1 and absolute below it: an expected 51.5 may be off
// by about 5e-11, an expected 0.012 by 1e-12. The hand sums group their factors freely, so they
// are compared through this and not for equality.
bool Near(double actual, double expected) {
  return std::abs(actual - expected) <= 1e-12 * std::max(1.0, std::abs(expected));
}

// Rank r's one event (source 0): a dose step inside element E_r, with a track that begins and
// ends there, then an electron carried from E_r's centroid to D_r's. Ranks 0, 1, 2: E = T0, T2,
// T1; D = T1, T1, T0.
constexpr const char* rankEvents =
    "material RunSilicon 2.33\n"
    "event 0 0\n"
    "step 1 e- -1     250 250 250   250 250 260   0.9 0.1 0.02 RunSilicon\n"
    "step 2 e- -1     250 250 250   500 500 500   0   0   0    RunSilicon\n"
    "event 0 1\n"
    "step 1 alpha 2   750 250 750   750 250 760   3   2   0.5  RunSilicon\n"
    "step 2 e- -1     750 250 750   500 500 500   0   0   0    RunSilicon\n"
    "event 0 2\n"
    "step 1 proton 1  500 500 500   500 500 510   5   0.3 0    RunSilicon\n"
    "step 2 e- -1     500 500 500   250 250 250   0   0   0    RunSilicon\n";
// These four tables restate the event text above and are indexed by rank modulo 3, so a fourth
// process is expected to tally what rank 0 does. Editing an event means editing its entry here.
constexpr int doseElement[3] = {0, 2, 1};
constexpr int chargeTarget[3] = {1, 1, 0};
// The deposit is the second of the three numbers that follow a step's end point, and the
// non-ionizing part is the third: "0.9 0.1 0.02" gives 0.1 and 0.02 for rank 0.
constexpr double deposit[3] = {0.1, 2.0, 0.3};
constexpr double nonIonizing[3] = {0.02, 0.5, 0.0};

// One block of one event, as the source build writes it: the "/run/beamOn" line and two blanks.
std::string MasterMacro(int blocks) {
  // The two " " lines belong to the block, because the reader takes two more lines after the beam
  // line before it ends a block.
  std::string text;
  for (int b = 0; b < blocks; ++b) text += "/gps/source/set 0\n/run/beamOn 1\n \n \n";
  return text;
}

// The mean over the world processes, added in rank order as the root adds them.
std::vector<double> RankOrderMean(const std::vector<double>& mine) {
  // MPI_Allgather is collective, so the processes must call this in the same order and with lists
  // of equal length. A list whose length differed between ranks would break the gather.
  const std::size_t n = mine.size();
  // Rank r's values occupy the n places from r * n on, so entry i of rank r is all[r * n + i].
  std::vector<double> all(n * static_cast<std::size_t>(worldSize));
  MPI_Allgather(mine.data(), static_cast<int>(n), MPI_DOUBLE, all.data(), static_cast<int>(n),
                MPI_DOUBLE, MPI_COMM_WORLD);
  // The sum starts from rank 0's values and takes the higher ranks in turn. Floating-point
  // addition depends on its order, and the tests compare this mean bit for bit, so another order
  // could fail in the last digits.
  std::vector<double> mean(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  for (int r = 1; r < worldSize; ++r) {
    for (std::size_t i = 0; i < n; ++i) mean[i] += all[static_cast<std::size_t>(r) * n + i];
  }
  // One division after the whole sum rounds differently from adding values already divided, so
  // this too is part of the exact comparison.
  for (double& v : mean) v /= worldSize;
  return mean;
}

// The fixture gives a test clean global settings, a scratch directory and a G4Control. A test
// calls Prepare, may then change decks or settings, calls Reset and Initialize, and runs blocks
// with Block.
class RunControl : public testing::Test {
protected:
  // The settings are process-wide globals, so what one test changes would reach the next. The
  // tuning-file test also calls this by hand between its cases.
  void SetUp() override {
    ClearRunFailure();
    runCount = 0;
    plumeRunActive = false;
    ftfpBertRequested = false;
    g4CutValue = 0.0001;
    sim.verbose = 0;
    sim.picSettings.deterministic = true;
    sim.plumeSimulation = false;
    sim.fluxSourceOn = false;
    sim.backgroundFieldOn = false;
    sim.transportSettings.particleFlux = false;
    sim.transportSettings.trackWarningsOff = false;
    sim.transportSettings.trackEnergyOn = false;
    sim.transportSettings.chargeValue = 0;
    sim.transportSettings.trackInfoOn = false;
    sim.transportSettings.spectrumInterpolation = false;
    // No rank is negative, so finding worldRank here later proves that the set-up wrote it.
    sim.transportSettings.transportRank = -1;
    sim.surfaceTables.surfaceElements.clear();
    sim.surfaceTables.surfaceTriangles.clear();
    depositedEnergyPerRun.clear();
    totalEnergyPerRun.clear();
  }
  void TearDown() override {
    // The run manager is released here explicitly, before the model and the console that the test
    // used are put back.
    control.ReleaseRunManager();
    // The transport set-up leaves G4cout without a buffer; without this line Geant4 output would
    // stay lost for the tests that follow.
    G4cout.rdbuf(std::cout.rdbuf());
    G4GDMLParser::ClearStandInModel();
    ClearRunFailure();
  }

  // The mesh in the global volume-mesh context and tree, with spectrum 0's flux per run, and the
  // decks of a run of `blocks` blocks.
  void Prepare(int blocks, bool particleFlux = false) {
    // The flag goes both into the transport settings and into the mesh input below, and the two
    // must agree.
    sim.transportSettings.particleFlux = particleFlux;
    std::ofstream("charge.call") << "Body 1 = 0 1\n";
    // Two energies make three bins; the first test expects three lists in each group for that
    // reason.
    const std::vector<double> bins = {1.0, 4.0};
    VolumeMeshInput input;
    input.nodes = GroundMesh::nodes;
    input.elements = GroundMesh::elements;
    input.bodies = mesh.bodies;
    input.materials = mesh.materials;
    input.particleFlux = particleFlux;
    input.fluxEnergyBins = bins;
    input.directory = dir.path();
    {
      // This capture ends with its scope, before the transport set-up whose log lines several
      // tests read.
      LogCapture quiet;
      sim.volumetrics->SetupMeshAndSources(input, *sim.octree);
    }
    VolumetricsContext& c = *sim.volumetrics;
    // The replayed events are of source 0, so only the first list and finalScale enter the hand
    // sums. The second spectrum's flux 3.0 and scale 0.25 differ from them, so using the wrong
    // spectrum would show up as a wrong tally.
    c.spectrumFlux = {std::vector<double>(std::begin(fluxOfRun), std::end(fluxOfRun)), {3.0}};
    c.spectrumIndex = {{0, 0}};
    c.finalScale = w0;
    c.spectrumScales = {0.25};
    // The tallies are normalised by these 1000 primaries although the macro's beams fire a single
    // event. The integer and the double must hold the same number.
    c.particlesPerStep = static_cast<std::uint64_t>(P);
    c.particlesPerStepDouble = P;
    c.eventsPerPercent = 1;
    c.totalTimeSteps = 2;
    // The decks are written last, so a test can overwrite one of them after Prepare and before
    // Initialize.
    ScratchDirectory::Write("G4_model.gdml", "<gdml/>\n");
    ScratchDirectory::Write("geo_plexa_int.in", "/gps/particle e-\n");
    ScratchDirectory::Write("geo_plexa_int_run.in", "/gps/particle e-\n");
    ScratchDirectory::Write("mast_plexa_int.in", MasterMacro(blocks));
    // The processes get the same text, and the second number on an event line tells whose event it
    // is.
    ScratchDirectory::Write("g4replay_events.dat", rankEvents);
  }

  // The order matters: ReadNextRunBlock fills runBlockLines and RunNextBlock carries them out.
  void Block() {
    control.ReadNextRunBlock();
    control.RunNextBlock();
  }

  // Members are destroyed in reverse order, so the control goes first, while the scratch directory
  // and the process layout still exist.
  ProcessLayoutScope layout{ProcessLayoutScope::Hosts::rankOneElsewhere};
  ScratchDirectory dir;
  GroundMesh mesh;  // only its tables: the context is the global one
  G4Control control;
};

// Hand sums of one block whose spectrum-0 flux is c, averaged over the world processes.
struct HandSums {
  std::vector<double> dose, ionizing, charge;
  explicit HandSums(double c) : dose(3, 0.0), ionizing(3, 0.0), charge(3, 0.0) {
    // The quotient is 1e8 / P = 1e5, so block 1 with c = 2 has K = 2 * 2 * 1e5 = 4e5. Rank 0's
    // dose in T0 is then 0.5 * 0.1 * 4e5 / (2330 / 6), about 51.5 before the average.
    const double K = N * c * (1.60218e-11 / (P * 1.60218e-19));
    // For c = 2 this is 0.5 * 2 * 2 / 1000 = 0.002. Rank 0's electron thus adds 0.002 * 6 = 0.012
    // to T0's charge density and takes 0.002 * 3 = 0.006 from T1's.
    const double unit = w0 * N * c / P;
    for (int r = 0; r < worldSize; ++r) {
      const int e = doseElement[r % 3];
      const int d = chargeTarget[r % 3];
      dose[e] += w0 * deposit[r % 3] * K / (rho * V[e]);
      ionizing[e] += w0 * (deposit[r % 3] - nonIonizing[r % 3]) * K / (rho * V[e]);
      // An electron carries negative charge, so the element it leaves gains what the element it
      // stops in loses. The two densities differ in size when the volumes do.
      charge[e] += unit / V[e];
      charge[d] -= unit / V[d];
    }
    for (auto* list : {&dose, &ionizing, &charge}) {
      // The divisor is the number of processes and not the number that hit the element, so an
      // element that one process of three reached keeps a third of its value.
      for (double& v : *list) v /= worldSize;
    }
  }
};

// Checks the averaged tallies twice: within a tolerance against hand sums, which tests the physics
// factors, and bit for bit against the mean of the run actions' own lists, which tests the
// averaging.
TEST_F(RunControl, EveryBlockAveragesTheProcessesTalliesInRankOrder) {
  LogCapture log;
  Prepare(2, true);
  control.Reset();
  control.Initialize();
  // The run action is used from here on, and a refused set-up would leave nothing to run.
  ASSERT_FALSE(RunFailureNoted()) << RunFailureMessage();
  EXPECT_EQ(sim.transportSettings.transportRank, worldRank);
  QuenRunAction* run = control.RunAction();
  ASSERT_NE(run, nullptr);

  for (int block = 1; block <= 2; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    Block();
    EXPECT_EQ(runCount, block);
    // Block 1 uses flux 2 and block 2 flux 4. The second block is expected to give its own tallies
    // alone, twice the first, so a tally carried over from block 1 would fail.
    const HandSums hand(fluxOfRun[block - 1]);
    for (int e = 0; e < 3; ++e) {
      EXPECT_TRUE(Near(sim.elementDose[e], hand.dose[e])) << e << ": " << sim.elementDose[e];
      EXPECT_TRUE(Near(sim.elementChargeDensity[e], hand.charge[e]))
          << e << ": " << sim.elementChargeDensity[e] << " vs " << hand.charge[e];
      // The default scale is 1 for every block.
      EXPECT_TRUE(Near(sim.chargeDensitySum[e], hand.charge[e])) << e;
    }
    // Node 0 lies in T0 alone, node 5 in T2 alone, node 6 in no element.
    EXPECT_TRUE(Near(sim.nodeIonizingDose[0], hand.ionizing[0]));
    EXPECT_TRUE(Near(sim.nodeIonizingDose[5], hand.ionizing[2]));
    // Exact zero is right here: no element touches node 6, so nothing is ever added to it.
    EXPECT_EQ(sim.nodeIonizingDose[6], 0.0);

    // Exactly the rank-order mean of what the processes' run actions tallied, every list.
    EXPECT_EQ(sim.elementDose, RankOrderMean(run->elementDose));
    EXPECT_EQ(sim.elementChargeDensity, RankOrderMean(run->elementChargeDensity));
    EXPECT_EQ(sim.chargeDensitySum, RankOrderMean(run->chargeDensitySum));
    EXPECT_EQ(sim.nodeIonizingDose, RankOrderMean(run->nodeIonizingDose));
    EXPECT_EQ(sim.nodeNonIonizingDose, RankOrderMean(run->nodeNonIonizingDose));
    EXPECT_EQ(sim.nodeLinearEnergyTransfer, RankOrderMean(run->nodeLinearEnergyTransfer));
    // The fluence is indexed by group, then energy bin, then node. The sizes are asserted because
    // the loops below index the lists directly.
    ASSERT_EQ(sim.nodeFluence.size(), 3u);
    double fluence = 0.0;
    for (std::size_t g = 0; g < 3; ++g) {
      ASSERT_EQ(sim.nodeFluence[g].size(), 3u);
      for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(sim.nodeFluence[g][b], RankOrderMean(run->nodeFluence[g][b])) << g << b;
        // The sum runs over groups outside and bins inside, and it is compared for equality with
        // NodeFluence below, so the order of the additions matters.
        fluence += sim.nodeFluence[g][b][1];
      }
    }
    EXPECT_GT(fluence, 0.0) << "the electron tracks cross node 1's elements";
    EXPECT_EQ(control.NodeFluence(-1, -1, 1), fluence);
  }
}

// Two complete set-ups in one process must give identical bits, which fails if any state of the
// first pass leaks into the second.
TEST_F(RunControl, RunsRepeatBitForBitAndOnlyTheRootWritesTheChargeSum) {
  LogCapture log;
  std::vector<std::vector<double>> first;
  for (int pass = 0; pass < 2; ++pass) {
    Prepare(2);
    // The fixture's SetUp ran only once, so the block count is put back by hand and the second
    // pass starts from block 1 again.
    runCount = 0;
    control.Reset();
    control.Initialize();
    Block();
    Block();
    if (pass == 0) {
      first = {sim.elementDose, sim.chargeDensitySum, sim.nodeLinearEnergyTransfer};
    } else {
      EXPECT_EQ(first, (std::vector<std::vector<double>>{sim.elementDose, sim.chargeDensitySum,
                                                         sim.nodeLinearEnergyTransfer}));
    }
  }
  // A file left from earlier would make the check on the other ranks meaningless, so it goes
  // before the call.
  std::filesystem::remove("chargeSum.dat");
  control.WriteChargeSum();
  if (worldRank == rootRank) {
    std::string expected;
    for (double v : sim.chargeDensitySum) {
      // A default stream prints six significant digits, so the file holds rounded values. The text
      // is built the same way here and not compared as numbers.
      std::ostringstream line;
      line << v << '\n';
      expected += line.str();
    }
    EXPECT_EQ(ReadFile("chargeSum.dat"), expected);
  } else {
    EXPECT_FALSE(std::filesystem::exists("chargeSum.dat"));
  }
}

// The block's charge is scaled by B at the first A entry not below the block number, past every
// A entry by B's last, each block from its own fresh copy.
TEST_F(RunControl, ChargeScaleFollowsTheTimestepControls) {
  struct Case {
    std::vector<int> a;
    std::vector<double> b;
    std::vector<double> scales;  // of blocks 1, 2, ...
  };
  // Traced for A = {5, 10}: block 5 still takes the first scale, because 5 is not below 5, block 6
  // takes 1.0, and block 11 is past both entries and takes 0.5. In the last case blocks 3 and 4
  // expect B[1] = 0.25, the entry just after the one used for A's only element, and not the 7.0
  // behind it.
  const Case cases[] = {
      {{5, 10}, {2.0, 1.0, 0.5}, {2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0.5, 0.5}},
      {{1}, {1.0}, {1, 1, 1}},  // the defaults
      {{}, {3.0}, {3, 3}},
      {{2}, {4.0, 0.25, 7.0}, {4, 4, 0.25, 0.25}},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < c.scales.size(); ++k) {
      // Block numbers start at 1 while k starts at 0.
      EXPECT_EQ(G4Control::ChargeScale(c.a, c.b, static_cast<int>(k + 1)), c.scales[k])
          << "block " << k + 1 << " of case with " << c.a.size() << " A entries";
    }
  }

  LogCapture log;
  Prepare(12);
  // The lists are set between Prepare and Initialize, because Initialize is what examines them.
  sim.volumetrics->timestepControlsA = {5, 10};
  sim.volumetrics->timestepControlsB = {2.0, 1.0, 0.5};
  control.Reset();
  control.Initialize();
  ASSERT_FALSE(RunFailureNoted()) << RunFailureMessage();
  for (int block = 1; block <= 12; ++block) {
    Block();
    const double scale = block <= 5 ? 2.0 : (block <= 10 ? 1.0 : 0.5);
    for (int e = 0; e < 3; ++e) {
      // The scales are powers of two, which multiply without rounding, so equality holds whether
      // the scaling comes before or after the averaging. A scale applied to an already scaled sum
      // would show at block 2 as a factor 4.
      EXPECT_EQ(sim.chargeDensitySum[e], sim.elementChargeDensity[e] * scale)
          << "block " << block << ", element " << e;
    }
    // If the densities were zero, the comparison above would hold for any scale.
    EXPECT_NE(sim.elementChargeDensity[1], 0.0);
  }
}

// A scale list that is empty, or shorter than the list of block numbers, must stop the set-up with
// a message that names the list.
TEST_F(RunControl, ScaleListShorterThanTheRunListIsRefusedAtSetUp) {
  const std::vector<double> refused[] = {{}, {2.0}};
  for (const auto& b : refused) {
    // The failure noted for the first list would otherwise make the second one pass without being
    // tested.
    ClearRunFailure();
    LogCapture log(LogCapture::Console::capture);
    Prepare(1);
    sim.volumetrics->timestepControlsA = {5, 10};
    sim.volumetrics->timestepControlsB = b;
    // With both lists empty the scale list is not shorter than the other, so this shows that an
    // empty scale list is refused in its own right.
    if (b.empty()) sim.volumetrics->timestepControlsA.clear();
    control.Reset();
    control.Initialize();
    EXPECT_TRUE(RunFailureNoted());
    EXPECT_NE(RunFailureMessage().find("Timestep Controls B"), std::string::npos)
        << RunFailureMessage();
    EXPECT_TRUE(RunFailedAnywhere());
    // Nothing runs without the set-up.
    EXPECT_EQ(control.RunManager(), nullptr);
    // Running a block after a refused set-up must be harmless: the block count stays at 0.
    Block();
    EXPECT_EQ(runCount, 0);
  }
}

TEST_F(RunControl, QuietSettingsAtSetUpAndBeforeEveryBlock) {
  LogCapture log;
  Prepare(2);
  ScratchDirectory::Write("navigator_verbosity.in", "1\n");
  G4UImanager* ui = G4UImanager::GetUIpointer();
  // The UI manager is shared by the whole process and may still hold commands that earlier tests
  // applied.
  ui->ClearAppliedCommands();
  control.Reset();
  control.Initialize();
  const std::vector<std::string> quiet = {"/control/verbose 0",
                                          "/run/verbose 0",
                                          "/event/verbose 0",
                                          "/tracking/verbose 0",
                                          "/geometry/navigator/verbose 0",
                                          "/geometry/test/verbosity 0",
                                          "/geometry/test/tolerance 1.0e-6 m"};
  // The list is read anew at each call, so the lambda can be used after the recorded commands are
  // cleared.
  const auto applied = [&] {
    std::vector<std::string> lines;
    for (const G4AppliedCommand& c : ui->GetAppliedCommands()) lines.push_back(c.command);
    return lines;
  };
  std::vector<std::string> setUp = applied();
  // The search wants the seven commands next to each other and in this order, but allows other
  // set-up commands before and after them.
  const auto at = std::search(setUp.begin(), setUp.end(), quiet.begin(), quiet.end());
  ASSERT_NE(at, setUp.end()) << "the seven quiet commands, in order, at set-up";
  EXPECT_EQ(std::count(setUp.begin(), setUp.end(), quiet[0]), 1);
  for (const G4AppliedCommand& c : ui->GetAppliedCommands()) EXPECT_EQ(c.status, 0) << c.command;
  EXPECT_TRUE(log.HasLine("Turn off track warning: 1"));
  EXPECT_EQ(G4cout.rdbuf(), nullptr) << "the toolkit's console is detached";
  EXPECT_EQ(control.RunManager()->GetVerboseLevel(), 0);
  for (int block = 0; block < 2; ++block) {
    // Clearing first limits the comparison to this block, where the quiet commands must come again
    // ahead of the block's own lines.
    ui->ClearAppliedCommands();
    Block();
    std::vector<std::string> expected = quiet;
    // The macro's two " " lines are recorded as empty strings, so they count as applied commands.
    for (const char* line : {"/gps/source/set 0", "/run/beamOn 1", "", ""}) {
      expected.emplace_back(line);
    }
    EXPECT_EQ(applied(), expected) << "block " << block + 1;
  }
}

// Follows the reader through one macro: a block normally ends two lines after its beam line, the
// end of the file ends one early, and reading further reports an error.
TEST_F(RunControl, RunBlocksAreReadForwardAndEndWithTwoLinesAfterTheBeam) {
  LogCapture log;
  Prepare(1);
  ScratchDirectory::Write("mast_plexa_int.in",
                          "/control/loop hist_0.mac pointID 1 1\n"
                          "/run/beamOn 1\n \n \n"
                          "/gps/source/set 0\n"
                          "/run/beamOn 2\n"
                          "# after\n");
  control.Reset();
  control.Initialize();
  // The loop line comes before the beam and the two blanks after it, so the first block has four
  // lines and the next starts at the source command.
  control.ReadNextRunBlock();
  EXPECT_EQ(control.runBlockLines, (std::vector<std::string>{"/control/loop hist_0.mac pointID 1 1",
                                                             "/run/beamOn 1", " ", " "}));
  control.ReadNextRunBlock();
  EXPECT_EQ(control.runBlockLines,
            (std::vector<std::string>{"/gps/source/set 0", "/run/beamOn 2", "# after"}))
      << "the end of the file ends a block";
  // Reaching the end of the file while a block still has lines is no error; only the next read,
  // which finds nothing, is reported.
  EXPECT_EQ(log.Count("ERROR processing next run info"), 0);
  control.ReadNextRunBlock();
  EXPECT_TRUE(control.runBlockLines.empty());
  EXPECT_EQ(log.Count("ERROR processing next run info\n"), 1);
  // An empty block still averages and scales what the run action holds.
  control.RunNextBlock();
  EXPECT_EQ(runCount, 1);
  EXPECT_EQ(sim.elementDose.size(), 3u);
}

TEST_F(RunControl, MissingMasterMacroIsReportedAndEveryBlockIsEmpty) {
  LogCapture log;
  Prepare(1);
  std::filesystem::remove("mast_plexa_int.in");
  control.Reset();
  control.Initialize();
  EXPECT_TRUE(log.HasLine("unable to open mast_plexa_int.in"));
  Block();
  EXPECT_EQ(log.Count("ERROR processing next run info\n"), 1);
  // With no macro the run action has tallied nothing, yet the averaged list still has an entry for
  // each of the three elements.
  EXPECT_EQ(sim.elementDose, (std::vector<double>{0, 0, 0}));
}

// Tuning files and the two physics requests of the source deck, each file optional.
TEST_F(RunControl, TuningFilesAndPhysicsRequestsAreReadBeforeThePhysicsList) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> lines;  // expected whole log lines
    std::string refused;             // a run failure containing this, or "" for none
  };
  // A refusal must name the file, the line and, in two cases, the text it could not accept. "G4Cut
  // nan" is refused too, although nan can be read as a floating-point value.
  const Case cases[] = {
      {{}, {}, ""},
      {{{"energy_verbosity.in", "1\n-1\n"},
        {"track_verbosity.in", "1"},
        {"linear_spectrum_interp.in", "1\n"}},
       {"Track energy: 1", "Charge value: -1", "Track Info: 1", "Spectrum Interpolation: 1"},
       ""},
      {{{"geo_plexa_int.in", "#/testem/phys/addPhysics FTFP_BERT\nG4Cut 0.25\n"}},
       {"G4 Cut Manually Set: 0.25"},
       ""},
      {{{"navigator_verbosity.in", "2\n"}}, {}, "navigator_verbosity.in line 1: \"2\""},
      {{{"energy_verbosity.in", "1 x\n"}}, {}, "energy_verbosity.in line 1: \"x\""},
      {{{"geo_plexa_int.in", "/gps/particle e-\nG4Cut nan\n"}}, {}, "geo_plexa_int.in line 2"},
  };
  for (const Case& c : cases) {
    // A case must not inherit the settings or the noted failure of the one before it, and the
    // framework calls SetUp only once per test.
    SetUp();
    LogCapture log(LogCapture::Console::capture);
    Prepare(1);
    // These files come after Prepare because some cases replace the source deck that Prepare
    // writes.
    for (const auto& [name, text] : c.files) ScratchDirectory::Write(name, text);
    control.Reset();
    control.Initialize();
    const std::string where = c.files.empty() ? "no tuning file" : c.files[0].first;
    for (const std::string& line : c.lines) EXPECT_TRUE(log.HasLine(line)) << where << ": " << line;
    if (c.refused.empty()) {
      EXPECT_FALSE(RunFailureNoted()) << RunFailureMessage();
    } else {
      EXPECT_NE(RunFailureMessage().find(c.refused), std::string::npos)
          << where << ": " << RunFailureMessage();
    }
    control.ReleaseRunManager();
    // The tuning files are optional, so one left behind would be read by the next case. The source
    // deck may go as well, since Prepare writes it again.
    for (const auto& file : c.files) std::filesystem::remove(file.first);
  }
  // The last two good cases leave their settings: the physics list saw them.
  SetUp();
  LogCapture log;
  Prepare(1);
  ScratchDirectory::Write("energy_verbosity.in", "1\n-1\n");
  ScratchDirectory::Write("geo_plexa_int.in", "#/testem/phys/addPhysics FTFP_BERT\nG4Cut 0.25\n");
  control.Reset();
  control.Initialize();
  EXPECT_TRUE(ftfpBertRequested) << "a commented-out request counts";
  // The set-up replaced the 0.0001 from SetUp with the deck's value.
  EXPECT_EQ(g4CutValue, 0.25);
  EXPECT_TRUE(control.RunAction()->trackEnergyOn);
  EXPECT_EQ(control.RunAction()->chargeValue, -1);
  EXPECT_EQ(ReadFile("geo_plexa_int.in"), "#/testem/phys/addPhysics FTFP_BERT\nG4Cut 0.25\n")
      << "the user's deck is left as it is";
}

TEST_F(RunControl, AuxiliaryInformationOfTheModelIsLogged) {
  // Built once: the volumes live as long as the process, as read volumes do.
  static G4GDMLAuxListType density = {{"Density", "1.42", "g/cm3", nullptr}};
  // Nested auxiliary lists are held by pointer, so the inner list has to outlive the outer one.
  // Static storage takes care of that.
  static G4GDMLAuxListType layer = {{"Layer", "Kapton", "", &density}};
  static G4GDMLAuxListType cut = {{"Cut", "0.1", "mm", nullptr}};
  static const G4GDMLStandInModel model = [] {
    auto* worldVolume =
        new G4LogicalVolume(new G4Box("AuxWorld", 5000, 5000, 5000), nullptr, "World");
    auto* hull = new G4LogicalVolume(new G4Box("HullBox", 10, 10, 10), nullptr, "Hull");
    auto* plain = new G4LogicalVolume(new G4Box("PlainBox", 1, 1, 1), nullptr, "Plain");
    auto* panel = new G4LogicalVolume(new G4Box("PanelBox", 1, 1, 1), nullptr, "Panel");
    G4GDMLStandInModel m;
    m.world = new G4PVPlacement(nullptr, G4ThreeVector(), worldVolume, "World", nullptr, false, 0);
    // The volume "Plain" gets no auxiliary entries on purpose: the expected log below has no lines
    // for it.
    for (G4LogicalVolume* v : {hull, plain, panel}) {
      new G4PVPlacement(nullptr, G4ThreeVector(), v, v->GetName(), worldVolume, false, 0);
    }
    m.volumeAuxiliaries[hull] = {{"Material", "Aluminium", "", nullptr},
                                 {"Thickness", "2", "mm", &layer}};
    m.volumeAuxiliaries[panel] = {{"SensDet", "Tally", "", nullptr}};
    m.globalAuxiliaries = {{"Region", "Spacecraft", "", &cut}};
    return m;
  }();
  G4GDMLParser::SetStandInModel(model);
  LogCapture log;
  Prepare(1);
  control.Reset();
  control.Initialize();
  // Only the text between two known messages is compared, so other set-up output may change
  // freely. Both positions are asserted first, as substr throws if the start is not found.
  const std::string text = log.str();
  const std::size_t from = text.find("Auxiliary Information");
  const std::size_t to = text.find("Running standard simulation\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The number of bars is the nesting depth: Thickness has one, its Layer two and that layer's
  // Density three. The unit follows a space that stays when the unit is empty, hence the trailing
  // blanks.
  EXPECT_EQ(text.substr(from, to - from),
            "Auxiliary Information is found for Logical Volume :  Hull\n"
            "|Material : Aluminium \n"
            "|Thickness : 2 mm\n"
            "||Layer : Kapton \n"
            "|||Density : 1.42 g/cm3\n"
            "Auxiliary Information is found for Logical Volume :  Panel\n"
            "|SensDet : Tally \n"
            "\n"
            "Global auxiliary info:\n"
            "\n"
            "|Region : Spacecraft \n"
            "||Cut : 0.1 mm\n"
            "\n");
  EXPECT_EQ(control.RunManager()->GetWorldVolume(), model.world);
}

// Outside the lists the accessors must give 0 and not read memory. Indices -1 and 3 are the
// nearest ones outside three elements, and 7 the first beyond seven nodes.
TEST_F(RunControl, AccessorsReadTheLastBlockAndGiveZeroOutsideTheLists) {
  LogCapture log;
  Prepare(1, true);
  control.Reset();
  control.Initialize();
  Block();
  ASSERT_EQ(sim.elementDose.size(), 3u);
  const struct {
    int index;
    bool inside;
  } cases[] = {{-1, false}, {0, true}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    // The conditional indexes the list only for rows marked inside, so the test itself does not
    // read out of range.
    EXPECT_EQ(control.ElementDose(c.index), c.inside ? sim.elementDose[c.index] : 0.0) << c.index;
    EXPECT_EQ(control.ElementChargeDensity(c.index),
              c.inside ? sim.elementChargeDensity[c.index] : 0.0);
  }
  for (const int node : {-1, 7}) {
    EXPECT_EQ(control.NodeIonizingDose(node), 0.0);
    EXPECT_EQ(control.NodeNonIonizingDose(node), 0.0);
    EXPECT_EQ(control.NodeLinearEnergyTransfer(node), 0.0);
    EXPECT_EQ(control.NodeFluence(0, 0, node), 0.0);
  }
  const int node = 0;
  EXPECT_EQ(control.NodeIonizingDose(node), sim.nodeIonizingDose[0]);
  EXPECT_GT(control.NodeFluence(2, 1, 0), 0.0);
  EXPECT_EQ(control.NodeFluence(2, 1, 0), control.NodeFluence(0, 0, 0)) << "no group selects";
  // The fluence lists still hold the last block's values, so the 0 below comes from the setting
  // alone.
  sim.transportSettings.particleFlux = false;
  EXPECT_EQ(control.NodeFluence(0, 0, 0), 0.0);
}

// A triangle of area 0.5 m^2 in the plane z = 0.3 m: rank 0's proton crosses it (1 e), the other
// processes' events do not, so the averaged tally is rank 0's over the process count.
TEST_F(RunControl, SurfaceFluxIsAveragedOverTheProcessesAfterTheBlock) {
  LogCapture log;
  // SetUp clears the surface elements and triangles but not the nodes and materials, so these are
  // copied here and put back at the end.
  const auto saved =
      std::make_tuple(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceMaterials);
  sim.surfaceTables.surfaceNodes = {{0, 0, 0.3}, {1, 0, 0.3}, {0, 1, 0.3}};
  // Triangles number their nodes from 1, so {1, 2, 3} means entries 0, 1 and 2 of the node list.
  sim.surfaceTables.surfaceTriangles = {{1, 2, 3}};
  sim.surfaceTables.surfaceElements.resize(2);
  sim.surfaceTables.surfaceElements[0].normal = {0, 0, 1};
  sim.surfaceTables.surfaceElements[0].elementArea = 0.5;
  // The value differs between processes, so averaging it by mistake would change it wherever more
  // than one process runs.
  sim.surfaceTables.surfaceElements[1].geant4Flux =
      7.0 + worldRank;  // beyond the triangles: left alone
  sim.surfaceTables.surfaceMaterials = {std::make_shared<SurfaceMaterial>()};
  sim.fluxSourceOn = true;
  Prepare(1);
  // Replaces Prepare's events. The replay is in millimetres: rank 0's proton goes from z = 350 to
  // 250 and so through the plane at 300, while rank 1's step stays below it.
  ScratchDirectory::Write("g4replay_events.dat",
                          "material RunSilicon 2.33\n"
                          "event 0 0\n"
                          "step 1 proton 1  200 200 350   200 250 250   0.1 0 0 RunSilicon\n"
                          "event 0 1\n"
                          "step 1 e- -1     250 250 250   250 250 260   0.9 0.1 0 RunSilicon\n");
  control.Reset();
  control.Initialize();
  Block();
  // In numbers 0.5 * 2 * 2 / 1000 / 0.5 = 0.004 per square metre, so two processes average to
  // 0.002.
  const double crossing = w0 * N * fluxOfRun[0] / P / 0.5;
  EXPECT_TRUE(Near(sim.surfaceTables.surfaceElements[0].geant4Flux, crossing / worldSize))
      << sim.surfaceTables.surfaceElements[0].geant4Flux;
  EXPECT_EQ(sim.surfaceTables.surfaceElements[1].geant4Flux, 7.0 + worldRank);
  std::tie(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceMaterials) = saved;
  sim.surfaceTables.surfaceElements.clear();
  sim.surfaceTables.surfaceTriangles.clear();
}

TEST_F(RunControl, BackgroundFieldCopiesTheFieldSolversNodeField) {
  LogCapture log;
  Prepare(1);
  control.Reset();
  control.Initialize();
  // The nodes and the field solver are shared with the other tests, so their contents are saved
  // and restored below.
  const auto savedNodes = sim.nodes;
  const auto savedField = std::make_tuple(sim.fem->eField, sim.fem->potential);
  sim.nodes.assign(GroundMesh::nodes.begin(), GroundMesh::nodes.end());
  // The z list covers three of the seven nodes and the potential two, to exercise lists shorter
  // than the mesh.
  sim.fem->eField = {{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14}, {-1, -2, -3}, {}};
  sim.fem->potential = {0.5, 1.5};
  control.SetBackgroundField();
  const QuenRunAction& run = *control.RunAction();
  EXPECT_EQ(run.nodeEx, sim.fem->eField[0]);
  EXPECT_EQ(run.nodeEy, sim.fem->eField[1]);
  // A list the field solver has not filled yet reads as zero at the nodes it lacks.
  EXPECT_EQ(run.nodeEz, (std::vector<double>{-1, -2, -3, 0, 0, 0, 0}));
  EXPECT_EQ(run.nodePotential, (std::vector<double>{0.5, 1.5, 0, 0, 0, 0, 0}));
  sim.nodes = savedNodes;
  std::tie(sim.fem->eField, sim.fem->potential) = savedField;
}

// A one-cell plume of one event a beam. Rank 0's spectrum event deposits in T0; its plume event, a
// proton, crosses the surface triangle (1 e) and deposits in T1.
TEST_F(RunControl, PlumeBeamFollowsTheSpectrumRunAndItsSurfaceFluxIsAveraged) {
  LogCapture log;
  const auto saved =
      std::make_tuple(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceMaterials);
  sim.surfaceTables.surfaceNodes = {{0, 0, 0.3}, {1, 0, 0.3}, {0, 1, 0.3}};
  sim.surfaceTables.surfaceTriangles = {{1, 2, 3}};
  sim.surfaceTables.surfaceElements.resize(1);
  sim.surfaceTables.surfaceElements[0].normal = {0, 0, 1};
  sim.surfaceTables.surfaceElements[0].elementArea = 0.5;
  sim.surfaceTables.surfaceMaterials = {std::make_shared<SurfaceMaterial>()};
  // The flag is set before Initialize, which has to read the plume decks while it sets up.
  sim.plumeSimulation = true;
  Prepare(2);
  // The deck names plume.xml, so the next file must keep that name, and it asks for one event a
  // beam, which matches the single plume event in the replay.
  ScratchDirectory::Write("plume_spectrum.dat",
                          "#xml\nplume.xml\n#\n#events\n1\n#\n#Z\n1\n#\n#A\n1\n#\n#E\n0\n#\n"
                          "#origin\n0 0 0\n#\n#orientation\n0 0\n");
  ScratchDirectory::Write("plume.xml",
                          "<Plume>\n<EffectiveBeamIonCurrent>0.25</EffectiveBeamIonCurrent>\n"
                          "<PlumeData>\n<RadiiValues>0.5 </RadiiValues>\n"
                          "<ThetaValues>0.5 </ThetaValues>\n<MainBeam>\n"
                          "<Density>1 </Density>\n<Velocity>1000 0 20000 </Velocity>\n"
                          "</PlumeData>\n</Plume>\n");
  // Both events are rank 0's and their order matters: the spectrum beam takes the first and the
  // plume beam the second.
  ScratchDirectory::Write("g4replay_events.dat",
                          "material RunSilicon 2.33\n"
                          "event 0 0\n"
                          "step 1 e- -1     250 250 250   250 250 260   0.9 0.1 0 RunSilicon\n"
                          "event 0 0\n"
                          "step 1 proton 1  500 500 350   500 500 250   0.1 0.2 0 RunSilicon\n");
  control.Reset();
  control.Initialize();
  ASSERT_TRUE(sim.plumeSimulation) << log.str();
  for (int block = 1; block <= 2; ++block) {
    Block();
    // A block makes two runs, so the manager has counted 2 after the first block and 4 after the
    // second.
    EXPECT_EQ(control.RunManager()->GetNumberOfRuns(), 2 * block) << "a spectrum and a plume run";
    EXPECT_FALSE(plumeRunActive);
    // The block's volume tallies are the plume run's: the spectrum run's deposit in T0 is gone.
    EXPECT_EQ(sim.elementDose[0], 0.0);
    EXPECT_GT(sim.elementDose[1], 0.0);
    // The expected flux is the weight of one plume ion over the triangle's 0.5 m^2. The scale and
    // the statistics are read from the plume state after the block and not worked out by hand.
    const double crossing = plumeIonScale / plumeStatistics / 0.5;
    EXPECT_TRUE(Near(sim.surfaceTables.surfaceElements[0].plumeFlux, crossing / worldSize))
        << sim.surfaceTables.surfaceElements[0].plumeFlux;
  }
  sim.plumeSimulation = false;
  std::tie(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceMaterials) = saved;
  sim.surfaceTables.surfaceElements.clear();
  sim.surfaceTables.surfaceTriangles.clear();
}

}  // namespace
