// GoogleTest main for every test program: MPI is initialised around the tests so the same program
// runs alone or under mpiexec. Only rank 0 prints the progress; a failure on any other rank is
// printed with its rank, and the program's exit status reflects every rank's result.

#include <gtest/gtest.h>
#include <mpi.h>

#include <iostream>

#include "platform/MpiRuntime.h"
#include "run/ReadNewModels.h"

namespace {
class RankFailurePrinter : public testing::EmptyTestEventListener {
public:
  explicit RankFailurePrinter(int rank) : rank_(rank) {}
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.failed()) {
      std::cerr << "[rank " << rank_ << "] " << (result.file_name() ? result.file_name() : "?")
                << ":" << result.line_number() << ": " << result.summary() << std::endl;
    }
  }

private:
  int rank_;
};
}  // namespace

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  InstallModels();
  testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) {
    auto& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new RankFailurePrinter(rank));
  }
  int failed = RUN_ALL_TESTS();
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  plexa_platform::FinalizeMpi();
  return anyFailed;
}
