#pragma once
// Adaptive meshing, the "Surf_I_Charge" matching and mesh motion as the driver reaches them. Until
// they land they do nothing: no remeshing (so no exit after it), no motion.

class ReadNew;

// Adaptive meshing (also the surface-charging stack-up layers); may set adaptStackUpExit.
void AdaptMesh(ReadNew& r);
// Matches the "Surf_I_Charge" boundaries with surface charging (compute processes).
void CheckSurfIChargeMatching(ReadNew& r);
// Applies the next mesh-motion event to the moving nodes.
void MoveMesh(ReadNew& r);
