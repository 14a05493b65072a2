/*
 * Rethrows the current exception to recover its text, reports it, then ends the whole job or just
 * this process.
 */
#include "transport/EndOnException.h"

#include <mpi.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "core/Log.h"
#include "platform/MpiRuntime.h"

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
  // Aborting the job needs MPI initialised and not yet finalised; outside that span the process
  // exits alone.
  if (initialized && !finalized) plexa_platform::AbortJob(1);
  std::_Exit(1);
}
