#pragma once
// Start-up of every process: the log, the process lines, the command line, the System Coupling
// participant, the main-host detection, the silencing of the other processes and the banner.

#include <string>
#include <vector>

// Runs the start-up after MPI_Init. Returns false when the run must end (too few processes on the
// main host); every process then returns false together, having printed why.
bool StartUp(const std::vector<std::string>& arguments);

// "Plexa: Compiled on <date> at <time>".
std::string BuildBanner();
