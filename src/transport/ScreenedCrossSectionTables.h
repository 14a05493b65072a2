#pragma once
// The tables behind the screened Coulomb cross sections, free of the toolkit: the cross section
// of one projectile-target pair for collisions that give the struck nucleus more than a cut-off
// energy, against projectile energy, and a material's mean free path from the cross sections of
// its elements. Energies in MeV, lengths in mm, masses in amu.

#include <vector>

#include "transport/C2Function.h"

inline constexpr double amuEnergy = 931.494028;                        // [MeV]
inline constexpr double coulombEnergyLength = 1.4399645470586227e-12;  // e^2/(4 pi eps0) [MeV mm]
inline constexpr int screenedTablePoints = 200;
inline constexpr double screeningRadiusMax = 5e-6;  // [mm]

// One projectile-target pair.
struct ScreeningRecord {
  double z1 = 0.0;    // projectile charge number
  double z2 = 0.0;    // target atomic number
  double m1 = 0.0;    // projectile mass [amu]
  double m2 = 0.0;    // target molar mass [g/mole]
  double au = 0.0;    // screening length [mm]
  double emin = 0.0;  // recoil cut-off energy the tables were built with [MeV]
  c2_ptr screening;   // phi(r), r in mm
};

// The projectile mass [amu] by charge number: standard atomic weights up to 116, 2.5 z1 above
// (and for a negative charge number).
double StandardProjectileMass(int z1);

// sigma(E) [mm2] on 200 energies from where the cut-off is just reachable up to (one step short
// of) the projectile's rest energy, log-log spline natural at both ends. Raises c2_exception when
// the impact parameter of an energy cannot be found.
c2_ptr TabulateScreenedCrossSection(const ScreeningRecord& record);

// Mean free path [mm] against energy over the overlap of the cross sections' domains: 200
// energies, 1 / sum sigma_j n_j, n_j atoms per mm3. Raises c2_exception for no cross sections
// or domains that do not overlap.
c2_ptr TabulateMeanFreePath(const std::vector<c2_ptr>& crossSections,
                            const std::vector<double>& atomsPerVolume);
