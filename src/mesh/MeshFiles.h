#pragma once
// Readers of the mesh files: charge.pts (nodes), charge.elmt (volume elements) and charge.bnd
// (boundary faces). The line readers take streams so that tests can feed strings; the femCharge
// file stages open the files, choose the saved copies and copy lines as they read.
//
// Bad lines are reported on the log with the file name and the 1-based line number and are not
// stored: a node number outside 1 ... node count, a volume number below 1, a field that is not a
// whole number, a line shorter than its element type needs, a volume element of a type not read
// (a pyramid, a quadratic element: a hole in the mesh) and a tetrahedron flat to rounding (its
// volume below 1e-12 of its longest edge cubed). Point, edge and face lines are skipped silently.
// The lines of one cause are shown ten times, then counted. Such a volume line also sets the
// returned error flag (the run then ends through the deck checks instead of reading outside the
// node list).

#include <istream>
#include <ostream>
#include <string>

#include "core/MeshArrays.h"

// charge.pts: one node per line (identifier, an unused integer, x, y, z); every line read adds a
// node, a blank one included (at 0, 0, 0: no element uses it, so the count check reports it). A
// line that lacks a coordinate, or whose coordinate is not a finite number, is reported with the
// file and line and sets badLines (the node is kept at 0 so that later lines keep their numbers).
// Every line is copied to `copy` when it is given.
struct NodeReadResult {
  int count = 0;          // lines read
  bool badLines = false;  // a coordinate was missing or refused
};
NodeReadResult ReadNodeLines(std::istream& in, std::ostream* copy, NodeList& nodes,
                             std::ostream& log, const std::string& fileName = "charge.pts");

struct ElementReadOptions {
  bool minVolumeFilter = false;       // charge.call "MinVol = True"
  double minVolumeValue = 1.0e-15;    // charge.call "MinVolVal"
  bool buildMetisTetrahedra = false;  // more than one world process
  std::string fileName = "charge.elmt";
};

struct ElementReadResult {
  int distinctReferencedNodes = 0;
  bool badLines = false;  // a line was refused (node or volume number out of range, bad field,
                          // unknown type, flat tetrahedron)
};

// charge.elmt: appends the accepted elements to mesh.elements with their nodeElements pairs,
// ElementArea values and (when asked) the tetrahedral decomposition, and raises maxVolumeId.
// The node count is mesh.nodeCount; mesh.nodeElements is sized to it.
ElementReadResult ReadElementLines(std::istream& in, std::ostream* copy, MeshArrays& mesh,
                                   const ElementReadOptions& options, std::ostream& log);

// Rebuilds nodeVolumeIds from the elements.
void RebuildNodeVolumeIds(MeshArrays& mesh);

// charge.bnd: one face per line (id, boundary number, two unused integers, type, nodes). A fifth
// field containing "404" is a quadrilateral n1 n2 n3 n4, stored as the triangles (n1, n2, n3) and
// (n3, n4, n1); otherwise one containing "303" a triangle; other lines are skipped silently. A
// node number that the node file did not define (not in nodeIndexSet) writes "Problem in boundary
// mesh (code 5b)" once per such node (the first ten, then one line with the count) and the face is
// dropped. A face line too short for its type
// is reported and skipped, and so is one with a field that is not a whole number or a boundary
// number below 1 (the first ten with file and line, then one line with the count); each makes
// the result true (the face's boundary condition would be lost). Fills boundaryFaces,
// boundaryNodeSet, nodeBoundaryFaces (sized to the node count) and maxBoundaryId.
bool ReadBoundaryLines(std::istream& in, MeshArrays& mesh, std::ostream& log,
                       const std::string& fileName = "charge.bnd");
