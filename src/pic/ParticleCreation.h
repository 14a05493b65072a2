#pragma once
// Positions, energies and directions of new particles. Every draw comes from the process's one
// engine (sim.rng) in the order given beside each operation, so a run with a fixed seed repeats.

#include "core/MeshTypes.h"

// A point inside volume element `element`, in metres. Draws (three per call):
//   tetrahedron: s, t, u from [0, 1), folded into the tetrahedron (uniform in its volume);
//   hexahedron: a, b, c from [-1, 1), mapped through the trilinear shape functions (uniform in the
//     natural coordinates, which is uniform in volume for a parallelepiped);
//   prism: a, b from [0, 1) folded into the triangle, c from [-1, 1) along the axis (uniform in
//     the volume of a right prism).
// A drawn point that the strict point-in-element test rejects becomes the element's centroid,
// without a second draw. An element of another node count draws nothing, logs
// "Spatial coordinate error: code 071223a" and gives the centroid.
Point3 RandomPointInElement(int element);

// A unit vector uniform on the sphere: cos(theta) from [-1, 1), then phi = pi x a draw from
// [-1, 1). Two draws.
Point3 IsotropicDirection();

// A dimensionless energy x (in units of kT) from the band of the flux shape x e^-x where
// x e^-x >= p / 2.71828, p = `width` when it is above 0, else the deck's "PIC_Temp_Width". One
// draw fixes a threshold t between p / 2.71828 and 0.99 / e; then candidates uniform over the band
// are drawn until x e^-x >= t, at most 101 (the 101st is returned when none passes).
double SampleFluxEnergyPic(double width);

// The band [lower, upper] of SampleFluxEnergyPic for width p: -W0(-p / 2.71828) and
// -W-1(-p / 2.71828).
struct FluxEnergyBand {
  double lower;
  double upper;
};
FluxEnergyBand FluxEnergyBandOf(double width);

// v rotated by `angle` [rad] about the unit `axis` (Rodrigues' formula).
Point3 RotateDirection(const Point3& v, const Point3& axis, double angle);
