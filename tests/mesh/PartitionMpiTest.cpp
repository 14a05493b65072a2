// Every process partitions the same generated mesh through the real partitioner and derives the
// maps for its own part; the tables must agree everywhere and support a halo exchange and a
// distributed matrix-vector product equal to the serial one.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "PartitionTestMesh.h"
#include "mesh/MetisExchange.h"
#include "mesh/PartitionMaps.h"
#include "support/MpiTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Each process count has its own folder: the process counts of this test may run at once.
fs::path ExchangeDir(const char* name) {
  // Has to be called by every process, because it ends in a barrier. Process 0 alone clears what
  // an earlier run left behind, so that old partitioner files cannot be taken for new ones.
  const fs::path dir = fs::current_path() / (std::string(name) + "_np" + std::to_string(Size()));
  if (Rank() == 0) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Keeps the other processes from using the folder before process 0 has emptied and created it.
  MPI_Barrier(MPI_COMM_WORLD);
  return dir;
}

// Folds one value into the running hash. The old hash enters each step, so the result depends on
// the order of the values and not only on which ones occur. Negative values wrap to large unsigned
// ones, which is well defined.
void Mix(std::uint64_t& hash, std::int64_t value) {
  hash ^= static_cast<std::uint64_t>(value) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

// A hash of the tables every process must hold identically.
std::uint64_t SharedTablesHash(const PartitionMaps& maps) {
  // Ghost, send and local index tables are left out, because they belong to one part and differ
  // between processes.
  std::uint64_t hash = 1469598103934665603ull;
  for (int p : maps.nodePart) Mix(hash, p);
  for (const auto& owned : maps.ownedNodes) {
    // The marker keeps list boundaries in the hash: without it, the lists {1}, {2} and {1, 2}, {}
    // would give the same result.
    Mix(hash, -1);
    for (int n : owned) Mix(hash, n);
  }
  for (const auto& halo : maps.haloNodes) {
    Mix(hash, -2);
    // Packs the pair into one number, distinct for owners below 64: node 3 with owner 1 gives 193.
    for (const auto& [node, owner] : halo) Mix(hash, node * 64 + owner);
  }
  for (int s : maps.rows.start) Mix(hash, s);
  for (int n : maps.rows.items) Mix(hash, n);
  for (int o : maps.elementOwner) Mix(hash, o);
  return hash;
}

// With several processes this is a collective call, as the partitioner exchange runs over
// MPI_COMM_WORLD. A single process skips the partitioner and takes the one-part maps directly.
PartitionMaps PartitionOnEveryProcess(const PartitionTestMesh& mesh, const fs::path& dir) {
  const int size = Size();
  if (size == 1) {
    return DeriveSinglePartMaps(mesh.nodeCount, mesh.elementNodes, mesh.nodeNeighbours, 1);
  }
  MetisExchangeSettings settings;
  settings.dir = dir;
  settings.partitioner = PARTNMESH_PATH;
  MetisPartition partition;
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(ExchangeWithPartitioner(MPI_COMM_WORLD, settings, mesh.tets, mesh.nodeCount, size,
                                      partition));
  return DerivePartitionMaps(mesh.nodeCount, mesh.elementNodes, mesh.nodeNeighbours,
                             partition.nodePart, mesh.tetElement, partition.tetPart, {}, size,
                             Rank(), size);
}

// The matrix entry follows from the two node numbers alone, so any process can compute it without
// a stored matrix. Neighbouring numbers give 0.5, and the diagonal is 10.
double Coefficient(int a, int b) { return a == b ? 10.0 : 1.0 / (1.0 + std::abs(a - b)); }
// Lies between 1 and 3, so a slot that was left at zero cannot pass for a received value.
double Value(int node) { return std::sin(0.1 * node) + 2.0; }

TEST(PartitionMpi, EveryProcessHoldsTheSameTablesAndTheExchangeWorks) {
  const PartitionTestMesh mesh = MakeBoxMesh(8, 8, 8, true);  // 3072 tetrahedral elements
  const fs::path dir = ExchangeDir("partition_mpi");
  const PartitionMaps maps = PartitionOnEveryProcess(mesh, dir);
  const int rank = Rank();
  const int size = Size();
  ASSERT_EQ(maps.partCount, size);

  // The partitioner's files are gone once every process has read them.
  if (rank == 0) {
    // The folder was emptied before the exchange, so a file found here was written by this run.
    // With one process nothing was written and the check holds trivially.
    for (const std::string& name : {std::string(kMetisMeshFile), std::string(kMetisOutputFile),
                                    MetisNodePartFile(size), MetisElementPartFile(size)}) {
      EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
  }

  // Identical shared tables on every process.
  const std::uint64_t hash = SharedTablesHash(maps);
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  // Lowest and highest are equal only if all processes have the same hash, so no process needs to
  // gather the others' values.
  MPI_Allreduce(&hash, &lowest, 1, MPI_UINT64_T, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&hash, &highest, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lowest, highest);

  // The invariants, with the other parts' exchange maps derived here from the same results.
  std::vector<PartitionMaps> all;
  for (int p = 0; p < size; ++p) {
    // The other parts are derived without tetrahedra: the owners already found are passed as the
    // previous ones, and an element without tetrahedra keeps its owner. The own entry stays the
    // one that came from the partitioner's result.
    all.push_back(p == rank ? maps
                            : DerivePartitionMaps(mesh.nodeCount, mesh.elementNodes,
                                                  mesh.nodeNeighbours, maps.nodePart, {}, {},
                                                  maps.elementOwner, size, p, size));
  }
  ExpectPartitionInvariants(mesh, all);

  // Halo exchange: send slot k of p lands in ghost slot k of q. Counts first, so that a mismatch
  // fails the test instead of truncating a message.
  std::vector<int> sendCounts(size);
  std::vector<int> ghostCounts(size);
  std::vector<int> receivedCounts(size);
  for (int q = 0; q < size; ++q) {
    sendCounts[q] = static_cast<int>(maps.sendNodes[q].size());
    ghostCounts[q] = static_cast<int>(maps.ghostNodes[q].size());
  }
  // Afterwards receivedCounts[q] holds how many values q will send here, which must equal the
  // number of ghost slots kept for q.
  MPI_Alltoall(sendCounts.data(), 1, MPI_INT, receivedCounts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  ASSERT_EQ(receivedCounts, ghostCounts);

  // Each process knows the values of its own nodes only.
  std::vector<double> localValues(maps.localIndexNodes.size());
  for (size_t k = 0; k < localValues.size(); ++k) localValues[k] = Value(maps.localIndexNodes[k]);
  std::vector<std::vector<double>> sendBuffers(size);
  std::vector<std::vector<double>> ghostValues(size);
  std::vector<MPI_Request> requests;
  for (int q = 0; q < size; ++q) {
    for (int node : maps.sendNodes[q]) {
      // Goes from global node number to local index to value. The order of sendNodes fixes the
      // slot order in the message.
      sendBuffers[q].push_back(localValues[maps.localNodeIndex[node]]);
    }
    // Sized before the receive is posted, as the buffer must not move until the wait below has
    // finished.
    ghostValues[q].resize(maps.ghostNodes[q].size());
    if (q == rank) continue;
    requests.emplace_back();
    // Receives and sends are both non-blocking, so the order in which the processes reach each
    // other cannot lock them up. The address of the request is needed only during the call, so the
    // vector may grow afterwards.
    MPI_Irecv(ghostValues[q].data(), ghostCounts[q], MPI_DOUBLE, q, 7, MPI_COMM_WORLD,
              &requests.back());
    requests.emplace_back();
    MPI_Isend(sendBuffers[q].data(), sendCounts[q], MPI_DOUBLE, q, 7, MPI_COMM_WORLD,
              &requests.back());
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  for (int q = 0; q < size; ++q) {
    for (size_t k = 0; k < maps.ghostNodes[q].size(); ++k) {
      // Exact comparison is right here, because the values are only copied and no arithmetic is
      // done on them after the owner computed them.
      EXPECT_EQ(ghostValues[q][k], Value(maps.ghostNodes[q][k]));
    }
  }

  // Distributed product over the owned rows, columns from local values and ghost slots.
  std::vector<double> product(mesh.nodeCount, 0.0);
  for (int j : maps.ownedNodes[rank]) {
    double sum = 0.0;
    for (int c : maps.rows[j]) {
      const int owner = maps.nodePart[c];
      double x = 0.0;
      if (owner == rank) {
        x = localValues[maps.localNodeIndex[c]];
      } else {
        const auto& ghosts = maps.ghostNodes[owner];
        // The binary search needs the ghost nodes in ascending order. The position found is also
        // the slot of the value: with ghosts {0, 3}, column 3 is read from slot 1.
        const auto slot = std::lower_bound(ghosts.begin(), ghosts.end(), c);
        EXPECT_TRUE(slot != ghosts.end() && *slot == c) << "column " << c << " of row " << j;
        // EXPECT does not stop the test, so a missing column is skipped here before its slot would
        // be read out of range.
        if (slot == ghosts.end() || *slot != c) continue;
        x = ghostValues[owner][slot - ghosts.begin()];
      }
      sum += Coefficient(j, c) * x;
    }
    product[j] = sum;
  }
  std::vector<double> combined(mesh.nodeCount);
  MPI_Allreduce(product.data(), combined.data(), mesh.nodeCount, MPI_DOUBLE, MPI_SUM,
                MPI_COMM_WORLD);
  for (int j = 0; j < mesh.nodeCount; ++j) {
    double serial = 0.0;
    for (int c : mesh.nodeNeighbours[j]) serial += Coefficient(j, c) * Value(c);
    // A tolerance is needed because the two sums may add their terms in a different order. All
    // terms are positive, so nothing cancels and a relative bound is meaningful.
    EXPECT_NEAR(combined[j], serial, 1e-12 * std::abs(serial)) << "node " << j;
  }
  // No barrier is needed: process 0 cannot leave the reduction above before every process has
  // entered it, and none uses the folder after that.
  if (rank == 0) fs::remove_all(dir);
}

TEST(PartitionMpi, ParticleRegionPartitionAgreesEverywhere) {
  if (Size() == 1) GTEST_SKIP() << "one process copies the mesh ownership";
  const PartitionTestMesh mesh = MakeBoxMesh(6, 4, 4, false);
  const int elementCount = mesh.elementNodes.size();
  std::vector<bool> excluded(elementCount, false);
  // Leaves out every third element, so the written tetrahedra are not a contiguous range and
  // positions in the written list differ from tetrahedron numbers.
  for (int e = 0; e < elementCount; e += 3) excluded[e] = true;
  const std::vector<int> written = PicTetrahedra(mesh.tetElement, excluded);
  std::vector<TetrahedronCorners> writtenTets;
  // Entry k is tetrahedron written[k]. The partitioner numbers its input from the start of this
  // shorter list, so its result has to be read back through the same list.
  for (int t : written) writtenTets.push_back(mesh.tets[t]);

  const fs::path dir = ExchangeDir("partition_mpi_pic");
  MetisExchangeSettings settings;
  settings.dir = dir;
  settings.partitioner = PARTNMESH_PATH;
  MetisPartition partition;
  ASSERT_TRUE(
      ExchangeWithPartitioner(MPI_COMM_WORLD, settings, writtenTets, -1, Size(), partition));
  EXPECT_TRUE(partition.nodePart.empty());
  ASSERT_EQ(partition.tetPart.size(), written.size());
  const PicPartition pic =
      DerivePicPartition(elementCount, mesh.tetElement, written, partition.tetPart, {}, Size());

  std::uint64_t hash = 1469598103934665603ull;
  for (int owner : pic.elementOwner) Mix(hash, owner);
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  MPI_Allreduce(&hash, &lowest, 1, MPI_UINT64_T, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&hash, &highest, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lowest, highest);

  std::vector<int> timesListed(elementCount, 0);
  for (int p = 0; p < Size(); ++p) {
    for (int e : pic.processElements[p]) {
      ++timesListed[e];
      EXPECT_EQ(pic.elementOwner[e], p);
    }
  }
  EXPECT_EQ(std::count(timesListed.begin(), timesListed.end(), 1), elementCount);
  // Excluded elements have no written tetrahedra and no earlier owner, so they fall to part 0.
  for (int e = 0; e < elementCount; e += 3) EXPECT_EQ(pic.elementOwner[e], 0) << e;
  MPI_Barrier(MPI_COMM_WORLD);
  if (Rank() == 0) fs::remove_all(dir);
}

// The folder exists but the program does not, so the failure comes from starting the partitioner.
// Every process has to get false, since one that took the run for a success would go on with empty
// tables.
TEST(PartitionMpi, FailureOfThePartitionerStopsEveryProcess) {
  if (Size() == 1) GTEST_SKIP() << "one process runs no partitioner";
  const PartitionTestMesh mesh = MakeBoxMesh(2, 2, 2, true);
  const fs::path dir = ExchangeDir("partition_mpi_failure");
  MetisExchangeSettings settings;
  settings.dir = dir;
  settings.partitioner = dir / "no-such-partitioner";
  MetisPartition partition;
  std::ostringstream err;
  EXPECT_FALSE(ExchangeWithPartitioner(MPI_COMM_WORLD, settings, mesh.tets, mesh.nodeCount, Size(),
                                       partition, err));
  EXPECT_TRUE(partition.nodePart.empty());
  // The root says why; its metis.mesh is removed all the same.
  EXPECT_EQ(err.str().empty(), Rank() != 0);
  if (Rank() == 0) {
    EXPECT_FALSE(fs::exists(dir / kMetisMeshFile));
  }
  // Process 0 waits until the others are through with the test before it removes the folder.
  MPI_Barrier(MPI_COMM_WORLD);
  if (Rank() == 0) fs::remove_all(dir);
}

}  // namespace
