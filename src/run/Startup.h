#pragma once
// Start-up of every process: the log, the process lines, the command line, the System Coupling
// participant, the main-host detection, the silencing of the other processes and the banner.

#include <memory>
#include <string>
#include <vector>

#include "core/BuildInfo.h"
#include "output/SolutionWriter.h"

// Runs the start-up after MPI_Init. Returns false when the run must end (too few processes on the
// main host); every process then returns false together, having printed why.
bool StartUp(const std::vector<std::string>& arguments);

// After the banner: the charge.call pre-scan, the environment clock, globalSim.dat (creating the
// communicators), the solution writer on the root and the tuning files. Returns false when
// globalSim.dat is missing, having written why; every process then returns false together.
bool ReadRunDecks();
