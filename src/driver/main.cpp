// Program entry: every process of the MPI job runs this with the same command line.

#include <mpi.h>

#include <string>
#include <vector>

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "driver/Startup.h"

int main(int argc, char** argv) {
  MPI_Init(nullptr, nullptr);
  const std::vector<std::string> arguments(argv, argv + argc);

  if (!StartUp(arguments)) {
    MPI_Finalize();
    CloseLog();
    return 1;
  }

  // globalSim.dat is required; without it nothing was set up and no communicator exists.
  if (!ReadRunDecks()) {
    MPI_Finalize();
    CloseLog();
    return 1;
  }

  FreeCommunicators();
  MPI_Finalize();
  CloseLog();
  return 0;
}
