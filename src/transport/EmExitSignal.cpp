#include "transport/EmExitSignal.h"

#include <mpi.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <system_error>

#include "core/Log.h"
#include "core/ProcessLayout.h"

bool EmExitRequested() {
  int present = 0;
  // The signal is the file's presence; it is never opened (a named pipe would wait for a writer).
  std::error_code error;
  if (worldRank == rootRank)
    present = std::filesystem::exists("az94lgg2y_EMexit.txt", error) ? 1 : 0;
  MPI_Bcast(&present, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  return present != 0;
}

void LeaveForEmExit() {
  std::ostream& log = *logStream;
  log << "RECEIVED AN EXIT CODE FROM EM SIMULATION" << '\n' << "LEAVING THE PROGRAM" << '\n';
  log.flush();
  std::cout.flush();
  // Every process gets here together (the signal's verdict is broadcast). Wait until all have
  // logged: the launcher ends the whole job as soon as the first process exits with status 1.
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
  // At once: the program is inside a transport run, so no destructor may tear down its objects.
  std::_Exit(1);
}

void CheckEmExitSignal() {
  if (EmExitRequested()) LeaveForEmExit();
}
