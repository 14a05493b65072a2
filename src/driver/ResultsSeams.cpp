/*
 * Keeps one set of result streams per process, which the open and close functions touch on the
 * root rank only. TextRecords gates the field, radiation, particle, flux and space-charge files,
 * while the source-charge and integral files are opened whatever the switches say. The close
 * functions test the switches again, so these must not change between opening and closing.
 */
#include "driver/ResultsSeams.h"

#include <string>

#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"

namespace resultsSeams {

ResultStreams& streams() {
  // Built on the first call and shared by every later one; a stream still open is closed when it
  // is destroyed at normal exit.
  static ResultStreams s;
  return s;
}

bool TextRecords(const ReadNew& r) { return !r.hdf5Output || r.elmerOutput; }

namespace {

// Truncates the file, closes it and opens it again for appending, so that every record of this
// run follows the next and nothing of an earlier run stays.
void OpenFresh(std::ofstream& stream, const std::string& name) {
  stream.open(name, std::ios::out | std::ios::trunc);
  stream.close();
  stream.open(name, std::ios::out | std::ios::app);
}

}  // namespace

void OpenResultFiles(const ReadNew& r) {
  if (worldRank != rootRank) return;
  ResultStreams& s = streams();
  const bool text = TextRecords(r);
  if (text) OpenFresh(s.fem, "femCHARGE_results.dat");
  OpenFresh(s.sourceCharge, "sourceCharge_results.dat");
  if (r.transportOn && text) OpenFresh(s.rad, "radCHARGE_results.dat");
  if (r.picOn && text) OpenFresh(s.pic, "picCHARGE_results.dat");
  if (r.particleFlux && text) {
    for (std::size_t k = 0; k < s.flux.size(); ++k) {
      // File names count from 1: flux[0] writes fluxCHARGE1_results.dat.
      OpenFresh(s.flux[k], "fluxCHARGE" + std::to_string(k + 1) + "_results.dat");
    }
  }
  for (std::size_t k = 0; k < s.integral.size(); ++k) {
    s.integral[k].open(std::string(integralFileNames[k]), std::ios::out | std::ios::trunc);
  }
  for (auto& stream : s.integral) stream.close();
  for (std::size_t k = 0; k < s.integral.size(); ++k) {
    s.integral[k].open(std::string(integralFileNames[k]), std::ios::out | std::ios::app);
  }
}

void OpenSpaceChargeFile(const ReadNew& r) {
  if (worldRank != rootRank) return;
  if ((r.picBarometric || r.picNonlinear) && TextRecords(r)) {
    // Opened once for truncation and kept open, without the append re-opening that OpenFresh does.
    streams().spaceCharge.open("spaceCHARGE_results.dat", std::ios::out | std::ios::trunc);
  }
}

void CloseFemAndRadFiles(const ReadNew& r) {
  if (worldRank != rootRank || !TextRecords(r)) return;
  streams().fem.close();
  // Without transportOn this stream was never opened; close then just sets its failbit.
  streams().rad.close();
}

void CloseSpaceChargeFile(const ReadNew& r) {
  if (worldRank != rootRank) return;
  if ((r.picBarometric || r.picNonlinear) && TextRecords(r)) streams().spaceCharge.close();
}

void OpenSolutionWriter() {}
void WriteFemElmerHeader(int /*recordCount*/) {}
void WritePicElmerHeader(int /*recordCount*/) {}
void WriteFluxElmerHeader(int /*recordCount*/, int /*fluxFile*/) {}
void WritePreResults(const ReadNew& /*r*/) {}
void WritePicRecord(const ReadNew& /*r*/) {}
void WriteFinalFemResults(const ReadNew& /*r*/) {}

// Returns a reference so that a caller can assign its own function, which stays in place for later
// records.
std::function<void(const FieldRecord&)>& recordObserver() {
  static std::function<void(const FieldRecord&)> observer;
  return observer;
}

void WriteFieldRecord(const ReadNew& /*r*/, const FieldRecord& record) {
  // An empty std::function tests false, which avoids the bad_function_call that calling it would
  // throw.
  if (const auto& observer = recordObserver()) observer(record);
}

}  // namespace resultsSeams
