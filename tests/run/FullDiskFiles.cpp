// A test build of plexa whose HDF5 files sit on a disk that fills, or whose run is killed while it
// writes one. The system calls that write a file (pwrite, fallocate) are replaced in this
// executable; for a file whose name ends in ".h5" they act as a disk would:
//
// - PLEXA_H5_DISK_BYTES: a write or an allocation that would reach past that many bytes of the file
//   is refused with ENOSPC, as a full disk refuses it. One size for every such file, or sizes by
//   file name, "NAME=BYTES,NAME=BYTES" (a file not named has room enough). Writes below that size
//   succeed, so the file's earlier contents can still be rewritten in place, and extending the file
//   by truncation succeeds (the new bytes are a hole of zeros).
// - PLEXA_H5_KILL_BYTES ("NAME=BYTES,..."): a write that would take the named file past that many
//   bytes kills the process with SIGKILL before it writes anything, as a kill -9 that comes at
//   that moment.
// - PLEXA_H5_KILL_WRITE ("NAME=N,..."): the N-th write (pwrite) to the named file kills the process
//   with SIGKILL before it writes anything.
// - PLEXA_H5_WRITE_LOG: a file to which every write to an HDF5 file appends a line with the file's
//   name, the kind of block written (its four-letter signature, "super" at the file's start,
//   "other" for a block without one) and the end of the write (offset + size), so that a run tells
//   how many writes each file took, which kinds of block they wrote and how far its data reaches
//   (the file itself is longer: it ends in a hole of room ahead).
//
// A file made anew is written under its name with a "." in front until it is whole: the writes to
// it count as writes to the file.
//
// The replacements call the next definition of each function (the C library's, or a sanitizer's in
// front of it), found with dlsym(RTLD_NEXT).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The name of the file fd is open on, without its directory; empty when it is no HDF5 file.
std::string H5FileName(int fd) {
  if (fd < 3) return {};
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string path(target, static_cast<std::size_t>(n));
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".h5") != 0) return {};
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 1 && name.front() == '.') name.erase(0, 1);
  return name;
}

// The size the variable gives the file: one number for every file, or "NAME=BYTES,..." by name;
// -1 for none.
long long SizeFor(const char* variable, const std::string& name) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0' || name.empty()) return -1;
  if (std::strchr(text, '=') == nullptr) return std::strtoll(text, nullptr, 10);
  std::istringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos && entry.compare(0, equals, name) == 0)
      return std::strtoll(entry.c_str() + equals + 1, nullptr, 10);
  }
  return -1;
}

// The kind of block a write puts at offset: its signature, "super" or "other".
std::string BlockKind(const void* buffer, std::size_t size, off_t offset) {
  if (offset == 0) return "super";
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  if (size < 4) return "other";
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] < 'A' || bytes[i] > 'Z') return "other";
  }
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

// A write to the named file: logged, and counted against its kill number.
void CountWrite(const std::string& name, const std::string& kind, long long end) {
  // Never destroyed: files closed by the destructors of other static objects write at exit.
  static auto& writes = *new std::map<std::string, long long>;
  const long long n = ++writes[name];
  if (const char* log = std::getenv("PLEXA_H5_WRITE_LOG"); log != nullptr && *log != '\0') {
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string line = name + " " + kind + " " + std::to_string(end) + "\n";
    if (fd >= 0) {
      if (write(fd, line.data(), line.size()) < 0) {
        // A test without its log fails on the count it reads.
      }
      close(fd);
    }
  }
  const long long kill = SizeFor("PLEXA_H5_KILL_WRITE", name);
  if (kill > 0 && n >= kill) std::raise(SIGKILL);
}

// Whether a write or allocation of [offset, offset + size) of fd may go ahead: a kill past the kill
// size, ENOSPC past the disk size.
bool Allowed(int fd, off_t offset, std::size_t size, const void* written = nullptr) {
  const std::string name = H5FileName(fd);
  if (name.empty()) return true;
  const long long end = static_cast<long long>(offset) + static_cast<long long>(size);
  if (written != nullptr) CountWrite(name, BlockKind(written, size, offset), end);
  const long long kill = SizeFor("PLEXA_H5_KILL_BYTES", name);
  if (kill >= 0 && end > kill) std::raise(SIGKILL);
  const long long disk = SizeFor("PLEXA_H5_DISK_BYTES", name);
  if (disk >= 0 && end > disk) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  using Write = ssize_t (*)(int, const void*, size_t, off_t);
  static const Write next = Next<Write>("pwrite");
  if (!Allowed(fd, offset, size, buffer)) return -1;
  return next(fd, buffer, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  using Write = ssize_t (*)(int, const void*, size_t, off64_t);
  static const Write next = Next<Write>("pwrite64");
  if (!Allowed(fd, offset, size, buffer)) return -1;
  return next(fd, buffer, size, offset);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  using Allocate = int (*)(int, int, off_t, off_t);
  static const Allocate next = Next<Allocate>("fallocate");
  if (length > 0 && !Allowed(fd, offset, static_cast<std::size_t>(length))) return -1;
  return next(fd, mode, offset, length);
}

extern "C" int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  using Allocate = int (*)(int, int, off64_t, off64_t);
  static const Allocate next = Next<Allocate>("fallocate64");
  if (length > 0 && !Allowed(fd, offset, static_cast<std::size_t>(length))) return -1;
  return next(fd, mode, offset, length);
}
