#include "mesh/MeshMotionSeams.h"

#include "mesh/AdaptMesh.h"

void AdaptMesh(ReadNew& r) { RunAdaptMesh(r); }
void CheckSurfIChargeMatching(ReadNew& /*r*/) {}
void MoveMesh(ReadNew& /*r*/) {}
