#include "run/Startup.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <ostream>
#include <string>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "coupling/CouplingSeams.h"
#include "decks/GlobalSim.h"
#include "platform/mpi/MpiWaits.h"

namespace {

constexpr const char* lockFileName = "plexa.lock";

// The root's hold on the working directory: an exclusive lock on plexa.lock, kept open until the
// process ends, so that the system drops it however the run ends (a killed run leaves no stale
// lock). Returns an empty string when the lock is held or cannot be taken at all (a directory that
// cannot be written, whose first result file then names the cause); otherwise the message that
// refuses the run. Every process learns the root's verdict.
std::string HoldWorkingDirectory() {
  std::string refusal;
  if (worldRank == rootRank) {
    const int fd = open(lockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) {
        // The holder wrote its process number on taking the lock.
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        std::string holder(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
          holder.pop_back();
        refusal = "Another run of Plexa";
        if (!holder.empty()) refusal += " (process " + holder + ")";
        refusal += " is using this directory: " + std::string(lockFileName) +
                   " is locked. Two runs in one directory would mix their result files; this "
                   "run is refused and changes nothing here.";
      }
      close(fd);
    } else if (fd >= 0) {
      const std::string pid = std::to_string(getpid()) + "\n";
      if (ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The process number only serves the message of a refused run.
      }
      // fd stays open: the lock lasts as long as this process.
    }
  }
  int length = static_cast<int>(refusal.size());
  MPI_Bcast(&length, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  refusal.resize(static_cast<std::size_t>(length));
  MPI_Bcast(refusal.data(), length, MPI_CHAR, rootRank, MPI_COMM_WORLD);
  return refusal;
}

}  // namespace

bool StartUp(const std::vector<std::string>& arguments) {
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  rootRank = 0;
  consoleStream = &std::cout;

  // A directory another run holds is left as it is: not even charge.out is opened.
  if (const std::string refusal = HoldWorkingDirectory(); !refusal.empty()) {
    if (worldRank == rootRank) {
      std::cerr << refusal << std::endl;
      std::cout << refusal << std::endl;
    }
    return false;
  }

  // Only the root writes charge.out, so the root's log cannot be clobbered by the others.
  if (!OpenLog(worldRank == rootRank)) {
    std::cout << "Cannot open charge.out for writing; the log goes to standard output" << std::endl;
  }
  std::ostream& log = *logStream;

  if (worldRank == rootRank) log << logFrame << '\n' << "PROCESS INFORMATION" << '\n';
  log << "Process " << worldRank << " out of " << worldSize << std::endl;
  if (worldRank == rootRank) log << plexa_platform::MpiWaitsDescription() << '\n';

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
