// The partition stored on the problem object: a generated mesh read through the real readers and
// the node topology, partitioned by the real partitioner over every process of the job; the
// element-owner ties and unusable partitioner results with hand-written result files.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <unordered_set>

#include "MeshTestSupport.h"
#include "core/ProcessLayout.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshFiles.h"
#include "mesh/NodeTopology.h"
#include "mesh/ParallelProblemPartition.h"
#include "numerics/DistributedVector.h"
#include "numerics/SparseMatrix.h"

namespace fs = std::filesystem;

namespace {

// Every process of the job a compute process in world order, on a communicator of its own; the
// previous layout and working directory come back afterwards.
class ComputeWorld {
public:
  explicit ComputeWorld(const std::string& name)
      : savedRank_(worldRank),
        savedSize_(worldSize),
        savedIndex_(computeIndexOfRank),
        savedComm_(computeComm),
        savedPath_(fs::current_path()) {
    MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
    MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
    computeIndexOfRank.resize(static_cast<std::size_t>(worldSize));
    std::iota(computeIndexOfRank.begin(), computeIndexOfRank.end(), 0);
    MPI_Comm_dup(MPI_COMM_WORLD, &computeComm);
    // Each process count has its own folder: the process counts of this test may run at once.
    dir_ = savedPath_ / (name + "_np" + std::to_string(worldSize));
    if (worldRank == 0) {
      fs::remove_all(dir_);
      fs::create_directories(dir_);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(dir_);
  }
  ~ComputeWorld() {
    fs::current_path(savedPath_);
    MPI_Barrier(MPI_COMM_WORLD);
    if (worldRank == 0) fs::remove_all(dir_);
    MPI_Comm_free(&computeComm);
    computeComm = savedComm_;
    worldRank = savedRank_;
    worldSize = savedSize_;
    computeIndexOfRank = savedIndex_;
    sparseLayout = nullptr;
  }
  ComputeWorld(const ComputeWorld&) = delete;
  ComputeWorld& operator=(const ComputeWorld&) = delete;
  const fs::path& dir() const { return dir_; }

private:
  int savedRank_, savedSize_;
  std::vector<int> savedIndex_;
  MPI_Comm savedComm_;
  fs::path savedPath_, dir_;
};

// PATH holds only `folder` for the lifetime of the object.
class PathOverride {
public:
  explicit PathOverride(const fs::path& folder) {
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    setenv("PATH", folder.c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

private:
  std::string saved_;
};

// Reads the three generated files in the working directory as the field solver's set-up does.
void ReadGeneratedMesh(TestProblem& m, bool partitionerTetrahedra) {
  std::ifstream nodes("charge.pts");
  std::ostringstream nodeLog;
  m.nodeCount = ReadNodeLines(nodes, nullptr, m.nodes, nodeLog).count;
  for (int i = 0; i < m.nodeCount; ++i) m.nodeIndexSet.insert(i);
  std::ifstream elements("charge.elmt");
  ElementReadOptions options;
  options.buildMetisTetrahedra = partitionerTetrahedra;
  std::ostringstream log;
  ASSERT_FALSE(ReadElementLines(elements, nullptr, m, options, log).badLines) << log.str();
  std::ifstream faces("charge.bnd");
  ReadBoundaryLines(faces, m, log);
}

void Mix(std::uint64_t& hash, std::int64_t value) {
  hash ^= static_cast<std::uint64_t>(value) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

// A hash of every table that must be identical on every process.
std::uint64_t SharedTablesHash(const ParallelProblem& p) {
  std::uint64_t hash = 1469598103934665603ull;
  for (int v : p.nodeOwner) Mix(hash, v);
  for (int v : p.nodePart) Mix(hash, v);
  for (const auto& list : p.ownedNodes) {
    Mix(hash, -1);
    for (int n : list) Mix(hash, n);
  }
  for (const auto& list : p.haloNodes) {
    Mix(hash, -2);
    for (const auto& [node, owner] : list) Mix(hash, node * 64 + owner);
  }
  for (std::size_t s : p.rowStart) Mix(hash, static_cast<std::int64_t>(s));
  for (int n : p.rowColumnNodes) Mix(hash, n);
  for (int v : p.meshElementOwner) Mix(hash, v);
  for (const auto& list : p.meshProcessElements) {
    Mix(hash, -3);
    for (int e : list) Mix(hash, e);
  }
  return hash;
}

bool SameOnEveryProcess(std::uint64_t value) {
  std::uint64_t lowest = 0, highest = 0;
  MPI_Allreduce(&value, &lowest, 1, MPI_UINT64_T, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&value, &highest, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  return lowest == highest;
}

double Coefficient(int a, int b) {
  return a == b ? 10.0 : 1.0 / (1.0 + std::abs(a - b)) + 0.01 * b;
}
double Value(int node) { return std::sin(0.1 * node) + 2.0; }

TEST(ProblemPartition, GeneratedMeshThroughTheTopologyGivesOneConsistentPartition) {
  ComputeWorld world("problem_partition");
  BoxMeshSpec spec;
  spec.cells = {10, 10, 6};  // 1800 mixed elements: hexahedra, prisms and tetrahedra
  spec.kind = BoxElementKind::mixed;
  if (worldRank == 0) {
    EXPECT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  }
  MPI_Barrier(MPI_COMM_WORLD);
  PathOverride path(fs::path(PARTNMESH_PATH).parent_path());

  TestProblem m;
  ReadGeneratedMesh(m, worldSize > 1);
  std::ostringstream log;
  ASSERT_TRUE(RunNodeNeighbors(m, m, worldRank, worldSize, log));
  const int me = worldRank;
  const int nodes = m.nodeCount;
  const int elements = static_cast<int>(m.elements.size());
  ASSERT_EQ(m.partCount, worldSize);
  EXPECT_EQ(sparseLayout, static_cast<const ParallelProblem*>(&m));
  EXPECT_TRUE(SameOnEveryProcess(SharedTablesHash(m)));
  // The partitioner's files are gone.
  for (const std::string& name : {std::string(kMetisMeshFile), std::string(kMetisOutputFile),
                                  MetisNodePartFile(worldSize), MetisElementPartFile(worldSize)}) {
    EXPECT_FALSE(fs::exists(name)) << name;
  }

  // Every node and element owned exactly once, listed under its owner.
  std::vector<int> nodeListed(nodes, 0), elementListed(elements, 0);
  for (int p = 0; p < worldSize; ++p) {
    for (std::size_t k = 0; k < m.ownedNodes[p].size(); ++k) {
      const int node = m.ownedNodes[p][k];
      ++nodeListed[node];
      EXPECT_EQ(m.nodeOwner[node], p);
      EXPECT_EQ(m.ownedGlobalToLocal[p].at(node), static_cast<int>(k));
      EXPECT_EQ(m.ownedLocalToGlobal[p].at(static_cast<int>(k)), node);
    }
    for (int e : m.meshProcessElements[p]) {
      ++elementListed[e];
      EXPECT_EQ(m.meshElementOwner[e], p);
    }
  }
  EXPECT_EQ(std::count(nodeListed.begin(), nodeListed.end(), 1), nodes);
  EXPECT_EQ(std::count(elementListed.begin(), elementListed.end(), 1), elements);
  // The owned-node element lists follow this process's nodes.
  EXPECT_EQ(m.ownedNodeElements.size(), m.ownedNodes[me].size());

  // Distributed product over the real partition, ghosts fetched by the numerics' exchange.
  m.problemComm = computeComm;
  SparseMatrix A(0, false);
  for (int i : m.ownedNodes[me]) {
    for (int j : m.RowColumns(i)) A.Set(i, j, Coefficient(i, j));
  }
  A.distributedRows = m.BuildRowStructure(A);
  DistributedVector x(m.localNodeIndex, m.ghostSlotMaps);
  for (std::size_t k = 0; k < x.owned.size(); ++k) x.owned[k] = Value(m.localIndexNodes[k]);
  const std::vector<double> zero(x.owned.size(), 0.0);
  std::vector<double> r(x.owned.size(), 0.0);
  m.DistributedResidual(A, r, x, zero);  // r = -A x on the owned rows
  std::vector<double> product(nodes, 0.0), combined(nodes, 0.0);
  for (std::size_t k = 0; k < r.size(); ++k) product[m.localIndexNodes[k]] = -r[k];
  MPI_Allreduce(product.data(), combined.data(), nodes, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  for (int j = 0; j < nodes; ++j) {
    double serial = 0.0;
    for (int c : m.nodeNeighbours[j]) serial += Coefficient(j, c) * Value(c);
    EXPECT_NEAR(combined[j], serial, 1e-12 * std::abs(serial)) << "node " << j;
  }

  // Partitioning again through the member (as after adaptive meshing) gives tables that again
  // agree everywhere; the particle region leaves the mesh ownership alone.
  const std::vector<int> meshOwners = m.meshElementOwner;
  ASSERT_TRUE(m.PartitionMesh());
  EXPECT_TRUE(SameOnEveryProcess(SharedTablesHash(m)));
  std::unordered_set<int> excluded;
  for (int e = 0; e < elements; e += 4) excluded.insert(e);
  ASSERT_TRUE(m.PartitionPicRegion(excluded));
  std::uint64_t picHash = 1469598103934665603ull;
  for (int owner : m.picElementOwner) Mix(picHash, owner);
  EXPECT_TRUE(SameOnEveryProcess(picHash));
  std::vector<int> picListed(elements, 0);
  for (int p = 0; p < static_cast<int>(m.picProcessElements.size()); ++p) {
    for (int e : m.picProcessElements[p]) {
      ++picListed[e];
      EXPECT_EQ(m.picElementOwner[e], p);
    }
  }
  EXPECT_EQ(std::count(picListed.begin(), picListed.end(), 1), elements);
  for (int e : excluded) EXPECT_EQ(m.picElementOwner[e], 0) << e;
}

TEST(ProblemPartition, MissingPartitionerStopsEveryProcessTogether) {
  if ([] {
        int size = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        return size;
      }() == 1) {
    GTEST_SKIP() << "one compute process runs no partitioner";
  }
  ComputeWorld world("problem_partition_missing");
  BoxMeshSpec spec;
  spec.cells = {2, 2, 2};
  if (worldRank == 0) {
    EXPECT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  }
  MPI_Barrier(MPI_COMM_WORLD);
  PathOverride path(world.dir() / "empty");

  TestProblem m;
  ReadGeneratedMesh(m, true);
  std::ostringstream log;
  const int ok = RunNodeNeighbors(m, m, worldRank, worldSize, log) ? 1 : 0;
  int anyOk = 0;
  MPI_Allreduce(&ok, &anyOk, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(anyOk, 0);
  EXPECT_NE(log.str().find("The volume mesh could not be partitioned; the run stops.\n"),
            std::string::npos);
  // The steps after the partition did not run, and nothing was left owned.
  EXPECT_EQ(log.str().find("Step 6/7"), std::string::npos);
  EXPECT_TRUE(m.ownedNodes.empty());
  EXPECT_FALSE(fs::exists(kMetisMeshFile));
}

// One hexahedron (nodes 0-7, six tetrahedra) and one prism (nodes 8-13, three tetrahedra), split
// into six parts by hand-written result files that a stand-in partitioner copies into place. Each
// process runs it alone, in a folder of its own.
class HandWrittenParts : public testing::Test {
protected:
  void SetUp() override {
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    dir = fs::current_path() /
          ("hand_parts_np" + std::to_string(size) + "_rank" + std::to_string(rank));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path script = dir / "stand-in";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$1\")\n"
                             "cp \"$1\" \"$d/mesh.seen\"\n"
                             "[ -f \"$d/npart.given\" ] && cp \"$d/npart.given\" \"$1.npart.$2\"\n"
                             "[ -f \"$d/epart.given\" ] && cp \"$d/epart.given\" \"$1.epart.$2\"\n"
                             "exit 0\n";
    fs::permissions(script, fs::perms::owner_all);
    settings.dir = dir;
    settings.partitioner = script;

    NodeList nodes = UnitCubeNodes();
    for (const Point3& p :
         NodeList{{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {3, 0, 1}, {2, 1, 1}}) {
      nodes.push_back(p);
    }
    LoadMeshArrays(m, nodes, {{0, 1, 2, 3, 4, 5, 6, 7, 0}, {8, 9, 10, 11, 12, 13, 0}});
    ComputeNodeNeighbours(m);
    for (int t = 0; t < 9; ++t) {
      m.metisTetrahedra.push_back(t < 6 ? std::array<int, 5>{0, 1, 3, 4, 0}
                                        : std::array<int, 5>{8, 9, 10, 11, 0});
      m.metisTetElement.push_back(t < 6 ? 0 : 1);
    }
    m.partCount = 6;
  }
  void TearDown() override {
    fs::remove_all(dir);
    sparseLayout = nullptr;
  }

  void Give(const char* name, const std::vector<int>& parts) {
    std::ofstream out(dir / name);
    for (int p : parts) out << p << '\n';
  }

  bool Partition(std::ostream& err) {
    return PartitionVolumeMesh(m, m, MPI_COMM_SELF, settings, 6, err);
  }

  fs::path dir;
  MetisExchangeSettings settings;
  TestProblem m;
};

// Nodes 0, 1, 2 in part 0, node 7 in part 1, the hexahedron's others in part 3, the prism's in 4.
const std::vector<int> kNodeParts = {0, 0, 0, 3, 3, 3, 3, 1, 4, 4, 4, 4, 4, 4};

TEST_F(HandWrittenParts, TiesGoToThePartMetFirstAndHalosKeepRepeats) {
  Give("npart.given", kNodeParts);
  // Hexahedron: three tetrahedra each in parts 5 and 2, part 5 met first. Prism: 1, 0, 0.
  Give("epart.given", {5, 2, 2, 5, 2, 5, 1, 0, 0});
  std::ostringstream err;
  ASSERT_TRUE(Partition(err)) << err.str();
  EXPECT_EQ(m.meshElementOwner, (std::vector<int>{5, 0}));
  EXPECT_EQ(m.meshProcessElements[5], std::vector<int>{0});
  EXPECT_EQ(m.meshProcessElements[0], std::vector<int>{1});
  EXPECT_EQ(m.nodeOwner, kNodeParts);
  // Node 7 (part 1) neighbours nodes 0, 1 and 2 of part 0: three entries, the last one mapped.
  const auto& halo = m.haloNodes[0];
  EXPECT_EQ(std::count(halo.begin(), halo.end(), std::make_pair(7, 1)), 3);
  int last = -1;
  for (int k = 0; k < static_cast<int>(halo.size()); ++k) {
    if (halo[k].first == 7) last = k;
  }
  EXPECT_EQ(m.haloGlobalToLocal[0].at(7), last);
  // Whole-vector buffers sized for several parts; the files are gone.
  EXPECT_EQ(m.syncSendBuffers[0].size(), 6u);
  EXPECT_EQ(m.syncSendBuffers[0][5].size(), 14u);
  EXPECT_FALSE(fs::exists(dir / MetisNodePartFile(6)));
  EXPECT_FALSE(fs::exists(dir / kMetisMeshFile));
}

TEST_F(HandWrittenParts, UnusableResultsFailAndLeaveTheMembers) {
  struct Case {
    const char* name;
    std::vector<int> nodeParts;  // empty: no file
    std::vector<int> tetParts;
  };
  const std::vector<int> tets = {0, 1, 2, 3, 4, 5, 0, 1, 2};
  std::vector<int> shortNodes = kNodeParts;
  shortNodes.pop_back();
  std::vector<int> badNode = kNodeParts;
  badNode[3] = 6;
  const Case cases[] = {{"node file one line short", shortNodes, tets},
                        {"node part out of range", badNode, tets},
                        {"node file missing", {}, tets},
                        {"element file missing", kNodeParts, {}},
                        {"element file one line long", kNodeParts, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "npart.given");
    fs::remove(dir / "epart.given");
    if (!c.nodeParts.empty()) Give("npart.given", c.nodeParts);
    if (!c.tetParts.empty()) Give("epart.given", c.tetParts);
    m.nodeOwner = {42};
    m.ownedNodes.clear();
    std::ostringstream err;
    EXPECT_FALSE(Partition(err));
    EXPECT_FALSE(err.str().empty());
    EXPECT_EQ(m.nodeOwner, std::vector<int>{42});
    EXPECT_TRUE(m.ownedNodes.empty());
  }
}

TEST_F(HandWrittenParts, ParticleRegionWritesOnlyIncludedTetrahedra) {
  Give("epart.given", {3, 3, 1, 1, 1, 3});  // the hexahedron's six: a tie, part 3 met first
  m.meshElementOwner = {2, 2};
  std::ostringstream err;
  ASSERT_TRUE(PartitionPicElements(m, m, {1}, MPI_COMM_SELF, settings, 6, err)) << err.str();
  std::ifstream seen(dir / "mesh.seen");
  std::string header;
  std::getline(seen, header);
  EXPECT_EQ(header, "6 2");
  EXPECT_EQ(m.picElementOwner, (std::vector<int>{3, 0}));
  ASSERT_EQ(m.picProcessElements.size(), 6u);
  EXPECT_EQ(m.picProcessElements[0], std::vector<int>{1});
  EXPECT_EQ(m.picProcessElements[3], std::vector<int>{0});
  EXPECT_EQ(m.meshElementOwner, (std::vector<int>{2, 2}));
  EXPECT_FALSE(fs::exists(dir / MetisElementPartFile(6)));
}

}  // namespace
