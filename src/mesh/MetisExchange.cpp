/*
 * Splits a tetrahedral mesh by handing it to an external program through files in one directory.
 * ExchangeWithPartitioner drives the steps: the root writes the mesh and runs the program, its
 * verdict is broadcast, every process parses the result files, and a combined verdict decides
 * whether the partition is kept. Failures travel as return values beside a message on the error
 * stream, so that all processes reach the same collective calls.
 */
#include "mesh/MetisExchange.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

extern char** environ;

namespace fs = std::filesystem;

std::string MetisNodePartFile(int partCount) {
  return std::string(kMetisMeshFile) + ".npart." + std::to_string(partCount);
}

std::string MetisElementPartFile(int partCount) {
  return std::string(kMetisMeshFile) + ".epart." + std::to_string(partCount);
}

std::string MetisWriteError(const fs::path& file, int error) {
  std::string message = "Error writing " + file.string() + ", the mesh for the partitioner";
  if (error != 0) message += ": " + std::string(std::strerror(error));
  return message + " (the mesh is split in the case directory, which must be writable)";
}

bool WriteMetisMesh(const fs::path& file, std::span<const TetrahedronCorners> tets,
                    std::ostream& err) {
  // Cleared so that an error left by an earlier call is not reported as the reason for this one; a
  // value still 0 leaves the reason out of the message.
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    err << MetisWriteError(file, errno) << std::endl;
    return false;
  }
  std::string text = std::to_string(tets.size()) + " 2\n";
  // Room for 28 characters per line: four numbers of six digits, three blanks and the line end.
  // Longer numbers only make the string grow.
  text.reserve(text.size() + tets.size() * 28);
  for (const TetrahedronCorners& tet : tets) {
    for (int k = 0; k < 4; ++k) {
      if (k > 0) text += ' ';
      // Indices are 0-based here and 1-based in the file: corners 0, 4, 7, 9 become "1 5 8 10".
      text += std::to_string(tet[k] + 1);
    }
    text += '\n';
  }
  errno = 0;
  out << text;
  // Closing flushes the buffered text, so a full disk can show up in the stream state; testing
  // before the close could miss it.
  out.close();
  if (!out) {
    err << MetisWriteError(file, errno) << std::endl;
    return false;
  }
  return true;
}

namespace {

bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  // The regular-file test is needed because a directory can also carry execute permission.
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

fs::path LocatePartitioner() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / kPartitionerName;
    if (IsExecutableFile(beside)) return beside;
  }
  const char* pathVariable = std::getenv("PATH");
  if (pathVariable == nullptr) return {};
  std::string_view rest = pathVariable;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty PATH entry means the current directory: "/usr/bin::/opt" is tried as "/usr/bin",
    // "." and "/opt".
    const fs::path candidate = fs::path(entry.empty() ? "." : entry) / kPartitionerName;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

bool RunPartitioner(const fs::path& program, const fs::path& dir, int partCount,
                    std::ostream& err) {
  if (program.empty()) {
    err << "Error running the mesh partitioner: " << kPartitionerName
        << " was found neither beside this program nor on PATH." << std::endl;
    return false;
  }
  const std::string programText = program.string();
  const std::string meshText = (dir / kMetisMeshFile).string();
  const std::string partText = std::to_string(partCount);
  const std::string outputText = (dir / kMetisOutputFile).string();
  // The array only borrows the strings above, which must therefore outlive the spawn call; the
  // closing null pointer marks the end of the arguments.
  std::vector<char*> argv = {const_cast<char*>(programText.c_str()),
                             const_cast<char*>(meshText.c_str()),
                             const_cast<char*>(partText.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened in the child as its standard output, so this process keeps its own;
  // standard error is not redirected.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputText.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawnError =
      posix_spawn(&child, programText.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    err << "Error running the mesh partitioner '" << programText
        << "': " << std::strerror(spawnError) << "." << std::endl;
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR repeats the call; any
  // other error gives up.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      err << "Error waiting for the mesh partitioner '" << programText
          << "': " << std::strerror(errno) << "." << std::endl;
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status)) {
    err << "The mesh partitioner '" << programText << "' failed with exit status "
        << WEXITSTATUS(status) << "; its output is in " << kMetisOutputFile << "." << std::endl;
  } else {
    err << "The mesh partitioner '" << programText << "' was stopped by signal "
        << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "." << std::endl;
  }
  return false;
}

bool ReadPartFile(const fs::path& file, size_t expectedCount, int partCount, const char* itemName,
                  std::vector<int>& parts, std::ostream& err) {
  parts.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << "Error opening '" << file.string() << "' file." << std::endl;
    return false;
  }
  // Clears the parts read so far, so a refused file never leaves the caller a partial list.
  const auto fail = [&](const std::string& what) {
    err << "Error reading '" << file.string() << "' file: " << what << std::endl;
    parts.clear();
    return false;
  };
  parts.reserve(expectedCount);
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
      text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty()) continue;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must use up the whole trimmed text: "3" passes, while "3 4" and "3x" stop early and
    // are refused.
    if (error != std::errc() || end != text.data() + text.size()) {
      return fail("line " + std::to_string(lineNumber) + " holds '" + std::string(text) +
                  "', not one part number.");
    }
    // Checked while the value is still a long long, so the later cast to int cannot cut it; with 4
    // parts, 0 to 3 pass and 4 is refused.
    if (value < 0 || value >= partCount) {
      return fail("part " + std::string(text) + " on line " + std::to_string(lineNumber) +
                  " is outside 0 to " + std::to_string(partCount - 1) + ".");
    }
    // Tested before the append, so an overlong file stops at its first surplus number; a short one
    // is caught after the loop.
    if (parts.size() == expectedCount) {
      return fail("it holds more than " + std::to_string(expectedCount) + " parts for " +
                  std::to_string(expectedCount) + " " + itemName + ".");
    }
    parts.push_back(static_cast<int>(value));
  }
  if (parts.size() != expectedCount) {
    return fail("it holds " + std::to_string(parts.size()) + " parts for " +
                std::to_string(expectedCount) + " " + itemName + ".");
  }
  return true;
}

bool RemoveMetisFiles(const fs::path& dir, int partCount) {
  bool removed = true;
  for (const std::string& name : {std::string(kMetisMeshFile), std::string(kMetisOutputFile),
                                  MetisNodePartFile(partCount), MetisElementPartFile(partCount)}) {
    std::error_code ec;
    fs::remove(dir / name, ec);
    // Removing a file that does not exist sets no error, so files that were never written do not
    // count as failures. The loop goes on after an error to remove the rest.
    if (ec) removed = false;
  }
  return removed;
}

bool ExchangeWithPartitioner(MPI_Comm comm, const MetisExchangeSettings& settings,
                             std::span<const TetrahedronCorners> tets, int nodeCount, int partCount,
                             MetisPartition& result, std::ostream& err) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  const bool isRoot = rank == settings.root;
  result = MetisPartition{};

  MPI_Barrier(comm);
  int ran = 1;
  if (isRoot) {
    ran = WriteMetisMesh(settings.dir / kMetisMeshFile, tets, err) &&
          RunPartitioner(settings.partitioner, settings.dir, partCount, err);
  }
  // The other processes wait here while the root writes and runs the partitioner, so none opens a
  // result file before it is complete.
  MPI_Bcast(&ran, 1, MPI_INT, settings.root, comm);
  if (!ran) {
    if (isRoot) RemoveMetisFiles(settings.dir, partCount);
    return false;
  }

  // The expected count comes from this process's own tets, so every process must pass a list of
  // the same length, although only the root writes it.
  int read = ReadPartFile(settings.dir / MetisElementPartFile(partCount), tets.size(), partCount,
                          "tetrahedra", result.tetPart, err);
  // A negative nodeCount skips the node file, while 0 still reads it and expects no parts. A
  // failed read does not return here, because the process must still join the reduction below.
  if (read && nodeCount >= 0) {
    read = ReadPartFile(settings.dir / MetisNodePartFile(partCount), static_cast<size_t>(nodeCount),
                        partCount, "nodes", result.nodePart, err);
  }
  // Every process has finished reading once the verdicts are combined: only then may the root
  // remove the files.
  int allRead = 0;
  MPI_Allreduce(&read, &allRead, 1, MPI_INT, MPI_MIN, comm);
  if (isRoot && !RemoveMetisFiles(settings.dir, partCount)) err << kMetisDeleteError << std::endl;
  // The minimum of the verdicts is 0 as soon as one process failed: 1, 1, 0 gives 0, and processes
  // that read their files well drop their parts too.
  if (!allRead) result = MetisPartition{};
  return allRead != 0;
}
