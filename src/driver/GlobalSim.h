#pragma once
// globalSim.dat, the run-switch deck, and the three optional surface tuning files.

#include <functional>
#include <iosfwd>

class ReadNew;

// Reads globalSim.dat from `in` into `r`, line by line by position, writing its messages to the
// log. Sets computeCount, surfaceProcessCount and matrixInversionCount from `mainHostCount` and
// line 10, then calls `createCommunicators` (every process must reach it: the creation is
// collective on MPI_COMM_WORLD).
void ReadGlobalSim(std::istream& in, ReadNew& r, int mainHostCount,
                   const std::function<void()>& createCommunicators);

// Opens globalSim.dat in the working directory and reads it with the process layout's main-host
// list and CreateCommunicators. Returns false, having written nothing, when the file cannot be
// opened.
bool ReadGlobalSimFile(ReadNew& r);

// The three lines written when globalSim.dat is missing, to the log and to standard output.
void ReportMissingGlobalSim();

// SurfaceMeshTolerance.in, SurfaceSimAccuracy.in and SurfaceMeshStable.in, each optional.
void ReadTuningFiles(ReadNew& r);
