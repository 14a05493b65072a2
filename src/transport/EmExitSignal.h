#pragma once
// The exit signal of a partner electromagnetic simulation: the file "az94lgg2y_EMexit.txt" in the
// working directory asks the whole job to stop with status 1 at the start of the next transport
// run.

// Whether the root can open the file for reading, broadcast to every process so that all take the
// same branch. Collective on MPI_COMM_WORLD. The file is neither read nor removed.
bool EmExitRequested();

// Logs "RECEIVED AN EXIT CODE FROM EM SIMULATION" and "LEAVING THE PROGRAM", finalises MPI and
// ends the process at once with status 1 (no destructor, result file or summary runs). Every
// process calls it after EmExitRequested said so.
[[noreturn]] void LeaveForEmExit();

// Both together, as a run start does.
void CheckEmExitSignal();
