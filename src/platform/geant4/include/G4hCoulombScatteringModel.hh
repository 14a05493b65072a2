#pragma once

#include "G4VEmModel.hh"

class G4hCoulombScatteringModel : public G4VEmModel {
public:
  // combined: whether the model works together with multiple scattering.
  explicit G4hCoulombScatteringModel(G4bool combined = true)
      : G4VEmModel("hCoulombScattering"), isCombined(combined) {}
  // Stand-in only.
  G4bool IsStandInCombined() const { return isCombined; }

private:
  G4bool isCombined;
};
