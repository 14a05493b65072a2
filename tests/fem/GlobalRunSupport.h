#pragma once
// Helpers of the field-solver tests that run on the global object as a run does: one scratch
// working directory for the job, the log captured, and the field solver set up on a generated
// box written as mesh files.

#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "driver/Log.h"
#include "driver/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"

inline bool IsRootProcess() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank == 0;
}

// One working directory for the whole job, as in a run; removed afterwards.
class JobScratchDirectory {
public:
  explicit JobScratchDirectory(const std::string& prefix)
      : saved_(std::filesystem::current_path()) {
    int pid = static_cast<int>(::getpid());
    MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
    path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(pid));
    if (IsRootProcess()) {
      std::filesystem::remove_all(path_);
      std::filesystem::create_directories(path_);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    std::filesystem::current_path(path_);
  }
  ~JobScratchDirectory() {
    std::filesystem::current_path(saved_);
    MPI_Barrier(MPI_COMM_WORLD);
    if (IsRootProcess()) std::filesystem::remove_all(path_);
  }
  JobScratchDirectory(const JobScratchDirectory&) = delete;
  JobScratchDirectory& operator=(const JobScratchDirectory&) = delete;

private:
  std::filesystem::path saved_, path_;
};

// The log and the console go to strings while it lives.
class RunLogCapture {
public:
  RunLogCapture() : saved_(logStream), savedConsole_(consoleStream) {
    logStream = &text_;
    consoleStream = &console_;
  }
  ~RunLogCapture() {
    logStream = saved_;
    consoleStream = savedConsole_;
  }
  RunLogCapture(const RunLogCapture&) = delete;
  RunLogCapture& operator=(const RunLogCapture&) = delete;
  std::string str() const { return text_.str(); }

private:
  std::ostringstream text_, console_;
  std::ostream* saved_;
  std::ostream* savedConsole_;
};

// Writes the box as mesh files (root) and runs the field solver's set-up stages on every process:
// the mesh readers and checks, the initial fields and the mass matrix. The deck records (bodies,
// materials, boundaries) are set by the caller first.
inline void SetUpFieldSolverOnBox(const BoxMesh& box, const RunLogCapture& log) {
  if (IsRootProcess()) {
    ASSERT_TRUE(WriteBoxMeshFiles(".", box));
  }
  MPI_Barrier(MPI_COMM_WORLD);
  femCharge& fem = *sim.fem;
  fem.InitOutputFiles();
  ASSERT_TRUE(fem.FilesQualityChecks()) << log.str();
  fem.InitialMatrices();
  fem.BuildMatrices();
}
