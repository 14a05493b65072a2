#pragma once
// Adaptive meshing, the "Surf_I_Charge" matching and mesh motion as the run's set-up and step
// loop reach them.

class ReadNew;

// Adaptive meshing (also the surface-charging stack-up layers); may set adaptStackUpExit.
void AdaptMesh(ReadNew& r);
// Matches the "Surf_I_Charge" boundaries with surface charging (compute processes): which surface
// elements lie at each Surf_I_Charge node, kept by the surface-charging driver; unmatched surface
// elements are logged. No communication.
void CheckSurfIChargeMatching(ReadNew& r);
// Applies mesh-motion event meshMotionNextIndex (time, sx, sy, sz) to the moving nodes and
// recomputes the geometry (MeshMotion.h); with the particle model the volume-mesh context and
// search tree are set up again and the particles in moving volumes scaled with them; then the
// field solver's geometry-dependent matrices are rebuilt. Runs on the compute processes together
// (collective over computeComm); elsewhere it returns at once. An index without a complete entry
// is logged and moves nothing. The step loop advances the index afterwards.
void MoveMesh(ReadNew& r);
