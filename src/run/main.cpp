// Program entry: every process of the MPI job runs this with the same command line.

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "core/HugePages.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "coupling/CouplingSeams.h"
#include "numerics/DenseLinearAlgebra.h"
#include "output/H5Datasets.h"
#include "platform/MpiRuntime.h"
#include "run/ReadNewModels.h"
#include "run/Setup.h"
#include "run/Shutdown.h"
#include "run/Startup.h"
#include "run/StepLoop.h"

namespace {

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  StartWithHugePages(argv);
  InstallModels();
  KeepFreedMemory();
  plexa_platform::InitMpi(nullptr, nullptr);
  // The dense solvers' threads: a share of the cores the processes on this host were given.
  dense::ChooseBlasThreads(MPI_COMM_WORLD);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Sizes read from input are bounded before they are allocated; memory can still run out (other
    // programs on the host, a mesh larger than the host). The other processes may be waiting in a
    // collective call: the job is ended as a whole once the cause is written.
    // Another process's log is discarded, and the root may be ended before it hears of this: the
    // note puts the cause into charge.out from here.
    NoteRunFailure("Out of memory: an allocation failed; the run stops", FailureScope::local);
    WriteRunFailureBanner();
    CloseLog();
    MPI_Abort(MPI_COMM_WORLD, 1);
    return 1;
  }
}

namespace {

int Run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);

  if (!StartUp(arguments)) {
    plexa_platform::FinalizeMpi();
    CloseLog();
    return 1;
  }

  // globalSim.dat is required; without it nothing was set up and no communicator exists.
  if (!ReadRunDecks()) {
    plexa_platform::FinalizeMpi();
    CloseLog();
    return 1;
  }

  const SetupResult setup = RunSetup(sim);
  if (setup.next == SetupResult::Next::exit) {
    FreeCommunicators();
    plexa_platform::FinalizeMpi();
    if (!setup.afterFinalize.empty()) {
      if (setup.logOnly) {
        *logStream << setup.afterFinalize << '\n';
      } else {
        WriteLogAndConsole(setup.afterFinalize);
      }
    }
    CloseLog();
    return setup.status;
  }

  // A failure noted during the set-up (a result file that cannot be written, a refused settings
  // value) stops the run before its first step; the loop stops itself after a failed step.
  bool failed = RunFailedAnywhere();
  if (!failed && setup.next == SetupResult::Next::timeLoop) {
    RunTimeLoop(sim);
    failed = RunFailedAnywhere();
  }
  if (!failed) {
    RunShutdown(sim);
    // The shutdown closes the result files: a write that fails there fails the run as well.
    failed = RunFailedAnywhere();
    if (failed) WriteRunFailureBanner();
  } else {
    StopAfterFailure(sim);
  }

  FreeCommunicators();
  plexa_platform::FinalizeMpi();
  if (!failed) WriteFinalReport();
  const bool logWritten = CloseLog();
  // A coupling run that the server's data or silence ended went through shutdown all the same.
  const int status = failed || couplingFailed || !logWritten ? 1 : 0;
  if (H5CloseFailed()) {
    // The HDF5 library keeps the id of a file or dataset whose close failed after it freed the
    // object: its clean-up at the program's exit would use that memory, so it is skipped.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace
