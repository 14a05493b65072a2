#pragma once
// The side a closed surface mesh faces: surface charging takes each element's normal (its corners
// turning anticlockwise seen from outside) to point out of the vehicle, into the plasma and the
// sunlight. A closed piece whose elements all face the other way would run with every element
// dark and collecting the wrong fluxes.

#include <array>
#include <cstddef>
#include <vector>

#include "core/MeshTypes.h"

// A connected piece of elements that closes on itself, its elements turned alike, and faces into
// the region it encloses.
struct InwardPiece {
  std::size_t firstElement = 0;  // 0-based, in mesh.dat order
  std::size_t elementCount = 0;
  double enclosedVolume = 0.0;  // negative: the volume the piece encloses, seen from its normals
};

// The closed pieces of `triangles` (1-based corner numbers into `nodes`) that face inward, in
// the order of their first elements. A piece counts as closed when each of its edges is on
// exactly two of its elements, which run it in opposite directions; open pieces (panels, booms),
// pieces meeting along an edge and pieces with elements turned both ways are not judged.
std::vector<InwardPiece> InwardClosedPieces(const NodeList& nodes,
                                            const std::vector<std::array<int, 3>>& triangles);
