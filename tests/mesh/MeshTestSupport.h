#pragma once
// Small helpers of the mesh tests: a captured log, the job's processes and hand-built meshes.

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"

// The mesh arrays with the partition members, as the global object holds them.
struct TestProblem : ParallelProblem, MeshArrays {};

// The unit cube corners in hexahedron order.
inline NodeList UnitCubeNodes() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
}
