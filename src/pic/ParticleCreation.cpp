// Positions, energies and directions of new particles.

#include "pic/ParticleCreation.h"

#include <algorithm>
#include <boost/math/special_functions/lambert_w.hpp>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <ostream>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "mesh/OctTree.h"
#include "mesh/ShapeFunctions.h"

namespace {

// Bounds the rejection loop in SampleFluxEnergyPic, so one call takes at most 102 draws with the
// threshold's included.
constexpr int maxSamplerCandidates = 101;

double Unit() { return sim.uniform01(sim.rng); }
double Signed() { return sim.uniformSigned(sim.rng); }

const Point3& NodeOf(const std::vector<int>& entry, std::size_t k) {
  return sim.nodes[static_cast<std::size_t>(entry[k])];
}

// The strict face-plane test of the search tree; without planes for the element nothing can be
// rejected.
bool Holds(const Point3& p, int e) {
  if (!sim.octree) return true;
  const BaseTree& tree = *sim.octree;
  if (e < 0 || e >= tree.state().facePlanes.ElementCount()) return true;
  return tree.point_in_element(p[0], p[1], p[2], e);
}

Point3 TetrahedronPoint(const std::vector<int>& entry) {
  double s = Unit();
  double t = Unit();
  double u = Unit();
  // Each fold mirrors the outside part of the unit cube onto the inside without changing volume,
  // which keeps the density uniform. For example (0.7, 0.6, 0.5) becomes (0.3, 0.4, 0.5) here,
  // then (0.1, 0.4, 0.2) in the last branch, whose sum 0.7 leaves the first node a weight of 0.3.
  if (s + t > 1.0) {
    s = 1.0 - s;
    t = 1.0 - t;
  }
  if (t + u > 1.0) {
    // The new u needs the old t, so it is saved before being overwritten.
    const double t0 = t;
    t = 1.0 - u;
    u = 1.0 - s - t0;
  } else if (s + t + u > 1.0) {
    const double s0 = s;
    s = 1.0 - t - u;
    u = s0 + t + u - 1.0;
  }
  const double w[4] = {1.0 - s - t - u, s, t, u};
  Point3 p{};
  for (std::size_t k = 0; k < 4; ++k) {
    for (int a = 0; a < 3; ++a) p[a] += w[k] * NodeOf(entry, k)[a];
  }
  return p;
}

Point3 HexahedronPoint(const std::vector<int>& entry) {
  // Separate statements fix the draw order; as arguments of one call their evaluation order would
  // be unspecified.
  const double a = Signed();
  const double b = Signed();
  const double c = Signed();
  Point3 p{};
  for (int n = 1; n <= 8; ++n) {
    const double w = HexShapeFunction(n, a, b, c);
    for (int x = 0; x < 3; ++x) p[x] += w * NodeOf(entry, static_cast<std::size_t>(n - 1))[x];
  }
  return p;
}

Point3 PrismPoint(const std::vector<int>& entry) {
  double a = Unit();
  double b = Unit();
  if (a + b > 1.0) {
    a = 1.0 - a;
    b = 1.0 - b;
  }
  const double c = Signed();
  Point3 p{};
  for (int n = 1; n <= 6; ++n) {
    const double w = PrismShapeFunction(n, a, b, c);
    for (int x = 0; x < 3; ++x) p[x] += w * NodeOf(entry, static_cast<std::size_t>(n - 1))[x];
  }
  return p;
}

}  // namespace

Point3 RandomPointInElement(int element) {
  const auto& entry = sim.elements[static_cast<std::size_t>(element)];
  // The last item of an entry is not a node, so it is left out; the empty check stops the unsigned
  // size from wrapping, and such an entry goes to the default case.
  const std::size_t corners = entry.empty() ? 0 : entry.size() - 1;
  Point3 p{};
  switch (corners) {
    case 4:
      p = TetrahedronPoint(entry);
      break;
    case 8:
      p = HexahedronPoint(entry);
      break;
    case 6:
      p = PrismPoint(entry);
      break;
    default:
      *logStream << "Spatial coordinate error: code 071223a" << '\n';
      return sim.ElementCentroid(element);
  }
  return Holds(p, element) ? p : sim.ElementCentroid(element);
}

Point3 IsotropicDirection() {
  const double cosTheta = Signed();
  // Signed spans a width of 2, so phi covers one full turn from -pi.
  const double phi = std::numbers::pi * Signed();
  const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
  return {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
}

FluxEnergyBand FluxEnergyBandOf(double width) {
  // x e^-x = p / e is (-x) e^(-x) = z, which the two real Lambert branches solve on either side of
  // the peak at x = 1. Width 0.5 gives a band of about 0.23 to 2.68.
  const double z = -width / eulerNumber;
  return {-boost::math::lambert_w0(z), -boost::math::lambert_wm1(z)};
}

double SampleFluxEnergyPic(double width) {
  const double p = width > 0.0 ? width : sim.picTempWidth;
  const FluxEnergyBand band = FluxEnergyBandOf(p);
  const double w0 = -band.lower;
  const double floor = -w0 * std::exp(w0);
  // The threshold is drawn once and kept for all candidates. Stopping at 0.99 of the peak 1/e
  // leaves an interval around x = 1 that can pass; width 0.5 gives thresholds from about 0.184 to
  // 0.364.
  const double threshold = Unit() * (0.99 * std::exp(-1.0) - floor) + floor;
  double x = band.lower;
  for (int k = 0; k < maxSamplerCandidates; ++k) {
    x = band.lower + Unit() * (band.upper - band.lower);
    if (x * std::exp(-x) >= threshold) break;
  }
  return x;
}

Point3 RotateDirection(const Point3& v, const Point3& k, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  // This is k x v, so the turn is right-handed: (1, 0, 0) about (0, 0, 1) by pi/2 gives (0, 1, 0).
  const Point3 cross{k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                     k[0] * v[1] - k[1] * v[0]};
  Point3 r{};
  for (int a = 0; a < 3; ++a) r[a] = v[a] * c + cross[a] * s + k[a] * dot * (1.0 - c);
  return r;
}
