#pragma once
// The ElmerPost layout of the text result files: a header written once (counts, variable list,
// node coordinates, element connectivity in named groups) and one "#time" record per output.

#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/OutputViews.h"

// Element kinds in the order the header writes them.
enum class ElmerKind { hexahedron, prism, tetrahedron, quadrilateral, triangle };
inline constexpr std::array<int, 5> elmerCodes = {808, 706, 504, 404, 303};
inline constexpr std::array<int, 5> elmerNodeCounts = {8, 6, 4, 4, 3};

// Per element kind the 0-based node indices (flat, elmerNodeCounts per entry) and the group
// number of each entry: the volume number for volume kinds, the boundary number for faces.
struct ElmerElementLists {
  std::array<std::vector<int>, 5> nodes;
  std::array<std::vector<int>, 5> groups;
  std::size_t EntryCount() const;
};

// One variable of a header: its name and the width of its field.
struct ElmerVariable {
  std::string name;
  int width;
};

// The variables of femCHARGE (14 values per node) and radCHARGE (8).
const std::vector<ElmerVariable>& FemElmerVariables();
const std::vector<ElmerVariable>& RadElmerVariables();
inline constexpr int femElmerDofs = 14;
inline constexpr int radElmerDofs = 8;

// Reads the faces of charge.bnd (404 lines first, then 303) and the volume elements of charge.elmt
// (504, 808, 706) into the lists. A stream that is null stands for a file that could not be
// opened: "Error opening charge.bnd " or "Error opening charge.elmt " goes to the log and the
// lists stay without that file's entries.
void ReadElmerBoundary(std::istream* bnd, ElmerElementLists& lists, std::ostream& log);
void ReadElmerElements(std::istream* elmt, ElmerElementLists& lists, std::ostream& log);
// Both, from charge.bnd and charge.elmt in the working directory.
ElmerElementLists ReadElmerMeshFiles(std::ostream& log);

// The head of a file: counts line, start line, node lines.
void AppendElmerHead(std::string& out, std::span<const std::array<double, 3>> nodes,
                     std::size_t elementCount, int dofs, int nTimesteps,
                     std::span<const ElmerVariable> variables);
// A set-up header: head, then "#group all", every entry kind by kind, "#endgroup all". Volume
// groups are "w" + volume number, face groups "bound" + boundary number.
void AppendElmerHeader(std::string& out, std::span<const std::array<double, 3>> nodes,
                       const ElmerElementLists& lists, int dofs, int nTimesteps,
                       std::span<const ElmerVariable> variables);
// The header of the final file, from the elements in memory: hexahedra and prisms in group w1,
// any other entry as a tetrahedron of its first four entries in group w3; no boundary faces.
void AppendElmerHeaderFromMesh(std::string& out, const MeshView& mesh, int dofs, int nTimesteps,
                               std::span<const ElmerVariable> variables);

// "#time      n     n  t" with t to nine digits.
void AppendElmerRecordLine(std::string& out, int record, double t);
