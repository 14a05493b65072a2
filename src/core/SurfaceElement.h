#pragma once
// The per-element record of a surface-charging solution.

#include <unordered_map>
#include <vector>

struct SurfaceElement {
  double geant4Flux = 0.0;  // radiation charge tally, averaged over the processes after a run block
  double plumeFlux = 0.0;   // plume-particle charge tally
  std::vector<double> normal;           // outward unit normal (3 values once the geometry is built)
  std::vector<double> centroid;         // [m] mean of the three corners, once the geometry is built
  std::vector<double> auxiliaryValues;  // not filled by the surface input
  double illumination = 0.0;            // factor of the current illumination period; 1e-6 shaded
  double elementArea = 0.0;             // [m^2]
  // Solution position of each element sharing an edge -> surface conductance between the two [S].
  std::unordered_map<int, double> neighbours;
  double elementPotential = 0.0;  // [V]
  // [MeV] a radiation hit of higher energy leaves no charge on the element.
  double hitEnergyLimit = 0.5;
};
