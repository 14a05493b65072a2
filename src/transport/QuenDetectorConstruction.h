#pragma once
// Hands the toolkit the world volume read from G4_model.gdml; the GDML reader owns it.

#include "G4VUserDetectorConstruction.hh"

class QuenDetectorConstruction : public G4VUserDetectorConstruction {
public:
  explicit QuenDetectorConstruction(G4VPhysicalVolume* world) : world(world) {}

  G4VPhysicalVolume* Construct() override { return world; }

private:
  G4VPhysicalVolume* world;
};
