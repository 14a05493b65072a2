#pragma once
// What the boundary process proposes for a track leaving the cell: a direction and a position.
// The face crossed (hitPlane) and the configured faces (boundCode) are plane bits: x-minus 1,
// x-plus 2, y-minus 4, y-plus 8, z-minus 16, z-plus 32. Only a crossed face that is configured
// acts (k = boundCode & hitPlane). The reflecting change mirrors the direction on that face, the
// periodic change moves the position to the opposite face; the base change keeps both.

#include "G4ThreeVector.hh"
#include "G4Track.hh"  // the base change holds secondaries by value
#include "G4VParticleChange.hh"

class QuenBoundaryParticleChange : public G4VParticleChange {
public:
  explicit QuenBoundaryParticleChange(G4int boundCode) : boundCode(boundCode) {}

  G4Step* UpdateStepForPostStep(G4Step* step) override;
  void DumpInfo() const override;
  // The per-step reset: the base reset, no face crossed, no wrap corners, and the track's own
  // direction and position as the proposals.
  void Initialize(const G4Track& track) override;

  virtual void ChangeMomentumDirection(G4int planes, G4double x, G4double y, G4double z);
  virtual void ChangePosition(G4int planes, G4double x, G4double y, G4double z);

  void SetPlaneCode(G4int code) { hitPlane = code; }
  // The cell's corners in World coordinates [mm].
  void SetWrapCorners(const G4ThreeVector& lower, const G4ThreeVector& upper) {
    wrapMin = lower;
    wrapMax = upper;
  }
  void ApplyMomentumChange(const G4ThreeVector& direction) {
    ChangeMomentumDirection(boundCode & hitPlane, direction.x(), direction.y(), direction.z());
  }
  void ApplyPositionChange(const G4ThreeVector& position) {
    ChangePosition(boundCode & hitPlane, position.x(), position.y(), position.z());
  }

  const G4ThreeVector& GetProposedMomentumDirection() const { return proposedMomentumDirection; }
  const G4ThreeVector& GetProposedPosition() const { return proposedPosition; }
  const G4ThreeVector& GetWrapMin() const { return wrapMin; }
  const G4ThreeVector& GetWrapMax() const { return wrapMax; }
  G4int GetHitPlane() const { return hitPlane; }
  G4int GetBoundCode() const { return boundCode; }

protected:
  G4ThreeVector proposedMomentumDirection;
  G4ThreeVector proposedPosition;  // [mm]
  G4ThreeVector wrapMin;           // [mm]
  G4ThreeVector wrapMax;           // [mm]
  G4int hitPlane = 0;
  const G4int boundCode;
};

class QuenReflectiveBoundaryChange : public QuenBoundaryParticleChange {
public:
  using QuenBoundaryParticleChange::QuenBoundaryParticleChange;
  // Negates the component normal to the face: d' = d - 2 (d.n) n for an axis-aligned face.
  void ChangeMomentumDirection(G4int planes, G4double x, G4double y, G4double z) override;
};

class QuenPeriodicBoundaryChange : public QuenBoundaryParticleChange {
public:
  using QuenBoundaryParticleChange::QuenBoundaryParticleChange;
  // Moves the coordinate normal to the face onto the opposite face.
  void ChangePosition(G4int planes, G4double x, G4double y, G4double z) override;
};
