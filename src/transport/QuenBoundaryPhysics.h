#pragma once
// The physics constructor of the boundary ("BOUND"): one boundary process, reflecting
// (boundType 1) or periodic (2) on the faces of boundCode, for every particle it applies to.
// A factory under "QuenBoundaryPhysics" makes one with no faces, reflecting.

#include "G4VPhysicsConstructor.hh"

class QuenBoundaryPhysics : public G4VPhysicsConstructor {
public:
  explicit QuenBoundaryPhysics(const G4String& name = "BOUND", G4int boundCode = 0,
                               G4int boundType = 1)
      : G4VPhysicsConstructor(name), boundCode(boundCode), boundType(boundType) {}

  void ConstructParticle() override {}
  // Raises std::logic_error for a boundType other than 1 or 2, after saying so on G4cout.
  void ConstructProcess() override;

  G4int GetBoundCode() const { return boundCode; }
  G4int GetBoundType() const { return boundType; }

private:
  G4int boundCode;
  G4int boundType;
};
