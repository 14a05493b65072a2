/*
 * Passes only the name to G4VEmModel; the particle argument is unnamed and has no effect.
 */
#pragma once

#include "G4VEmModel.hh"

class G4ParticleDefinition;

class G4IonParametrisedLossModel : public G4VEmModel {
public:
  explicit G4IonParametrisedLossModel(const G4ParticleDefinition* = nullptr,
                                      const G4String& name = "ParamICRU73")
      : G4VEmModel(name) {}
};
