#pragma once
// The process layout of the MPI job: which processes run on the main host, the compute and
// matrix-inversion communicators, and the System Coupling command-line options. One global each,
// set during start-up and read everywhere.

#include <mpi.h>

#include <chrono>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/sysc/SystemCoupling.h"

extern int worldRank;
extern int worldSize;
extern int rootRank;  // always 0: the root writes the log and every text result
extern std::string mainHostName;
extern int onMainHost;
// World ranks on the main host: the root first, then the others in ascending order.
extern std::vector<int> mainHostRanks;
// Position of each world rank in the compute list (0 for ranks outside it).
extern std::vector<int> computeIndexOfRank;
extern int computeCount;
extern int surfaceProcessCount;
extern int matrixInversionCount;
extern MPI_Group computeGroup;
extern MPI_Comm computeComm;  // MPI_COMM_NULL outside the compute processes
extern MPI_Group surfaceGroup;
extern MPI_Comm surfaceComm;
extern MPI_Group matrixInversionGroup;
extern MPI_Comm matrixInversionComm;  // MPI_COMM_NULL outside the matrix-inversion processes
extern std::streambuf* savedLogBuffer;
extern std::streambuf* savedConsoleBuffer;

extern bool sysCouplingOn;
extern std::unique_ptr<sysc::SystemCoupling> systemCoupling;
extern std::string couplingHost;
extern std::string couplingName;
extern int couplingPort;
extern std::string couplingRestart;
// The longest wait for one answer of the coupling server ("--sctimeout", in seconds).
extern std::chrono::milliseconds couplingTimeout;

extern std::chrono::steady_clock::time_point runStartTime;

// The longest processor name the broadcast carries.
inline constexpr int maxHostNameLength = 128;

struct CommandLine {
  bool sysCouplingOn = false;
  std::string couplingHost;
  std::string couplingName;
  int couplingPort = 0;
  std::string couplingRestart;
  std::chrono::milliseconds couplingTimeout = sysc::defaultTimeout;
  // Problems met while reading the options (a port that is not a number); the run goes on.
  std::vector<std::string> warnings;
};

// Reads the options from the second argument on. Options match whole arguments; a value-taking
// option matches only when another argument follows, and its value is itself scanned next.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// Applies a parsed command line to the coupling globals.
void ApplyCommandLine(const CommandLine& commandLine);

// Whether a process whose processor name is `name` runs on the main host. Names are compared
// whole: a host "node10" is not the host "node1".
bool OnMainHostName(const std::string& name, const std::string& mainHost);

// The computeIndexOfRank table for a world of `worldProcesses` ranks whose first `count` main-host
// ranks form the compute list.
std::vector<int> BuildComputeIndexOfRank(const std::vector<int>& hostRanks, int count,
                                         int worldProcesses);

// Broadcasts the root's processor name (one character at a time, at most 128) into mainHostName.
// Collective on MPI_COMM_WORLD.
void BroadcastMainHostName();
// Sets onMainHost from this process's processor name; ends with a barrier on MPI_COMM_WORLD.
void DetectMainHost();
// Gathers the main-host ranks on the root and broadcasts the list. Collective on MPI_COMM_WORLD.
void GatherMainHostRanks();
// Creates the compute, surface and matrix-inversion communicators from mainHostRanks,
// computeCount and matrixInversionCount. Collective on MPI_COMM_WORLD.
void CreateCommunicators();
// Releases the communicators and groups made by CreateCommunicators (before MPI_Finalize).
void FreeCommunicators();
// Takes the log and console buffers away on every process but the root.
void SilenceNonRootOutput();

// This process's position in the compute list.
unsigned ComputeIndex();
