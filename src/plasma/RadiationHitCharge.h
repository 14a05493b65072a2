#pragma once
// Net charge that one radiation-transport hit leaves on a surface element.

struct SurfaceElement;
struct SurfaceMaterial;

// What a hit needs of its element and of the run settings.
struct RadiationHitSurface {
  double potential = 0.0;        // [V] of the element
  double energyThreshold = 0.5;  // [MeV] hits above it leave nothing
  const SurfaceMaterial* material = nullptr;
  int seyFormNumber = 1;  // 1: the first secondary-yield form, anything else the second
  bool hitPotentialCorrection = true;  // the hit crosses the element's potential first
};

// Net charge [e] of a particle of kinetic energy E [MeV] and charge q [e] striking the element: its
// own charge less the secondary and backscattered electrons it releases (an electron), or plus the
// secondaries (an ion). 0 when the particle arrives with no energy or more than the threshold.
double Geant4HitCharge(const RadiationHitSurface& surface, double E, double q);

// The same for a hit on whole-vehicle element `elementIndex`, whose record is `element`: its
// material from the global surface tables, the run's seyFormNumber and hitPotentialCorrection.
// 0 for an element without a material (or an index outside the tables).
double Geant4HitCharge(const SurfaceElement& element, double E, double q, int elementIndex);
