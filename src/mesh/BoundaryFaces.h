#pragma once
// Geometry attached to faces: the parent element, unit normal and area of every boundary face,
// the face triangles of the particle model's elements and the sub-tetrahedra it locates points in.

#include <functional>
#include <ostream>
#include <vector>

#include "core/MeshArrays.h"

// Sizes faceNormals and faceParents to the boundary faces and finds every face's parent in index
// order: among the elements of volume `vacuumVolume` for a face whose boundary
// `isSurfIChargeBoundary` says carries "Surf_I_Charge", among all elements otherwise; a face
// without parent writes "problem in boundary (code 230325a) " and its index. Appends each face's
// area to faceAreas (the caller empties it first when it repeats the step).
void MatchSurfIChargeFaces(MeshArrays& mesh, const std::function<bool(int)>& isSurfIChargeBoundary,
                           int vacuumVolume, std::ostream& log);

// picElementFaces: per element of `picElements` (this process's particle-model elements) its face
// triangles in the order of ElementArea's table; none for another node count.
void BuildSheathFaces(MeshArrays& mesh, const std::vector<int>& picElements);

// elementSubTetrahedra: per position of `picElements` the records of the element's tetrahedral
// split (1, 3 or 6; none for another node count); elementLocalIndex gains or overwrites
// element -> position (growing to the largest element listed, -1 elsewhere) and is never emptied.
void ComputeFaceAreas(MeshArrays& mesh, const std::vector<int>& picElements);
