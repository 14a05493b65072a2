#pragma once
// The HDF5 file driver of the result files. What an opening of a file changes in the bytes it held
// when it was opened reaches the disk only when the opening ends (its close) or is committed; what
// it adds past them is written at once. So a disk that fills while a record is written, or a record
// that fails for any other reason, leaves the file as the record found it: the library's metadata
// on disk never points at data the disk did not take, and nothing has to be written to a full disk
// to take a record back.
//
// Space is handed out past everything handed out before and never again (freed space is not used):
// a block added since the last commit never lands where the file on disk may still point, so it
// is written at once, and a commit changes only blocks the file already had. The end of allocation
// the superblock records runs ahead of the space handed out, and the file on disk ahead of it (a
// hole): a reader that opened the file before a commit finds what later commits add inside the
// file it opened.
//
// A commit first makes room for the held bytes (the holes of a sparse file), keeps what they
// replace, grows the file, writes the last bytes the library wrote at each place, block by block
// in an order in which every block a block points to is on disk before it (the superblock first,
// the indices and heaps next, the object headers last, a record's clock after its datasets), then
// sets the file's size; a write that fails puts the replaced bytes back. So a run killed between
// any two writes of a commit, and a reader that opens the file while one goes on, find a file that
// opens, with whole records up to the count of the record's clock (a dataset may hold one more).
// After a write the disk refused, the opening holds every later write in memory (so that the
// library reads back what it wrote) and its close puts the file back to the size it had at the
// last commit.
//
// A file made anew (truncation) is written under a hidden name beside it (".<name>", beside the
// file a symbolic link names) and takes the place of the earlier file at its first commit, whole:
// a run that ends before then leaves the earlier file (or none), never a file that does not open.
//
// The files are not locked: a reader that holds one open with the library's default locking does
// not stop the run.

#include <hdf5.h>

#include <string>

// Puts the driver on a file access list.
bool UseCommitDriver(hid_t accessList);

// The lists every result file is made and opened with. The latest file format (no local heaps, no
// symbol-table nodes: indices whose every change is a block of its own), freed space never used
// again, and groups that keep their links in their own object header (a change of a group is then
// a change of one block, never a split of an index over several): every change a commit writes is
// a whole block the blocks it points to are written before.
// The access list: the driver and the latest format.
bool UseResultFileAccess(hid_t accessList);
// The creation list: no reuse of freed space; the root group's links kept in its header.
bool UseResultFileCreation(hid_t creationList);
// The creation list of a group: its links kept in its header.
bool UseResultGroupCreation(hid_t groupCreationList);

// For a file opened through the driver (others: nothing, 0, empty):
// the error number (errno) of the first write the disk refused since the last commit, 0 when none;
int RefusedH5Write(hid_t file);
// drops everything the opening wrote since the last commit; nothing more reaches the disk, and the
// close leaves the file as it was at the last commit;
void DiscardH5Writes(hid_t file);
// writes what is held: 0, or the error number of the write that failed (the file is then as it
// was at the last commit, and the opening discards from there on);
int CommitH5Writes(hid_t file);
// the name the file was opened by.
std::string H5DriverFileName(hid_t file);

// Closes a file id. Returns what H5Fclose returns, but h5WritesRefused when the library closed the
// file and the disk refused what the opening wrote since its last commit; refusal is then the
// error number the disk gave. (Writes discarded on purpose are no failure of the close.)
inline constexpr herr_t h5WritesRefused = -2;
herr_t CloseCommittedH5File(hid_t file, int& refusal);
