#pragma once
// The file exchange with the mesh partitioner partnmesh (METIS 4 file forms, nodal graph):
// world process 0 writes metis.mesh, runs the partitioner without a shell, every compute process
// reads metis.mesh.npart.<n> and metis.mesh.epart.<n>, and world process 0 removes the files.
// Every failure writes one clear message and returns false, so the caller can stop the run with a
// non-zero status instead of going on with an empty partition.

#include <mpi.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* kMetisMeshFile = "metis.mesh";
inline constexpr const char* kMetisOutputFile = "mpmetis.out";
inline constexpr const char* kPartitionerName = "partnmesh";
inline constexpr const char* kMetisDeleteError = "Error deleting temporary metis files.";

// "metis.mesh.npart.<n>" and "metis.mesh.epart.<n>".
std::string MetisNodePartFile(int partCount);
std::string MetisElementPartFile(int partCount);

// Four 0-based node indices of one tetrahedron of the decomposition written for partitioning.
using TetrahedronCorners = std::array<int, 4>;

// "Error writing <file>, the mesh for the partitioner: <reason> (...)": the message of a mesh file
// that could not be written, `error` an errno value (0: no reason known).
std::string MetisWriteError(const std::filesystem::path& file, int error);

// Writes the METIS 4 mesh file: "<count> 2" (2 = tetrahedra), then one line per tetrahedron with
// its four 1-based node numbers separated by single blanks.
bool WriteMetisMesh(const std::filesystem::path& file, std::span<const TetrahedronCorners> tets,
                    std::ostream& err = std::cerr);

// The partitioner beside the running executable (/proc/self/exe), else the first executable
// "partnmesh" on PATH; empty when there is none.
std::filesystem::path LocatePartitioner();

// Runs `program <dir>/metis.mesh <partCount>` with an argument list (no shell), its standard
// output written to <dir>/mpmetis.out, and waits for it. False, with a message, when the program
// cannot be started or does not exit with status 0.
bool RunPartitioner(const std::filesystem::path& program, const std::filesystem::path& dir,
                    int partCount, std::ostream& err = std::cerr);

// Reads a METIS 4 result file: one part per line, exactly `expectedCount` of them, each in
// 0 ... partCount-1. `itemName` names what the lines stand for in messages ("nodes").
bool ReadPartFile(const std::filesystem::path& file, size_t expectedCount, int partCount,
                  const char* itemName, std::vector<int>& parts, std::ostream& err = std::cerr);

// Removes exactly metis.mesh, mpmetis.out and the two result files for `partCount` from `dir`.
// False when one of them exists and could not be removed.
bool RemoveMetisFiles(const std::filesystem::path& dir, int partCount);

struct MetisPartition {
  std::vector<int> nodePart;  // per node its part (empty when node parts were not asked for)
  std::vector<int> tetPart;   // per written tetrahedron its part
};

struct MetisExchangeSettings {
  std::filesystem::path dir;          // where the exchange files live; empty = working directory
  std::filesystem::path partitioner;  // the program to run; see LocatePartitioner
  int root = 0;                       // the rank of `comm` that writes, runs and cleans up
};

// The whole exchange, collective over `comm`: barrier; the root writes `tets` and runs the
// partitioner for `partCount` parts; every process reads the tetrahedron parts and, when
// `nodeCount` >= 0, the parts of `nodeCount` nodes; once every process has read them the root
// removes the files ("Error deleting temporary metis files." when that fails; the result
// stands). Returns the same verdict on every process: true with identical parts everywhere, or
// false after the failing process wrote its message.
bool ExchangeWithPartitioner(MPI_Comm comm, const MetisExchangeSettings& settings,
                             std::span<const TetrahedronCorners> tets, int nodeCount, int partCount,
                             MetisPartition& result, std::ostream& err = std::cerr);
