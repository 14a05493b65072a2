/*
 * Holds the direction and position proposed for one step and writes them to the post-step point.
 * The process calls Initialize, sets the face and corners, then applies both changes, and the
 * toolkit calls UpdateStepForPostStep last. The reflecting class overrides only the direction
 * change and the periodic class only the position change, so the other value passes through as
 * given.
 */
#include "transport/QuenBoundaryParticleChange.h"

#include <iomanip>

#include "G4Step.hh"
#include "G4Track.hh"

void QuenBoundaryParticleChange::Initialize(const G4Track& track) {
  G4VParticleChange::Initialize(track);
  hitPlane = 0;
  wrapMin = G4ThreeVector();
  wrapMax = G4ThreeVector();
  // UpdateStepForPostStep writes both proposals even when no face was crossed, so stale values
  // would throw the particle back to an earlier crossing.
  proposedMomentumDirection = track.GetMomentumDirection();
  proposedPosition = track.GetPosition();
}

void QuenBoundaryParticleChange::ChangeMomentumDirection(G4int, G4double x, G4double y,
                                                         G4double z) {
  proposedMomentumDirection.set(x, y, z);
}

void QuenBoundaryParticleChange::ChangePosition(G4int, G4double x, G4double y, G4double z) {
  proposedPosition.set(x, y, z);
}

G4Step* QuenBoundaryParticleChange::UpdateStepForPostStep(G4Step* step) {
  G4StepPoint* post = step->GetPostStepPoint();
  post->SetMomentumDirection(proposedMomentumDirection);
  post->SetPosition(proposedPosition);
  if (isParentWeightProposed) post->SetWeight(parentWeight);
  // Deposits are added to what the step already holds.
  step->SetTotalEnergyDeposit(step->GetTotalEnergyDeposit() + localEnergyDeposit);
  step->SetNonIonizingEnergyDeposit(step->GetNonIonizingEnergyDeposit() + nonIonizingEnergyDeposit);
  return step;
}

void QuenBoundaryParticleChange::DumpInfo() const {
  G4VParticleChange::DumpInfo();
  G4cout << "        Boundary Code: " << std::setw(20) << hitPlane << G4endl;
  G4cout << "        Momentum Direction: " << std::setw(20) << proposedMomentumDirection << G4endl;
  G4cout << "        Position: " << std::setw(20) << proposedPosition << G4endl;
}

void QuenReflectiveBoundaryChange::ChangeMomentumDirection(G4int planes, G4double x, G4double y,
                                                           G4double z) {
  // With boundCode 3 and hitPlane 2, planes is 2 and (0.6, 0.8, 0) becomes (-0.6, 0.8, 0). An
  // unconfigured face gives 0 and changes nothing.
  switch (planes) {
    case 1:
    case 2:
      x = -x;
      break;
    case 4:
    case 8:
      y = -y;
      break;
    case 16:
    case 32:
      z = -z;
      break;
    default:
      break;
  }
  proposedMomentumDirection.set(x, y, z);
}

void QuenPeriodicBoundaryChange::ChangePosition(G4int planes, G4double x, G4double y, G4double z) {
  // For a cell from x = -10 to 30, leaving through x-plus (2) sets x to -10 and keeps y and z.
  switch (planes) {
    case 1:
      x = wrapMax.x();
      break;
    case 2:
      x = wrapMin.x();
      break;
    case 4:
      y = wrapMax.y();
      break;
    case 8:
      y = wrapMin.y();
      break;
    case 16:
      z = wrapMax.z();
      break;
    case 32:
      z = wrapMin.z();
      break;
    default:
      break;
  }
  proposedPosition.set(x, y, z);
}
