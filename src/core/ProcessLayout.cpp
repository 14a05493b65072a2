/*
 * Finds the ranks whose processor name equals the root's and builds the communicators from them,
 * while the coupling options travel separately from text to globals. BroadcastMainHostName,
 * DetectMainHost, GatherMainHostRanks and CreateCommunicators must run in that order on every
 * rank, since each reads globals the one before it filled. ParseCommandLine touches no global, so
 * its result can be inspected before ApplyCommandLine publishes it. FreeCommunicators undoes the
 * MPI objects but leaves the rank lists and counts as they are.
 */
#include "core/ProcessLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

#include "core/Log.h"
#include "platform/sysc/SystemCoupling.h"

int worldRank = 0;
int worldSize = 1;
int rootRank = 0;
std::string mainHostName;
int onMainHost = 0;
std::vector<int> mainHostRanks;
std::vector<int> computeIndexOfRank;
int computeCount = 0;
int surfaceProcessCount = 0;
// Zero requests no particular number; CreateCommunicators then uses every compute process.
int matrixInversionCount = 0;
MPI_Group computeGroup = MPI_GROUP_NULL;
MPI_Comm computeComm = MPI_COMM_NULL;
MPI_Group surfaceGroup = MPI_GROUP_NULL;
MPI_Comm surfaceComm = MPI_COMM_NULL;
MPI_Group matrixInversionGroup = MPI_GROUP_NULL;
MPI_Comm matrixInversionComm = MPI_COMM_NULL;
std::streambuf* savedLogBuffer = nullptr;
std::streambuf* savedConsoleBuffer = nullptr;

bool sysCouplingOn = false;
std::unique_ptr<sysc::SystemCoupling> systemCoupling;
std::string couplingHost;
std::string couplingName;
int couplingPort = 0;
std::string couplingRestart;
std::chrono::milliseconds couplingTimeout = sysc::defaultTimeout;

std::chrono::steady_clock::time_point runStartTime;

namespace {

// The longest "--sctimeout" taken: a week, far beyond any coupling step.
constexpr double maxCouplingTimeoutSeconds = 7.0 * 24.0 * 3600.0;

// "--sctimeout" seconds: a finite number above 0 (fractions allowed) up to a week, as whole
// milliseconds (at least 1); false for anything else.
bool ParseCouplingTimeout(const std::string& text, std::chrono::milliseconds& timeout) {
  double seconds = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Comparing the end pointer refuses trailing text such as "5s". The negated comparison also
  // refuses NaN, which a plain seconds <= 0.0 would let through, and the upper bound refuses
  // infinity.
  if (ec != std::errc() || end != text.data() + text.size() || !(seconds > 0.0) ||
      seconds > maxCouplingTimeoutSeconds) {
    return false;
  }
  // 1.5 gives 1500 ms; 0.0004 rounds to 0 and is raised to 1 ms, so an accepted value never
  // becomes a zero wait.
  timeout = std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000.0)));
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  const std::size_t count = arguments.size();
  for (std::size_t i = 1; i < count; ++i) {
    const std::string& arg = arguments[i];
    // The index is not advanced past a value, so "--schost --syscoupling" stores "--syscoupling"
    // as the host and also switches coupling on.
    const bool hasValue = i + 1 < count;
    if (arg == "--schost" && hasValue) {
      result.couplingHost = arguments[i + 1];
    } else if (arg == "--scport" && hasValue) {
      const std::string& text = arguments[i + 1];
      int port = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      // "80x" stops before the end, 99999999999 overflows int and sets ec, and 70000 parses but
      // exceeds the range; all three leave the port as it was. Port 0 is accepted.
      if (ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535) {
        result.couplingPort = port;
      } else {
        result.warnings.push_back("Ignoring --scport value " + text +
                                  ": not a port number in 0..65535");
      }
    } else if (arg == "--sctimeout" && hasValue) {
      const std::string& text = arguments[i + 1];
      if (!ParseCouplingTimeout(text, result.couplingTimeout)) {
        // A refused value leaves couplingTimeout untouched, so the wait printed here is the one
        // still in force.
        result.warnings.push_back("Ignoring --sctimeout value " + text +
                                  ": not a number of seconds above 0 and up to 604800; the wait "
                                  "stays " +
                                  sysc::wire::Seconds(result.couplingTimeout));
      }
    } else if (arg == "--scname" && hasValue) {
      result.couplingName = arguments[i + 1];
    } else if (arg == "--screstart" && hasValue) {
      result.couplingRestart = arguments[i + 1];
    } else if (arg == "--scsetup") {
      // Accepted for the coupling server's launch line; nothing to do.
    } else if (arg == "--syscoupling") {
      result.sysCouplingOn = true;
    }
  }
  return result;
}

void ApplyCommandLine(const CommandLine& commandLine) {
  sysCouplingOn = commandLine.sysCouplingOn;
  couplingHost = commandLine.couplingHost;
  couplingName = commandLine.couplingName;
  couplingPort = commandLine.couplingPort;
  couplingRestart = commandLine.couplingRestart;
  couplingTimeout = commandLine.couplingTimeout;
}

bool OnMainHostName(const std::string& name, const std::string& mainHost) {
  return name == mainHost;
}

std::vector<int> BuildComputeIndexOfRank(const std::vector<int>& hostRanks, int count,
                                         int worldProcesses) {
  // With hostRanks {0, 2, 5}, count 3 and 6 processes the table becomes {0, 0, 1, 0, 0, 2}. A zero
  // therefore marks both the first compute rank and a rank outside the list.
  std::vector<int> table(static_cast<std::size_t>(worldProcesses), 0);
  for (int j = 0; j < count && j < static_cast<int>(hostRanks.size()); ++j) {
    const int rank = hostRanks[static_cast<std::size_t>(j)];
    if (rank >= 0 && rank < worldProcesses) table[static_cast<std::size_t>(rank)] = j;
  }
  return table;
}

namespace {
std::string ProcessorName() {
  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  return std::string(name, static_cast<std::size_t>(length));
}
}  // namespace

void BroadcastMainHostName() {
  std::string rootName;
  if (worldRank == rootRank) {
    rootName = ProcessorName();
    mainHostName = rootName;
  } else {
    mainHostName.clear();
  }
  // Every rank must make the same number of broadcasts. The zero sent after the last character
  // ends the loop everywhere at once: a 5-character name takes 6 broadcasts, while one of 128
  // characters ends on the bound.
  for (int position = 0; position < maxHostNameLength; ++position) {
    char c = 0;
    if (worldRank == rootRank && position < static_cast<int>(rootName.size())) {
      c = rootName[static_cast<std::size_t>(position)];
    }
    MPI_Bcast(&c, 1, MPI_CHAR, rootRank, MPI_COMM_WORLD);
    if (c == 0) break;
    if (worldRank != rootRank) mainHostName.push_back(c);
  }
}

void DetectMainHost() {
  onMainHost = OnMainHostName(ProcessorName(), mainHostName) ? 1 : 0;
  MPI_Barrier(MPI_COMM_WORLD);
}

void GatherMainHostRanks() {
  if (worldRank == rootRank) {
    // The root enters itself without a message; every other rank sends exactly one flag, matched
    // by one receive below.
    mainHostRanks.assign(1, rootRank);
    for (int rank = 1; rank < worldSize; ++rank) {
      int flag = 0;
      // Receiving from a named rank, rather than from whichever message arrives first, keeps the
      // list ascending.
      MPI_Recv(&flag, 1, MPI_INT, rank, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      if (flag == 1) mainHostRanks.push_back(rank);
    }
  } else {
    MPI_Send(&onMainHost, 1, MPI_INT, rootRank, 0, MPI_COMM_WORLD);
  }
  int length = static_cast<int>(mainHostRanks.size());
  // The length goes first because the other ranks must size their vectors before the list itself
  // arrives.
  MPI_Bcast(&length, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  mainHostRanks.resize(static_cast<std::size_t>(length));
  computeIndexOfRank.assign(static_cast<std::size_t>(worldSize), 0);
  MPI_Bcast(mainHostRanks.data(), length, MPI_INT, rootRank, MPI_COMM_WORLD);
}

void CreateCommunicators() {
  computeCount = surfaceProcessCount = static_cast<int>(mainHostRanks.size());
  computeIndexOfRank = BuildComputeIndexOfRank(mainHostRanks, computeCount, worldSize);
  // With 4 compute processes, a request of 0 or 6 becomes 4 and a request of 2 stays.
  if (matrixInversionCount < 1 || matrixInversionCount > computeCount) {
    matrixInversionCount = computeCount;
  }

  MPI_Group worldGroup = MPI_GROUP_NULL;
  MPI_Comm_group(MPI_COMM_WORLD, &worldGroup);
  // The group keeps the order of mainHostRanks, so a process's rank in computeComm equals its
  // entry in computeIndexOfRank.
  MPI_Group_incl(worldGroup, computeCount, mainHostRanks.data(), &computeGroup);
  MPI_Comm_create(MPI_COMM_WORLD, computeGroup, &computeComm);
  // The surface handles are aliases of the compute ones, not duplicates, so they must not be freed
  // separately.
  surfaceGroup = computeGroup;
  surfaceComm = computeComm;
  // Taking the first matrixInversionCount entries makes these processes a leading part of the
  // compute list, with the same rank in both communicators.
  MPI_Group_incl(worldGroup, matrixInversionCount, mainHostRanks.data(), &matrixInversionGroup);
  MPI_Comm_create(MPI_COMM_WORLD, matrixInversionGroup, &matrixInversionComm);
  MPI_Group_free(&worldGroup);
}

void FreeCommunicators() {
  // Ranks outside a communicator hold MPI_COMM_NULL, which MPI_Comm_free does not accept. Freeing
  // also resets the handle to null, so a second call does nothing.
  if (matrixInversionComm != MPI_COMM_NULL) MPI_Comm_free(&matrixInversionComm);
  if (computeComm != MPI_COMM_NULL) MPI_Comm_free(&computeComm);
  // Only reset: the communicator behind this alias was released through computeComm.
  surfaceComm = MPI_COMM_NULL;
  if (matrixInversionGroup != MPI_GROUP_NULL) MPI_Group_free(&matrixInversionGroup);
  if (computeGroup != MPI_GROUP_NULL) MPI_Group_free(&computeGroup);
  surfaceGroup = MPI_GROUP_NULL;
}

void SilenceNonRootOutput() {
  if (worldRank == rootRank) return;
  // A stream without a buffer goes into the bad state and drops what is written to it. The old
  // buffers are kept so they can be put back; std::cerr stays usable on every rank.
  savedLogBuffer = logStream->rdbuf(nullptr);
  savedConsoleBuffer = std::cout.rdbuf(nullptr);
}

unsigned ComputeIndex() {
  const auto rank = static_cast<std::size_t>(worldRank);
  // Before GatherMainHostRanks sizes the table it is empty, and the answer is 0.
  if (rank >= computeIndexOfRank.size()) return 0;
  return static_cast<unsigned>(computeIndexOfRank[rank]);
}
