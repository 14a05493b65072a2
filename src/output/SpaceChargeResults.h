#pragma once
// The space-charge record of an output step: per node the wake-reduced density factor of every
// surface environment and the density of the space-charge model in force ("Barometric",
// "Nonlinear"). One writer per output arrangement, like the femCHARGE record.

#include <iosfwd>

#include "output/OutputFormat.h"
#include "output/OutputViews.h"

// Text (root only): a "Simulation Update" node table appended to spaceCHARGE_results.dat, or with
// elmerOutput an ElmerPost record (the header first, once per run). nTimesteps is the header's
// record count; the record number follows the femCHARGE writer's counter.
void WriteSpaceChargeResults(int nTimesteps, const MeshView& mesh,
                             const SpaceChargeRecordView& record, const OutputSettings& settings,
                             OutputState& state, ResultStream& text, std::ostream& log);
// CHARGE_results.h5, group "/spaceCHARGE_results" (root only); the ElmerPost text instead with
// elmerOutput.
void WriteSpaceChargeResultsH5(int nTimesteps, const MeshView& mesh,
                               const SpaceChargeRecordView& record, const OutputSettings& settings,
                               OutputState& state, ResultStream& text, std::ostream& log);
// femCHARGE_results<rank>.h5 over this process's local nodes (every calling process); with
// elmerOutput the root writes the ElmerPost text of all nodes instead.
void WriteSpaceChargeResultsProcessH5(int nTimesteps, const MeshView& mesh,
                                      const SpaceChargeRecordView& record,
                                      const OutputSettings& settings, OutputState& state,
                                      ResultStream& text, std::ostream& log);
