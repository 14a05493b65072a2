#include "transport/EndOnException.h"

#include <mpi.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "driver/Log.h"

void EndOnException(const char* where) {
  std::string what = "unknown exception";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  const std::string message = std::string("ERROR: ") + what + " in " + where + "; ending the run\n";
  if (logStream != nullptr) *logStream << message << std::flush;
  std::cerr << message << std::flush;
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (initialized && !finalized) {
    // The launcher forwards what a process writes from a pipe; the abort kills every process of
    // the job, and a launcher that stops reading then drops what is still in the pipes. A moment
    // for it to read the message first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  std::_Exit(1);
}
