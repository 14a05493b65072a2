#pragma once
// The logical volume of the boundary cell. It differs from a plain logical volume only in saying
// it is extended, which is how the boundary process recognises the cell.

#include "G4LogicalVolume.hh"

class QuenBoundaryVolume : public G4LogicalVolume {
public:
  using G4LogicalVolume::G4LogicalVolume;
  ~QuenBoundaryVolume() override = default;

  G4bool IsExtended() const override { return true; }
};
