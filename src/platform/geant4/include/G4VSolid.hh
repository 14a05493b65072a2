#pragma once
// A solid: a named shape, entered in the solid store on construction (the store deletes what is
// left at Clean) and taken out of it when deleted.

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4VSolid {
public:
  explicit G4VSolid(const G4String& name);
  virtual ~G4VSolid();
  G4VSolid(const G4VSolid&) = delete;
  G4VSolid& operator=(const G4VSolid&) = delete;

  const G4String& GetName() const { return fshapeName; }
  void SetName(const G4String& name) { fshapeName = name; }
  // The box holding the solid, in its own frame.
  virtual void BoundingLimits(G4ThreeVector& pMin, G4ThreeVector& pMax) const = 0;

private:
  G4String fshapeName;
};
