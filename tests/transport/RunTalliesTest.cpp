// The run action's tallies without the toolkit: energy groups, the node box, node averages and the
// accumulation of a run into element and node results, the per-run energy rows, the progress of
// events and runs, the seeds of a run and the background field of the field solver.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "GroundMesh.h"
#include "core/SurfaceElement.h"
#include "support/ScratchDirectory.h"
#include "transport/BackgroundFieldValue.h"
#include "transport/EventProgress.h"
#include "transport/RunSeeds.h"
#include "transport/RunTallies.h"

namespace {

// Each mesh test calls Build, writes inputs into the mesh context or the tallies, runs one or two
// RunTallies methods and compares the outcome with sums worked out by hand. The mesh has seven
// nodes and three four-node elements, and node 6 belongs to none of them, so the empty case is met
// as well. The tallies hold pointers into the mesh, so what a test changes in the context is what
// the next tally call sees. The progress test depends on global plume settings, which it sets
// before use and resets at its end.
class GroundTest : public testing::Test {
protected:
  // These two lists are not members of the fixture and outlive a test. Without the clearing, rows
  // appended by AccumulateRunTallies in one test would still be there when another compares the
  // whole text of WriteMeshEnergy.
  void SetUp() override {
    depositedEnergyPerRun.clear();
    totalEnergyPerRun.clear();
  }
  // The mesh comes first, then the pointers and flags, and SizeResultLists last, once everything
  // that describes the problem is in place. A test that changes the number of elements or groups
  // afterwards would have to size the lists again.
  void Build(bool particleFlux = false, std::vector<double> bins = {}, bool trackInfo = false,
             const std::string& settings = "") {
    mesh.Build(dir.path(), particleFlux, std::move(bins), trackInfo, settings);
    tallies.volumetrics = &mesh.context;
    tallies.elementTree = &mesh.tree;
    tallies.particleFlux = particleFlux;
    tallies.trackInfoOn = trackInfo;
    tallies.SizeResultLists();
  }

  // Members are destroyed in reverse order: the tallies go first, then the mesh they point into,
  // and the directory that the mesh was built in goes last.
  ScratchDirectory dir;
  GroundMesh mesh;
  RunTallies tallies;
};

TEST_F(GroundTest, EnergyGroupsPutAnEdgeInTheGroupAboveIt) {
  Build(true, {1.0, 2.0, 5.0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three edges make four groups, and the group is the number of edges not above the energy: 1.5
  // has passed one edge and falls in group 1, and 5.0 has reached all three and falls in group 3.
  // Energies below the first edge, negative ones included, go to group 0. NaN compares false with
  // every edge and lands in the last group.
  const std::pair<double, int> cases[] = {{0.5, 0}, {1.0, 1}, {1.5, 1},  {2.0, 2}, {4.99, 2},
                                          {5.0, 3}, {7.0, 3}, {-1.0, 0}, {nan, 3}};
  for (const auto& [energy, group] : cases) {
    EXPECT_EQ(tallies.FindEnergyBin(energy), group) << energy;
  }
  // Without edges there is a single group, so the index must be 0 for any energy.
  mesh.context.energyBins.clear();
  EXPECT_EQ(tallies.FindEnergyBin(3.0), 0);
}

TEST_F(GroundTest, TheMeshBoxIsTheNodeBoxWhateverTheTreeSettingsSay) {
  // xyar9138.dat lines 4 and 5 widen the tree's box; the box tests keep to the nodes.
  Build(false, {}, false, "scales\n1\n1\n-1 -1 -1\n3 3 3\n");
  // Confirms that the wider corners were really read; otherwise the box cases below would pass
  // without testing anything.
  EXPECT_EQ(mesh.context.box[1], 3.0);
  // The nodes span 0 to 2 on each axis. The faces count as inside and there is no tolerance, so
  // -1e-12 is already outside. The point at x = 2.5 lies within the widened box, which ends at 3,
  // yet must be rejected.
  const std::pair<std::array<double, 3>, bool> cases[] = {
      {{0, 0, 0}, true},    {{2, 2, 2}, true},       {{1, 2, 0}, true},
      {{2.5, 0, 0}, false}, {{0, -1e-12, 0}, false}, {{1, 1, 2.0001}, false}};
  for (const auto& [p, inside] : cases) {
    EXPECT_EQ(tallies.InsideMeshBox(p[0], p[1], p[2]), inside)
        << p[0] << ' ' << p[1] << ' ' << p[2];
  }
}

TEST_F(GroundTest, NodeAveragesDivideEachTermAndGiveZeroToANodeWithoutElements) {
  Build();
  // The comparison is exact, so the expected value repeats the order of operations: each term is
  // divided by the count before it is added. Dividing the sum instead could differ in the last bit
  // for other inputs.
  EXPECT_EQ(NodeAverage({3.0, 6.0, 9.0}, {0, 1, 2}), 3.0 / 3 + 6.0 / 3 + 9.0 / 3);
  // An empty list has to give 0 rather than 0/0, which would put NaN into the node results.
  EXPECT_EQ(NodeAverage({3.0, 6.0, 9.0}, {}), 0.0);
  EXPECT_TRUE(mesh.context.nodeElementLists[6].empty());
}

// A run's tallies, as the stepping and tracking actions would leave them, turned into results.
TEST_F(GroundTest, AProcessedRunGivesElementResultsAndNodeAveragesEqualToHandSums) {
  // Two edges give three energy groups, which is the second dimension of the flux tallies checked
  // below.
  Build(true, {1.0, 4.0});
  VolumetricsContext& c = mesh.context;
  c.spectrumFlux = {{1.0, 1.0}};
  // Zeroing must come before the tallies are filled, because it clears the same lists that the
  // test then writes by hand.
  tallies.ZeroRunTallies();
  ASSERT_EQ(c.fluxTallies.size(), 3u);
  ASSERT_EQ(c.fluxTallies[2].size(), 3u);
  c.elementChargeTally = {-1.0, 1.0, 0.0};
  c.elementDoseTally = {0.4, 0.0, 2.0};
  c.elementIonizingDoseTally = {0.38, 0.0, 1.5};
  c.elementNonIonizingDoseTally = {0.02, 0.0, 0.5};
  c.elementLetTally = {6.0, 0.0, 3.0};
  // Only element T2 gets a flux, in the middle group, so only the nodes that T2 touches may show a
  // fluence.
  c.fluxTallies[2][1][2] = 0.01;
  tallies.runNumber = 1;
  ASSERT_TRUE(tallies.ProcessesRun());
  // Accumulation fills the element results and has to precede the averaging, which spreads them
  // over the nodes.
  tallies.AccumulateRunTallies();
  tallies.AverageDoseToNodes();

  EXPECT_EQ(tallies.elementChargeDensity, (std::vector<double>{-1.0, 1.0, 0.0}));
  // The sum started from zero, so after one run it equals that run's densities.
  EXPECT_EQ(tallies.chargeDensitySum, tallies.elementChargeDensity);
  EXPECT_EQ(tallies.elementDose, (std::vector<double>{0.4, 0.0, 2.0}));
  // Node lists: 0 {T0}, 1 {T0,T1,T2}, 2 {T0,T1}, 3 {T0,T1,T2}, 4 {T1,T2}, 5 {T2}, 6 {}.
  const std::vector<double> ionizing = {0.38,
                                        0.38 / 3 + 0.0 / 3 + 1.5 / 3,
                                        0.38 / 2 + 0.0 / 2,
                                        0.38 / 3 + 0.0 / 3 + 1.5 / 3,
                                        0.0 / 2 + 1.5 / 2,
                                        1.5,
                                        0.0};
  EXPECT_EQ(tallies.nodeIonizingDose, ionizing);
  EXPECT_EQ(tallies.nodeNonIonizingDose[5], 0.5);
  EXPECT_EQ(tallies.nodeLinearEnergyTransfer[1], 6.0 / 3 + 0.0 / 3 + 3.0 / 3);
  EXPECT_EQ(tallies.nodeLinearEnergyTransfer[6], 0.0);
  // Node 4 shares T1 and T2, so it gets (0 + 0.01) / 2 = 0.005. Node 5 has T2 alone and keeps the
  // full 0.01, while node 0 touches only T0 and stays at zero.
  EXPECT_EQ(tallies.nodeFluence[2][1][4], 0.01 / 2);
  EXPECT_EQ(tallies.nodeFluence[2][1][5], 0.01);
  EXPECT_EQ(tallies.nodeFluence[2][1][0], 0.0);
  EXPECT_EQ(tallies.nodeFluence[2][1][6], 0.0);

  // The next run start zeroes every tally and result.
  tallies.ZeroRunTallies();
  // Zeroing keeps the lengths: three entries for the elements and seven for the nodes, so the next
  // run can index them without sizing.
  EXPECT_EQ(c.elementChargeTally, (std::vector<double>(3, 0.0)));
  EXPECT_EQ(tallies.nodeIonizingDose, (std::vector<double>(7, 0.0)));
  EXPECT_EQ(tallies.chargeDensitySum, (std::vector<double>(3, 0.0)));
  EXPECT_EQ(c.fluxTallies[2][1][2], 0.0);
}

TEST_F(GroundTest, RunsOutsideTheStepsOfSpectrumZeroAreNotProcessed) {
  Build();
  struct Case {
    int run;
    std::vector<std::vector<double>> flux;
    bool processed;
  };
  // With three flux entries runs 1 to 3 count and run 4 is past the end. With no spectrum the
  // limit acts as one step: run 1 is processed and run 2 is not, and run 0 passes too.
  const Case cases[] = {{1, {{5.0, 5.0, 5.0}}, true},
                        {3, {{5.0, 5.0, 5.0}}, true},
                        {4, {{5.0, 5.0, 5.0}}, false},
                        {1, {}, true},
                        {2, {}, false},
                        {0, {}, true}};
  for (const Case& c : cases) {
    mesh.context.spectrumFlux = c.flux;
    tallies.runNumber = c.run;
    EXPECT_EQ(tallies.ProcessesRun(), c.processed) << c.run << " of " << c.flux.size();
  }
}

TEST_F(GroundTest, EveryProcessedRunAddsItsSumsAndARowOfZerosToMeshEnergy) {
  Build();
  for (double deposited : {2.4, 1.5}) {
    // The energies are set before ZeroRunTallies on purpose: that call must leave them alone,
    // since they are still needed when AccumulateRunTallies appends the row. Accumulation then
    // resets them, so the next run starts from 0.
    tallies.depositedEnergy = deposited;
    tallies.totalEnergy = 3.9;
    tallies.ZeroRunTallies();
    tallies.AccumulateRunTallies();
    EXPECT_EQ(tallies.depositedEnergy, 0.0);
  }
  std::ostringstream out;
  tallies.WriteMeshEnergy(out);
  EXPECT_EQ(out.str(), "Deposited_Energy   Total_Energy\n2.4   3.9\n0   0\n1.5   3.9\n0   0\n");
}

TEST_F(GroundTest, TrackInfoScalesCountsByTheFluxOfTheLastRun) {
  Build(false, {}, true);
  VolumetricsContext& c = mesh.context;
  // Run 2 takes the second entry, 8, so the factor is 8 / 4 x 0.5 = 1 and the counts print
  // unchanged. The first entry would give 0.25 and turn 3 into 0.75.
  c.spectrumFlux = {{2.0, 8.0}};
  c.particlesPerStepDouble = 4.0;
  c.finalScale = 0.5;
  c.trackInfo[1]["e-"] = 3;
  c.trackInfo[1]["e-_abs"] = -1;
  c.trackInfo[1]["alpha"] = 2;
  tallies.runNumber = 2;
  std::ostringstream out;
  EXPECT_TRUE(tallies.WriteTrackInfo(out));
  // 8 / 4 x count x 0.5, keys in ascending order.
  EXPECT_EQ(out.str(), "Nodes: 7\n0   \n1   alpha   2   e-   3   e-_abs   -1   \n2   \n");
  // Run 3 has no flux entry. The header is already written by the time the method gives up and
  // returns false.
  tallies.runNumber = 3;
  std::ostringstream outside;
  EXPECT_FALSE(tallies.WriteTrackInfo(outside));
  EXPECT_EQ(outside.str(), "Nodes: 7\n");
}

TEST_F(GroundTest, PlumeRunsResetThePlumeTallyAndLeaveTheRadiationTally) {
  Build();
  std::vector<SurfaceElement> elements(3);
  for (SurfaceElement& e : elements) e.geant4Flux = e.plumeFlux = 1.0;
  tallies.fluxSourceOn = true;
  // The count of 2 limits the reset to the first two elements, and the last argument selects the
  // plume tally.
  tallies.ZeroSurfaceTallies(elements, 2, true);
  EXPECT_EQ(elements[0].plumeFlux, 0.0);
  EXPECT_EQ(elements[1].plumeFlux, 0.0);
  EXPECT_EQ(elements[2].plumeFlux, 1.0);  // beyond the surface triangles
  EXPECT_EQ(elements[0].geant4Flux, 1.0);
  tallies.ZeroSurfaceTallies(elements, 3, false);
  EXPECT_EQ(elements[2].geant4Flux, 0.0);
  // With the flux source off, even a radiation run leaves the radiation tally as it was.
  tallies.fluxSourceOn = false;
  elements[0].geant4Flux = 1.0;
  tallies.ZeroSurfaceTallies(elements, 3, false);
  EXPECT_EQ(elements[0].geant4Flux, 1.0);
}

TEST_F(GroundTest, EndOfRunLinesAndThePercentOfLongSimulations) {
  Build();
  mesh.context.totalTimeSteps = 40;
  tallies.runNumber = 5;
  std::ostringstream out;
  // Run 5 of 40 steps gives 100 x 5 / 40 = 12.5. With 20 steps, as checked further down, the
  // percent line is left out.
  tallies.WriteEndOfRun(out, 250);
  EXPECT_EQ(out.str(),
            "\n--------------------End of Local Run------------------------\n"
            " The run consists of 250\n" +
                std::string(60, '-') + "\nApproximate percent complete: 12.5\n");
  mesh.context.totalTimeSteps = 20;
  std::ostringstream shortRun;
  tallies.WriteEndOfRun(shortRun, 250);
  EXPECT_EQ(shortRun.str().find("percent"), std::string::npos);
}

TEST_F(GroundTest, SourceCommandsSilenceAndRestoreTheDecksSources) {
  Build();
  // The second intensity is written as 0.00001 but comes back as 1e-05, the default stream format.
  // Each intensity command acts on the source selected just before it, so the order within a pair
  // matters.
  mesh.context.sourceIntensities = {0.5, 0.00001};
  const std::vector<std::string> silence = {"/gps/source/set 0", "/gps/source/intensity 1.0e-20",
                                            "/gps/source/set 1", "/gps/source/intensity 1.0e-20"};
  const std::vector<std::string> restore = {"/gps/source/set 0", "/gps/source/intensity 0.5",
                                            "/gps/source/set 1", "/gps/source/intensity 1e-05"};
  EXPECT_EQ(tallies.SilenceSourceCommands(), silence);
  EXPECT_EQ(tallies.RestoreSourceCommands(), restore);
}

TEST_F(GroundTest, TheBackgroundFieldIsTheElementAverageOfTheNodeField) {
  Build(false, {}, false, "scales\n1\n1\n-1 -1 -1\n3 3 3\n");
  const std::vector<double> uniform(7, 1000.0), zero(7, 0.0);
  for (const auto& p : GroundMesh::centroids) {
    const auto e =
        BackgroundFieldAt(mesh.context, mesh.tree, uniform, zero, zero, p[0], p[1], p[2]);
    // 1000 V/m is 1e-3 MV/m, or 1e-6 MV/mm, the toolkit's unit of field. Centroids are used
    // because they lie strictly inside their elements.
    EXPECT_NEAR(VoltPerMetreToToolkit(e[0]), 1e-6, 1e-20);
    EXPECT_EQ(e[1], 0.0);
  }
  // Node k carries 100 k V/m in y: element T1 (nodes 1, 2, 3, 4) averages 250 V/m.
  std::vector<double> ramp(7);
  for (int k = 0; k < 7; ++k) ramp[k] = 100.0 * k;
  const auto& c1 = GroundMesh::centroids[1];
  EXPECT_DOUBLE_EQ(
      BackgroundFieldAt(mesh.context, mesh.tree, zero, ramp, zero, c1[0], c1[1], c1[2])[1], 250.0);
  // The node box's faces count as inside, but the element test is strict: a point on an element
  // face belongs to no element, so there is no field there rather than a neighbour's.
  for (const std::array<double, 3> p :
       {std::array<double, 3>{0.0, 0.2, 0.2}, std::array<double, 3>{0.0, 0.0, 0.0}}) {
    ASSERT_TRUE(tallies.InsideMeshBox(p[0], p[1], p[2]));
    EXPECT_EQ(mesh.tree.find_element(p[0], p[1], p[2]), -1);
    EXPECT_EQ(BackgroundFieldAt(mesh.context, mesh.tree, ramp, ramp, ramp, p[0], p[1], p[2]),
              (std::array<double, 3>{0, 0, 0}));
  }
  // Outside the node box (though inside the tree's wider box), and inside it but in no element.
  for (const std::array<double, 3> p :
       {std::array<double, 3>{2.5, 0.1, 0.1}, std::array<double, 3>{1.9, 1.9, 1.9},
        std::array<double, 3>{-0.5, 0.2, 0.2}}) {
    // The node fields are nonzero everywhere here, so a zero result can only come from the
    // location test.
    EXPECT_EQ(
        BackgroundFieldAt(mesh.context, mesh.tree, uniform, uniform, uniform, p[0], p[1], p[2]),
        (std::array<double, 3>{0, 0, 0}));
  }
}

TEST(EventProgress, ReportsShareOfEventsOrTenthsOfAPlumeRun) {
  plumeRunActive = false;
  // An interval of 1 and a simulation of 20 steps: each event moves the percentage on by one. At
  // 21 steps, below, ordinary events print nothing and are not counted either.
  EventProgress everyEvent{1, 20};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(everyEvent.EndOfEvent(), "Approximate percent complete: " + std::to_string(i));
  }
  EventProgress longRun{1, 21};
  EXPECT_EQ(longRun.EndOfEvent(), "");
  EXPECT_EQ(longRun.eventCount, 0u);
  EventProgress zeroInterval{0, 5};
  EXPECT_EQ(zeroInterval.EndOfEvent(), "Approximate percent complete: 1");

  // During a plume run the global statistics set the interval: 1000 / 10 = 100 events, so 1000
  // events give ten lines. The plume counter is global too and must be cleared before each case.
  plumeRunActive = true;
  plumeStatistics = 1000;
  plumeEventCount = 0;
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = longRun.EndOfEvent();
    if (!line.empty()) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "Plume Run Percent complete: 10");
  EXPECT_EQ(lines.back(), "Plume Run Percent complete: 100");
  EXPECT_EQ(longRun.eventCount, 0u);  // plume events are not counted against the simulation
  plumeStatistics = 5;                // an interval of 0 events is taken as 1
  plumeEventCount = 0;
  EXPECT_EQ(longRun.EndOfEvent(), "Plume Run Percent complete: 10");
  // The globals are put back so that later tests in the same program do not find a plume run
  // active.
  plumeRunActive = false;
  plumeStatistics = 0;
  plumeEventCount = 0;
}

TEST(RunSeeds, FirstSeedAndTheRankSeedsThirtyTwoBitProduct) {
  EXPECT_EQ(FirstRunSeed(0), 1);
  // The value fits the last four digits plus one, 6789 + 1, which keeps the seed away from zero.
  // In the next check 1234 contributes its last two digits and the final argument is added: 34 + 1
  // = 35.
  EXPECT_EQ(FirstRunSeed(123456789), 6790);
  EXPECT_EQ(RankRunSeed(6790, 1234, 1), 6790 * 35);
  // 10000 x 500099 = 5000990000 wraps past 2^32 to 706022704.
  EXPECT_EQ(RankRunSeed(10000, 99, 500000), 706022704);
}

}  // namespace
