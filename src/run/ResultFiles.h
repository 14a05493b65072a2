#pragma once
// The result files as the run reaches them: the root's text streams opened and closed as the
// set-up and the shutdown order them, and the writer of each family picked by the output mode —
// per-process HDF5 files on every compute process with "HDF5Parallel =", otherwise the shared
// HDF5 file with "HDF5 =" or the text files, on the root. A test can watch the records the loop
// asks for through recordObserver.

#include <functional>

#include "output/NodeTable.h"

class ReadNew;

namespace resultFiles {

// The root's result text streams (closed everywhere else).
ResultStreams& streams();

// Root: the solution file, when the run writes one.
void OpenSolutionWriter();
// Root: the text streams of the set-up, each truncated, closed and re-opened for appending.
void OpenResultFiles(const ReadNew& r);
// Root: spaceCHARGE_results.dat for writing, when the space-charge record is asked for.
void OpenSpaceChargeFile(const ReadNew& r);
// The closes of the shutdown.
void CloseFemAndRadFiles(const ReadNew& r);
void CloseSpaceChargeFile(const ReadNew& r);

// ElmerPost headers announcing recordCount records (root).
void WriteFemElmerHeader(const ReadNew& r, int recordCount);
void WritePicElmerHeader(int recordCount);
void WriteFluxElmerHeader(int recordCount, int fluxFile);

// The static record of the set-up, on every process: per-process files with "HDF5Parallel =",
// otherwise the root's CHARGE_results.h5 or preCHARGE_results.dat.
void WritePreResults(ReadNew& r);

// The particle model's node moments at an output step, in the run's form.
void WritePicRecord(ReadNew& r);

// One field record the loop asks for.
struct FieldRecord {
  int interval;
  int step;        // j
  int globalStep;  // g
  double time;     // master clock [s]
  bool withSpaceCharge;
  bool discharge;  // written by the discharge iterations
};
// Writes a field record (with its space-charge and flux records) in the run's form.
void WriteFieldRecord(ReadNew& r, const FieldRecord& record);

// Root: femCHARGE_results_final.dat in the ElmerPost layout, one header from the mesh in memory
// and one record, the femCHARGE stream closed after it.
void WriteFinalFemResults(ReadNew& r);

// Sees every field record of this process; empty by default.
std::function<void(const FieldRecord&)>& recordObserver();

}  // namespace resultFiles
