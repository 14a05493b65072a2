/*
 * Holds both end points by value and carries the step's length and energy deposits as separately
 * set numbers. Whoever fills a step must set each of them, since none is derived from the points.
 */
#pragma once
// One step of a track: its two points, its length and the energy it deposited.

#include "G4StepPoint.hh"
#include "globals.hh"

class G4Track;

class G4Step {
public:
  // Gives write access even through a const step, and the pointer is valid only while this step
  // exists.
  G4StepPoint* GetPreStepPoint() const { return const_cast<G4StepPoint*>(&preStepPoint); }
  G4StepPoint* GetPostStepPoint() const { return const_cast<G4StepPoint*>(&postStepPoint); }
  G4Track* GetTrack() const { return track; }
  void SetTrack(G4Track* value) { track = value; }
  G4double GetStepLength() const { return stepLength; }
  void SetStepLength(G4double value) { stepLength = value; }
  G4double GetTotalEnergyDeposit() const { return totalEnergyDeposit; }
  void SetTotalEnergyDeposit(G4double value) { totalEnergyDeposit = value; }
  G4double GetNonIonizingEnergyDeposit() const { return nonIonizingEnergyDeposit; }
  void SetNonIonizingEnergyDeposit(G4double value) { nonIonizingEnergyDeposit = value; }
  // Straight-line displacement: points at z = 1 and z = 4 give (0, 0, 3), while GetStepLength
  // still returns 0 until it is set.
  G4ThreeVector GetDeltaPosition() const {
    return postStepPoint.GetPosition() - preStepPoint.GetPosition();
  }

private:
  G4StepPoint preStepPoint;
  G4StepPoint postStepPoint;
  G4Track* track = nullptr;
  G4double stepLength = 0.0;
  G4double totalEnergyDeposit = 0.0;
  G4double nonIonizingEnergyDeposit = 0.0;
};
