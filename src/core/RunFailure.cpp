/*
 * Keeps one failure flag and the first message per process, and combines the flags of all ranks on
 * request.
 */
#include "core/RunFailure.h"

#include <mpi.h>

#include <iostream>
#include <ostream>
#include <string>

#include "core/Log.h"
#include "core/ProcessLayout.h"

namespace {
bool noted = false;
std::string firstMessage;
}  // namespace

void NoteRunFailure(std::string_view message, FailureScope scope) {
  // Later failures are still reported, but the first message is kept.
  if (!noted) firstMessage = message;
  noted = true;
  // The failure is already recorded above, so silent ranks remember it too.
  if (scope == FailureScope::shared && worldRank != rootRank) return;
  *logStream << message << std::endl;
  if (worldRank == rootRank) {
    std::cerr << message << std::endl;
    NoteCauseOnStandardError(message);
  } else {
    // This process's log is discarded: the cause goes into the root's charge.out from here.
    const std::string line = "Process " + std::to_string(worldRank) + ": " + std::string(message);
    std::cerr << line << std::endl;
    AppendToRootLog(line);
  }
}

bool RunFailureNoted() { return noted; }

const std::string& RunFailureMessage() { return firstMessage; }

bool RunFailedAnywhere() {
  // Checked before the reduction so that a broken log counts in this same answer.
  if (worldRank == rootRank && !noted && LogWriteFailed()) {
    NoteRunFailure("Error writing charge.out: the log is incomplete", FailureScope::local);
  }
  int failed = noted ? 1 : 0;
  // The maximum of flags 0, 1, 0 is 1 on every rank, so all take the same decision.
  MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return failed != 0;
}

void ClearRunFailure() {
  noted = false;
  firstMessage.clear();
}
