/*
 * Keeps energy limits, binning, step limitation and two switches in one object reached through
 * Instance. Setters store what they are given without checking it, and a later SetDefaults
 * discards those choices.
 */
#pragma once
// The process-wide settings of the electromagnetic physics.

#include "G4MscStepLimitType.hh"
#include "globals.hh"

class G4EmParameters {
public:
  static G4EmParameters* Instance();

  // Every setting back to its default.
  void SetDefaults();
  void SetMinEnergy(G4double val) { minKinEnergy = val; }
  G4double MinKinEnergy() const { return minKinEnergy; }
  void SetMaxEnergy(G4double val) { maxKinEnergy = val; }
  G4double MaxKinEnergy() const { return maxKinEnergy; }
  void SetNumberOfBinsPerDecade(G4int val) { nbinsPerDecade = val; }
  G4int NumberOfBinsPerDecade() const { return nbinsPerDecade; }
  void SetMscStepLimitType(G4MscStepLimitType val) { mscStepLimit = val; }
  G4MscStepLimitType MscStepLimitType() const { return mscStepLimit; }
  void SetApplyCuts(G4bool val) { applyCuts = val; }
  G4bool ApplyCuts() const { return applyCuts; }
  void SetFluo(G4bool val) { fluo = val; }
  G4bool Fluo() const { return fluo; }

private:
  // The members have no initialisers, so SetDefaults must give each one a value, including any
  // that is added.
  G4EmParameters() { SetDefaults(); }
  G4double minKinEnergy;
  G4double maxKinEnergy;
  G4int nbinsPerDecade;
  G4MscStepLimitType mscStepLimit;
  G4bool applyCuts;
  G4bool fluo;
};
