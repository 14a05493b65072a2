#pragma once
// The particle model's node moments at an output step (picCHARGE_results) and the radiation
// transport's node fluence by direction group and energy bin (fluxCHARGE1 to fluxCHARGE3). One
// writer per output arrangement, like the femCHARGE record: text on the root, the shared HDF5
// file on the root, or every compute process's own HDF5 file.

#include <array>
#include <iosfwd>
#include <span>
#include <vector>

#include "core/OutputFormat.h"
#include "core/OutputViews.h"

// The node values of one PIC record, over all nodes in index order. Row j is the moment row j
// (0 all environments, k + 1 environment k).
struct PicRecordValues {
  double recordTime = 0.0;  // resultTime with coupled fluid cycles, currentTime otherwise
  std::vector<double> charge;
  // Per row: density [m^-3], px, py, pz [kg m^-2 s^-1], temperature [eV].
  std::vector<std::array<std::vector<double>, 5>> rows;
};

// The first-record switches of the shared and the per-process arrangement.
struct PicOutputState {
  bool h5FirstRecord = true;
  bool processH5FirstRecord = true;
};

// picCHARGE_results.dat header: "scalar: Charge", then the five scalars of each row (fields of 18).
void AppendPicElmerHeader(std::string& out, const MeshView& mesh, std::size_t rows, int nTimesteps,
                          std::ostream& log);

// Each returns at once with minimalFileWriting. Text and shared file: root only. The ElmerPost
// record (with elmerOutput) goes to `text` and advances picRecordCounter.
void WritePicResults(const MeshView& mesh, const PicRecordValues& record,
                     const OutputSettings& settings, OutputState& output, ResultStream& text);
void WritePicResultsH5(const MeshView& mesh, const PicRecordValues& record,
                       const OutputSettings& settings, OutputState& output, PicOutputState& state,
                       ResultStream& text);
void WritePicResultsProcessH5(const MeshView& mesh, const PicRecordValues& record,
                              const OutputSettings& settings, OutputState& output,
                              PicOutputState& state, ResultStream& text);

// Fluence per direction group k, energy bin j, node g: fluence[k][j][g].
using GroupedFluence = std::vector<std::vector<std::vector<double>>>;

struct FluxOutputState {
  bool h5FirstRecord = true;
  bool processH5FirstRecord = true;
};

// fluxCHARGE<k+1>_results.dat header: "scalar: EBin" + j per bin (fields of 15).
void AppendFluxElmerHeader(std::string& out, const MeshView& mesh, std::size_t bins, int nTimesteps,
                           std::ostream& log);

// Group k's record; the ElmerPost record line carries femRecordCounter unchanged. The first-record
// switches are cleared after group 2's record.
void WriteFluxResults(int k, const MeshView& mesh, double recordTime, const GroupedFluence& fluence,
                      const OutputSettings& settings, const OutputState& output,
                      ResultStream& text);
void WriteFluxResultsH5(int k, const MeshView& mesh, double recordTime,
                        const GroupedFluence& fluence, const OutputSettings& settings,
                        const OutputState& output, FluxOutputState& state, ResultStream& text);
void WriteFluxResultsProcessH5(int k, const MeshView& mesh, double recordTime,
                               const GroupedFluence& fluence, const OutputSettings& settings,
                               const OutputState& output, FluxOutputState& state,
                               ResultStream& text);
