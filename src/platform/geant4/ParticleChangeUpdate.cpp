// The particle change's step updates and its dump on the stand-in.

#include <iomanip>

#include "G4Step.hh"
#include "G4Track.hh"
#include "G4VParticleChange.hh"

// Applies a particle change to its step: the three update stages share one routine, which adds the
// local and non-ionizing deposits to what the step already holds. Calling it twice therefore
// counts the deposits twice.
G4Step* G4VParticleChange::UpdateStepForAtRest(G4Step* step) { return UpdateStepInfo(step); }
G4Step* G4VParticleChange::UpdateStepForAlongStep(G4Step* step) { return UpdateStepInfo(step); }
G4Step* G4VParticleChange::UpdateStepForPostStep(G4Step* step) { return UpdateStepInfo(step); }

G4Step* G4VParticleChange::UpdateStepInfo(G4Step* step) {
  step->SetTotalEnergyDeposit(step->GetTotalEnergyDeposit() + localEnergyDeposit);
  step->SetNonIonizingEnergyDeposit(step->GetNonIonizingEnergyDeposit() + nonIonizingEnergyDeposit);
  // The post-step point keeps its weight unless one was proposed.
  if (isParentWeightProposed) step->GetPostStepPoint()->SetWeight(parentWeight);
  return step;
}

void G4VParticleChange::DumpInfo() const {
  G4cout << "      -----------------------------------------------" << G4endl;
  G4cout << "        G4ParticleChange Information  " << std::setw(20) << G4endl;
  G4cout << "      -----------------------------------------------" << G4endl;
  G4cout << "        # of secondaries       : " << std::setw(20) << GetNumberOfSecondaries()
         << G4endl;
  // The value is printed without conversion; MeV is the toolkit's internal energy unit.
  G4cout << "        Energy Deposit (MeV): " << std::setw(20) << localEnergyDeposit << G4endl;
  G4cout << "        Non-ionizing Energy Deposit (MeV): " << std::setw(20)
         << nonIonizingEnergyDeposit << G4endl;
  G4cout << "        Track Status           : " << std::setw(20) << trackStatus << G4endl;
  // Printed even when no weight was proposed, in which case UpdateStepInfo does not apply it.
  G4cout << "        Track Weight           : " << std::setw(20) << parentWeight << G4endl;
}

G4bool G4VParticleChange::CheckIt(const G4Track&) { return true; }
