#include "run/Startup.h"

#include <mpi.h>

#include <iostream>
#include <ostream>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "coupling/CouplingSeams.h"
#include "decks/GlobalSim.h"

bool StartUp(const std::vector<std::string>& arguments) {
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  rootRank = 0;
  consoleStream = &std::cout;

  // Only the root writes charge.out, so the root's log cannot be clobbered by the others.
  if (!OpenLog(worldRank == rootRank)) {
    std::cout << "Cannot open charge.out for writing; the log goes to standard output" << std::endl;
  }
  std::ostream& log = *logStream;

  if (worldRank == rootRank) log << logFrame << '\n' << "PROCESS INFORMATION" << '\n';
  log << "Process " << worldRank << " out of " << worldSize << std::endl;

  const CommandLine commandLine = ParseCommandLine(arguments);
  ApplyCommandLine(commandLine);
  for (const auto& warning : commandLine.warnings) log << warning << '\n';

  if (sysCouplingOn) {
    if (worldRank == rootRank) {
      log << logFrame << '\n' << "SYSTEMS COUPLING: ON" << '\n' << logFrame << '\n';
      log << "Host: " << couplingHost << '\n'
          << "Port: " << couplingPort << '\n'
          << "Name: " << couplingName << '\n'
          << "Timeout: " << sysc::wire::Seconds(couplingTimeout) << '\n';
    }
    if (!CreateCouplingParticipant()) return false;
  }

  BroadcastMainHostName();
  DetectMainHost();
  GatherMainHostRanks();

  log << logFrame << '\n' << "Main Host Computer: " << mainHostName << '\n';
  log << "With Processes ID's:" << '\n';
  for (int rank : mainHostRanks) log << rank << " ";
  log << std::endl;

  if (worldSize > 1 && mainHostRanks.size() < 2) {
    for (std::ostream* out : {logStream, consoleStream}) {
      *out << "Not enough processes allocated"
           << "to the Main Host Computer." << '\n'
           << "Exiting Plexa..." << std::endl;
      if (logStream == consoleStream) break;
    }
    return false;
  }

  SilenceNonRootOutput();

  log << logFrame << '\n' << '\n';
  runStartTime = std::chrono::steady_clock::now();
  log << logFrame << '\n' << BuildBanner() << '\n' << logFrame << '\n' << '\n';
  log.flush();
  return true;
}

bool ReadRunDecks() {
  // Every process read the same decks: all take this exit together.
  if (!sim.PreScanCall()) {
    WriteFailureBanner({"charge.call Pre-Scan Failed"});
    WriteLogAndConsole("Exiting...");
    return false;
  }
  sim.SetupEnvironmentClock();
  switch (ReadGlobalSimFile(sim)) {
    case GlobalSimRead::read:
      break;
    case GlobalSimRead::missing:
      ReportMissingGlobalSim();
      return false;
    case GlobalSimRead::refused:
      WriteFailureBanner({"globalSim.dat Check Failed"});
      WriteLogAndConsole("Exiting...");
      return false;
  }
  if (worldRank == rootRank) solutionWriter = std::make_unique<SolutionWriter>(sim.solutionBinary);
  if (!ReadTuningFiles(sim)) {
    WriteFailureBanner({"Surface Tuning File Check Failed"});
    WriteLogAndConsole("Exiting...");
    return false;
  }
  return true;
}
