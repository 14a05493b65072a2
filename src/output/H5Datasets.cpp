/*
 * Writes simulation output to HDF5 files: growing two-dimensional histories, one-dimensional
 * clocks, fixed tables, flags and groups, for a shared file or one file per process. An operation
 * given only a file description gets its opening from OpenResultFileH5, which reuses the opening
 * of a live H5Record or makes one of its own. Check notes a failure by path; later opens of that
 * path then return an invalid handle, and closing the file drops what the opening wrote. So a
 * failed step spoils its whole opening but not what the file held before. A record's clock has to
 * be written after its datasets.
 */
#include "output/H5Datasets.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/OutputFormat.h"
#include "output/H5CommitDriver.h"

namespace {
// Process-wide and not tied to a path. NoteH5CloseFailure sets it and nothing here clears it, so
// one failed close is remembered even after its file is made anew.
bool closeFailed = false;

// The files a write or close failed in: left as the failure left them.
std::set<std::string>& FailedFiles() {
  // Built at the first call, so it exists whichever caller comes first. The key is the path text
  // as the caller gave it: two spellings of one file would count as two files.
  static std::set<std::string> files;
  return files;
}

// A record being written (H5Record), by file: the file's opening shared by the record's operations.
struct OpenRecord {
  // The number of H5Record objects alive for the path; the last one to end closes the file.
  int depth = 0;
  // Stays empty until the first operation inside the record opens the file, so a record in which
  // nothing is written opens nothing.
  H5Handle file;
};
std::map<std::string, OpenRecord>& OpenRecords() {
  static std::map<std::string, OpenRecord> records;
  return records;
}

// The error number the disk gave for the last file whose close it refused.
int lastRefusal = 0;

// Closes a result file. An opening in which any operation failed writes nothing: what it wrote is
// dropped and the file stays as the opening found it.
herr_t CloseResultFile(hid_t id) {
  // The name has to be read while the id is still open. It is compared with the paths in
  // FailedFiles, so the driver must give back the same text the file was opened by.
  const std::string name = H5DriverFileName(id);
  // The discard comes before the close because closing is what puts the held bytes on disk.
  if (!name.empty() && FailedFiles().count(name) != 0) DiscardH5Writes(id);
  return CloseCommittedH5File(id, lastRefusal);
}
}  // namespace

// operator[] makes the entry with depth 0 when the path has none. Two nested records of one file
// give depth 2, and both use one opening.
H5Record::H5Record(const H5ResultFile& file) : path(file.path) { ++OpenRecords()[path].depth; }

// With depth 2 the inner record only lowers the count to 1 and the file stays open; the outer one
// brings it to 0, closes the file and removes the entry. The close is where the record reaches the
// disk as a whole, or is dropped if any step of it failed.
H5Record::~H5Record() {
  const auto found = OpenRecords().find(path);
  if (found == OpenRecords().end() || --found->second.depth > 0) return;
  found->second.file.Close();
  OpenRecords().erase(found);
}

// Closes what this handle held before taking over the other's id. A failure of that close is not
// returned, but Close has already reported it.
H5Handle& H5Handle::operator=(H5Handle&& other) noexcept {
  if (this != &other) {
    Close();
    id = other.id;
    closer = other.closer;
    path = std::move(other.path);
    closeFailure = std::move(other.closeFailure);
    // Leaves one owner: Close on the moved-from handle sees a negative id and does nothing, so the
    // id is not closed twice.
    other.id = -1;
  }
  return *this;
}

// Returns true when there is nothing to close: an invalid id, or a handle without a closer, which
// only borrows an id that a record owns.
bool H5Handle::Close() {
  if (id < 0 || !closer) return true;
  const herr_t status = closer(id);
  // Cleared whatever the closer returned, so a second Close neither repeats the call nor reports
  // the failure again.
  id = -1;
  if (status >= 0) return true;
  // A file the library closed whose last writes the disk refused: not a failed close.
  if (status != h5WritesRefused) NoteH5CloseFailure();
  // Handles without a path, such as those of dataspaces and property lists, have no file to mark
  // as failed; their failed close shows only in H5CloseFailed.
  if (!path.empty()) {
    FailedFiles().insert(path);
    ReportOutputFailure(path,
                        status == h5WritesRefused
                            ? "cannot write the file: " + std::string(std::strerror(lastRefusal)) +
                                  "; it keeps what it held before this write"
                            : closeFailure);
  }
  return false;
}

bool H5CloseFailed() { return closeFailed; }
void NoteH5CloseFailure() { closeFailed = true; }

namespace {

// The library's own error print is replaced by one log line per file.
void SilenceLibraryErrors() {
  // A static initializer runs once however often files are opened. A null handler turns off the
  // library's automatic printing for the default error stack; the calls still return their error
  // codes.
  static const bool silenced = [] {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return true;
  }();
  (void)silenced;
}

// The one place where a failed step marks its file. It returns ok unchanged, so callers can chain
// it in conditions and leave early; the file's later close finds the path in FailedFiles and
// discards.
bool Check(const H5ResultFile& file, bool ok, const std::string& what) {
  if (!ok) {
    FailedFiles().insert(file.path);
    ReportOutputFailure(file.path, what);
  }
  return ok;
}

// A dataset of the file: its close writes what the chunk cache holds, so a failed close is a
// failed write of the dataset.
H5Handle DatasetHandle(const H5ResultFile& file, hid_t id, const std::string& name) {
  // An id the library refused may be wrapped as well: closing it does nothing, and the caller's
  // Check of Valid() reports the failure.
  return H5Handle(id, H5Dclose, file.path, "cannot write " + name);
}

// A hyperslab of one block selected in space.
bool SelectBlock(const H5ResultFile& file, const H5Handle& space, const hsize_t* start,
                 const hsize_t* count, const std::string& name) {
  return Check(file,
               space.Valid() && H5Sselect_hyperslab(space.Get(), H5S_SELECT_SET, start, nullptr,
                                                    count, nullptr) >= 0,
               "cannot select the rows of " + name);
}

// Declared without a body, so only the element types specialized below, double and int, can be
// written; another type fails to build.
template <typename T>
hid_t NativeType();
template <>
hid_t NativeType<double>() {
  return H5T_NATIVE_DOUBLE;
}
template <>
hid_t NativeType<int>() {
  return H5T_NATIVE_INT;
}

// A little-endian copy of the native type.
template <typename T>
H5Handle FileType() {
  // The file's byte order is thereby the same on every machine. Writes still pass the native type
  // as the memory type, and the library converts. If the order cannot be set, the type is closed
  // and the caller sees an invalid handle.
  H5Handle type(H5Tcopy(NativeType<T>()), H5Tclose);
  if (type.Valid() && H5Tset_order(type.Get(), H5T_ORDER_LE) < 0) type.Close();
  return type;
}

// Chunked layout with the deflate filter. A level the library refuses leaves the datasets
// chunked and uncompressed; that is reported once.
H5Handle ChunkedCreationList(const H5ResultFile& file, int rank, const hsize_t* chunk) {
  H5Handle list(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (!Check(file, list.Valid(), "cannot make a dataset creation list")) return list;
  // Not a failed write: the datasets are still written, uncompressed.
  if (H5Pset_deflate(list.Get(), static_cast<unsigned>(file.deflate)) < 0 || file.deflate < 0)
    ReportOutputFailure(file.path, "deflate level " + std::to_string(file.deflate) +
                                       " refused; datasets are uncompressed");
  // Unlike a refused deflate level, this is fatal for the dataset: a history needs chunks to have
  // an unlimited dimension. The closed list tells the caller to stop.
  if (!Check(
          file,
          H5Pset_layout(list.Get(), H5D_CHUNKED) >= 0 && H5Pset_chunk(list.Get(), rank, chunk) >= 0,
          "cannot set the chunks of a dataset"))
    list.Close();
  return list;
}

// Runs before the file is opened, yet a mismatch still marks the file as failed. For n = 4 and
// three values the message is "row of 3 values for width 4". A negative n is rejected before the
// cast could turn it into a huge size.
bool RowFits(const H5ResultFile& file, const std::string& name, int n, std::size_t size) {
  return Check(
      file, n >= 0 && static_cast<std::size_t>(n) == size,
      name + ": row of " + std::to_string(size) + " values for width " + std::to_string(n));
}

// The end of a write of dataset values: the values handed to the file (not left in the library's
// cache), and the disk taking every write of the opening so far. A write the disk refused is
// reported here, with the dataset it was for, and the opening then writes nothing (H5CommitDriver).
bool WriteThrough(const H5ResultFile& file, hid_t fileId, const H5Handle& dataset, bool written,
                  const std::string& name) {
  // The flush is tried only when H5Dwrite succeeded. Without it the values could stay in the chunk
  // cache, and a refusal would surface later, away from the dataset it belongs to.
  if (!Check(file, written && H5Dflush(dataset.Get()) >= 0, "cannot write " + name)) return false;
  // Success from the library is not enough: after a refusal the driver keeps taking writes in
  // memory, so it has to be asked directly.
  const int refused = RefusedH5Write(fileId);
  return Check(file, refused == 0, "cannot write " + name + ": " + std::strerror(refused));
}

template <typename T>
void CreateHistory(const H5ResultFile& file, const std::string& name, int n,
                   std::span<const T> values) {
  // A process with no nodes passes n = 0 and no values; nothing is created and that is no failure.
  // AppendRow skips the same case, so the missing dataset is not looked for later.
  if (!RowFits(file, name, n, values.size()) || n == 0) return;
  H5Handle f = OpenResultFileH5(file);
  if (!f.Valid()) return;
  const hsize_t dims[2] = {1, static_cast<hsize_t>(n)};
  // Only the number of rows may grow; the width is fixed at creation, and AppendRow holds later
  // rows to it.
  const hsize_t maxDims[2] = {H5S_UNLIMITED, static_cast<hsize_t>(n)};
  H5Handle space(H5Screate_simple(2, dims, maxDims), H5Sclose);
  H5Handle type = FileType<T>();
  // The chunk is the first row's shape. For n = 500 it is 1 x 500, so an appended row fills a
  // chunk of its own and no earlier chunk has to be read and compressed again.
  H5Handle list = ChunkedCreationList(file, 2, dims);
  if (!Check(file, space.Valid() && type.Valid() && list.Valid(), "cannot describe " + name))
    return;
  // Declared after f, so it is destroyed before it: a failure while closing the dataset is noted
  // before the file's close decides whether to discard.
  H5Handle dataset = DatasetHandle(file,
                                   H5Dcreate2(f.Get(), name.c_str(), type.Get(), space.Get(),
                                              H5P_DEFAULT, list.Get(), H5P_DEFAULT),
                                   name);
  if (!Check(file, dataset.Valid(), "cannot create " + name)) return;
  H5Handle memory(H5Screate_simple(2, dims, nullptr), H5Sclose);
  const hsize_t start[2] = {0, 0};
  if (!Check(file, memory.Valid(), "cannot describe " + name) ||
      !SelectBlock(file, space, start, dims, name))
    return;
  WriteThrough(file, f.Get(), dataset,
               H5Dwrite(dataset.Get(), NativeType<T>(), memory.Get(), space.Get(), H5P_DEFAULT,
                        values.data()) >= 0,
               name);
}

// Adds one row to a history made by CreateHistory. The extent is read from the file, not counted
// in memory, so the row number follows what the file really holds.
template <typename T>
void AppendRow(const H5ResultFile& file, const std::string& name, int n,
               std::span<const T> values) {
  if (!RowFits(file, name, n, values.size()) || n == 0) return;
  H5Handle f = OpenResultFileH5(file);
  if (!f.Valid()) return;
  H5Handle dataset = DatasetHandle(file, H5Dopen2(f.Get(), name.c_str(), H5P_DEFAULT), name);
  if (!Check(file, dataset.Valid(), "cannot open " + name)) return;
  hsize_t dims[2] = {0, 0};
  {
    H5Handle space(H5Dget_space(dataset.Get()), H5Sclose);
    // The rank is tested before the extents are read, because dims has room for two values only.
    if (!Check(file,
               space.Valid() && H5Sget_simple_extent_ndims(space.Get()) == 2 &&
                   H5Sget_simple_extent_dims(space.Get(), dims, nullptr) == 2,
               name + " is not a per-node history"))
      return;
  }
  if (!Check(
          file, dims[1] == static_cast<hsize_t>(n),
          name + ": row of " + std::to_string(n) + " values for width " + std::to_string(dims[1])))
    return;
  // With three rows of 500 stored, dims is {3, 500}: the extent becomes {4, 500} and the selection
  // starts at {3, 0} with count {1, 500}.
  const hsize_t extended[2] = {dims[0] + 1, dims[1]};
  if (!Check(file, H5Dset_extent(dataset.Get(), extended) >= 0, "cannot extend " + name)) return;
  // Fetched again after the extension: a dataspace obtained earlier is a copy with the old extent,
  // in which the new row would lie outside.
  H5Handle space(H5Dget_space(dataset.Get()), H5Sclose);
  const hsize_t start[2] = {dims[0], 0};
  const hsize_t count[2] = {1, static_cast<hsize_t>(n)};
  H5Handle memory(H5Screate_simple(2, count, nullptr), H5Sclose);
  if (!SelectBlock(file, space, start, count, name) ||
      !Check(file, memory.Valid(), "cannot describe " + name))
    return;
  WriteThrough(file, f.Get(), dataset,
               H5Dwrite(dataset.Get(), NativeType<T>(), memory.Get(), space.Get(), H5P_DEFAULT,
                        values.data()) >= 0,
               name);
}

// Writes a table of fixed size in one go, as a single chunk of the table's own shape. It works on
// a file id the caller has open and does not close it.
template <typename T>
void WriteStaticTable(const H5ResultFile& file, hid_t fileId, const std::string& name,
                      std::span<const hsize_t> dims, std::span<const T> values) {
  hsize_t total = 1;
  // The product of the extents must match the number of values: {200, 3} needs 600. The check
  // comes first, so an extent of 0 with values present is an error, while 0 with none is skipped.
  for (hsize_t d : dims) total *= d;
  if (!Check(file, total == values.size(), name + ": wrong number of values")) return;
  if (total == 0) return;  // a chunk cannot be empty; an empty table is left out
  H5Handle space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose);
  H5Handle type = FileType<T>();
  H5Handle list = ChunkedCreationList(file, static_cast<int>(dims.size()), dims.data());
  if (!Check(file, space.Valid() && type.Valid() && list.Valid(), "cannot describe " + name))
    return;
  H5Handle dataset = DatasetHandle(file,
                                   H5Dcreate2(fileId, name.c_str(), type.Get(), space.Get(),
                                              H5P_DEFAULT, list.Get(), H5P_DEFAULT),
                                   name);
  if (!Check(file, dataset.Valid(), "cannot create " + name)) return;
  WriteThrough(
      file, fileId, dataset,
      H5Dwrite(dataset.Get(), NativeType<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0,
      name);
}

// A file access list with the committing driver and the latest format.
H5Handle AccessList(const H5ResultFile& file) {
  // On failure the list is closed, so callers need only test Valid(); the reason has been reported
  // here.
  H5Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!Check(file, access.Valid() && UseResultFileAccess(access.Get()),
             "cannot make the file's access list"))
    access.Close();
  return access;
}

H5Handle CreationList(const H5ResultFile& file) {
  H5Handle creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
  if (!Check(file, creation.Valid() && UseResultFileCreation(creation.Get()),
             "cannot make the file's creation list"))
    creation.Close();
  return creation;
}

// Openings and creations both get their handle here, so that closing goes through CloseResultFile
// and a failed file is discarded on either path.
H5Handle FileHandle(const H5ResultFile& file, hid_t id) {
  return H5Handle(id, CloseResultFile, file.path, "cannot close the file");
}

}  // namespace

// Rank 3 gives femCHARGE_results3.h5.
std::string ProcessH5FileName(int worldRank) {
  return "femCHARGE_results" + std::to_string(worldRank) + ".h5";
}

// The second member is perProcess. It is false for the shared file, opened for plain reading and
// writing, and true for a process's own file, which is written in SWMR mode so that readers can
// follow it.
H5ResultFile SharedH5File(int deflate) { return {sharedH5FileName, false, deflate}; }
H5ResultFile ProcessH5File(int worldRank, int deflate) {
  return {ProcessH5FileName(worldRank), true, deflate};
}

// Gives either a handle that owns the opening or, inside a record, one that only borrows the
// record's id. Callers treat both alike: test Valid() and let the handle go. A borrowed id must
// not be used after the record ends.
H5Handle OpenResultFileH5(const H5ResultFile& file) {
  SilenceLibraryErrors();
  // A file that failed is left as the failure left it: what it holds from before stays readable,
  // and the run stops at the end of the step.
  if (FailedFiles().count(file.path) != 0) return {};
  // This iterator is used again after the open; nothing in between adds or removes records, so it
  // stays valid.
  const auto record = OpenRecords().find(file.path);
  if (record != OpenRecords().end() && record->second.file.Valid())
    return H5Handle(record->second.file.Get(), nullptr);  // the record closes it
  const unsigned flags = file.perProcess ? (H5F_ACC_RDWR | H5F_ACC_SWMR_WRITE) : H5F_ACC_RDWR;
  const H5Handle access = AccessList(file);
  if (!access.Valid()) return {};
  H5Handle f = FileHandle(file, H5Fopen(file.path.c_str(), flags, access.Get()));
  // Without a record the caller gets the owning handle, and the file closes, and so commits, when
  // that one operation ends. A failed open also leaves here, as an invalid handle.
  if (!Check(file, f.Valid(), "cannot open the file") || record == OpenRecords().end()) return f;
  // The first operation of a record hands its opening to the record; the ones that follow find it
  // above.
  record->second.file = std::move(f);
  return H5Handle(record->second.file.Get(), nullptr);
}

// Returns an owning handle even while a record of the path is alive: the new file is not placed in
// the record. The caller has to let it go before other operations open the file by path.
H5Handle CreateResultFileH5(const H5ResultFile& file) {
  SilenceLibraryErrors();
  FailedFiles().erase(file.path);  // a file made anew starts without its old failure
  const H5Handle access = AccessList(file);
  const H5Handle creation = CreationList(file);
  if (!access.Valid() || !creation.Valid()) return {};
  H5Handle f =
      FileHandle(file, H5Fcreate(file.path.c_str(), H5F_ACC_TRUNC, creation.Get(), access.Get()));
  if (!Check(file, f.Valid(), "cannot create the file") || !file.perProcess) return f;
  // SWMR writing is started only after creation, since it is a mode switched on for a file already
  // open. On failure Check has marked the path first, so the Close discards the new file.
  if (!Check(file, H5Fstart_swmr_write(f.Get()) >= 0, "cannot start SWMR writing")) f.Close();
  return f;
}

// A group that already exists counts as success, so callers may ask for it repeatedly. Parents are
// not made along the way: for /A/B, /A must exist first.
bool CreateGroupH5(const H5ResultFile& file, hid_t fileId, const std::string& group) {
  const htri_t exists = H5Lexists(fileId, group.c_str(), H5P_DEFAULT);
  if (!Check(file, exists >= 0, "cannot look up group " + group)) return false;
  if (exists > 0) return true;
  H5Handle list(H5Pcreate(H5P_GROUP_CREATE), H5Pclose);
  if (!Check(file, list.Valid() && UseResultGroupCreation(list.Get()),
             "cannot make the creation list of group " + group))
    return false;
  H5Handle g(H5Gcreate2(fileId, group.c_str(), H5P_DEFAULT, list.Get(), H5P_DEFAULT), H5Gclose,
             file.path, "cannot create group " + group);
  // Closed explicitly, so that a failed close makes the result false instead of passing unseen by
  // the caller.
  return Check(file, g.Valid(), "cannot create group " + group) && g.Close();
}

// A negative flag means the group gets no Flag dataset; 0 is a value and is written. The flag is
// created, never overwritten, so a second call for the same group with a flag fails.
void CreateResultGroupH5(const H5ResultFile& file, const std::string& group, int flag) {
  H5Handle f = OpenResultFileH5(file);
  if (!f.Valid()) return;
  if (CreateGroupH5(file, f.Get(), group) && flag >= 0)
    WriteFlagH5(file, f.Get(), flag, group + "/Flag");
}

// Inside a record this flushes the record's shared opening; otherwise it opens the file just for
// the flush and closes it again.
void FlushResultFileH5(const H5ResultFile& file) {
  H5Handle f = OpenResultFileH5(file);
  if (f.Valid()) Check(file, H5Fflush(f.Get(), H5F_SCOPE_GLOBAL) >= 0, "cannot flush the file");
}

// Call this after the record's rows have been written: the flush that puts them ahead of the clock
// can only cover what was written before it.
void WriteRecordTimeH5(const H5ResultFile& file, double t, bool firstRecord) {
  WriteTimeSeriesH5(file, "/Times/Time", t, firstRecord);
}

// Creates the series with one value on the first record and lengthens it by one afterwards. The
// caller chooses the case: firstRecord on an existing series fails at creation, and a later record
// without one fails at opening.
void WriteTimeSeriesH5(const H5ResultFile& file, const std::string& path, double t,
                       bool firstRecord) {
  H5Handle f = OpenResultFileH5(file);
  if (!f.Valid()) return;
  const char* name = path.c_str();
  if (firstRecord) {
    // Several series can share this group, because an existing group is accepted.
    if (!CreateGroupH5(file, f.Get(), "/Times")) return;
    const hsize_t dims[1] = {1};
    const hsize_t maxDims[1] = {H5S_UNLIMITED};
    H5Handle space(H5Screate_simple(1, dims, maxDims), H5Sclose);
    H5Handle type = FileType<double>();
    H5Handle list = ChunkedCreationList(file, 1, dims);
    if (!Check(file, space.Valid() && type.Valid() && list.Valid(), "cannot describe " + path))
      return;
    H5Handle dataset = DatasetHandle(
        file,
        H5Dcreate2(f.Get(), name, type.Get(), space.Get(), H5P_DEFAULT, list.Get(), H5P_DEFAULT),
        path);
    if (!Check(file, dataset.Valid(), "cannot create " + path)) return;
    WriteThrough(file, f.Get(), dataset,
                 H5Dwrite(dataset.Get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &t) >= 0,
                 path);
    return;
  }
  // The record's other datasets are handed to the file first: the clock's own change comes after
  // theirs in what reaches the disk, so that a run killed while the record is written down never
  // leaves the clock longer than a dataset.
  if (!Check(file, H5Fflush(f.Get(), H5F_SCOPE_LOCAL) >= 0, "cannot write the file")) return;
  H5Handle dataset = DatasetHandle(file, H5Dopen2(f.Get(), name, H5P_DEFAULT), path);
  if (!Check(file, dataset.Valid(), "cannot open " + path)) return;
  hsize_t size[1] = {0};
  {
    H5Handle space(H5Dget_space(dataset.Get()), H5Sclose);
    if (!Check(file, space.Valid() && H5Sget_simple_extent_dims(space.Get(), size, nullptr) == 1,
               path + " is not one-dimensional"))
      return;
  }
  // With five times stored, size[0] is 5: the series grows to 6 and the new time goes to index 5.
  const hsize_t extended[1] = {size[0] + 1};
  if (!Check(file, H5Dset_extent(dataset.Get(), extended) >= 0, "cannot extend " + path)) return;
  H5Handle space(H5Dget_space(dataset.Get()), H5Sclose);
  const hsize_t start[1] = {size[0]};
  const hsize_t count[1] = {1};
  H5Handle memory(H5Screate_simple(1, count, nullptr), H5Sclose);
  if (!SelectBlock(file, space, start, count, path) ||
      !Check(file, memory.Valid(), "cannot describe " + path))
    return;
  WriteThrough(
      file, f.Get(), dataset,
      H5Dwrite(dataset.Get(), H5T_NATIVE_DOUBLE, memory.Get(), space.Get(), H5P_DEFAULT, &t) >= 0,
      path);
}

// The element type is deduced from the span, so the two overloads share one template. The file
// description supplies the path for reports and the deflate level; the data goes to fileId, which
// should be an opening of that same file.
void WriteStaticTableH5(const H5ResultFile& file, hid_t fileId, const std::string& name,
                        std::span<const hsize_t> dims, std::span<const double> values) {
  WriteStaticTable(file, fileId, name, dims, values);
}
void WriteStaticTableH5(const H5ResultFile& file, hid_t fileId, const std::string& name,
                        std::span<const hsize_t> dims, std::span<const int> values) {
  WriteStaticTable(file, fileId, name, dims, values);
}

// A flag is a table of one int. The span points at the parameter, which outlives the write.
void WriteFlagH5(const H5ResultFile& file, hid_t fileId, int value, const std::string& name) {
  const hsize_t dims[1] = {1};
  WriteStaticTable(file, fileId, name, dims, std::span<const int>(&value, 1));
}

// Unlike the static tables, histories take no file id and open the file themselves, so a group
// named in the path must already exist.
void CreateHistoryH5(const H5ResultFile& file, const std::string& name, int n,
                     std::span<const double> values) {
  CreateHistory(file, name, n, values);
}
void CreateHistoryH5(const H5ResultFile& file, const std::string& name, int n,
                     std::span<const int> values) {
  CreateHistory(file, name, n, values);
}
void AppendHistoryRowH5(const H5ResultFile& file, const std::string& name, int n,
                        std::span<const double> values) {
  AppendRow(file, name, n, values);
}
void AppendHistoryRowH5(const H5ResultFile& file, const std::string& name, int n,
                        std::span<const int> values) {
  AppendRow(file, name, n, values);
}

// The description is built afresh on each call. That is enough to share a record's opening, since
// records and failures are looked up by path, not by object.
void CreateDoubleDatasetH5(int deflate, const std::string& name, int n,
                           std::span<const double> values) {
  CreateHistory(SharedH5File(deflate), name, n, values);
}
void CreateIntDatasetH5(int deflate, const std::string& name, int n, std::span<const int> values) {
  CreateHistory(SharedH5File(deflate), name, n, values);
}
// The deflate level has no effect on an append: the compression was fixed when the dataset was
// created.
void AppendDoubleRowH5(int deflate, const std::string& name, int n,
                       std::span<const double> values) {
  AppendRow(SharedH5File(deflate), name, n, values);
}
void AppendIntRowH5(int deflate, const std::string& name, int n, std::span<const int> values) {
  AppendRow(SharedH5File(deflate), name, n, values);
}
// The rank picks the file, so creating and appending must be given the same one.
void CreateDoubleDatasetProcessH5(int worldRank, int deflate, const std::string& name, int n,
                                  std::span<const double> values) {
  CreateHistory(ProcessH5File(worldRank, deflate), name, n, values);
}
void CreateIntDatasetProcessH5(int worldRank, int deflate, const std::string& name, int n,
                               std::span<const int> values) {
  CreateHistory(ProcessH5File(worldRank, deflate), name, n, values);
}
void AppendDoubleRowProcessH5(int worldRank, int deflate, const std::string& name, int n,
                              std::span<const double> values) {
  AppendRow(ProcessH5File(worldRank, deflate), name, n, values);
}
void AppendIntRowProcessH5(int worldRank, int deflate, const std::string& name, int n,
                           std::span<const int> values) {
  AppendRow(ProcessH5File(worldRank, deflate), name, n, values);
}

// Numbers the nodes of this process's elements from 0 in the order they are first met, and keeps
// both directions: processGlobalToLocal[processLocalToGlobal[i]] == i. The last number of an
// element's entry is not treated as a node. With entries {5, 2, 7, 9} and {2, 8, 5, 1} and
// nodeCount 10, the list becomes {5, 2, 7, 8}, and node 8 maps to 3.
void BuildLocalNodeNumbering(std::span<const std::vector<int>> elements,
                             std::span<const int> processElements, int nodeCount,
                             std::vector<int>& processLocalToGlobal,
                             std::unordered_map<int, int>& processGlobalToLocal) {
  processLocalToGlobal.clear();
  processGlobalToLocal.clear();
  for (int e : processElements) {
    // Element numbers outside the list are skipped without a report, as are node numbers outside 0
    // to nodeCount - 1 below.
    if (e < 0 || static_cast<std::size_t>(e) >= elements.size()) continue;
    const std::vector<int>& entry = elements[e];
    // Written as k + 1 < size because size() - 1 would wrap around for an empty entry.
    for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
      const int g = entry[k];
      if (g < 0 || g >= nodeCount) continue;
      // emplace leaves a known node untouched and returns false, so a node shared by elements
      // keeps its first number. The list's size before the push is the index the new node gets.
      if (processGlobalToLocal.emplace(g, static_cast<int>(processLocalToGlobal.size())).second)
        processLocalToGlobal.push_back(g);
    }
  }
}
