#pragma once
// Adaptive meshing on the global object: the FEMSOLVER set-up, the layer heights, the layers, the
// rewritten charge.elmt and charge.pts and the rebuild of the derived mesh data.

#include <ostream>
#include <unordered_map>
#include <vector>

#include "mesh/AdaptiveLayerMeshing.h"

class ReadNew;

// The dielectric surface elements of the whole-vehicle surface solution, in solution order, with
// the bulk conductivity of their materials then set to 0 (bulk conduction through the dielectric
// lives in the layer elements from now on).
std::vector<DielectricSurfaceElement> TakeDielectricSurfaceElements(ReadNew& r);

// The dielectric elements keyed by boundary face instead: one entry for every face that
// `faceSurfaceElement` (boundary face -> mesh.dat element, the set-up's surface matching) pairs
// with a dielectric element, in face order.
std::vector<DielectricSurfaceElement> DielectricFaces(
    const std::vector<DielectricSurfaceElement>& elements,
    const std::unordered_map<int, int>& faceSurfaceElement);

// The whole operation on `r` (compute processes; collective on computeComm). Ends with the
// rebuilt mesh, or after the rewritten files with "StackUp". A failed write of the mesh files is
// reported and sets adaptStackUpExit so that the set-up ends the run.
void RunAdaptMesh(ReadNew& r);
