// The particle model's moment record and the particle-flux records in their arrangements: the
// text table, the ElmerPost text and the groups of the shared and the per-process HDF5 files.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"
#include "output/PicResults.h"

namespace {

// Splits on newlines and keeps blank lines as empty strings. A newline at the very end adds no
// further entry, so the line counts and back() below speak of lines really written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Builds the expected text of one value cell: left-aligned, six decimals, padded to 15 characters.
// 1.0 gives "1.000000e+00" and three spaces, while a negative number takes one space fewer.
std::string Field(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%-15.6e", v);
  return buffer;
}

// What h5dump lists of a file's objects, or nothing when it is not installed.
std::string H5DumpObjects(const std::string& file) {
  const std::string command = "h5dump -n " + file + " 2>/dev/null";
  // The pipe owns its FILE and closes it with pclose on every return. A null pointer never reaches
  // the deleter.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  // A failed popen looks the same to the caller as a missing h5dump: empty text.
  if (!pipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// Two tetrahedra over the cube's nodes and the two beside it; two moment rows.
struct Data {
  std::vector<std::array<double, 3>> nodes = CubeNodes();
  // Four node indices from 0, then an entry that is not a node. The second element therefore has
  // the nodes 1, 2, 8 and 9, the four that the per-process test expects.
  std::vector<std::vector<int>> elements = {{0, 1, 3, 4, 0}, {1, 2, 8, 9, 0}};
  std::vector<int> processElements = {0, 1};

  MeshView Mesh() const {
    MeshView m;
    m.nodes = nodes;
    m.elements = elements;
    m.processElements = processElements;
    return m;
  }
  // Charge -i, moment m of row j at node i: 100 j + 10 m + i, scaled.
  PicRecordValues Pic(double t, double scale) const {
    PicRecordValues v;
    v.recordTime = t;
    const std::size_t n = nodes.size();
    // Node 0 gets a negative zero for a positive scale, which would print with a minus sign. The
    // comparisons below use nodes 2, 3 and 9.
    for (std::size_t i = 0; i < n; ++i) v.charge.push_back(-scale * static_cast<double>(i));
    v.rows.resize(2);
    for (std::size_t j = 0; j < 2; ++j) {
      for (std::size_t m = 0; m < 5; ++m) {
        for (std::size_t i = 0; i < n; ++i) {
          // With ten nodes and five moments, 10 m + i stays below 100, so no two cells share a
          // value and a swapped row, moment or node shows up. Row 1, moment 3, node 3 at scale 2
          // gives 2 × 133 = 266.
          v.rows[j][m].push_back(scale * static_cast<double>(100 * j + 10 * m + i));
        }
      }
    }
    return v;
  }
  // Group 0 with two bins, group 1 with three, group 2 with none; bin j of group k at node g:
  // 1000 k + 100 j + g, scaled.
  GroupedFluence Fluence(double scale) const {
    GroupedFluence f(3);
    f[0].resize(2);
    f[1].resize(3);
    // Stops before group 2, which keeps its empty bin list and serves as the case of a group
    // without bins.
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t j = 0; j < f[k].size(); ++j) {
        for (std::size_t g = 0; g < nodes.size(); ++g) {
          // Group 1, bin 2, node 3 gives 1203 at scale 1. The decimal places tell group, bin and
          // node apart as long as there are fewer than 100 nodes.
          f[k][j].push_back(scale * static_cast<double>(1000 * k + 100 * j + g));
        }
      }
    }
    return f;
  }
};

class PicResultsText : public ScratchDirTest {};

// Pins a mismatch in widths that readers of the file must live with: the moment headings take 18
// characters each, but the values under them take 15.
TEST_F(PicResultsText, TableHeadsAreWiderThanTheirValues) {
  const Data data;
  OutputSettings settings;
  OutputState state;
  ResultStream text;
  text.Open("picCHARGE_results.dat");
  WritePicResults(data.Mesh(), data.Pic(2.5e-7, 1.0), settings, state, text);
  text.Close();
  const auto lines = Lines(ReadFile("picCHARGE_results.dat"));
  // Nine lines stand before the nodes, so node g is at index 9 + g. The assertion is fatal because
  // the checks below index into the list.
  ASSERT_EQ(lines.size(), 9u + data.nodes.size());
  EXPECT_EQ(lines[5], "Current time: 2.500000000e-07");
  std::string head = "Node      x-location     y-location     z-location     ";
  for (const char* h : {"Charge", "Density0", "px0", "py0", "pz0", "Temp0", "Density1", "px1",
                        "py1", "pz1", "Temp1"}) {
    // The padding is an unsigned difference, so a heading must not be longer than 18 characters.
    // "Charge" gets 12 spaces and "Density0" gets 10.
    head += h + std::string(18 - std::string(h).size(), ' ');
  }
  EXPECT_EQ(lines[8], head);
  // Node 2: charge, then row 0's five moments, then row 1's.
  std::string node2 = "2         " + Field(1.0) + Field(1.0) + Field(0.0) + Field(-2.0);
  for (int j = 0; j < 2; ++j) {
    for (int m = 0; m < 5; ++m) node2 += Field(100 * j + 10 * m + 2);
  }
  EXPECT_EQ(lines[11], node2);
  // The table layout leaves the record counter alone; the next test shows it advancing for
  // ElmerPost records.
  EXPECT_EQ(state.picRecordCounter, 0);
}

// Sends records through both entry points, the HDF5 one and the text one, into a single stream.
// With ElmerPost output on, both must write the same kind of text and share one counter.
TEST_F(PicResultsText, ElmerRecordsCountFromOneAndMinimalWritingWritesNothing) {
  const Data data;
  OutputSettings settings;
  settings.elmerOutput = true;
  settings.hdf5Output = true;  // the ElmerPost text replaces the shared file's group
  OutputState state;
  PicOutputState pic;
  ResultStream text;
  text.Open("picCHARGE_results.dat");
  std::string header;
  // The 2 is the number of moment rows, which gives 5 × 2 + 1 = 11 values per node. The 3
  // reappears as the fourth number of the header's first line.
  AppendPicElmerHeader(header, data.Mesh(), 2, 3, log);
  text.Write(header);
  WritePicResultsH5(data.Mesh(), data.Pic(1e-9, 1.0), settings, state, pic, text);
  // Neither of the next two calls may write or count, otherwise the record at 3e-9 would carry
  // number 3 instead of 2.
  settings.minimalFileWriting = true;
  WritePicResultsH5(data.Mesh(), data.Pic(2e-9, 1.0), settings, state, pic, text);
  WritePicResults(data.Mesh(), data.Pic(2e-9, 1.0), settings, state, text);
  settings.minimalFileWriting = false;
  WritePicResults(data.Mesh(), data.Pic(3e-9, 2.0), settings, state, text);
  text.Close();
  EXPECT_EQ(state.picRecordCounter, 2);
  // Still set, since the HDF5 entry point went to the text and made no group.
  EXPECT_TRUE(pic.h5FirstRecord);
  const auto lines = Lines(ReadFile("picCHARGE_results.dat"));
  ASSERT_FALSE(lines.empty());
  // 5 R + 1 values per node.
  EXPECT_EQ(lines[0].substr(0, 18), "   10   0   11   3");
  EXPECT_NE(lines[0].find("scalar: Charge    scalar: Density0  scalar: px0"), std::string::npos);
  std::vector<std::string> records;
  for (const std::string& line : lines) {
    if (line.rfind("#time", 0) == 0) records.push_back(line);
  }
  EXPECT_EQ(records, (std::vector<std::string>{"#time      1     1  1.000000000e-09",
                                               "#time      2     2  3.000000000e-09"}));
  // Node 9 of the last record at scale 2: the charge is -2 × 9 = -18. An ElmerPost line has
  // neither node index nor coordinates in front.
  std::string last = Field(-18.0);
  for (int j = 0; j < 2; ++j) {
    for (int m = 0; m < 5; ++m) last += Field(2.0 * (100 * j + 10 * m + 9));
  }
  EXPECT_EQ(lines.back(), last);
  EXPECT_FALSE(std::filesystem::exists("CHARGE_results.h5"));
}

TEST_F(PicResultsText, FluxTablesAndElmerRecordsHoldTheirGroupsBins) {
  const Data data;
  const GroupedFluence fluence = data.Fluence(1.0);
  OutputSettings settings;
  OutputState state;
  // A flux record takes its number from the femCHARGE counter. Starting at 4 shows that the number
  // is read from there and not counted from one.
  state.femRecordCounter = 4;
  ResultStreams streams;
  settings.particleFlux = true;
  OpenResultStreams(streams, settings);
  for (int k = 0; k < 3; ++k) {
    WriteFluxResults(k, data.Mesh(), 5e-3, fluence, settings, state, streams.flux[k]);
  }
  settings.elmerOutput = true;
  // The same streams now receive ElmerPost records, so each file holds a table followed by a
  // record.
  for (int k = 0; k < 3; ++k) {
    WriteFluxResults(k, data.Mesh(), 6e-3, fluence, settings, state, streams.flux[k]);
  }
  for (auto& s : streams.flux) s.Close();
  // File names count the groups from 1, so this is group index 1 with its three bins.
  const auto second = Lines(ReadFile("fluxCHARGE2_results.dat"));
  EXPECT_EQ(second[5], "Current time: 5.000000000e-03");
  EXPECT_EQ(second[8],
            "Node      x-location     y-location     z-location     EBin0          "
            "EBin1          EBin2          ");
  EXPECT_EQ(second[9], "0         " + Field(0) + Field(0) + Field(0) + Field(1000) + Field(1100) +
                           Field(1200));
  // The table fills indices 0 to 18 (nine head lines and ten nodes), which puts the record's time
  // line at 19. Node g follows at record + 1 + g, hence node 3 at record + 4.
  const std::size_t record = 9 + data.nodes.size();
  EXPECT_EQ(second[record], "#time      4     4  6.000000000e-03");
  EXPECT_EQ(second[record + 4], Field(1003) + Field(1103) + Field(1203));
  // A group without bins: coordinates only in the table, empty lines in the ElmerPost record.
  const auto third = Lines(ReadFile("fluxCHARGE3_results.dat"));
  EXPECT_EQ(third[9], "0         " + Field(0) + Field(0) + Field(0));
  EXPECT_EQ(third.back(), "");
  // Six flux calls later the counter is unchanged: writing flux only reads it.
  EXPECT_EQ(state.femRecordCounter, 4);
}

class PicResultsH5 : public ScratchDirTest {};

TEST_F(PicResultsH5, SharedFileHoldsThePicAndFluxGroups) {
  const Data data;
  const auto n = static_cast<hsize_t>(data.nodes.size());
  OutputSettings settings;
  settings.hdf5Output = true;
  OutputState state;
  PicOutputState pic;
  FluxOutputState flux;
  // The file has to exist before the first record; the writers add their groups to it.
  CreateResultFileH5(SharedH5File(0));
  ResultStream unused;
  for (int record = 1; record <= 3; ++record) {
    // Two moment records against three flux records, so the groups end with different row counts
    // and a row index shared between them would show.
    if (record <= 2) {
      // The record number serves as time and as scale, so a value also tells which record its row
      // came from.
      WritePicResultsH5(data.Mesh(), data.Pic(record, record), settings, state, pic, unused);
    }
    for (int k = 0; k < 3; ++k) {
      WriteFluxResultsH5(k, data.Mesh(), record, data.Fluence(record), settings, state, flux,
                         unused);
    }
  }
  EXPECT_EQ(log.str().find("Error"), std::string::npos) << log.str();
  H5Reader h5("CHARGE_results.h5");
  ASSERT_TRUE(h5.Valid());
  using Dims = std::vector<hsize_t>;
  EXPECT_EQ(h5.Ints("/picCHARGE_results/Flag"), std::vector<int>{1});
  for (const char* name : {"Charge", "Density0", "px0", "py0", "pz0", "Temp0", "Density1", "px1",
                           "py1", "pz1", "Temp1"}) {
    EXPECT_EQ(h5.Dims(std::string("/picCHARGE_results/") + name), (Dims{2, n})) << name;
  }
  EXPECT_FALSE(h5.Exists("/picCHARGE_results/Charge1"));
  // Datasets are records by nodes, flattened row by row. Index n + 3 is node 3 of the second
  // record: 2 × (100 + 30 + 3) = 266.
  EXPECT_EQ(h5.Doubles("/picCHARGE_results/pz1")[n + 3], 2.0 * (100 + 30 + 3));
  EXPECT_EQ(h5.Doubles("/picCHARGE_results/Charge")[n + 3], -6.0);

  EXPECT_EQ(h5.Ints("/fluxCHARGE_results/Flag"), std::vector<int>{0});
  // Groups are numbered from 1 and bins from 0. FluxCharge1 is group index 0, whose two bins are
  // EBin0 and EBin1.
  EXPECT_EQ(h5.Dims("/fluxCHARGE_results/FluxCharge1/EBin1"), (Dims{3, n}));
  EXPECT_EQ(h5.Dims("/fluxCHARGE_results/FluxCharge2/EBin2"), (Dims{3, n}));
  EXPECT_FALSE(h5.Exists("/fluxCHARGE_results/FluxCharge1/EBin2"));
  EXPECT_FALSE(h5.Exists("/fluxCHARGE_results/FluxCharge0"));
  // A group without bins still gets its HDF5 group, only with no dataset inside.
  EXPECT_TRUE(h5.Exists("/fluxCHARGE_results/FluxCharge3"));
  EXPECT_FALSE(h5.Exists("/fluxCHARGE_results/FluxCharge3/EBin0"));
  // Third record, node 5, of group index 1 and bin 1: 3 × (1000 + 100 + 5) = 3315.
  EXPECT_EQ(h5.Doubles("/fluxCHARGE_results/FluxCharge2/EBin1")[2 * n + 5], 3.0 * 1105);
  EXPECT_FALSE(flux.h5FirstRecord);

  const std::string dump = H5DumpObjects("CHARGE_results.h5");
  // Skipping leaves the test here, so this part has to stay behind the checks that do not need the
  // tool.
  if (dump.empty()) GTEST_SKIP() << "h5dump is not installed";
  for (const char* object : {"group      /picCHARGE_results", "dataset    /picCHARGE_results/Temp1",
                             "group      /fluxCHARGE_results/FluxCharge1",
                             "dataset    /fluxCHARGE_results/FluxCharge1/EBin0"}) {
    EXPECT_NE(dump.find(object), std::string::npos) << object << "\n" << dump;
  }
}

TEST_F(PicResultsH5, ProcessFilesHoldTheirLocalNodesWithoutFlags) {
  const Data data;
  OutputSettings settings;
  settings.hdf5Parallel = true;
  settings.worldRank = 1;
  OutputState state;
  PicOutputState pic;
  FluxOutputState flux;
  // This process holds the second element only.
  Data local = data;
  local.processElements = {1};
  // Must run after processElements is narrowed, because the numbering is built from the elements
  // the process holds. The writers get both maps through the state.
  BuildLocalNodeNumbering(local.Mesh().elements, local.Mesh().processElements,
                          static_cast<int>(data.nodes.size()), state.processLocalToGlobal,
                          state.processGlobalToLocal);
  CreateResultFileH5(ProcessH5File(1, 0));
  ResultStream unused;
  // Two records: the first creates the datasets, the second appends to them.
  for (int record = 0; record < 2; ++record) {
    // The mesh is the local one, but the values cover all ten nodes; picking out the local ones is
    // the writer's work.
    WritePicResultsProcessH5(local.Mesh(), data.Pic(1.0, 1.0), settings, state, pic, unused);
    for (int k = 0; k < 3; ++k) {
      WriteFluxResultsProcessH5(k, local.Mesh(), 1.0, data.Fluence(1.0), settings, state, flux,
                                unused);
    }
  }
  H5Reader h5("femCHARGE_results1.h5");
  ASSERT_TRUE(h5.Valid());
  const std::vector<int>& nodes = state.processLocalToGlobal;
  // Fatal, because the loop below indexes this list with i % 4.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_FALSE(h5.Exists("/picCHARGE_results/Flag"));
  EXPECT_FALSE(h5.Exists("/fluxCHARGE_results/Flag"));
  const std::vector<double> density = h5.Doubles("/picCHARGE_results/Density1");
  const std::vector<double> bin = h5.Doubles("/fluxCHARGE_results/FluxCharge2/EBin2");
  ASSERT_EQ(density.size(), 8u);
  ASSERT_EQ(bin.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    // Eight values are two records of four local nodes. Both records have scale 1, so each row
    // repeats 100 plus the global node number.
    EXPECT_EQ(density[i], 100.0 + nodes[i % 4]);
    EXPECT_EQ(bin[i], 1200.0 + nodes[i % 4]);
  }
}

}  // namespace
