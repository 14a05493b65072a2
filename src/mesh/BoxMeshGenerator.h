#pragma once
// A structured mesh of a box for tests, benchmarks and example cases: nx x ny x nz cells, each a
// hexahedron, six tetrahedra (the split along the cell diagonal from its low corner to its high
// corner, conforming between cells), two prisms (the bottom quadrilateral split along one
// diagonal, prism axis along z) or, for a mixed mesh, cell layers in z taking the three kinds in
// turn (hexahedra, prisms, tetrahedra). Every element is positively oriented. The boundary faces
// are the element faces on the six sides of the box, boundary numbers 1 (x low), 2 (x high),
// 3 (y low), 4 (y high), 5 (z low), 6 (z high); quadrilateral faces stay quadrilaterals ("404").
//
// The writers produce charge.pts (id, -1, x, y, z), charge.elmt (id, volume number, 808/706/504,
// 1-based nodes) and charge.bnd (id, boundary number, parent element, 0, 303/404, 1-based nodes).

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "core/MeshTypes.h"

struct MeshArrays;
class ParallelProblem;

enum class BoxElementKind { hexahedra, tetrahedra, prisms, mixed };

struct BoxMeshSpec {
  std::array<int, 3> cells{1, 1, 1};
  Point3 origin{0.0, 0.0, 0.0};
  Point3 size{1.0, 1.0, 1.0};
  BoxElementKind kind = BoxElementKind::hexahedra;
  int volumeNumber = 1;  // 1-based, as in charge.elmt
};

struct BoxMesh {
  NodeList nodes;
  // Per element its 0-based nodes followed by its 0-based volume index.
  ElementList elements;
  // Per boundary face its 0-based nodes (3 or 4) followed by its 0-based boundary index.
  ElementList boundaryFaces;
  std::vector<int> faceParents;  // element of each boundary face
};

BoxMesh GenerateBoxMesh(const BoxMeshSpec& spec);

void WriteNodeFile(std::ostream& out, const BoxMesh& mesh);
void WriteElementFile(std::ostream& out, const BoxMesh& mesh);
void WriteBoundaryFile(std::ostream& out, const BoxMesh& mesh);
// Writes charge.pts, charge.elmt and charge.bnd into `directory`; false when a file could not be
// written.
bool WriteBoxMeshFiles(const std::string& directory, const BoxMesh& mesh);

// Loads nodes and elements into `mesh` as the readers leave them: nodeCount, and every node's
// (element, local vertex) pairs in element order.
void LoadMeshArrays(MeshArrays& mesh, const NodeList& nodes, const ElementList& elements);

// A box loaded into `mesh` with the field solver's topology and layout: element families, volumes
// and neighbours, the distributed layout of `nodeParts` (one part per node) made the sparse layout,
// and this process's owned-node element and coefficient lists. `problem.partCount` (and the
// problem communicator, with several parts) are set by the caller.
void BuildBoxProblem(ParallelProblem& problem, MeshArrays& mesh, const BoxMesh& box,
                     const std::vector<int>& nodeParts);

// Parses "hex", "tet", "prism" or "mixed"; false for anything else.
bool ParseBoxElementKind(const std::string& text, BoxElementKind& kind);
