#pragma once
// The mesh arrays of the global simulation object: nodes, volume elements, boundary faces and the
// per-node and per-element tables built from them. Filled by the mesh readers.

struct MeshArrays {};
