#pragma once
// The HDF5 result files: the shared CHARGE_results.h5 written by the root and one
// femCHARGE_results<rank>.h5 per process. No file stays open between operations (or between the
// records of H5Record): each opens the file, works and closes it, so the file is complete on disk
// after every write. The files are opened through H5CommitDriver: what an opening changes reaches
// the disk at its close, in an order that leaves the file readable at every instant, and an
// opening in which anything failed (a write the disk refused, a library call, a row of the wrong
// length) changes nothing. Every library call that can fail is checked, the closes too. A failure
// is reported once per file in the log and fails the run, which stops at the end of the step; the
// records written before stay in the file as they were.
//
// Per-node histories are {records, n} with an unlimited first dimension, chunk {1, n} (one record
// per chunk) and deflate at the run's level; element types are little-endian copies of the native
// double and int.

#include <hdf5.h>

#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

inline constexpr const char* sharedH5FileName = "CHARGE_results.h5";
// "femCHARGE_results" + rank in decimal + ".h5".
std::string ProcessH5FileName(int worldRank);

// Which file an operation works on and how it is opened.
struct H5ResultFile {
  std::string path;
  bool perProcess = false;  // single-writer/multiple-reader mode
  int deflate = 0;
};
H5ResultFile SharedH5File(int deflate);
H5ResultFile ProcessH5File(int worldRank, int deflate);

// An id of the library that closes itself. A handle given a file and a message reports a close
// that fails as a failure to write that file (ReportOutputFailure).
class H5Handle {
public:
  using Closer = herr_t (*)(hid_t);
  H5Handle() = default;
  H5Handle(hid_t id, Closer closer) : id(id), closer(closer) {}
  H5Handle(hid_t id, Closer closer, std::string path, std::string closeFailure)
      : id(id), closer(closer), path(std::move(path)), closeFailure(std::move(closeFailure)) {}
  H5Handle(H5Handle&& other) noexcept
      : id(other.id),
        closer(other.closer),
        path(std::move(other.path)),
        closeFailure(std::move(other.closeFailure)) {
    other.id = -1;
  }
  H5Handle& operator=(H5Handle&& other) noexcept;
  H5Handle(const H5Handle&) = delete;
  H5Handle& operator=(const H5Handle&) = delete;
  ~H5Handle() { Close(); }
  hid_t Get() const { return id; }
  bool Valid() const { return id >= 0; }
  // Closes the id; false when the library's close failed (reported when the handle has a file).
  bool Close();

private:
  hid_t id = -1;
  Closer closer = nullptr;
  std::string path;
  std::string closeFailure;
};

// Whether a close of an HDF5 id failed in this process. The library then keeps the id of an
// object it has already freed, and its own clean-up at the end of the program would use that
// memory: such a process ends without that clean-up.
bool H5CloseFailed();
// Notes a failed close made outside H5Handle (the solution file's C++ objects).
void NoteH5CloseFailure();

// One record of several datasets in a file, written all or nothing. From construction to
// destruction the operations on the file share one opening of it (made by the first of them, so a
// record that writes nothing opens nothing), which the record's end closes: the file keeps whole
// records only, the same number in every dataset. A record begun inside another of the same file
// is part of it.
class H5Record {
public:
  explicit H5Record(const H5ResultFile& file);
  ~H5Record();
  H5Record(const H5Record&) = delete;
  H5Record& operator=(const H5Record&) = delete;

private:
  std::string path;
};

// Opens the file for reading and writing (per-process files in SWMR write mode); reports a failure,
// of the opening or of the close. Inside a record of the file, the record's opening.
H5Handle OpenResultFileH5(const H5ResultFile& file);
// Creates the file in the latest library format (UseResultFileCreation); it replaces any file of
// that name when its creation is closed whole (until then the earlier file stays). Per-process
// files are switched to SWMR writing. Reports a failure, of the creation or of the close.
H5Handle CreateResultFileH5(const H5ResultFile& file);
// Opens the file, creates the group (with a Flag dataset when flag >= 0) and closes the file.
void CreateResultGroupH5(const H5ResultFile& file, const std::string& group, int flag);
// Creates a group in an open file unless a link of that name exists; its links are kept in its
// header (UseResultGroupCreation).
bool CreateGroupH5(const H5ResultFile& file, hid_t fileId, const std::string& group);
// Opens the per-process file once more, flushes it and closes it.
void FlushResultFileH5(const H5ResultFile& file);
// "/Times/Time": created with t at the first record, extended by one entry at every later one.
// Written last in a record: the record's other datasets are handed to the file before the clock
// changes, so that however a run ends, the clock is never longer than a dataset of its records.
void WriteRecordTimeH5(const H5ResultFile& file, double t, bool firstRecord);
// The same for any clock of the "/Times" group (path "/Times/<name>"); the group is created when
// missing.
void WriteTimeSeriesH5(const H5ResultFile& file, const std::string& path, double t,
                       bool firstRecord);

// A fixed-size table written whole, chunked as one chunk: dims {rows} or {rows, columns}.
void WriteStaticTableH5(const H5ResultFile& file, hid_t fileId, const std::string& name,
                        std::span<const hsize_t> dims, std::span<const double> values);
void WriteStaticTableH5(const H5ResultFile& file, hid_t fileId, const std::string& name,
                        std::span<const hsize_t> dims, std::span<const int> values);

// The one-element Flag dataset, in a file the caller holds open.
void WriteFlagH5(const H5ResultFile& file, hid_t fileId, int value, const std::string& name);

// Per-node histories. The create operations make the dataset and write row 0; the append
// operations add one row. n is the row length; values must hold n entries. A file with n = 0
// (a process without elements) gets no per-node dataset.
void CreateDoubleDatasetH5(int deflate, const std::string& name, int n,
                           std::span<const double> values);
void CreateIntDatasetH5(int deflate, const std::string& name, int n, std::span<const int> values);
void AppendDoubleRowH5(int deflate, const std::string& name, int n, std::span<const double> values);
void AppendIntRowH5(int deflate, const std::string& name, int n, std::span<const int> values);
void CreateDoubleDatasetProcessH5(int worldRank, int deflate, const std::string& name, int n,
                                  std::span<const double> values);
void CreateIntDatasetProcessH5(int worldRank, int deflate, const std::string& name, int n,
                               std::span<const int> values);
void AppendDoubleRowProcessH5(int worldRank, int deflate, const std::string& name, int n,
                              std::span<const double> values);
void AppendIntRowProcessH5(int worldRank, int deflate, const std::string& name, int n,
                           std::span<const int> values);

// The same operations on an explicit file.
void CreateHistoryH5(const H5ResultFile& file, const std::string& name, int n,
                     std::span<const double> values);
void CreateHistoryH5(const H5ResultFile& file, const std::string& name, int n,
                     std::span<const int> values);
void AppendHistoryRowH5(const H5ResultFile& file, const std::string& name, int n,
                        std::span<const double> values);
void AppendHistoryRowH5(const H5ResultFile& file, const std::string& name, int n,
                        std::span<const int> values);

// The local node numbering of a per-process file: local index = order of first appearance over
// this process's elements (the last value of an element entry is its volume index, not a node).
// Element indices or node indices outside the mesh are skipped.
void BuildLocalNodeNumbering(std::span<const std::vector<int>> elements,
                             std::span<const int> processElements, int nodeCount,
                             std::vector<int>& processLocalToGlobal,
                             std::unordered_map<int, int>& processGlobalToLocal);
