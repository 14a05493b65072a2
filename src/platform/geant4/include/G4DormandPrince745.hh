/*
 * Passes its equation and variable count, 6 by default, to the base stepper.
 */
#pragma once

#include "G4MagIntegratorStepper.hh"

class G4DormandPrince745 : public G4MagIntegratorStepper {
public:
  explicit G4DormandPrince745(G4EquationOfMotion* equation, G4int numberOfVariables = 6)
      : G4MagIntegratorStepper(equation, numberOfVariables) {}
};
