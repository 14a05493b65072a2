// A test build of plexa whose HDF5 files sit on a disk that fills: every HDF5 file is opened
// through a file driver of this test's own, which writes with POSIX calls as the library's default
// driver does but refuses (as a full disk does, with ENOSPC) any write that would reach past
// PLEXA_H5_DISK_BYTES bytes of its file. PLEXA_H5_DISK_BYTES is one size for every file, or sizes
// by file name, "NAME=BYTES,NAME=BYTES" (the name as the program opens it; a file not named has
// room enough). Writes below that size succeed, so a record that fits is written whole and the
// file's earlier contents can still be rewritten in place. Extending the file by truncation
// succeeds, as it does on a full disk (the new bytes are a hole of zeros).
//
// The library's H5Fcreate and H5Fopen are replaced in this executable; the replacements put the
// driver on a copy of the caller's access list (keeping its other settings) and call the library's
// own functions, found with dlsym(RTLD_NEXT).

#include <dlfcn.h>
#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

struct DiskFile {
  H5FD_t pub;  // first: the library sees a DiskFile as its H5FD_t
  int fd = -1;
  haddr_t eoa = 0;
  haddr_t eof = 0;
  dev_t device = 0;
  ino_t inode = 0;
  haddr_t diskBytes = HADDR_MAX;
};

// The size of the disk file name sits on.
haddr_t DiskBytes(const char* name) {
  const char* text = std::getenv("PLEXA_H5_DISK_BYTES");
  if (text == nullptr || *text == '\0') return HADDR_MAX;
  if (std::strchr(text, '=') == nullptr)
    return static_cast<haddr_t>(std::strtoull(text, nullptr, 10));
  std::istringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos && entry.compare(0, equals, name) == 0)
      return static_cast<haddr_t>(std::strtoull(entry.c_str() + equals + 1, nullptr, 10));
  }
  return HADDR_MAX;
}

H5FD_t* Open(const char* name, unsigned flags, hid_t, haddr_t) {
  int o = (flags & H5F_ACC_RDWR) != 0 ? O_RDWR : O_RDONLY;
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
  auto* file = new DiskFile;
  std::memset(&file->pub, 0, sizeof file->pub);
  file->fd = fd;
  file->eof = static_cast<haddr_t>(st.st_size);
  file->device = st.st_dev;
  file->inode = st.st_ino;
  file->diskBytes = DiskBytes(name);
  return &file->pub;
}

DiskFile* Of(H5FD_t* f) { return reinterpret_cast<DiskFile*>(f); }
const DiskFile* Of(const H5FD_t* f) { return reinterpret_cast<const DiskFile*>(f); }

herr_t Close(H5FD_t* f) {
  const int status = close(Of(f)->fd);
  delete Of(f);
  return status == 0 ? 0 : -1;
}

int Compare(const H5FD_t* a, const H5FD_t* b) {
  if (Of(a)->device != Of(b)->device) return Of(a)->device < Of(b)->device ? -1 : 1;
  if (Of(a)->inode != Of(b)->inode) return Of(a)->inode < Of(b)->inode ? -1 : 1;
  return 0;
}

herr_t Query(const H5FD_t*, unsigned long* flags) {
  *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
           H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_POSIX_COMPAT_HANDLE |
           H5FD_FEAT_SUPPORTS_SWMR_IO | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
  return 0;
}

haddr_t GetEoa(const H5FD_t* f, H5FD_mem_t) { return Of(f)->eoa; }
herr_t SetEoa(H5FD_t* f, H5FD_mem_t, haddr_t address) {
  Of(f)->eoa = address;
  return 0;
}
haddr_t GetEof(const H5FD_t* f, H5FD_mem_t) { return Of(f)->eof; }

herr_t GetHandle(H5FD_t* f, hid_t, void** handle) {
  *handle = &Of(f)->fd;
  return 0;
}

herr_t Read(H5FD_t* f, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(Of(f)->fd, out, size, static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {  // past the end of the file: zeros
      std::memset(out, 0, size);
      break;
    }
    out += n;
    address += static_cast<haddr_t>(n);
    size -= static_cast<size_t>(n);
  }
  return 0;
}

herr_t Write(H5FD_t* f, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void* buffer) {
  if (address + size > Of(f)->diskBytes) {
    errno = ENOSPC;
    return -1;
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  const haddr_t end = address + size;
  while (size > 0) {
    const ssize_t n = pwrite(Of(f)->fd, in, size, static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    in += n;
    address += static_cast<haddr_t>(n);
    size -= static_cast<size_t>(n);
  }
  if (end > Of(f)->eof) Of(f)->eof = end;
  return 0;
}

herr_t Truncate(H5FD_t* f, hid_t, hbool_t) {
  DiskFile* file = Of(f);
  if (file->eoa == file->eof) return 0;
  if (ftruncate(file->fd, static_cast<off_t>(file->eoa)) != 0) return -1;
  file->eof = file->eoa;
  return 0;
}

herr_t Lock(H5FD_t*, hbool_t) { return 0; }
herr_t Unlock(H5FD_t*) { return 0; }

hid_t Driver() {
  static const hid_t id = [] {
    static H5FD_class_t c{};
    c.name = "plexa_full_disk";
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
    c.truncate = Truncate;
    c.lock = Lock;
    c.unlock = Unlock;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::memcpy(c.fl_map, map, sizeof map);
    return H5FDregister(&c);
  }();
  return id;
}

// The caller's access list with this driver on it.
hid_t WithDriver(hid_t fapl) {
  const hid_t copy = fapl == H5P_DEFAULT ? H5Pcreate(H5P_FILE_ACCESS) : H5Pcopy(fapl);
  if (copy >= 0) H5Pset_driver(copy, Driver(), nullptr);
  return copy;
}

template <typename F>
F Library(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" hid_t H5Fcreate(const char* name, unsigned flags, hid_t fcpl, hid_t fapl) {
  using Create = hid_t (*)(const char*, unsigned, hid_t, hid_t);
  static const Create create = Library<Create>("H5Fcreate");
  const hid_t access = WithDriver(fapl);
  const hid_t file = create(name, flags, fcpl, access);
  H5Pclose(access);
  return file;
}

extern "C" hid_t H5Fopen(const char* name, unsigned flags, hid_t fapl) {
  using OpenFile = hid_t (*)(const char*, unsigned, hid_t);
  static const OpenFile openFile = Library<OpenFile>("H5Fopen");
  const hid_t access = WithDriver(fapl);
  const hid_t file = openFile(name, flags, access);
  H5Pclose(access);
  return file;
}
