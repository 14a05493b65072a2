#pragma once
// A process-wide count of changes to the mesh tables the particle step keeps its own copy of (the
// sub-tetrahedron records and positions of the particle element list, the face neighbours, the
// node volumes): their builders call ParticleGeometryChanged, the copy is remade when the count
// has moved since it was made.

#include <cstdint>

std::uint64_t ParticleGeometryVersion();
void ParticleGeometryChanged();
