#pragma once
// The field-solver record of an output step: femCHARGE (fourteen quantities per node), radCHARGE
// (eight radiation quantities, with transport on) and one line in each of the eleven
// boundary-integral files with its block in the log. One writer per output arrangement; each
// writes all three.

#include <array>
#include <iosfwd>
#include <span>
#include <string>

#include "core/OutputFormat.h"
#include "core/OutputViews.h"

class SolutionWriter;

// Where a field-solver record goes besides the HDF5 files.
struct FemOutputTargets {
  ResultStream* fem = nullptr;
  ResultStream* rad = nullptr;
  std::array<ResultStream, 11>* integrals = nullptr;
  std::ostream* log = nullptr;
  SolutionWriter* solution = nullptr;  // fed by the table arrangement with solutionBinary
};

// The fourteen femCHARGE values of node i, in the table order.
struct FemNodeValues {
  double potential, ex, ey, ez, bx, by, bz, jx, jy, jz, sigma;
  int arcNode;
  double energyDens, chargeDens;
};
FemNodeValues ComputeFemNodeValues(const FemRecordView& record, bool arcReset, std::size_t i);

// The eight radCHARGE values of node i in the table order; adds this record's dose × time step to
// the running totals of the node.
struct RadNodeValues {
  double transport, fluxDens, iDose, totalIDose, nonIDose, totalNonIDose, let, totalLet;
};
RadNodeValues TakeRadNodeValues(const FemRecordView& record, OutputState& state, std::size_t i);

// Column names in the table and ElmerPost order.
extern const std::array<std::string_view, 14> femColumns;
extern const std::array<std::string_view, 8> radColumns;

// Text files (root only): node tables, or ElmerPost records with elmerOutput.
void WriteFemResults(const MeshView& mesh, const FemRecordView& record,
                     const OutputSettings& settings, OutputState& state, FemOutputTargets& targets);
// CHARGE_results.h5 (root only); ElmerPost text records instead with elmerOutput.
void WriteFemResultsH5(const MeshView& mesh, const FemRecordView& record,
                       const OutputSettings& settings, OutputState& state,
                       FemOutputTargets& targets);
// femCHARGE_results<rank>.h5 over this process's local nodes (every compute process); the root
// writes ElmerPost text records instead with elmerOutput.
void WriteFemResultsProcessH5(const MeshView& mesh, const FemRecordView& record,
                              const OutputSettings& settings, OutputState& state,
                              FemOutputTargets& targets);

// The integral files' lines and the log blocks of one record; head lines when firstRecord.
void WriteIntegrals(const FemRecordView& record, bool firstRecord, FemOutputTargets& targets);

// femCHARGE and radCHARGE headers in the ElmerPost layout (root only), from charge.bnd and
// charge.elmt in the working directory; the radCHARGE header only with transport on.
void WriteFemElmerHeader(int nTimesteps, const MeshView& mesh, const OutputSettings& settings,
                         FemOutputTargets& targets);
// The final file's femCHARGE header from the elements in memory.
void WriteFemElmerHeaderFromMesh(int nTimesteps, const MeshView& mesh,
                                 const OutputSettings& settings, FemOutputTargets& targets);
