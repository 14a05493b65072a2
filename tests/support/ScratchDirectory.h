#pragma once
// A scratch working directory for a test: made fresh, entered, and on destruction left and
// removed.

#include <mpi.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/MpiTestSupport.h"

class ScratchDirectory {
public:
  enum class Scope {
    // A directory of this process alone, <temp>/<prefix>XXXXXX made unique by mkdtemp.
    process,
    // One directory for the whole job, as a run's working directory is: <temp>/<prefix><pid of
    // the root>, made by the root and entered by every process; the root removes it once every
    // process has left it. Every process of MPI_COMM_WORLD must construct and destroy it.
    job,
  };

  // A directory of this process alone, named after the deck tests that use it most.
  ScratchDirectory() : ScratchDirectory(Scope::process, "plexa-deck.") {}

  ScratchDirectory(Scope scope, const std::string& prefix)
      : previous_(std::filesystem::current_path()), scope_(scope) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    if (scope_ == Scope::process) {
      std::string pattern = (temp / (prefix + "XXXXXX")).string();
      path_ = ::mkdtemp(pattern.data());
    } else {
      path_ = temp / (prefix + std::to_string(RootPid()));
      if (IsRoot()) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
      }
      MPI_Barrier(MPI_COMM_WORLD);
    }
    std::filesystem::current_path(path_);
  }

  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    if (scope_ == Scope::process) {
      std::filesystem::remove_all(path_, ignored);
    } else {
      MPI_Barrier(MPI_COMM_WORLD);
      if (IsRoot()) std::filesystem::remove_all(path_, ignored);
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  static void Write(const std::filesystem::path& name, const std::string& text) {
    std::ofstream(name) << text;
  }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  Scope scope_;
};
