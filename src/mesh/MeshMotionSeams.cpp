#include "mesh/MeshMotionSeams.h"

void AdaptMesh(ReadNew& /*r*/) {}
void CheckSurfIChargeMatching(ReadNew& /*r*/) {}
void MoveMesh(ReadNew& /*r*/) {}
