/*
 * Abstract hook for the geometry: a derived class must return a physical volume from Construct,
 * while ConstructSDandField may stay empty.
 */
#pragma once

#include "globals.hh"

class G4VPhysicalVolume;

class G4VUserDetectorConstruction {
public:
  G4VUserDetectorConstruction() = default;
  virtual ~G4VUserDetectorConstruction() = default;
  G4VUserDetectorConstruction(const G4VUserDetectorConstruction&) = delete;
  G4VUserDetectorConstruction& operator=(const G4VUserDetectorConstruction&) = delete;

  virtual G4VPhysicalVolume* Construct() = 0;
  virtual void ConstructSDandField() {}
};
