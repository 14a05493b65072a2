// The life of the mesh arrays, which are part of the global object; their geometry (element
// families, shape functions) is the mesh's (mesh/MeshArraysGeometry.cpp).
#include "core/MeshArrays.h"

MeshArrays::MeshArrays() = default;
MeshArrays::~MeshArrays() = default;
