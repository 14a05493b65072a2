#pragma once
// One imported time-harmonic field as far as charge.call sets it up. The field solver's file
// reader fills the rest of the record (points, frequencies and field components) from the file.

#include <array>
#include <string>
#include <vector>

#include "core/MeshTypes.h"

struct FieldImport {
  std::string name;  // the file named on the "Field Import" line
  int status = 1;    // 1 after construction; the file reader clears it when the file does not open
  int axis = 0;      // 0, 1, 2: the node coordinate (x, y, z) of the wave's retarded time

  // From the file (ReadFieldImport): the sections announced on line 2, the frequency of each
  // section read [Hz], the points in the order of the first section's data lines, and per section
  // one value per point of the sin and cos part of each E [V/m] and magnetic-field component.
  int frequencyCount = 0;
  std::vector<double> frequencies;
  std::vector<double> pointX, pointY, pointZ;
  using SectionTable = std::vector<std::vector<double>>;  // [section][point]
  SectionTable electricSinX, electricCosX, electricSinY, electricCosY, electricSinZ, electricCosZ;
  SectionTable magneticSinX, magneticCosX, magneticSinY, magneticCosY, magneticSinZ, magneticCosZ;

  // Per mesh node the index of its point, -1 when it has none, and the mesh node coordinates the
  // retarded time reads (not owned; the global object's node list). Filled by
  // AttachFieldImportNodes.
  std::vector<int> nodePoint;
  const NodeList* nodeCoordinates = nullptr;

  // The sum over the sections of sqrt 2 (a sin theta - b cos theta), theta = 2 pi f (x / c - t),
  // with a and b the sin and cos parts at the node's point and x the node's coordinate `axis`:
  // (Ex, Ey, Ez) or the magnetic field at `node` at time t [s]. Zero at a node without a point.
  std::array<double, 3> ElectricField(double t, int node) const;
  std::array<double, 3> MagneticField(double t, int node) const;
};
