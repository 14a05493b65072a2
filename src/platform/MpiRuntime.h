// MPI start and end for the program, its tests and its benchmarks.
//
// MPI stacks load components of their own while they start (hwloc topology plugins, network
// providers) and some keep allocations in modules unloaded again before exit. The leak checker
// then sees them with "<unknown module>" frames that no suppression can name. Allocations made
// inside MPI_Init and MPI_Finalize are therefore not tracked for leaks; everything the program
// allocates before, between and after stays checked.
#pragma once

#include <mpi.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/mpi/MpiWaits.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLEXA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLEXA_LEAK_CHECKED 1
#endif
#endif

#ifdef PLEXA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace plexa_platform {

// Runs call() with leak tracking off for allocations made meanwhile on this thread.
template <class Call>
int WithoutLeakTracking(Call call) {
#ifdef PLEXA_LEAK_CHECKED
  __lsan::ScopedDisabler untracked;
#endif
  return call();
}

// Starts MPI and chooses how the processes wait for each other (platform/mpi/MpiWaits.h).
inline int InitMpi(int* argc, char*** argv) {
  return WithoutLeakTracking([&] {
    const int rc = MPI_Init(argc, argv);
    if (rc == MPI_SUCCESS) ChooseMpiWaits();
    return rc;
  });
}

inline int FinalizeMpi() {
  return WithoutLeakTracking([] { return MPI_Finalize(); });
}

// Ends every process of the job with `status`, after the caller has written why. The launcher
// forwards what a process writes from a pipe; the abort kills every process of the job, and a
// launcher that stops reading then drops what is still in the pipes. So the launcher gets a moment
// to read the message first.
[[noreturn]] inline void AbortJob(int status) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);
}

}  // namespace plexa_platform
