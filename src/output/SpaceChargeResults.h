#pragma once
// The space-charge record of an output step: per node the wake-reduced density factor of every
// surface environment and the density of the space-charge model in force ("Barometric",
// "Nonlinear"). One writer per output arrangement, like the femCHARGE record.

#include <iosfwd>
#include <span>
#include <vector>

#include "core/OutputFormat.h"
#include "core/OutputViews.h"

// The node values of a space-charge record: the wake-reduced density factor of every surface
// environment (one row per environment) and the current densities of the two space-charge models
// (empty when a model is off; a model that is on but short reads as zero).
struct SpaceChargeRecordView {
  double recordTime = 0.0;
  std::span<const std::vector<double>> wakeFactors;
  bool barometricOn = false;
  bool nonlinearOn = false;
  std::span<const double> barometric;  // [C/m^3]
  std::span<const double> nonlinear;   // [C/m^3]
};

// The writers' run state, one per process: the ElmerPost header of spaceCHARGE_results.dat is
// still to come (once per run, whichever writer gets there first), and the next record of the
// shared or the per-process file creates its group and datasets.
struct SpaceChargeOutputState {
  bool headerPending = true;
  bool h5FirstRecord = true;
  bool processH5FirstRecord = true;
};

// Text (root only): a "Simulation Update" node table appended to spaceCHARGE_results.dat, or with
// elmerOutput an ElmerPost record (the header first, once per run). nTimesteps is the header's
// record count; the record number follows the femCHARGE writer's counter (in `output`).
void WriteSpaceChargeResults(int nTimesteps, const MeshView& mesh,
                             const SpaceChargeRecordView& record, const OutputSettings& settings,
                             const OutputState& output, SpaceChargeOutputState& state,
                             ResultStream& text, std::ostream& log);
// CHARGE_results.h5, group "/spaceCHARGE_results" (root only); the ElmerPost text instead with
// elmerOutput.
void WriteSpaceChargeResultsH5(int nTimesteps, const MeshView& mesh,
                               const SpaceChargeRecordView& record, const OutputSettings& settings,
                               const OutputState& output, SpaceChargeOutputState& state,
                               ResultStream& text, std::ostream& log);
// femCHARGE_results<rank>.h5 over this process's local nodes (every calling process); with
// elmerOutput the root writes the ElmerPost text of all nodes instead.
void WriteSpaceChargeResultsProcessH5(int nTimesteps, const MeshView& mesh,
                                      const SpaceChargeRecordView& record,
                                      const OutputSettings& settings, const OutputState& output,
                                      SpaceChargeOutputState& state, ResultStream& text,
                                      std::ostream& log);
