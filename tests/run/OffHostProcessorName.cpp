// A test build of plexa in which chosen world ranks report a processor name of their own, so that
// a whole run on one machine has processes off the main host, as a job spread over several
// machines does. PLEXA_OFF_HOST_RANKS lists those ranks (separated by blanks or commas). The MPI
// profiling interface lets a program replace an MPI function and still reach the library's own
// through its PMPI_ name.

#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

bool OffHost(int rank) {
  const char* listed = std::getenv("PLEXA_OFF_HOST_RANKS");
  if (listed == nullptr) return false;
  std::string text(listed);
  for (char& c : text) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(text);
  for (int r = 0; in >> r;) {
    if (r == rank) return true;
  }
  return false;
}

}  // namespace

extern "C" int MPI_Get_processor_name(char* name, int* resultlen) {
  const int status = PMPI_Get_processor_name(name, resultlen);
  if (status != MPI_SUCCESS) return status;
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (!OffHost(rank)) return status;
  const std::string suffix = "-elsewhere";
  const int room = MPI_MAX_PROCESSOR_NAME - 1 - *resultlen;
  const int added = std::min(room, static_cast<int>(suffix.size()));
  std::memcpy(name + *resultlen, suffix.data(), static_cast<std::size_t>(added));
  *resultlen += added;
  name[*resultlen] = '\0';
  return status;
}
