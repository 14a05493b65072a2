#pragma once
// The process layout of a run, set up for tests that work on the global object and restored
// afterwards. With `Hosts::rankOneElsewhere` and three processes or more, world rank 1 runs off the
// main host, as in a job spread over several machines: the compute processes are then world ranks
// 0, 2, 3, ..., and from rank 2 on a process's compute index is not its world rank. Otherwise every
// process is a compute process and its compute index is its world rank.

#include <mpi.h>

#include <vector>

#include "core/ProcessLayout.h"

class ProcessLayoutScope {
public:
  enum class Hosts { one, rankOneElsewhere };

  explicit ProcessLayoutScope(Hosts hosts = Hosts::one)
      : savedRank_(worldRank),
        savedSize_(worldSize),
        savedOnMainHost_(onMainHost),
        savedHostRanks_(mainHostRanks),
        savedIndex_(computeIndexOfRank),
        savedCount_(computeCount),
        savedComm_(computeComm) {
    MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
    MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
    const bool split = hosts == Hosts::rankOneElsewhere && worldSize >= 3;
    mainHostRanks.clear();
    for (int rank = 0; rank < worldSize; ++rank) {
      if (!(split && rank == 1)) mainHostRanks.push_back(rank);
    }
    onMainHost = split && worldRank == 1 ? 0 : 1;
    computeCount = static_cast<int>(mainHostRanks.size());
    computeIndexOfRank = BuildComputeIndexOfRank(mainHostRanks, computeCount, worldSize);
    // Ranks keep their order in the new communicator, so its ranks are the compute indices.
    MPI_Comm_split(MPI_COMM_WORLD, onMainHost ? 0 : MPI_UNDEFINED, worldRank, &comm_);
    computeComm = comm_;
  }

  ~ProcessLayoutScope() {
    if (comm_ != MPI_COMM_NULL) MPI_Comm_free(&comm_);
    worldRank = savedRank_;
    worldSize = savedSize_;
    onMainHost = savedOnMainHost_;
    mainHostRanks = savedHostRanks_;
    computeIndexOfRank = savedIndex_;
    computeCount = savedCount_;
    computeComm = savedComm_;
  }

  ProcessLayoutScope(const ProcessLayoutScope&) = delete;
  ProcessLayoutScope& operator=(const ProcessLayoutScope&) = delete;

  // Whether this process is a compute process.
  bool Compute() const { return comm_ != MPI_COMM_NULL; }

private:
  int savedRank_, savedSize_, savedOnMainHost_;
  std::vector<int> savedHostRanks_, savedIndex_;
  int savedCount_;
  MPI_Comm savedComm_;
  MPI_Comm comm_ = MPI_COMM_NULL;
};
