/*
 * Checks the HDF5 output by writing pre-results and field-solver records for a small fixed mesh,
 * then reading the files back and comparing shapes, storage and values. The writers run in a fixed
 * order: the pre-results start a new file, and the records are then appended to it. One layout
 * puts everything in a shared file, the other gives a process its own file under local node
 * numbers. The full-disk tests replace the write and allocation calls at the end with versions
 * that consult two globals, one counting how far writes reached and one limiting them.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>

#include "OutputTestSupport.h"
#include "core/RunFailure.h"
#include "output/FemResults.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"
#include "output/PreResults.h"

namespace {

// One tetrahedron and one hexahedron sharing nodes 1, 2, 5 … of the unit cube, plus a second
// tetrahedron on nodes 8 and 9.
struct MeshData {
  std::vector<std::array<double, 3>> nodes = CubeNodes();
  // The last entry of an element is not a node, so the node count is the size minus one. {0, 1, 3,
  // 4, 0} is a tetrahedron with four nodes, and the trailing 0 does not appear in the stored row.
  std::vector<std::vector<int>> elements = {
      {0, 1, 3, 4, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 1}, {1, 2, 8, 9, 0}};
  // The last entry of a face is the value its nodes get in Boundary: node 8 lies only on {1, 2, 8,
  // 2}, and the test expects 2 there.
  std::vector<std::vector<int>> faces = {{0, 1, 3, 0}, {1, 2, 8, 2}};
  std::vector<std::vector<int>> bodies = {{1, 3}, {2, 4}};
  std::vector<int> processElements;
  // Fill processElements before calling this. FemWriter, which fills it after its first call,
  // calls it a second time for that reason.
  MeshView Mesh() const {
    MeshView m;
    m.nodes = nodes;
    m.elements = elements;
    m.boundaryFaces = faces;
    m.bodies = bodies;
    m.processElements = processElements;
    return m;
  }
};

// Per-node values that differ by node and by scale, so a value stored under the wrong node or
// record shows up in a comparison. With scale 2, node 3 has potential 2 × 3.123456789 =
// 6.246913578, and its arc value is 3 % 3 = 0.
struct Vectors {
  std::vector<double> potential, zero, sigma, arc, dose;
  std::vector<std::vector<double>> integrals = std::vector<std::vector<double>>(11, {0.0, 0.0});
  explicit Vectors(std::size_t n, double scale)
      : potential(n), zero(n, 0.0), sigma(n, 2.0), arc(n), dose(n, 1.0) {
    for (std::size_t i = 0; i < n; ++i) {
      potential[i] = scale * (static_cast<double>(i) + 0.123456789);
      arc[i] = static_cast<double>(i % 3);
    }
  }
  FemRecordView Record(double t) const {
    FemRecordView r;
    r.recordTime = t;
    r.timeStep = 0.5;
    r.potential = potential;
    // The x field is the potential and the conductivity is 2 at every node, so the expected Jx is
    // exactly twice the potential. Doubling adds no rounding, which lets the test compare with
    // EXPECT_EQ.
    r.eField = {potential, zero, zero};
    r.bField = {zero, zero, zero};
    r.nodeConductivity = sigma;
    r.arcNode = arc;
    r.divergence = zero;
    r.nodePermittivity = zero;
    r.ionizingDose = dose;
    r.boundaryIntegrals = integrals;
    return r;
  }
};

class SharedFile : public ScratchDirTest, public testing::WithParamInterface<int> {};

TEST_P(SharedFile, MeshPreResultsAndThreeRecords) {
  const int deflate = GetParam();
  MeshData data;
  const MeshView mesh = data.Mesh();
  const std::size_t n = data.nodes.size();
  OutputSettings settings;
  settings.hdf5Output = true;
  settings.hdf5Deflate = deflate;
  settings.transportOn = true;
  settings.mappedBFields = true;
  const std::vector<double> bx(n, 0.25), zero(n, 0.0);
  WritePreResultsH5(mesh, {bx, zero, zero}, settings, log);

  OutputState state;
  ResultStreams streams;
  OpenResultStreams(streams, settings);
  // The first two targets, the text tables, are null here; this run asks for the integral lines
  // and the log beside the HDF5 file.
  FemOutputTargets targets{nullptr, nullptr, &streams.integrals, &log, nullptr};
  for (int k = 0; k < 3; ++k) {
    Vectors v(n, k + 1.0);
    WriteFemResultsH5(mesh, v.Record(0.25 * k), settings, state, targets);
  }
  EXPECT_EQ(log.str().find("Error"), std::string::npos) << log.str();
  // Closed here because the text of one of these files is read back at the end of the test.
  for (auto& s : streams.integrals) s.Close();

  H5Reader h5(sharedH5FileName);
  ASSERT_TRUE(h5.Valid());
  using Dims = std::vector<hsize_t>;
  EXPECT_EQ(h5.Dims("/Mesh/Nodes"), (Dims{n, 3}));
  EXPECT_EQ(h5.Dims("/Mesh/Elements"), (Dims{3, 9}));
  EXPECT_EQ(h5.Dims("/Mesh/Index"), (Dims{n, 1}));
  // The chunk is the whole table. At level 0 the deflate filter must still be present: Storage
  // returns -1 when there is none, so 0 and -1 are different results.
  EXPECT_EQ(h5.Storage("/Mesh/Elements"), std::make_pair(Dims{3, 9}, deflate));
  const std::vector<int> rows = h5.Ints("/Mesh/Elements");
  // A stored row is the node count followed by eight node slots, padded with zeros. The
  // tetrahedron gives 4, then 0 1 3 4, then four zeros; the hexahedron fills its row with 8 and
  // the nodes 0 to 7.
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 18),
            (std::vector<int>{4, 0, 1, 3, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(h5.Ints("/Mesh/Index")[9], 9);
  // Coordinates are stored row by row, so 3 * 9 + 2 is the z of node 9.
  EXPECT_EQ(h5.Doubles("/Mesh/Nodes")[3 * 9 + 2], -1e3);
  EXPECT_EQ(h5.Ints("/preCHARGE_results/Flag"), std::vector<int>{1});
  EXPECT_TRUE(h5.IsLittleEndian<int>("/preCHARGE_results/Flag"));
  EXPECT_EQ(h5.Dims("/preCHARGE_results/Material"), (Dims{n, 1}));
  EXPECT_EQ(h5.Ints("/preCHARGE_results/Boundary")[8], 2);
  EXPECT_EQ(h5.Ints("/preCHARGE_results/Material")[2], 4);
  // The field components are one-dimensional, unlike Material and Boundary's neighbours in the
  // mesh group, which carry a second dimension of 1.
  EXPECT_EQ(h5.Dims("/preCHARGE_results/Bx"), (Dims{n}));
  EXPECT_EQ(h5.Doubles("/preCHARGE_results/Bx")[4], 0.25);

  EXPECT_EQ(h5.Ints("/femCHARGE_results/Flag"), std::vector<int>{1});
  // The flag is 0 although transport is on and this group does receive the record datasets checked
  // below.
  EXPECT_EQ(h5.Ints("/radCHARGE_results/Flag"), std::vector<int>{0});
  EXPECT_EQ(h5.Doubles("/Times/Time"), (std::vector<double>{0.0, 0.25, 0.5}));
  EXPECT_EQ(h5.MaxDims("/Times/Time"), (Dims{H5S_UNLIMITED}));
  EXPECT_EQ(h5.Storage("/Times/Time"), std::make_pair(Dims{1}, deflate));
  for (const char* name : {"/femCHARGE_results/Potential", "/femCHARGE_results/ChargeDens",
                           "/femCHARGE_results/ArcNode", "/radCHARGE_results/TotalIDose",
                           "/radCHARGE_results/Transport"}) {
    // Rows are records and columns are nodes. Only the row count may grow, and a chunk holds one
    // record, so appending adds a chunk without touching the compressed chunks of earlier records.
    EXPECT_EQ(h5.Dims(name), (Dims{3, n})) << name;
    EXPECT_EQ(h5.MaxDims(name), (Dims{H5S_UNLIMITED, n})) << name;
    EXPECT_EQ(h5.Storage(name), std::make_pair(Dims{1, n}, deflate)) << name;
  }
  EXPECT_TRUE(h5.IsLittleEndian<int>("/femCHARGE_results/ArcNode"));
  EXPECT_TRUE(h5.IsLittleEndian<double>("/femCHARGE_results/Potential"));
  const std::vector<double> potential = h5.Doubles("/femCHARGE_results/Potential");
  const std::vector<double> jx = h5.Doubles("/femCHARGE_results/Jx");
  for (int k = 0; k < 3; ++k) {
    const Vectors v(n, k + 1.0);
    for (std::size_t i = 0; i < n; ++i) {
      // Node i of record k sits at k * n + i. The file holds 64-bit doubles, so the comparison is
      // exact.
      EXPECT_EQ(potential[k * n + i], v.potential[i]);
      EXPECT_EQ(jx[k * n + i], 2.0 * v.potential[i]);
    }
  }
  // Running totals: three records of dose 1 × step 0.5.
  EXPECT_EQ(h5.Doubles("/radCHARGE_results/TotalIDose")[2 * n + 5], 1.5);
  // Index n + 5 is node 5 of the second record, where the arc value is 5 % 3 = 2.
  EXPECT_EQ(h5.Ints("/femCHARGE_results/ArcNode")[n + 5], 2);
  // A line holds the record time and then the two boundary integrals, both zero in the fixture.
  EXPECT_EQ(ReadFile("JxIntegralIn.dat"), "Time Total\tB1\n0   0   0\n0.25   0   0\n0.5   0   0\n");
}

// The library's own dump tool reads the layout back the way a user would see it.
TEST_P(SharedFile, H5DumpShowsShapesChunksAndDeflate) {
  // Without the tool on the path the test is skipped, not failed, since the other tests read the
  // layout through the library itself.
  if (std::system("command -v h5dump > /dev/null 2>&1") != 0) GTEST_SKIP() << "no h5dump";
  MeshData data;
  const MeshView mesh = data.Mesh();
  OutputSettings settings;
  settings.hdf5Output = true;
  settings.hdf5Deflate = GetParam();
  WritePreResultsH5(mesh, {}, settings, log);
  OutputState state;
  FemOutputTargets targets{nullptr, nullptr, nullptr, &log, nullptr};
  const Vectors v(data.nodes.size(), 1.0);
  WriteFemResultsH5(mesh, v.Record(0.0), settings, state, targets);
  WriteFemResultsH5(mesh, v.Record(1.0), settings, state, targets);
  ASSERT_EQ(
      std::system("h5dump -p -H -d /femCHARGE_results/Potential CHARGE_results.h5 > dump.txt"), 0);
  const std::string dump = ReadFile("dump.txt");
  EXPECT_NE(dump.find("DATATYPE  H5T_IEEE_F64LE"), std::string::npos) << dump;
  // Two records by the ten nodes of the mesh; the unlimited first dimension is what allows further
  // records.
  EXPECT_NE(dump.find("DATASPACE  SIMPLE { ( 2, 10 ) / ( H5S_UNLIMITED, 10 ) }"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("CHUNKED ( 1, 10 )"), std::string::npos) << dump;
  EXPECT_NE(dump.find("COMPRESSION DEFLATE { LEVEL " + std::to_string(GetParam()) + " }"),
            std::string::npos)
      << dump;
}

// Level 0 keeps the filter without compressing and level 6 compresses; both must give the same
// shapes and values.
INSTANTIATE_TEST_SUITE_P(Deflate, SharedFile, testing::Values(0, 6));

class H5Operations : public ScratchDirTest {};

// Deflate levels run from 0 to 9, so the library rejects 12. The data must still be written, both
// rows of it, with the refusal noted in the log.
TEST_F(H5Operations, RefusedDeflateLevelLeavesDatasetsChunkedAndUncompressed) {
  H5ResultFile file = SharedH5File(12);
  CreateResultFileH5(file);
  const std::vector<double> row = {1.0, 2.0};
  CreateDoubleDatasetH5(12, "/P", 2, row);
  AppendDoubleRowH5(12, "/P", 2, row);
  H5Reader h5(sharedH5FileName);
  EXPECT_EQ(h5.Dims("/P"), (std::vector<hsize_t>{2, 2}));
  EXPECT_EQ(h5.Storage("/P"), std::make_pair(std::vector<hsize_t>{1, 2}, -1));
  EXPECT_NE(log.str().find("deflate level 12 refused"), std::string::npos);
}

TEST_F(H5Operations, FailuresAreReportedOncePerFileAndNothingIsWritten) {
  const std::vector<int> row = {1, 2, 3};
  // The file was never created and appending must not create it. The second identical call adds no
  // message, while the call for process 3 concerns another file and so gets a message of its own.
  AppendIntRowH5(0, "/femCHARGE_results/ArcNode", 3, row);
  AppendIntRowH5(0, "/femCHARGE_results/ArcNode", 3, row);
  CreateIntDatasetProcessH5(3, 0, "/femCHARGE_results/ArcNode", 3, row);
  EXPECT_FALSE(std::filesystem::exists(sharedH5FileName));
  EXPECT_EQ(log.str(),
            "Error writing result file CHARGE_results.h5: cannot open the file (further errors "
            "of this file are not reported)\n"
            "Error writing result file femCHARGE_results3.h5: cannot open the file (further "
            "errors of this file are not reported)\n");
}

TEST_F(H5Operations, RowOfTheWrongLengthIsRefused) {
  CreateResultFileH5(SharedH5File(0));
  const std::vector<double> row = {1.0, 2.0, 3.0};
  CreateDoubleDatasetH5(0, "/P", 3, row);
  AppendDoubleRowH5(0, "/P", 4, row);                                    // more than given
  // This span agrees with the width passed, so the mismatch is only visible against the stored
  // width of 3. The log check below covers just the first refusal, because further errors of the
  // same file are not reported.
  AppendDoubleRowH5(0, "/P", 2, std::span<const double>(row).first(2));  // narrower than stored
  H5Reader h5(sharedH5FileName);
  // A refused row must not extend the dataset either: the single row from its creation remains.
  EXPECT_EQ(h5.Dims("/P"), (std::vector<hsize_t>{1, 3}));
  EXPECT_NE(log.str().find("/P: row of 3 values for width 4"), std::string::npos);
}

TEST(LocalNumbering, FirstAppearanceOverTheProcessElements) {
  const std::vector<std::vector<int>> elements = {
      {4, 5, 6, 7, 0}, {9}, {5, 2, 7, 8, 1}, {0, 1, 2, 99, 0}};
  std::vector<int> localToGlobal;
  std::unordered_map<int, int> globalToLocal;
  const std::vector<int> processElements = {2, 1, 0, 7};
  // Elements are visited in the order given. Element 2 numbers nodes 5, 2, 7, 8 as 0 to 3; element
  // 1 holds only its trailing 9 and adds no node; element 0 adds 4 and 6 as 4 and 5, its 5 and 7
  // being known already. Index 7 is past the last element and is skipped.
  BuildLocalNodeNumbering(elements, processElements, 10, localToGlobal, globalToLocal);
  EXPECT_EQ(localToGlobal, (std::vector<int>{5, 2, 7, 8, 4, 6}));
  EXPECT_EQ(globalToLocal.at(4), 4);
  EXPECT_FALSE(globalToLocal.contains(9));
  EXPECT_EQ(ProcessH5FileName(7), "femCHARGE_results7.h5");
}

class ProcessFiles : public ScratchDirTest {};

// Under mpiexec -n 2 the first two elements go to rank 0 and the third to rank 1; they share
// nodes 1 and 2, which both files hold under their own local indices.
TEST_F(ProcessFiles, EveryProcessWritesItsOwnFile) {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int rank = Rank();
  MeshData data;
  if (size == 1)
    data.processElements = {0, 1, 2};
  else if (rank == 0)
    data.processElements = {0, 1};
  else if (rank == 1)
    data.processElements = {2};
  const MeshView mesh = data.Mesh();
  const std::size_t n = data.nodes.size();
  OutputSettings settings;
  settings.hdf5Parallel = true;
  settings.hdf5Deflate = 6;
  settings.worldRank = rank;
  settings.transportOn = true;
  OutputState state;
  // The numbering comes before the first write, because the process writers take it from the state
  // to choose and order the nodes they store.
  BuildLocalNodeNumbering(mesh.elements, mesh.processElements, static_cast<int>(n),
                          state.processLocalToGlobal, state.processGlobalToLocal);
  const std::vector<double> zero(n, 0.0);
  WritePreResultsProcessH5(mesh, {zero, zero, zero}, settings, state, log);
  ResultStreams streams;
  OpenResultStreams(streams, settings);
  FemOutputTargets targets{&streams.fem, &streams.rad, &streams.integrals, &log, nullptr};
  for (int k = 0; k < 2; ++k) {
    Vectors v(n, k + 1.0);
    WriteFemResultsProcessH5(mesh, v.Record(1.0 + k), settings, state, targets);
  }
  EXPECT_EQ(log.str().find("Error"), std::string::npos) << log.str();

  const std::string name = "femCHARGE_results" + std::to_string(rank) + ".h5";
  ASSERT_TRUE(std::filesystem::exists(name));
  H5Reader h5(name);
  ASSERT_TRUE(h5.Valid());
  // The number of local nodes sets the width of the per-node datasets. In a run with one process
  // the order is 0 1 3 4 2 5 6 7 8 9, so local node 4 is global node 2.
  const std::size_t m = state.processLocalToGlobal.size();
  using Dims = std::vector<hsize_t>;
  // The flags and the node index belong to the shared layout and must be absent from a process's
  // own file.
  EXPECT_FALSE(h5.Exists("/preCHARGE_results/Flag"));
  EXPECT_FALSE(h5.Exists("/femCHARGE_results/Flag"));
  EXPECT_FALSE(h5.Exists("/Mesh/Index"));
  EXPECT_EQ(h5.Dims("/preCHARGE_results/Body"), (Dims{m, 1}));
  EXPECT_EQ(h5.Dims("/Mesh/Nodes"), (Dims{m, 3}));
  EXPECT_EQ(h5.Dims("/Mesh/Elements"), (Dims{data.processElements.size(), 9}));
  EXPECT_EQ(h5.Dims("/femCHARGE_results/Potential"), (Dims{2, m}));
  EXPECT_EQ(h5.Storage("/femCHARGE_results/Potential"), std::make_pair(Dims{1, m}, 6));
  EXPECT_EQ(h5.Dims("/radCHARGE_results/LET"), (Dims{2, m}));
  EXPECT_EQ(h5.Doubles("/Times/Time"), (std::vector<double>{1.0, 2.0}));
  const std::vector<double> potential = h5.Doubles("/femCHARGE_results/Potential");
  const std::vector<double> xyz = h5.Doubles("/Mesh/Nodes");
  const Vectors second(n, 2.0);
  for (std::size_t i = 0; i < m; ++i) {
    const int g = state.processLocalToGlobal[i];
    // Offset m skips the first record; the second was written with scale 2. The file is indexed by
    // local number, the fixture by global number.
    EXPECT_EQ(potential[m + i], second.potential[g]);
    EXPECT_EQ(xyz[3 * i + 2], data.nodes[g][2]);
  }
  const std::vector<int> rows = h5.Ints("/Mesh/Elements");
  const std::vector<int>& firstElement = data.elements[data.processElements[0]];
  EXPECT_EQ(rows[0], static_cast<int>(firstElement.size()) - 1);
  // Stored connectivity uses local numbers, so it refers to the rows of this file's own node
  // table. The loop stops before the trailing entry, which is not a node.
  for (std::size_t j = 0; j + 1 < firstElement.size(); ++j)
    EXPECT_EQ(rows[1 + j], state.processGlobalToLocal.at(firstElement[j]));
  if (size == 2) {
    EXPECT_TRUE(state.processGlobalToLocal.contains(1));
    EXPECT_TRUE(state.processGlobalToLocal.contains(2));
  }
  // Only the root writes the integral lines.
  for (auto& s : streams.integrals) s.Close();
  EXPECT_EQ(ReadFile("ChargeIntegral.dat").empty(), rank != 0);
}

// Both ranks are played in one process by setting worldRank. Rank 0 must write its record to the
// text table and leave the femCHARGE group out of its file; rank 1 must do the reverse.
TEST_F(ProcessFiles, RootWithElmerOutputKeepsOnlyThePreResults) {
  MeshData data;
  data.processElements = {0, 1, 2};
  const MeshView mesh = data.Mesh();
  const std::size_t n = data.nodes.size();
  for (int rank : {0, 1}) {
    OutputSettings settings;
    settings.hdf5Parallel = true;
    settings.elmerOutput = true;
    settings.worldRank = rank;
    OutputState state;
    BuildLocalNodeNumbering(mesh.elements, mesh.processElements, static_cast<int>(n),
                            state.processLocalToGlobal, state.processGlobalToLocal);
    const std::vector<double> zero(n, 0.0);
    WritePreResultsProcessH5(mesh, {zero, zero, zero}, settings, state, log);
    ResultStream fem;
    // Reopening on the second pass has to empty the table rank 0 wrote, or the check for rank 1
    // would find the old text.
    fem.Open("femCHARGE_results.dat");
    std::array<ResultStream, 11> integrals;
    FemOutputTargets targets{&fem, nullptr, &integrals, &log, nullptr};
    const Vectors v(n, 1.0);
    WriteFemResultsProcessH5(mesh, v.Record(0.0), settings, state, targets);
    fem.Close();
    H5Reader h5(ProcessH5FileName(rank));
    EXPECT_TRUE(h5.Exists("/preCHARGE_results/Boundary"));
    EXPECT_EQ(h5.Exists("/femCHARGE_results"), rank != 0) << rank;
    EXPECT_EQ(ReadFile("femCHARGE_results.dat").empty(), rank != 0) << rank;
  }
}

// With no elements the local numbering stays empty. Datasets of zero width are left out, but the
// clock still grows with the records, and none of this may be logged.
TEST_F(ProcessFiles, ProcessWithoutElementsGetsGroupsAndTimesOnly) {
  MeshData data;
  const MeshView mesh = data.Mesh();
  OutputSettings settings;
  settings.hdf5Parallel = true;
  settings.worldRank = 4;
  OutputState state;
  const std::vector<double> zero(data.nodes.size(), 0.0);
  WritePreResultsProcessH5(mesh, {zero, zero, zero}, settings, state, log);
  FemOutputTargets targets{nullptr, nullptr, nullptr, &log, nullptr};
  const Vectors v(data.nodes.size(), 1.0);
  WriteFemResultsProcessH5(mesh, v.Record(0.0), settings, state, targets);
  WriteFemResultsProcessH5(mesh, v.Record(1.0), settings, state, targets);
  EXPECT_EQ(log.str(), "");
  H5Reader h5("femCHARGE_results4.h5");
  EXPECT_TRUE(h5.Exists("/femCHARGE_results"));
  EXPECT_FALSE(h5.Exists("/femCHARGE_results/Potential"));
  EXPECT_EQ(h5.Dims("/Times/Time"), (std::vector<hsize_t>{2}));
}

// The potential read back from the shared file equals the table's Potential column to the
// table's six digits.
TEST_F(H5Operations, PotentialInTheFileMatchesTheTable) {
  MeshData data;
  const MeshView mesh = data.Mesh();
  const std::size_t n = data.nodes.size();
  // No potential is zero with this scale, so the relative tolerance used below never shrinks to
  // zero.
  const Vectors v(n, -3.7);
  OutputSettings tableSettings;
  ResultStreams streams;
  OpenResultStreams(streams, tableSettings);
  FemOutputTargets targets{&streams.fem, nullptr, &streams.integrals, &log, nullptr};
  OutputState tableState;
  WriteFemResults(mesh, v.Record(0.0), tableSettings, tableState, targets);
  streams.fem.Close();
  OutputSettings h5Settings;
  h5Settings.hdf5Output = true;
  OutputState h5State;
  WritePreResultsH5(mesh, {}, h5Settings, log);
  WriteFemResultsH5(mesh, v.Record(0.0), h5Settings, h5State, targets);

  H5Reader h5(sharedH5FileName);
  const std::vector<double> potential = h5.Doubles("/femCHARGE_results/Potential");
  std::istringstream table(ReadFile("femCHARGE_results.dat"));
  std::string line;
  // Skips the heading up to and including the line that starts with "Node". If there is none, the
  // loop runs to the end and the first ASSERT_TRUE on getline fails.
  while (std::getline(table, line) && line.rfind("Node", 0) != 0) {
  }
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(std::getline(table, line));
    std::istringstream fields(line);
    int node = -1;
    double x, y, z, p;
    fields >> node >> x >> y >> z >> p;
    EXPECT_EQ(node, static_cast<int>(i));
    EXPECT_NEAR(p, potential[i], 1e-6 * std::abs(potential[i]));
  }
}

}  // namespace

namespace {

// The disk of the HDF5 files of this process: how far the writes to them reached, and the room it
// has (-1: enough). A write or an allocation of an HDF5 file past the room is refused with ENOSPC,
// as a full disk refuses it; growing a file by truncation is not (its new part is a hole).
off_t h5WritesReached = 0;
// The replaced system calls see this in every test of the program, so the default must let all
// writes through.
off_t h5DiskRoom = -1;

// Finds the path behind a descriptor through Linux's /proc. readlink does not terminate the text,
// so the view is built from the returned length; a failure (-1) or a pipe or socket counts as no
// HDF5 file.
bool IsH5File(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 3 && std::string_view(target, static_cast<std::size_t>(n)).ends_with(".h5");
}

// Whether the disk takes [offset, offset + size) of fd; a write is counted in h5WritesReached.
bool DiskTakes(int fd, off_t offset, off_t size, bool write) {
  if (size <= 0 || !IsH5File(fd)) return true;
  // A range may end exactly at the limit: with room 100, 40 bytes at offset 60 fit and 41 do not.
  // A refused range is refused whole, with no partial write.
  if (h5DiskRoom >= 0 && offset + size > h5DiskRoom) {
    errno = ENOSPC;
    return false;
  }
  // Takes the maximum because the library also rewrites earlier parts of a file, which must not
  // lower the mark. Allocations are not counted, as they may reserve space beyond the data.
  if (write) h5WritesReached = std::max(h5WritesReached, offset + size);
  return true;
}

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT searches past this program's own definition. Calling the function by its plain name
  // would enter the replacement again and recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// While it lives, the disk of the HDF5 files has room for `bytes` of each.
class FileSizeLimit {
public:
  explicit FileSizeLimit(off_t bytes) { h5DiskRoom = bytes; }
  ~FileSizeLimit() { h5DiskRoom = -1; }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

// Every dataset of an HDF5 file, read as doubles, by path, with its dimensions.
struct Dataset {
  std::vector<hsize_t> dims;
  bool history = false;  // its first dimension, the records, is unlimited
  std::vector<double> values;
};
std::map<std::string, Dataset> ReadDatasets(const std::string& path) {
  std::map<std::string, Dataset> found;
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  // An empty map is how the caller learns that the file does not open.
  if (file < 0) return found;
  H5Lvisit(
      file, H5_INDEX_NAME, H5_ITER_NATIVE,
      [](hid_t group, const char* name, const H5L_info_t*, void* data) -> herr_t {
        // The visit also passes groups, for which H5Dopen2 fails; the macro pair keeps these
        // expected failures out of the error output.
        H5E_BEGIN_TRY {
          const hid_t d = H5Dopen2(group, name, H5P_DEFAULT);
          if (d >= 0) {
            Dataset& set =
                (*static_cast<std::map<std::string, Dataset>*>(data))["/" + std::string(name)];
            const hid_t s = H5Dget_space(d);
            set.dims.resize(H5Sget_simple_extent_ndims(s));
            std::vector<hsize_t> maxDims(set.dims.size());
            H5Sget_simple_extent_dims(s, set.dims.data(), maxDims.data());
            set.history = !maxDims.empty() && maxDims[0] == H5S_UNLIMITED;
            set.values.resize(H5Sget_simple_extent_npoints(s));
            // The library converts while reading, so integer tables arrive as doubles too; 32-bit
            // integers survive this exactly, and one comparison serves both kinds.
            H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, set.values.data());
            H5Sclose(s);
            H5Dclose(d);
          }
        }
        H5E_END_TRY;
        return 0;
      },
      &found);
  H5Fclose(file);
  return found;
}

// The field-solver writer of one layout on the fixture's mesh: the pre-results, then records.
class FemWriter {
public:
  FemWriter(bool perProcess, std::ostream& log)
      : log(log), mesh(data.Mesh()), n(data.nodes.size()) {
    settings.hdf5Output = !perProcess;
    settings.hdf5Parallel = perProcess;
    settings.transportOn = true;
    const std::vector<double> zero(n, 0.0);
    data.processElements = {0, 1, 2};
    // Taken again because the first view, from the initializer list, predates processElements.
    mesh = data.Mesh();
    if (perProcess) {
      BuildLocalNodeNumbering(mesh.elements, mesh.processElements, static_cast<int>(n),
                              state.processLocalToGlobal, state.processGlobalToLocal);
      WritePreResultsProcessH5(mesh, {zero, zero, zero}, settings, state, log);
    } else {
      WritePreResultsH5(mesh, {zero, zero, zero}, settings, log);
    }
  }
  // A record depends on k alone, through its time 0.5 * k and scale k + 1, so a later writer
  // repeats the same sequence of records and the results can be compared value by value.
  void Record(int k) {
    const Vectors v(n, k + 1.0);
    FemOutputTargets targets{nullptr, nullptr, nullptr, &log, nullptr};
    if (settings.hdf5Parallel)
      WriteFemResultsProcessH5(mesh, v.Record(0.5 * k), settings, state, targets);
    else
      WriteFemResultsH5(mesh, v.Record(0.5 * k), settings, state, targets);
  }
  std::string Path() const {
    return settings.hdf5Parallel ? ProcessH5FileName(0) : sharedH5FileName;
  }

private:
  std::ostream& log;
  // Must stay declared before mesh and n, which are initialized from it; members are initialized
  // in declaration order.
  MeshData data;
  MeshView mesh;
  std::size_t n;
  OutputSettings settings;
  OutputState state;
};

}  // namespace

// A disk that fills while a record is written: the file keeps the records before it, whole and as
// they were written, and opens (its set-up tables too), however far the record got. Every record
// is in every per-node dataset and in the clock, or in none of them. The disk fills at every point
// of the first record and of a later one, in the shared file and in a process's own.
class FullDisk : public ScratchDirTest, public testing::WithParamInterface<bool> {};

TEST_P(FullDisk, KeepsWholeRecordsAndTheSetUpTables) {
  const bool perProcess = GetParam();
  constexpr int records = 4;
  // The run with room enough, and how far its writes reached after the set-up and after each
  // record (the file on disk is longer: it keeps a hole of room ahead for readers).
  std::vector<std::uintmax_t> sizes;
  std::map<std::string, Dataset> setUp, full;
  {
    // Earlier tests in the same process have already moved this mark, so it starts again from
    // zero.
    h5WritesReached = 0;
    FemWriter writer(perProcess, log);
    // The first entry is the end of the set-up and entry k + 1 the end of record k, so record k
    // lies between sizes[k] and sizes[k + 1].
    sizes.push_back(static_cast<std::uintmax_t>(h5WritesReached));
    // Read before any record, so that datasets appearing later can be recognised as belonging to
    // the records.
    setUp = ReadDatasets(writer.Path());
    for (int k = 0; k < records; ++k) {
      writer.Record(k);
      sizes.push_back(static_cast<std::uintmax_t>(h5WritesReached));
    }
    ASSERT_EQ(log.str().find("Error"), std::string::npos) << log.str();
    full = ReadDatasets(writer.Path());
  }
  ASSERT_EQ(full.at("/Times/Time").dims, (std::vector<hsize_t>{records}));
  // The first record, which may add datasets to the file, and a later one, which follows records
  // that must survive.
  for (const int kept : {0, 2}) {
    const std::uintmax_t from = sizes[kept], to = sizes[kept + 1];
    ASSERT_LT(from, to);
    // Samples the span in steps of a twelfth, but at least 16 bytes. A span of 1200 gives steps of
    // 100 and 13 runs, the last with room for the whole record; a span of 100 gives steps of 16
    // and ends at 96, short of it.
    for (std::uintmax_t room = from; room <= to;
         room += std::max<std::uintmax_t>(16, (to - from) / 12)) {
      // Errors are reported once per file, and every pass uses the same path. Without this reset
      // the later passes would log nothing and the check for the error message would fail.
      ResetOutputFailureReports();
      ClearRunFailure();
      log.str("");
      FemWriter writer(perProcess, log);
      for (int k = 0; k < kept; ++k) writer.Record(k);
      {
        // The limit covers this one record. The set-up and the kept records are written with room
        // enough, and the limit is gone before the file is read back.
        const FileSizeLimit disk(static_cast<off_t>(room));
        writer.Record(kept);
      }
      const std::string where = writer.Path() + " with room for " + std::to_string(room) +
                                " bytes (" + std::to_string(from) + " to " + std::to_string(to) +
                                " for record " + std::to_string(kept) + ")";
      const int expected = room >= to ? kept + 1 : kept;
      // Compares two conditions: the error must be logged exactly when the record was refused, and
      // must be absent when it fitted.
      EXPECT_EQ(log.str().find("Error writing result file " + writer.Path()) != std::string::npos,
                expected == kept)
          << where << ": " << log.str();
      const std::map<std::string, Dataset> left = ReadDatasets(writer.Path());
      ASSERT_FALSE(left.empty()) << where << ": the file does not open";
      for (const auto& [name, mine] : left)
        EXPECT_TRUE(full.contains(name)) << where << ": " << name << " is not the full run's";
      for (const auto& [name, set] : full) {
        // The per-node histories and the clock hold the records kept; the set-up tables are whole.
        const bool ofRecords = !setUp.contains(name);
        const bool history = set.history;
        const auto found = left.find(name);
        if (found == left.end()) {
          // Nothing of a first record the disk did not take is needed.
          EXPECT_TRUE(ofRecords && expected == 0) << where << ": " << name << " is missing";
          continue;
        }
        const Dataset& mine = found->second;
        // Histories have one row per record kept; other datasets keep their full length.
        const hsize_t rows = history ? static_cast<hsize_t>(expected) : set.dims[0];
        EXPECT_EQ(mine.dims.empty() ? 0 : mine.dims[0], rows) << where << ": " << name;
        // Scales the full run's size to the rows expected: a potential of 4 × 10 values gives 40 /
        // 4 * 2 = 20 when two records are kept.
        const std::size_t count = set.values.size() / set.dims[0] * rows;
        ASSERT_EQ(mine.values.size(), count) << where << ": " << name;
        // Records are stored one after another, so the kept ones are the beginning of the full
        // run's values. The size check above keeps this comparison within both ranges.
        EXPECT_TRUE(std::equal(mine.values.begin(), mine.values.end(), set.values.begin()))
            << where << ": " << name << " differs from the run with room enough";
      }
    }
  }
  // Clears what the last refused record left behind, so that later tests in the process do not
  // start with it.
  ClearRunFailure();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FullDisk, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ProcessFile" : "SharedFile";
                         });

// The system calls through which the library and the result files' driver write (the C library's,
// or a sanitizer's in front of it, found with dlsym(RTLD_NEXT)), in front of the HDF5 files' disk.
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  using Write = ssize_t (*)(int, const void*, size_t, off_t);
  // Looked up on the first call and then kept. The function needs C linkage and a place outside
  // the unnamed namespace, or the dynamic linker would not bind the library's calls to it.
  static const Write next = Next<Write>("pwrite");
  if (!DiskTakes(fd, offset, static_cast<off_t>(size), true)) return -1;
  return next(fd, buffer, size, offset);
}

// The 64-bit name is a separate symbol, and which of the two a library calls depends on how it was
// built, so both must pass through the same check.
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  using Write = ssize_t (*)(int, const void*, size_t, off64_t);
  static const Write next = Next<Write>("pwrite64");
  if (!DiskTakes(fd, offset, static_cast<off_t>(size), true)) return -1;
  return next(fd, buffer, size, offset);
}

// Refused like a write, with -1 and ENOSPC, but passed as no write, so reserved space does not
// move h5WritesReached.
extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  using Allocate = int (*)(int, int, off_t, off_t);
  static const Allocate next = Next<Allocate>("fallocate");
  if (!DiskTakes(fd, offset, length, false)) return -1;
  return next(fd, mode, offset, length);
}

extern "C" int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  using Allocate = int (*)(int, int, off64_t, off64_t);
  static const Allocate next = Next<Allocate>("fallocate64");
  if (!DiskTakes(fd, offset, length, false)) return -1;
  return next(fd, mode, offset, length);
}
