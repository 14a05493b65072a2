/*
 * Sets up a fuzz process once, discards its log and console output, and cleans up at the end. The
 * fuzzer's initialise hook runs the set-up, which moves the process into a fresh scratch
 * directory. The stored path tells the finishing step what to delete.
 */
#include "FuzzSupport.h"

#include <mpi.h>
#include <stdlib.h>

#include <filesystem>
#include <streambuf>
#include <string>

#include "core/Log.h"
#include "platform/MpiRuntime.h"
#include "run/ReadNewModels.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
  // Maps even an eof argument to a success value, so the stream never enters a failed state.
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::filesystem::path& ScratchPath() {
  static std::filesystem::path path;
  return path;
}

}  // namespace

std::ostream& FuzzNullStream() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

void FuzzStartOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  int initialised = 0;
  MPI_Initialized(&initialised);
  if (!initialised) plexa_platform::InitMpi(nullptr, nullptr);
  // The readers fill the models' settings, as in plexa: make them first.
  InstallModels();
  std::string pattern = (std::filesystem::temp_directory_path() / "plexa-fuzz.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name; on failure the stored
  // path stays empty and FuzzFinish removes nothing.
  if (::mkdtemp(pattern.data()) != nullptr) {
    ScratchPath() = pattern;
    std::filesystem::current_path(pattern);
  }
  logStream = &FuzzNullStream();
  consoleStream = &FuzzNullStream();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzStartOnce();
  return 0;
}

void FuzzFinish() {
  std::error_code ignored;
  if (!ScratchPath().empty()) {
    // Leave the directory before deleting it; the error code keeps both calls from throwing on
    // filesystem errors.
    std::filesystem::current_path(ScratchPath().parent_path(), ignored);
    std::filesystem::remove_all(ScratchPath(), ignored);
  }
  plexa_platform::FinalizeMpi();
}
