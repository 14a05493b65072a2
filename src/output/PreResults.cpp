/*
 * Writes the node data that stays fixed over a run: the boundary, body and material number of each
 * node and, on request, Bx, By and Bz. ComputePreResults derives the three integer columns from
 * the mesh, and the text writer or one of the HDF5 writers lays them out. The HDF5 writers create
 * their file, replacing one of the same name, so they must run before any operation that adds
 * groups or records to it. The shared file also receives the mesh itself, a process file only the
 * rows of its local nodes.
 */
#include "output/PreResults.h"

#include <algorithm>
#include <fstream>
#include <ostream>

#include "core/OutputFormat.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"

namespace {
// A field component shorter than the node list is written as zeros from its end on.
double At(std::span<const double> v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }
}  // namespace

PreResultColumns ComputePreResults(const MeshView& mesh, std::ostream& log) {
  const std::size_t n = mesh.nodes.size();
  PreResultColumns columns;
  // -1 stands for "none" in all three columns; in the boundary column it also marks a node as not
  // yet assigned.
  columns.boundary.assign(n, -1);
  columns.body.assign(n, -1);
  columns.material.assign(n, -1);

  // The face and element lists of a node are in mesh order, so its first face and first element
  // are the first that name it.
  for (const std::vector<int>& face : mesh.boundaryFaces) {
    if (face.empty()) continue;
    // The last entry is the face's boundary number, not a node: {4, 7, 9, 2} gives nodes 4, 7 and
    // 9 boundary 2. Adding to k rather than subtracting from the size avoids unsigned wrap-around.
    for (std::size_t k = 0; k + 1 < face.size(); ++k) {
      const int g = face[k];
      // The first face naming a node decides, so a node on an edge between two boundaries takes
      // the one listed earlier. Indices outside the mesh are passed over.
      if (g >= 0 && static_cast<std::size_t>(g) < n && columns.boundary[g] < 0)
        columns.boundary[g] = face.back();
    }
  }
  // Kept apart from the body column because an element's volume index may itself be negative;
  // testing the column would then mistake a visited node for an unvisited one.
  std::vector<bool> seen(n, false);
  for (const std::vector<int>& element : mesh.elements) {
    if (element.empty()) continue;
    for (std::size_t k = 0; k + 1 < element.size(); ++k) {
      const int g = element[k];
      if (g < 0 || static_cast<std::size_t>(g) >= n || seen[g]) continue;
      seen[g] = true;
      columns.body[g] = element.back();
    }
  }

  std::vector<bool> reportedVolume;
  std::size_t orphanCount = 0;
  int firstOrphan = -1;
  for (std::size_t g = 0; g < n; ++g) {
    if (!seen[g]) {
      // A node in no element keeps -1 in both columns and skips the volume lookup, which would
      // otherwise report it as a volume without a Body entry. Only the first is remembered, for
      // the single summary warning.
      if (orphanCount++ == 0) firstOrphan = static_cast<int>(g);
      continue;
    }
    const int volume = columns.body[g];
    // The material is the second value of the body's entry, so an entry with fewer than two values
    // counts as missing.
    if (volume >= 0 && static_cast<std::size_t>(volume) < mesh.bodies.size() &&
        mesh.bodies[volume].size() >= 2) {
      columns.material[g] = mesh.bodies[volume][1];
      continue;
    }
    // Limits the warning to one per volume, however many nodes it has. Negative volumes share slot
    // 0 and volume v uses slot v + 1: volume 2 sets slot 3 and is logged, counted from one, as
    // volume 3.
    const std::size_t slot = volume < 0 ? 0 : static_cast<std::size_t>(volume) + 1;
    if (slot >= reportedVolume.size()) reportedVolume.resize(slot + 1, false);
    if (!reportedVolume[slot]) {
      reportedVolume[slot] = true;
      log << "Warning: volume " << volume + 1
          << " has no Body entry: its nodes are written with Material -1" << std::endl;
    }
  }
  if (orphanCount > 0)
    log << "Warning: " << orphanCount << " node(s) lie in no element (first: node " << firstOrphan
        << "): written with Body and Material -1" << std::endl;
  return columns;
}

namespace {

void AppendPreResultsHead(std::string& out, bool mappedBFields) {
  static constexpr std::string_view plain[] = {"Boundary", "Body", "Material"};
  static constexpr std::string_view mapped[] = {"Boundary", "Body", "Material", "Bx", "By", "Bz"};
  // The two name lists differ in length, so each call passes its own array. The same flag must
  // reach AppendPreResultsRows, or the headings and values would disagree.
  if (mappedBFields)
    AppendNodeTableHead(out, 0.0, 12, mapped, valueFieldWidth);
  else
    AppendNodeTableHead(out, 0.0, 12, plain, valueFieldWidth);
}

// The table lines of nodes first ... last - 1.
void AppendPreResultsRows(std::string& out, const MeshView& mesh, const PreResultColumns& columns,
                          const NodeField& bField, bool mappedBFields, std::size_t first,
                          std::size_t last) {
  // The range is half open, so consecutive blocks can share a bound without repeating a node.
  for (std::size_t g = first; g < last; ++g) {
    AppendNodeLineStart(out, static_cast<int>(g), mesh.nodes[g]);
    AppendIntField(out, columns.boundary[g], valueFieldWidth);
    AppendIntField(out, columns.body[g], valueFieldWidth);
    AppendIntField(out, columns.material[g], valueFieldWidth);
    if (mappedBFields)
      for (const auto& component : bField)
        AppendScientificField(out, At(component, g), valueDigits, valueFieldWidth);
    out += '\n';
  }
}

}  // namespace

void AppendPreResultsTable(std::string& out, const MeshView& mesh, const PreResultColumns& columns,
                           const NodeField& bField, bool mappedBFields) {
  AppendPreResultsHead(out, mappedBFields);
  AppendPreResultsRows(out, mesh, columns, bField, mappedBFields, 0, mesh.nodes.size());
}

void WritePreResults(const MeshView& mesh, const NodeField& bField, const OutputSettings& settings,
                     std::ostream& log) {
  if (!settings.IsRoot()) return;
  const PreResultColumns columns = ComputePreResults(mesh, log);
  ResultStream stream;
  stream.OpenTruncating("preCHARGE_results.dat");
  // Written in blocks of lines: the text of a large mesh is never held whole.
  constexpr std::size_t blockNodes = 16384;
  // Holds the head at first, so the head goes out together with the first block of lines.
  std::string text;
  AppendPreResultsHead(text, settings.mappedBFields);
  const std::size_t n = mesh.nodes.size();
  // A mesh of 40000 nodes is written as nodes 0 to 16383, 16384 to 32767 and 32768 to 39999;
  // std::min cuts the last block at the node count.
  for (std::size_t first = 0; first < n; first += blockNodes) {
    AppendPreResultsRows(text, mesh, columns, bField, settings.mappedBFields, first,
                         std::min(n, first + blockNodes));
    stream.Write(text);
    // Without this, each write would repeat all the lines before it.
    text.clear();
  }
  // Text is left over only for a mesh without nodes, where the loop never ran; the file then
  // consists of the head alone.
  if (!text.empty()) stream.Write(text);
  stream.Close();
}

namespace {
void WritePreResultGroup(const H5ResultFile& file, hid_t fileId, std::span<const int> nodesOf,
                         std::size_t n, const PreResultColumns& columns, const NodeField& bField,
                         bool mappedBFields, bool flag) {
  // Every dataset below lies in this group, so nothing more is tried when it cannot be created.
  if (!CreateGroupH5(file, fileId, "/preCHARGE_results")) return;
  if (flag) WriteFlagH5(file, fileId, 1, "/preCHARGE_results/Flag");
  std::vector<int> boundary(n), body(n), material(n);
  for (std::size_t i = 0; i < n; ++i) {
    // An empty list means that row i is node i. A process without local nodes also passes an empty
    // list, but its n is 0, so no row is read. Otherwise the entries index the mesh-wide columns
    // and must lie below the node count.
    const std::size_t g = nodesOf.empty() ? i : static_cast<std::size_t>(nodesOf[i]);
    boundary[i] = columns.boundary[g];
    body[i] = columns.body[g];
    material[i] = columns.material[g];
  }
  // The integer columns are stored as n x 1 tables, while the field components below are
  // one-dimensional with n entries; readers of the file see that difference.
  const hsize_t columnDims[2] = {n, 1};
  WriteStaticTableH5(file, fileId, "/preCHARGE_results/Boundary", columnDims,
                     std::span<const int>(boundary));
  WriteStaticTableH5(file, fileId, "/preCHARGE_results/Body", columnDims,
                     std::span<const int>(body));
  WriteStaticTableH5(file, fileId, "/preCHARGE_results/Material", columnDims,
                     std::span<const int>(material));
  if (!mappedBFields) return;
  static constexpr const char* names[3] = {"/preCHARGE_results/Bx", "/preCHARGE_results/By",
                                           "/preCHARGE_results/Bz"};
  const hsize_t vectorDims[1] = {n};
  std::vector<double> values(n);
  for (int c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < n; ++i)
      values[i] = At(bField[c], nodesOf.empty() ? i : static_cast<std::size_t>(nodesOf[i]));
    WriteStaticTableH5(file, fileId, names[c], vectorDims, std::span<const double>(values));
  }
}
}  // namespace

void WritePreResultsH5(const MeshView& mesh, const NodeField& bField,
                       const OutputSettings& settings, std::ostream& log) {
  if (!settings.IsRoot()) return;
  const H5ResultFile file = SharedH5File(settings.hdf5Deflate);
  const PreResultColumns columns = ComputePreResults(mesh, log);
  // The handle stays open across all the tables below and closes when it leaves scope, also on an
  // early return. The new file takes its place at that close.
  H5Handle f = CreateResultFileH5(file);
  if (!f.Valid()) return;

  const std::size_t n = mesh.nodes.size();
  std::vector<double> xyz;
  xyz.reserve(3 * n);
  std::vector<int> index(n);
  for (std::size_t g = 0; g < n; ++g) {
    // Three coordinates in a row per node, so node g occupies entries 3g to 3g + 2, the row order
    // of the n x 3 table.
    xyz.insert(xyz.end(), mesh.nodes[g].begin(), mesh.nodes[g].end());
    index[g] = static_cast<int>(g);
  }
  // Elements differ in node count, so each gets a fixed row of nine: the count, up to eight nodes,
  // then zeros. The entry {4, 7, 9, 12, 1} becomes 4, 4, 7, 9, 12, 0, 0, 0, 0; its last value, the
  // volume index, is left out. A zero can also be a node index, so readers need the count.
  std::vector<int> rows(9 * mesh.elements.size(), 0);
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const std::vector<int>& entry = mesh.elements[e];
    // The empty case is separate because size() - 1 would wrap to a huge number and turn into a
    // count of eight.
    const std::size_t k = entry.empty() ? 0 : std::min<std::size_t>(entry.size() - 1, 8);
    rows[9 * e] = static_cast<int>(k);
    for (std::size_t j = 0; j < k; ++j) rows[9 * e + 1 + j] = entry[j];
  }
  if (CreateGroupH5(file, f.Get(), "/Mesh")) {
    const hsize_t nodeDims[2] = {n, 3};
    WriteStaticTableH5(file, f.Get(), "/Mesh/Nodes", nodeDims, std::span<const double>(xyz));
    const hsize_t elementDims[2] = {mesh.elements.size(), 9};
    WriteStaticTableH5(file, f.Get(), "/Mesh/Elements", elementDims, std::span<const int>(rows));
    const hsize_t indexDims[2] = {n, 1};
    WriteStaticTableH5(file, f.Get(), "/Mesh/Index", indexDims, std::span<const int>(index));
  }
  // The empty list selects all nodes in mesh order.
  WritePreResultGroup(file, f.Get(), {}, n, columns, bField, settings.mappedBFields, true);
}

void WritePreResultsProcessH5(const MeshView& mesh, const NodeField& bField,
                              const OutputSettings& settings, const OutputState& state,
                              std::ostream& log) {
  // No root test here: each calling process creates a file named after its rank.
  const H5ResultFile file = ProcessH5File(settings.worldRank, settings.hdf5Deflate);
  const PreResultColumns columns = ComputePreResults(mesh, log);
  H5Handle f = CreateResultFileH5(file);
  if (!f.Valid()) return;
  // Row i describes local node i, the same numbering the later per-process records use for their
  // rows.
  WritePreResultGroup(file, f.Get(), state.processLocalToGlobal, state.processLocalToGlobal.size(),
                      columns, bField, settings.mappedBFields, false);
  // Must come before f goes out of scope, as it needs the open id. A failed flush is reported, and
  // the handle still closes the file.
  if (H5Fflush(f.Get(), H5F_SCOPE_GLOBAL) < 0)
    ReportOutputFailure(file.path, "cannot flush the file");
}
