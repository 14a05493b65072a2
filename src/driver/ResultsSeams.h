#pragma once
// The result files as the driver reaches them, until the result writers are wired in: the root's
// text streams are opened and closed here as the set-up and the shutdown order them; the writers
// themselves (headers, pre-results, records) are stand-ins that write nothing. A test can watch
// the records the loop asks for through recordObserver.

#include <array>
#include <fstream>
#include <functional>
#include <string_view>

class ReadNew;

namespace resultsSeams {

// The root's result text streams (closed everywhere else).
struct ResultStreams {
  std::ofstream fem;           // femCHARGE_results.dat
  std::ofstream rad;           // radCHARGE_results.dat
  std::ofstream pic;           // picCHARGE_results.dat
  std::ofstream spaceCharge;   // spaceCHARGE_results.dat
  std::ofstream sourceCharge;  // sourceCharge_results.dat
  std::array<std::ofstream, 3> flux;
  std::array<std::ofstream, 11> integral;
};
ResultStreams& streams();

// The eleven boundary-integral files in stream order.
inline constexpr std::array<std::string_view, 11> integralFileNames{
    "JxIntegralIn.dat",    "JyIntegralIn.dat",   "JzIntegralIn.dat",     "JxIntegralOut.dat",
    "JyIntegralOut.dat",   "JzIntegralOut.dat",  "JxIntegralTotal.dat",  "JyIntegralTotal.dat",
    "JzIntegralTotal.dat", "ChargeIntegral.dat", "TransportIntegral.dat"};

// Whether the run writes its records as text (no HDF5, or ElmerPost output as well).
bool TextRecords(const ReadNew& r);

// Root: the result files of the set-up, each truncated, closed and re-opened for appending; the
// integral files all truncated, then all closed, then all re-opened.
void OpenResultFiles(const ReadNew& r);
// Root: spaceCHARGE_results.dat for writing, when the space-charge record is asked for.
void OpenSpaceChargeFile(const ReadNew& r);
// Root: the closes of the shutdown.
void CloseFemAndRadFiles(const ReadNew& r);
void CloseSpaceChargeFile(const ReadNew& r);

// Writer stand-ins.
void OpenSolutionWriter();
void WriteFemElmerHeader(int recordCount);
void WritePicElmerHeader(int recordCount);
void WriteFluxElmerHeader(int recordCount, int fluxFile);
void WritePreResults(const ReadNew& r);
void WritePicRecord(const ReadNew& r);
void WriteFinalFemResults(const ReadNew& r);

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
void WriteFieldRecord(const ReadNew& r, const FieldRecord& record);

// Sees every field record of this process; empty by default.
std::function<void(const FieldRecord&)>& recordObserver();

}  // namespace resultsSeams
