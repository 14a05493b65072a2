#pragma once
// globalSim.dat, the run-switch deck, and the three optional surface tuning files.

#include <functional>
#include <iosfwd>

class ReadNew;

// Reads globalSim.dat from `in` into `r`, line by line by position, writing its messages to the
// log. Sets computeCount, surfaceProcessCount and matrixInversionCount from `mainHostCount` and
// line 10, then calls `createCommunicators` (every process must reach it: the creation is
// collective on MPI_COMM_WORLD). A number that is not a whole, finite number of its type is named
// with its line, the rest of its line is not read, and the result is false (after the
// communicators were created, so that every process takes the same exit).
bool ReadGlobalSim(std::istream& in, ReadNew& r, int mainHostCount,
                   const std::function<void()>& createCommunicators);

// Opens globalSim.dat in the working directory and reads it with the process layout's main-host
// list and CreateCommunicators: missing (having written nothing) when the file cannot be opened,
// refused when a value was refused.
enum class GlobalSimRead { read, missing, refused };
GlobalSimRead ReadGlobalSimFile(ReadNew& r);

// The three lines written when globalSim.dat is missing, to the log and to standard output.
void ReportMissingGlobalSim();

// SurfaceMeshTolerance.in, SurfaceSimAccuracy.in and SurfaceMeshStable.in, each optional. False
// when a file holds a value that is not a whole number (named on the log).
bool ReadTuningFiles(ReadNew& r);
