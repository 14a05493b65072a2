#include "output/H5CommitDriver.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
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
  H5FD_mem_t type = H5FD_MEM_DEFAULT;
  haddr_t End() const { return address + bytes.size(); }
};

struct OpenFile {
  std::string name;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  // The library's end of allocation (the superblock records it): ahead of next, the end of the
  // space the driver has handed out (Alloc).
  haddr_t eoa = 0;
  haddr_t next = 0;
  bool nextKnown = false;  // next follows from the last commit of this process (Alloc)
  haddr_t eof = 0;         // the end of the file as the library sees it
  // The end of the space the file on disk may point to, at the opening or the last commit: what
  // the library writes below it is held until the commit, the rest reaches the disk at once.
  haddr_t committed = 0;
  haddr_t committedSize = 0;  // the size of the file on disk then
  std::vector<Held> held;     // in the order the library wrote them
  int refused = 0;            // the error number of the first write refused since the last commit
  bool discarding = false;
  std::shared_ptr<int> closeOutcome;  // where the close puts the error number of its commit
  // A file made anew is written under a hidden name (pending) beside the file it replaces
  // (target), and takes its place at its first commit.
  std::string pending;
  std::string target;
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

void Hold(OpenFile& file, haddr_t address, const unsigned char* in, std::size_t size,
          H5FD_mem_t type) {
  if (size > 0) file.held.push_back({address, std::vector<unsigned char>(in, in + size), type});
}

// Stops every later write of the opening from reaching the disk. The held writes stay, so that the
// library reads back what it wrote; the close restores the committed size.
void Discard(OpenFile& file, int error) {
  if (file.refused == 0) file.refused = error;
  file.discarding = true;
}

// The room kept ahead for readers. A reader that opens the file while the run goes on takes the
// end of allocation from the superblock it reads and the file's size from the moment it opens;
// it reads the blocks later, perhaps after commits that added blocks. So the library's end of
// allocation runs ahead of the space handed out, and the file on disk as far again ahead of it:
// what the next commits add lies below both ends such a reader holds. (The room ahead is a hole:
// it takes no disk space.) The room never takes a file past the process's limit of file sizes,
// past which growing a file is refused with a signal that ends the process.
haddr_t Reserve(haddr_t end) {
  static const rlim_t limit = [] {
    rlimit l{};
    return getrlimit(RLIMIT_FSIZE, &l) == 0 ? l.rlim_cur : RLIM_INFINITY;
  }();
  const haddr_t room = std::max<haddr_t>(haddr_t{1} << 20, end / 8);
  if (limit == RLIM_INFINITY) return room;
  return std::min<haddr_t>(room, limit > end ? (limit - end) / 2 : 0);
}

// The ends of allocation this process committed last, by file: a later opening of the file in
// this process goes on from the space handed out, not from the end the superblock records (the
// room ahead would be lost at every opening).
struct Ends {
  haddr_t eoa = 0;
  haddr_t next = 0;
};
std::map<std::pair<dev_t, ino_t>, Ends>& LastCommits() {
  // Never destroyed: a file held by a static object commits at its close, at exit.
  static auto& ends = *new std::map<std::pair<dev_t, ino_t>, Ends>;
  return ends;
}

// Where allocation goes on, once the library has read the end of allocation of the file.
void KnowNext(OpenFile& file) {
  if (file.nextKnown) return;
  file.nextKnown = true;
  file.next = file.eoa;
  const auto last = LastCommits().find({file.device, file.inode});
  if (last != LastCommits().end() && last->second.eoa == file.eoa && last->second.next <= file.eoa)
    file.next = last->second.next;
  // Nothing the file on disk points to lies past the space handed out.
  file.committed = std::min(file.committed, file.next);
}

bool Signed(const Held& h, const char* signature) {
  return h.bytes.size() >= 4 && std::memcmp(h.bytes.data(), signature, 4) == 0;
}

// Where a held write goes in a commit. Each write is one block of the library's metadata (or raw
// data), and a kill may come between any two of them: so every block a block points to is on disk
// before it. Blocks added since the last commit lie past the space the file on disk points to (no
// space is used twice: Alloc) and are on disk already; the held writes change blocks the file
// already has. The superblock goes first (its end of allocation then covers every address the
// file may point to); then the contents that indices and headers point into (raw data written
// over earlier bytes, heaps); the nodes of the indices from the leaves up (the version-1 B-tree's
// from the root down: a node that splits hands half its entries to a new node its parent must
// point to before the node drops them), the indices' headers; the object headers last, a
// dataset's extent after the index that finds its new rows, in the order the library last wrote
// them: the record's clock, written after its datasets, comes after theirs.
int CommitRank(const Held& h) {
  if (h.type == H5FD_MEM_SUPER || h.address == 0) return 0;
  if (h.type == H5FD_MEM_DRAW) return 5;
  if (Signed(h, "TREE")) return 20 + 255 - (h.bytes.size() > 5 ? h.bytes[5] : 0);
  if (Signed(h, "SNOD")) return 20 + 256;
  if (Signed(h, "EADB") || Signed(h, "FADB")) return 280;
  if (Signed(h, "EASB") || Signed(h, "BTLF")) return 282;
  if (Signed(h, "EAIB") || Signed(h, "FHIB") || Signed(h, "BTIN") || Signed(h, "FSSE")) return 290;
  if (Signed(h, "EAHD") || Signed(h, "FRHP") || Signed(h, "FSHD") || Signed(h, "BTHD") ||
      Signed(h, "FAHD"))
    return 300;
  if (Signed(h, "OCHK")) return 490;
  if (h.type == H5FD_MEM_OHDR) return 500;
  return 10;
}

// A held block in the order of the commit: what is left of it once later writes took their bytes.
struct Piece {
  haddr_t address = 0;
  std::vector<unsigned char> bytes;
  int rank = 0;
  std::size_t index = 0;  // of the library's write
  haddr_t End() const { return address + bytes.size(); }
};

// The held writes as disjoint pieces holding the bytes the library wrote last, each with the rank
// of the block it came from, in the order they are to be written.
std::vector<Piece> CommitOrder(const std::vector<Held>& held) {
  std::map<haddr_t, Piece> pieces;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Held& h = held[i];
    auto it = pieces.lower_bound(h.address);
    if (it != pieces.begin() && std::prev(it)->second.End() > h.address) --it;
    while (it != pieces.end() && it->second.address < h.End()) {
      Piece old = std::move(it->second);
      it = pieces.erase(it);
      if (old.address < h.address) {
        Piece left{old.address,
                   std::vector<unsigned char>(old.bytes.begin(),
                                              old.bytes.begin() + (h.address - old.address)),
                   old.rank, old.index};
        pieces.emplace(left.address, std::move(left));
      }
      if (old.End() > h.End()) {
        Piece right{h.End(),
                    std::vector<unsigned char>(old.bytes.begin() + (h.End() - old.address),
                                               old.bytes.end()),
                    old.rank, old.index};
        it = pieces.emplace(right.address, std::move(right)).first;
      }
    }
    pieces.emplace(h.address, Piece{h.address, h.bytes, CommitRank(h), i});
  }
  std::vector<Piece> order;
  order.reserve(pieces.size());
  for (auto& [address, piece] : pieces) order.push_back(std::move(piece));
  std::stable_sort(order.begin(), order.end(), [](const Piece& a, const Piece& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.index < b.index;
  });
  return order;
}

// The disk blocks under the pieces: a sparse file's holes take room when they are written.
int MakeRoom(const OpenFile& file, const std::vector<Piece>& pieces) {
  std::vector<std::pair<haddr_t, haddr_t>> ranges;
  for (const Piece& p : pieces) ranges.emplace_back(p.address, p.End());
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
  const std::vector<Piece> order = CommitOrder(file.held);
  if (const int error = MakeRoom(file, order)) {
    Discard(file, error);
    return error;
  }
  // What the pieces replace, put back should one of them fail.
  std::vector<Piece> before;
  before.reserve(order.size());
  for (const Piece& p : order) {
    Piece old{p.address, std::vector<unsigned char>(p.bytes.size()), p.rank, p.index};
    if (!ReadAll(file.fd, old.bytes.data(), old.bytes.size(), old.address)) {
      const int error = errno;
      Discard(file, error);
      return error;
    }
    before.push_back(std::move(old));
  }
  int error = 0;
  // The file grows before its metadata may point into the new part, with the room ahead (Reserve);
  // it never shrinks while it is written.
  // (The room past the end of allocation is for readers alone: a file that cannot take it is
  // written without it.)
  const haddr_t end = std::max(file.eof, file.eoa);
  const off_t size = DiskSize(file.fd);
  if (size < static_cast<off_t>(end + Reserve(end)) &&
      ftruncate(file.fd, static_cast<off_t>(end + Reserve(end))) != 0 &&
      size < static_cast<off_t>(end) && ftruncate(file.fd, static_cast<off_t>(end)) != 0)
    error = errno;
  std::size_t written = 0;
  for (; error == 0 && written < order.size(); ++written) {
    const Piece& p = order[written];
    if (!WriteAll(file.fd, p.bytes.data(), p.bytes.size(), p.address)) error = errno;
  }
  // A new file takes its name once it is whole: until then the name keeps what it held.
  if (error == 0 && !file.pending.empty() && rename(file.pending.c_str(), file.target.c_str()) != 0)
    error = errno;
  if (error != 0) {
    for (std::size_t k = std::min(written + 1, order.size()); k-- > 0;)
      WriteAll(file.fd, before[k].bytes.data(), before[k].bytes.size(), before[k].address);
    Discard(file, error);
    return error;
  }
  file.pending.clear();
  file.held.clear();
  KnowNext(file);
  file.committed = file.next;
  file.committedSize = static_cast<haddr_t>(std::max<off_t>(DiskSize(file.fd), 0));
  LastCommits()[{file.device, file.inode}] = {file.eoa, file.next};
  return 0;
}

// The file a name stands for: a symbolic link is followed to the file it names (which may not
// exist yet), so that a new file takes the place of the link's target, not of the link.
std::string LinkTarget(std::string name) {
  for (int depth = 0; depth < 16; ++depth) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) break;
    std::string next(target.data(), static_cast<std::size_t>(n));
    const std::size_t slash = name.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = name.substr(0, slash + 1) + next;
    name = std::move(next);
  }
  return name;
}

// The hidden name beside a file under which it is made anew: ".<name>" in the same directory, so
// that the rename that makes it the file stays on one file system.
std::string NewFileName(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? "." + target
                                    : target.substr(0, slash + 1) + "." + target.substr(slash + 1);
}

H5FD_t* Open(const char* name, unsigned flags, hid_t, haddr_t) {
  int o = O_CLOEXEC | ((flags & H5F_ACC_RDWR) != 0 ? O_RDWR : O_RDONLY);
  if ((flags & H5F_ACC_CREAT) != 0) o |= O_CREAT;
  if ((flags & H5F_ACC_EXCL) != 0) o |= O_EXCL;
  // A file made anew does not truncate the one it replaces: a run that ends before the new file
  // is whole leaves the earlier file (or none), never a file that does not open.
  const bool anew = (flags & H5F_ACC_TRUNC) != 0;
  const std::string target = anew ? LinkTarget(name) : std::string();
  const std::string pending = anew ? NewFileName(target) : std::string();
  const int fd = anew ? open(pending.c_str(), o | O_CREAT | O_TRUNC, 0666) : open(name, o, 0666);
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
  file->eof = file->committed = file->committedSize = static_cast<haddr_t>(st.st_size);
  file->pending = pending;
  file->target = target;
  auto* driverFile = new DriverFile;
  std::memset(&driverFile->pub, 0, sizeof driverFile->pub);
  driverFile->file = file.release();
  return &driverFile->pub;
}

herr_t Close(H5FD_t* f) {
  std::unique_ptr<DriverFile> driverFile(reinterpret_cast<DriverFile*>(f));
  std::unique_ptr<OpenFile> file(driverFile->file);
  const int outcome = Commit(*file);
  // What the disk took past the committed size goes again (a failed commit discards); a new file
  // that never became whole goes altogether.
  if (file->discarding && !file->pending.empty()) {
    unlink(file->pending.c_str());
  } else if (file->discarding &&
             ftruncate(file->fd, static_cast<off_t>(file->committedSize)) != 0) {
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
  // No accumulation of metadata: every block reaches the driver as a write of its own, which the
  // commit places by what it is (CommitRank). No aggregation: every block is allocated by Alloc.
  *flags = H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_SUPPORTS_SWMR_IO | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
  return 0;
}

// Space is handed out from the end of what was handed out before, never again below it: a block
// added since the last commit never lands where the file on disk may still point (a block freed
// since then may still be in use there), so it reaches the disk at once and the commit changes
// only blocks the file already had. The end of allocation keeps room ahead (Reserve).
haddr_t Alloc(H5FD_t* f, H5FD_mem_t, hid_t, hsize_t size) {
  OpenFile& file = Of(f);
  KnowNext(file);
  const haddr_t address = file.next;
  file.next += size;
  if (file.next + Reserve(file.next) / 2 > file.eoa) file.eoa = file.next + Reserve(file.next);
  return address;
}

// Freed space is not used again (Alloc).
herr_t Free(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, hsize_t) { return 0; }

haddr_t GetEoa(const H5FD_t* f, H5FD_mem_t) { return Of(f).eoa; }
herr_t SetEoa(H5FD_t* f, H5FD_mem_t, haddr_t address) {
  OpenFile& file = Of(f);
  if (!file.nextKnown) {
    // The end the superblock records, as the library reads it.
    file.eoa = address;
  } else if (address > file.eoa) {
    // The block at the end of the handed-out space grows in place.
    file.next = address;
    file.eoa = address + Reserve(address);
  }
  // A smaller end gives space back: it is not used again.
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
herr_t Write(H5FD_t* f, H5FD_mem_t type, hid_t, haddr_t address, size_t size, const void* buffer) {
  OpenFile& file = Of(f);
  KnowNext(file);
  const auto* in = static_cast<const unsigned char*>(buffer);
  const haddr_t end = address + size;
  // The bytes the file held at its last commit are changed at the next one; the rest at once.
  const haddr_t direct = file.discarding ? end : std::clamp(file.committed, address, end);
  Hold(file, address, in, direct - address, type);
  if (direct < end && !WriteAll(file.fd, in + (direct - address), end - direct, direct)) {
    Discard(file, errno);
    Hold(file, direct, in + (direct - address), end - direct, type);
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

// The result files are not locked. Readers look at them while the run goes on (the library's
// default locking takes a shared lock for as long as they hold a file open), and a lock either
// side takes would stop the run or the reader; the file on disk is readable at every instant
// (Commit), and another run cannot write here (a run holds its working directory).
herr_t Lock(H5FD_t*, hbool_t) { return 0; }
herr_t Unlock(H5FD_t*) { return 0; }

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
    c.alloc = Alloc;
    c.free = Free;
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

bool UseResultFileAccess(hid_t accessList) {
  return UseCommitDriver(accessList) &&
         H5Pset_libver_bounds(accessList, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST) >= 0;
}

// Up to this many links a group keeps in its header (the most the format allows); a group with more
// moves them to an index of its own.
constexpr unsigned compactLinks = 65535;

bool UseResultGroupCreation(hid_t groupCreationList) {
  return H5Pset_link_phase_change(groupCreationList, compactLinks, compactLinks) >= 0;
}

bool UseResultFileCreation(hid_t creationList) {
  return H5Pset_file_space_strategy(creationList, H5F_FSPACE_STRATEGY_NONE, 0, 1) >= 0 &&
         UseResultGroupCreation(creationList);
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
