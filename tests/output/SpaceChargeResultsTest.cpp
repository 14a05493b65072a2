// The space-charge record in its three arrangements: the text node table, the ElmerPost text
// (header once, records numbered by the femCHARGE counter) and the HDF5 groups of the shared and
// the per-process files.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"
#include "output/SpaceChargeResults.h"

namespace {

// A final newline produces no extra entry, which lets the tests compare the number of lines
// exactly.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One expected value cell, 15 characters wide and left-aligned. The tables and the ElmerPost
// records are both compared through it.
std::string Field(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%-15.6e", v);
  return buffer;
}

// Two tetrahedra over the cube's nodes and the two beside it; two surface environments.
struct Record {
  std::vector<std::array<double, 3>> nodes = CubeNodes();
  std::vector<std::vector<int>> elements = {{0, 1, 3, 4, 0}, {1, 2, 8, 9, 0}};
  std::vector<std::vector<double>> wake;
  std::vector<double> barometric, nonlinear;
  std::vector<int> processElements = {0, 1};

  // The scale changes only the two densities; the wake factors are the same in each Record. To
  // tell records apart, a test has to look at barometric or nonlinear.
  explicit Record(double scale) {
    const std::size_t n = nodes.size();
    wake.assign(2, std::vector<double>(n));
    barometric.resize(n);
    nonlinear.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      wake[0][i] = 0.001 + 0.1 * static_cast<double>(i);
      // One wake column rises with the node and the other falls, so exchanged columns do not
      // match. Node 9 has about 0.901 in the first and 0.55 in the second.
      wake[1][i] = 1.0 - 0.05 * static_cast<double>(i);
      barometric[i] = -scale * 1e-9 * static_cast<double>(i + 1);
      // Node 4 gives 1e-9 at scale 1 and 2e-9 at scale 2. Node 0 is zero at any scale and so
      // cannot tell records apart.
      nonlinear[i] = scale * 2.5e-10 * static_cast<double>(i);
    }
  }
  MeshView Mesh() const {
    MeshView m;
    m.nodes = nodes;
    m.elements = elements;
    m.processElements = processElements;
    return m;
  }
  // A density is handed over only when its flag is on; otherwise the view keeps its default for
  // it. The tests set picBarometric or picNonlinear in the settings to agree with these flags.
  SpaceChargeRecordView View(double t, bool barometricOn, bool nonlinearOn) const {
    SpaceChargeRecordView v;
    v.recordTime = t;
    v.wakeFactors = wake;
    v.barometricOn = barometricOn;
    v.nonlinearOn = nonlinearOn;
    if (barometricOn) v.barometric = barometric;
    if (nonlinearOn) v.nonlinear = nonlinear;
    return v;
  }
};

class SpaceChargeText : public ScratchDirTest {};

// Writes two records in the table layout with only the nonlinear density on, then checks that the
// second table starts afresh with its own banner and head.
TEST_F(SpaceChargeText, EveryRecordIsAWholeNodeTable) {
  const Record data(1.0);
  OutputSettings settings;
  settings.picNonlinear = true;
  OutputState state;
  SpaceChargeOutputState space;
  ResultStreams streams;
  OpenSpaceChargeStream(streams, settings);
  for (const double t : {1e-3, 2e-3}) {
    WriteSpaceChargeResults(5, data.Mesh(), data.View(t, false, true), settings, state, space,
                            streams.space, log);
  }
  streams.space.Close();
  const std::vector<std::string> lines = Lines(ReadFile("spaceCHARGE_results.dat"));
  const std::size_t n = data.nodes.size();
  // Blank line, three banner lines, blank, time, blank, "Quantities on the Nodes:", head: then
  // the nodes; the whole table again for the second record.
  ASSERT_EQ(lines.size(), 2 * (9 + n));
  for (const std::size_t start : {std::size_t{0}, 9 + n}) {
    EXPECT_EQ(lines[start + 2], "***** Simulation Update ******");
    const std::string& head = lines[start + 8];
    // Compares only the beginning of the head, so padding after the last name is left open.
    EXPECT_EQ(head.rfind("Node      x-location     y-location     z-location     SpaceCharge1   "
                         "SpaceCharge2   Nonlinear",
                         0),
              0u)
        << head;
    EXPECT_EQ(head.find("Barometric"), std::string::npos);
  }
  // Twelve decimals here, where the moment and flux tables print nine.
  EXPECT_EQ(lines[5], "Current time: 1.000000000000e-03");
  // Node 9: its index from 0, then x, y, z and the columns in order.
  const std::string expected = std::string("9         ") + Field(2.5) + Field(1e-5) + Field(-1e3) +
                               Field(data.wake[0][9]) + Field(data.wake[1][9]) +
                               Field(data.nonlinear[9]);
  // The last line of the first table, index 18. It holds node 9 with the first record's values.
  EXPECT_EQ(lines[9 + n - 1], expected);
  EXPECT_TRUE(space.headerPending);  // no ElmerPost header in the table layout
}

TEST_F(SpaceChargeText, ElmerPostHeaderOnceThenRecordsOnTheFemCounter) {
  // No charge.bnd or charge.elmt here: the header names the missing files on the log, counts no
  // element entries and is written all the same.
  const Record data(1.0);
  OutputSettings settings;
  settings.elmerOutput = true;
  settings.hdf5Output = true;  // ElmerPost text takes the records whatever the HDF5 setting
  settings.picBarometric = true;
  OutputState state;
  SpaceChargeOutputState space;
  ResultStreams streams;
  OpenSpaceChargeStream(streams, settings);
  // Set by hand in place of the femCHARGE writer. The space-charge record must print this number
  // as it stands, neither counting from one nor advancing it.
  state.femRecordCounter = 3;
  // The HDF5 entry point is used first and the text one second. One header for both shows that
  // they share the pending flag in the output state.
  WriteSpaceChargeResultsH5(7, data.Mesh(), data.View(0.5, true, false), settings, state, space,
                            streams.space, log);
  state.femRecordCounter = 6;  // discharge iterations advanced the femCHARGE counter
  WriteSpaceChargeResults(7, data.Mesh(), data.View(0.75, true, false), settings, state, space,
                          streams.space, log);
  streams.space.Close();
  EXPECT_NE(log.str().find("Error opening charge.bnd "), std::string::npos);
  EXPECT_NE(log.str().find("Error opening charge.elmt "), std::string::npos);
  // No result file was created in this test, so its absence shows that the HDF5 entry point did
  // not make one itself.
  EXPECT_FALSE(std::filesystem::exists("CHARGE_results.h5"));
  const std::vector<std::string> lines = Lines(ReadFile("spaceCHARGE_results.dat"));
  const std::size_t n = data.nodes.size();
  ASSERT_GE(lines.size(), 1u);
  // Three DOFs: two wake columns and the barometric density; the long name is not padded.
  EXPECT_EQ(lines[0], "   10   0   3   7 scalar: SC1    scalar: SC2    scalar: Barometric");
  std::vector<std::size_t> records;
  // Records are located by their "#time" lines, so the test does not depend on how long the header
  // is.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind("#time", 0) == 0) records.push_back(k);
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(lines[records[0]], "#time      3     3  5.000000000e-01");
  EXPECT_EQ(lines[records[1]], "#time      6     6  7.500000000e-01");
  // After the last time line come exactly n lines, one per node, and nothing else.
  EXPECT_EQ(lines.size(), records[1] + 1 + n);
  // Two lines below the time line is node 1, with wake factors 0.101 and 0.95 and a density of
  // -2e-9.
  EXPECT_EQ(lines[records[1] + 2],
            Field(data.wake[0][1]) + Field(data.wake[1][1]) + Field(data.barometric[1]));
}

class SpaceChargeH5 : public ScratchDirTest {};

// Writes two records that differ only in time and density scale, and checks that each dataset
// gains one row per record.
TEST_F(SpaceChargeH5, SharedFileGroupGrowsByARowPerRecord) {
  // Scale 2 for the second record is what makes its density row differ from the first.
  const Record first(1.0), second(2.0);
  OutputSettings settings;
  settings.hdf5Output = true;
  settings.picNonlinear = true;
  OutputState state;
  SpaceChargeOutputState space;
  // Creates the empty shared file; the first record then adds the group and the second extends its
  // datasets.
  CreateResultFileH5(SharedH5File(0));
  ResultStream unused;
  WriteSpaceChargeResultsH5(2, first.Mesh(), first.View(1.0, false, true), settings, state, space,
                            unused, log);
  WriteSpaceChargeResultsH5(2, second.Mesh(), second.View(2.0, false, true), settings, state, space,
                            unused, log);
  EXPECT_EQ(log.str().find("Error"), std::string::npos) << log.str();
  H5Reader h5("CHARGE_results.h5");
  ASSERT_TRUE(h5.Valid());
  const hsize_t n = first.nodes.size();
  using Dims = std::vector<hsize_t>;
  EXPECT_EQ(h5.Ints("/spaceCHARGE_results/Flag"), std::vector<int>{1});
  // The dataset is spelled NonLinear while the text table's heading is Nonlinear. HDF5 names are
  // case-sensitive, so readers of the file depend on this exact form.
  EXPECT_TRUE(h5.Exists("/spaceCHARGE_results/NonLinear"));
  EXPECT_FALSE(h5.Exists("/spaceCHARGE_results/Nonlinear"));
  EXPECT_FALSE(h5.Exists("/spaceCHARGE_results/Barometric"));
  // There are two surface environments, so the numbered datasets stop at SpaceCharge2.
  EXPECT_FALSE(h5.Exists("/spaceCHARGE_results/SpaceCharge3"));
  EXPECT_EQ(h5.Dims("/spaceCHARGE_results/NonLinear"), (Dims{2, n}));
  EXPECT_EQ(h5.Dims("/spaceCHARGE_results/SpaceCharge2"), (Dims{2, n}));
  const std::vector<double> rows = h5.Doubles("/spaceCHARGE_results/NonLinear");
  // Row 1, node 4, at flat index 14: 2 × 2.5e-10 × 4 = 2e-9. The first record would have 1e-9
  // here.
  EXPECT_EQ(rows[n + 4], second.nonlinear[4]);
  EXPECT_EQ(h5.Doubles("/spaceCHARGE_results/SpaceCharge1")[3], first.wake[0][3]);
  EXPECT_FALSE(h5.Exists("/Times"));  // the femCHARGE record keeps the times
}

// Goes through four cases. Only rank 0 with ElmerPost output on writes text; rank 1 writes its
// HDF5 group whether that setting is on or off.
TEST_F(SpaceChargeH5, ProcessFilesHoldTheirLocalNodesAndTheRootElmerTextAllNodes) {
  const Record data(1.0);
  for (const bool elmer : {false, true}) {
    for (const int rank : {0, 1}) {
      // Settings, state and streams are new in each pass, so first-record flags from one case
      // cannot leak into the next.
      OutputSettings settings;
      settings.hdf5Parallel = true;
      settings.elmerOutput = elmer;
      settings.picBarometric = true;
      settings.worldRank = rank;
      OutputState state;
      SpaceChargeOutputState space;
      // Rank 1 holds the second element only.
      Record local = data;
      local.processElements = rank == 1 ? std::vector<int>{1} : std::vector<int>{0, 1};
      BuildLocalNodeNumbering(local.Mesh().elements, local.Mesh().processElements,
                              static_cast<int>(data.nodes.size()), state.processLocalToGlobal,
                              state.processGlobalToLocal);
      const std::string name = "femCHARGE_results" + std::to_string(rank) + ".h5";
      // Each rank's file name comes up twice, once per ElmerPost setting. Removing the old file
      // keeps a group from the earlier pass from being found; a file that does not exist is no
      // error.
      std::filesystem::remove(name);
      CreateResultFileH5(ProcessH5File(rank, 0));
      ResultStreams streams;
      OpenSpaceChargeStream(streams, settings);
      WriteSpaceChargeResultsProcessH5(1, local.Mesh(), local.View(1.0, true, false), settings,
                                       state, space, streams.space, log);
      // Closed before the text is read back below, so that buffered output has reached the file.
      streams.space.Close();
      H5Reader h5(name);
      ASSERT_TRUE(h5.Valid());
      if (elmer && rank == 0) {
        EXPECT_FALSE(h5.Exists("/spaceCHARGE_results"));
        // The root's text covers the whole mesh, so its last line is node 9, taken straight from
        // the global vectors.
        EXPECT_EQ(Lines(ReadFile("spaceCHARGE_results.dat")).back(),
                  Field(data.wake[0][9]) + Field(data.wake[1][9]) + Field(data.barometric[9]));
        continue;
      }
      // The expected width is taken from the numbering itself, so one check serves both ranks
      // although they hold different elements.
      const auto m = static_cast<hsize_t>(state.processLocalToGlobal.size());
      EXPECT_FALSE(h5.Exists("/spaceCHARGE_results/Flag"));
      EXPECT_EQ(h5.Dims("/spaceCHARGE_results/Barometric"), (std::vector<hsize_t>{1, m}));
      const std::vector<double> values = h5.Doubles("/spaceCHARGE_results/SpaceCharge2");
      for (hsize_t i = 0; i < m; ++i) {
        // Column i belongs to the global node processLocalToGlobal[i]. Comparing with wake[1][i]
        // would be wrong on rank 1, which does not hold node 0.
        EXPECT_EQ(values[i], data.wake[1][state.processLocalToGlobal[i]]) << rank << ' ' << i;
      }
    }
  }
}

}  // namespace
