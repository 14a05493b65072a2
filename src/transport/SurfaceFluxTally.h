#pragma once
// The current density that transport steps bring to the surface triangles of the vehicle.
// Radiation mode: a step moving against an element's outward normal through the element's
// triangle, shifted 1e-5 m outward, adds the hit charge x the step weight x e / area to
// geant4Flux. Plume mode: a step through the unshifted triangle, in either direction, adds
// ionScale / statistics x the hit charge / area to plumeFlux (no weight, no e). Every element is
// visited in index order; a step may add to several.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "core/MeshTypes.h"
#include "core/SurfaceElement.h"
#include "transport/TrackGeometry.h"

inline constexpr double radiationTriangleShift = 1e-5;  // [m] along the outward normal
inline constexpr double stepCharge = 1.60218e-19;       // [C] of the step weight

struct SurfaceMeshView {
  std::vector<SurfaceElement>& elements;
  const std::vector<std::array<int, 3>>& triangles;  // 1-based node numbers
  const NodeList& nodes;                             // [m]
};

// The triangle of element j moved by `shift` along its normal; false for an element whose node
// numbers or normal are incomplete.
inline bool ShiftedTriangle(const SurfaceMeshView& mesh, std::size_t j, double shift,
                            Triangle3& T) {
  const std::vector<double>& normal = mesh.elements[j].normal;
  if (shift != 0.0 && normal.size() < 3) return false;
  for (std::size_t v = 0; v < 3; ++v) {
    const int n = mesh.triangles[j][v];
    if (n < 1 || static_cast<std::size_t>(n) > mesh.nodes.size()) return false;
    T[v] = mesh.nodes[static_cast<std::size_t>(n - 1)];
    if (shift != 0.0)
      for (std::size_t i = 0; i < 3; ++i) T[v][i] += shift * normal[i];
  }
  return true;
}

// hitCharge(element, KE, q, j) -> net charge [e] one particle leaves on element j. With
// crossingFirst the crossing is tested before the hit charge, which gives the same tallies since
// the hit charge has no side effects.
template <class HitCharge>
void TallyRadiationSurfaceFlux(SurfaceMeshView mesh, const Point3& A, const Point3& B, double KE,
                               double q, double W, HitCharge&& hitCharge,
                               bool crossingFirst = false) {
  const Point3 step{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const std::size_t count = std::min(mesh.elements.size(), mesh.triangles.size());
  for (std::size_t j = 0; j < count; ++j) {
    SurfaceElement& element = mesh.elements[j];
    double P = 0.0;
    if (!crossingFirst) {
      P = hitCharge(element, KE, q, static_cast<int>(j));
      if (P == 0.0) continue;
    }
    if (element.normal.size() < 3) continue;
    if (element.normal[0] * step[0] + element.normal[1] * step[1] + element.normal[2] * step[2] >=
        0.0)
      continue;
    Triangle3 T{};
    if (!ShiftedTriangle(mesh, j, radiationTriangleShift, T) || !SegmentHitsTriangle(A, B, T))
      continue;
    if (crossingFirst) P = hitCharge(element, KE, q, static_cast<int>(j));
    element.geant4Flux += P * W * stepCharge / element.elementArea;
  }
}

template <class HitCharge>
void TallyPlumeSurfaceFlux(SurfaceMeshView mesh, const Point3& A, const Point3& B, double KE,
                           double q, double ionScale, int statistics, HitCharge&& hitCharge,
                           bool crossingFirst = false) {
  const std::size_t count = std::min(mesh.elements.size(), mesh.triangles.size());
  for (std::size_t j = 0; j < count; ++j) {
    SurfaceElement& element = mesh.elements[j];
    double P = 0.0;
    if (!crossingFirst) {
      P = hitCharge(element, KE, q, static_cast<int>(j));
      if (P == 0.0) continue;
    }
    Triangle3 T{};
    if (!ShiftedTriangle(mesh, j, 0.0, T) || !SegmentHitsTriangle(A, B, T)) continue;
    if (crossingFirst) P = hitCharge(element, KE, q, static_cast<int>(j));
    element.plumeFlux += (ionScale / statistics) * P / element.elementArea;
  }
}
