// How this program's processes wait for each other in MPI.
//
// MPICH's shared-memory transport waits by polling: a process that waits for a message or for a
// collective operation keeps its core busy until the partner has got there. With a core for each
// process that is the fastest way to wait. With more processes than cores (a laptop, a shared
// node, a test machine with two cores), the waiting process takes the core from the very partner
// it waits for, and every exchange then costs a scheduler time slice: a job of three processes on
// two cores ran its field steps some seven times slower than one process alone.
//
// So when the processes of a node outnumber the cores they may run on, every wait of the program
// (and of the libraries it calls) gives the core away between polls: the blocking calls below are
// made as their non-blocking forms, completed by MPI_Test with sched_yield() between tests. The
// choice is made once, after MPI_Init, and is the same on every process of the job, since a
// blocking collective does not match a non-blocking one. PLEXA_MPI_WAIT=yield or =spin, given to
// every process, forces one way or the other.
#pragma once

namespace plexa_platform {

// Collective on MPI_COMM_WORLD: decides, once, how the job's processes wait. Call right after
// MPI_Init (InitMpi does).
void ChooseMpiWaits();

// True when this job's processes give their core away while they wait.
bool MpiWaitsYield();

}  // namespace plexa_platform
