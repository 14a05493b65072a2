#pragma once
// The end of a run: the result streams closed, every model's own finish in its order, the
// coupling left; then, after MPI is finalised, the final report.

class ReadNew;

// Everything of the shutdown before MPI is finalised. Collective on MPI_COMM_WORLD.
void RunShutdown(ReadNew& r);

// The end of a run stopped by a failure (RunFailedAnywhere): the result streams closed so that the
// records written before the failure stay whole, the coupling left, and the failure banner. No
// model runs on. Collective on MPI_COMM_WORLD.
void StopAfterFailure(ReadNew& r);
// The failure banner with the failure's message, then "Exiting...".
void WriteRunFailureBanner();

// After MPI_Finalize: the total particle time and the run time, to the log and the console.
void WriteFinalReport();
