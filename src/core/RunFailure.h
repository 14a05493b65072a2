#pragma once
// Failures met while the run goes on: a solve that ended on a value that is not finite, a matrix
// that cannot be scaled, a result or log file that could not be written. Where a failure is found
// it is noted with its message; the step loop asks at the end of every step whether any process
// noted one and stops there, and the program then ends with the failure banner and a non-zero
// status. Records written before the failure stay as they are.

#include <string>
#include <string_view>

enum class FailureScope {
  shared,  // every process of the solve meets it alike: the root reports it
  local,   // met by this process alone (its own file): this process reports it
};

// Notes a failure. The reporting process writes the message to the log and to standard error at
// once: the log may be the very file that cannot be written. A process other than the root, whose
// log is discarded, adds it to the root's charge.out as "Process <rank>: <message>".
void NoteRunFailure(std::string_view message, FailureScope scope);

// Whether this process noted a failure, and the first message it noted (empty when none).
bool RunFailureNoted();
const std::string& RunFailureMessage();

// Whether any process noted a failure; the root first checks that its log is still being written.
// Collective on MPI_COMM_WORLD.
bool RunFailedAnywhere();

// Forgets the failure (tests).
void ClearRunFailure();
