#include "output/H5CommitDriver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if H5_VERSION_GE(1, 13, 0)
#include <H5FDdevelop.h>
#endif

namespace {

// Bytes the library wrote at an address, held until the commit.
struct Held {
  haddr_t address = 0;
  std::vector<unsigned char> bytes;
  haddr_t End() const { return address + bytes.size(); }
};

struct OpenFile {
  std::string name;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  haddr_t eoa = 0;
  haddr_t eof = 0;         // the end of the file as the library sees it
  haddr_t committed = 0;   // the size of the file on disk at the opening or the last commit
  std::vector<Held> held;  // in the order the library wrote them
  int refused = 0;         // the error number of the first write refused since the last commit
  bool discarding = false;
  std::shared_ptr<int> closeOutcome;  // where the close puts the error number of its commit
};

// The library sees a DriverFile as its H5FD_t: the public part comes first.
struct DriverFile {
  H5FD_t pub;
  OpenFile* file;
};

OpenFile& Of(H5FD_t* f) { return *reinterpret_cast<DriverFile*>(f)->file; }
const OpenFile& Of(const H5FD_t* f) { return *reinterpret_cast<const DriverFile*>(f)->file; }

bool WriteAll(int fd, const unsigned char* in, std::size_t size, haddr_t address) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, in, size, static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    in += n;
    address += static_cast<haddr_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what the disk holds; past its end, zeros.
bool ReadAll(int fd, unsigned char* out, std::size_t size, haddr_t address) {
  while (size > 0) {
    const ssize_t n = pread(fd, out, size, static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      std::memset(out, 0, size);
      break;
    }
    out += n;
    address += static_cast<haddr_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Hold(OpenFile& file, haddr_t address, const unsigned char* in, std::size_t size) {
  if (size > 0) file.held.push_back({address, std::vector<unsigned char>(in, in + size)});
}

// Stops every later write of the opening from reaching the disk. The held writes stay, so that the
// library reads back what it wrote; the close restores the committed size.
void Discard(OpenFile& file, int error) {
  if (file.refused == 0) file.refused = error;
  file.discarding = true;
}

// The disk blocks under the held writes: a sparse file's holes take room when they are written.
int MakeRoom(const OpenFile& file) {
  std::vector<std::pair<haddr_t, haddr_t>> ranges;
  for (const Held& h : file.held) ranges.emplace_back(h.address, h.End());
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 0; i < ranges.size();) {
    haddr_t begin = ranges[i].first;
    haddr_t end = ranges[i].second;
    for (++i; i < ranges.size() && ranges[i].first <= end; ++i)
      end = std::max(end, ranges[i].second);
    if (fallocate(file.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                  static_cast<off_t>(end - begin)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      return errno;
    }
  }
  return 0;
}

off_t DiskSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

int Commit(OpenFile& file) {
  if (file.discarding) return file.refused;
  if (const int error = MakeRoom(file)) {
    Discard(file, error);
    return error;
  }
  // What the held writes replace, put back should one of them fail.
  std::vector<Held> before;
  before.reserve(file.held.size());
  for (const Held& h : file.held) {
    Held old{h.address, std::vector<unsigned char>(h.bytes.size())};
    if (!ReadAll(file.fd, old.bytes.data(), old.bytes.size(), old.address)) {
      const int error = errno;
      Discard(file, error);
      return error;
    }
    before.push_back(std::move(old));
  }
  int error = 0;
  std::size_t written = 0;
  for (; written < file.held.size(); ++written) {
    const Held& h = file.held[written];
    if (!WriteAll(file.fd, h.bytes.data(), h.bytes.size(), h.address)) {
      error = errno;
      break;
    }
  }
  if (error == 0 && DiskSize(file.fd) != static_cast<off_t>(file.eof) &&
      ftruncate(file.fd, static_cast<off_t>(file.eof)) != 0)
    error = errno;
  if (error != 0) {
    for (std::size_t k = std::min(written + 1, file.held.size()); k-- > 0;)
      WriteAll(file.fd, before[k].bytes.data(), before[k].bytes.size(), before[k].address);
    Discard(file, error);
    return error;
  }
  file.held.clear();
  file.committed = file.eof;
  return 0;
}

H5FD_t* Open(const char* name, unsigned flags, hid_t, haddr_t) {
  int o = O_CLOEXEC | ((flags & H5F_ACC_RDWR) != 0 ? O_RDWR : O_RDONLY);
  if ((flags & H5F_ACC_TRUNC) != 0) o |= O_TRUNC;
  if ((flags & H5F_ACC_CREAT) != 0) o |= O_CREAT;
  if ((flags & H5F_ACC_EXCL) != 0) o |= O_EXCL;
  const int fd = open(name, o, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  auto file = std::make_unique<OpenFile>();
  file->name = name;
  file->fd = fd;
  file->device = st.st_dev;
  file->inode = st.st_ino;
  file->eof = file->committed = static_cast<haddr_t>(st.st_size);
  auto* driverFile = new DriverFile;
  std::memset(&driverFile->pub, 0, sizeof driverFile->pub);
  driverFile->file = file.release();
  return &driverFile->pub;
}

herr_t Close(H5FD_t* f) {
  std::unique_ptr<DriverFile> driverFile(reinterpret_cast<DriverFile*>(f));
  std::unique_ptr<OpenFile> file(driverFile->file);
  const int outcome = Commit(*file);
  // What the disk took past the committed size goes again (a failed commit discards).
  if (file->discarding && ftruncate(file->fd, static_cast<off_t>(file->committed)) != 0) {
    // Bytes past the committed size are past the end the file's metadata gives: they are not read.
  }
  if (file->closeOutcome) *file->closeOutcome = outcome;
  return close(file->fd) == 0 ? 0 : -1;
}

int Compare(const H5FD_t* a, const H5FD_t* b) {
  if (Of(a).device != Of(b).device) return Of(a).device < Of(b).device ? -1 : 1;
  if (Of(a).inode != Of(b).inode) return Of(a).inode < Of(b).inode ? -1 : 1;
  return 0;
}

herr_t Query(const H5FD_t*, unsigned long* flags) {
  *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
           H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_SUPPORTS_SWMR_IO |
           H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
  return 0;
}

haddr_t GetEoa(const H5FD_t* f, H5FD_mem_t) { return Of(f).eoa; }
herr_t SetEoa(H5FD_t* f, H5FD_mem_t, haddr_t address) {
  Of(f).eoa = address;
  return 0;
}
haddr_t GetEof(const H5FD_t* f, H5FD_mem_t) { return Of(f).eof; }

// The handle is the driver's own record of the file, not a POSIX descriptor.
herr_t GetHandle(H5FD_t* f, hid_t, void** handle) {
  *handle = &Of(f);
  return 0;
}

herr_t Read(H5FD_t* f, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer) {
  const OpenFile& file = Of(f);
  auto* out = static_cast<unsigned char*>(buffer);
  if (!ReadAll(file.fd, out, size, address)) return -1;
  const haddr_t end = address + size;
  for (const Held& h : file.held) {
    const haddr_t from = std::max(address, h.address);
    const haddr_t to = std::min(end, h.End());
    if (from < to)
      std::memcpy(out + (from - address), h.bytes.data() + (from - h.address), to - from);
  }
  return 0;
}

// Never fails: a refused write is kept for the library to read and ends the opening's writing, and
// the caller learns of it from RefusedH5Write or the close. (A failed write inside the library
// would leave it flushing the same entries again at every later call, and failing its close.)
herr_t Write(H5FD_t* f, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void* buffer) {
  OpenFile& file = Of(f);
  const auto* in = static_cast<const unsigned char*>(buffer);
  const haddr_t end = address + size;
  // The bytes the file held at its last commit are changed at the next one; the rest at once.
  const haddr_t direct = file.discarding ? end : std::clamp(file.committed, address, end);
  Hold(file, address, in, direct - address);
  if (direct < end && !WriteAll(file.fd, in + (direct - address), end - direct, direct)) {
    Discard(file, errno);
    Hold(file, direct, in + (direct - address), end - direct);
  }
  file.eof = std::max(file.eof, end);
  return 0;
}

herr_t Flush(H5FD_t*, hid_t, hbool_t) { return 0; }

// The file's size follows the library's end of allocation at the commit.
herr_t Truncate(H5FD_t* f, hid_t, hbool_t) {
  OpenFile& file = Of(f);
  file.eof = file.eoa;
  return 0;
}

// Locks as the library's default driver does.
herr_t Lock(H5FD_t* f, hbool_t readWrite) {
  if (flock(Of(f).fd, (readWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno == ENOSYS ? 0 : -1;
}
herr_t Unlock(H5FD_t* f) {
  if (flock(Of(f).fd, LOCK_UN) == 0) return 0;
  return errno == ENOSYS ? 0 : -1;
}

hid_t DriverId() {
  static const hid_t id = [] {
    static H5FD_class_t c{};
#if H5_VERSION_GE(1, 13, 0)
    c.version = H5FD_CLASS_VERSION;
    c.value = static_cast<H5FD_class_value_t>(0x504c58);
#endif
    c.name = "plexa_commit";
    c.maxaddr = static_cast<haddr_t>(INT64_MAX);
    c.fc_degree = H5F_CLOSE_WEAK;
    c.open = Open;
    c.close = Close;
    c.cmp = Compare;
    c.query = Query;
    c.get_eoa = GetEoa;
    c.set_eoa = SetEoa;
    c.get_eof = GetEof;
    c.get_handle = GetHandle;
    c.read = Read;
    c.write = Write;
    c.flush = Flush;
    c.truncate = Truncate;
    c.lock = Lock;
    c.unlock = Unlock;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::memcpy(c.fl_map, map, sizeof map);
    return H5FDregister(&c);
  }();
  return id;
}

// The driver's record of a file opened through it, else null.
OpenFile* FileOf(hid_t file) {
  const hid_t access = H5Fget_access_plist(file);
  if (access < 0) return nullptr;
  const bool ours = H5Pget_driver(access) == DriverId();
  H5Pclose(access);
  void* handle = nullptr;
  if (!ours || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0) return nullptr;
  return static_cast<OpenFile*>(handle);
}

}  // namespace

bool UseCommitDriver(hid_t accessList) {
  const hid_t id = DriverId();
  return id >= 0 && H5Pset_driver(accessList, id, nullptr) >= 0;
}

int RefusedH5Write(hid_t file) {
  const OpenFile* f = FileOf(file);
  return f != nullptr ? f->refused : 0;
}

void DiscardH5Writes(hid_t file) {
  if (OpenFile* f = FileOf(file)) f->discarding = true;
}

int CommitH5Writes(hid_t file) {
  OpenFile* f = FileOf(file);
  return f != nullptr ? Commit(*f) : 0;
}

std::string H5DriverFileName(hid_t file) {
  const OpenFile* f = FileOf(file);
  return f != nullptr ? f->name : std::string();
}

herr_t CloseCommittedH5File(hid_t file, int& refusal) {
  refusal = 0;
  // The driver's record may outlive this call (objects of the file still open): the outcome is
  // shared with it.
  const auto outcome = std::make_shared<int>(0);
  if (OpenFile* f = FileOf(file)) f->closeOutcome = outcome;
  const herr_t status = H5Fclose(file);
  if (status < 0) return status;
  refusal = *outcome;
  return refusal != 0 ? h5WritesRefused : status;
}
