// How this program's processes wait for each other in MPI.
//
// MPICH's shared-memory transport waits by polling: a process that waits for a message or for a
// collective operation keeps its core busy until the partner has got there. With a core to itself
// that is the fastest way to wait; on a core it shares (more processes than cores, another job on
// the same cores, a CPU quota) the waiting process takes the core from the very work it waits for,
// and every exchange then costs a scheduler time slice: two jobs of three processes on the same
// three cores spun for minutes where yielding they took seconds. Affinity masks cannot tell the
// two cases apart (other jobs and quotas do not show in them).
//
// So every wait of the program (and of the libraries it calls) waits the way MPI libraries do when
// asked to share: the blocking calls below are made as their non-blocking forms, completed by
// MPI_Test. A wait polls for some tens of microseconds, which on a core of its own is all most
// waits take; it then sleeps between tests, longer the longer it has waited, so that the process
// it waits for gets the core (and a CPU quota is not spent on waiting). PLEXA_MPI_WAIT=yield
// sleeps from the first test on; PLEXA_MPI_WAIT=spin leaves the library's own blocking calls.
//
// The mode is agreed once, after MPI_Init, by every process of the job whatever its environment
// says, since a blocking collective does not match a non-blocking one: the library's own waits
// only when every process asks for them, otherwise yielding from the start when any process asks
// for it, otherwise polling first.
//
// An error in a wrapped call is reported under the call the program made (MPI_Sendrecv, not the
// MPI_Test that found it), through the communicator's error handler: fatal unless the program set
// MPI_ERRORS_RETURN or a handler of its own.
#pragma once

namespace plexa_platform {

// Collective on MPI_COMM_WORLD: agrees, once, how the job's processes wait. Call right after
// MPI_Init (InitMpi does). A value of PLEXA_MPI_WAIT other than yield or spin ends the job.
void ChooseMpiWaits();

// True when this job's processes give their core away while they wait (every mode but spin).
bool MpiWaitsYield();

// One line for the log: how the job's processes wait.
const char* MpiWaitsDescription();

}  // namespace plexa_platform
