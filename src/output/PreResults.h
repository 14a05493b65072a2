#pragma once
// The static record written once before the first step: per node its boundary, body and
// material (and the mapped magnetic field), as a text table, in the shared HDF5 file together
// with the mesh, or in each process's HDF5 file.

#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "core/OutputViews.h"

// Per node: the boundary index of the first face that lists it (-1 on no face), and the volume
// index of its first element with that volume's material number. A node that lies in no element
// has Body and Material -1, and a volume without a "Body" entry gives Material -1; both are
// reported in the log, never used as an index.
struct PreResultColumns {
  std::vector<int> boundary;
  std::vector<int> body;
  std::vector<int> material;
};
PreResultColumns ComputePreResults(const MeshView& mesh, std::ostream& log);

// The mapped magnetic field per node, read only with mappedBFields.
using NodeField = std::array<std::span<const double>, 3>;

// preCHARGE_results.dat in the working directory (root only).
void WritePreResults(const MeshView& mesh, const NodeField& bField, const OutputSettings& settings,
                     std::ostream& log);
// The table itself, for a stream the caller holds.
void AppendPreResultsTable(std::string& out, const MeshView& mesh, const PreResultColumns& columns,
                           const NodeField& bField, bool mappedBFields);

// Creates CHARGE_results.h5 with /Mesh and /preCHARGE_results (root only).
void WritePreResultsH5(const MeshView& mesh, const NodeField& bField,
                       const OutputSettings& settings, std::ostream& log);
// Creates this process's femCHARGE_results<rank>.h5 with /preCHARGE_results over the local nodes
// of state.processLocalToGlobal (every process, after BuildLocalNodeNumbering).
void WritePreResultsProcessH5(const MeshView& mesh, const NodeField& bField,
                              const OutputSettings& settings, const OutputState& state,
                              std::ostream& log);
