/*
 * Base for steppers that records the equation to integrate and the number of variables, both fixed
 * at construction.
 */
#pragma once

#include "globals.hh"

class G4EquationOfMotion;

class G4MagIntegratorStepper {
public:
  G4MagIntegratorStepper(G4EquationOfMotion* equation, G4int numIntegrationVariables)
      : fEquation_Rhs(equation), fNoIntegrationVariables(numIntegrationVariables) {}
  virtual ~G4MagIntegratorStepper() = default;
  G4MagIntegratorStepper(const G4MagIntegratorStepper&) = delete;
  G4MagIntegratorStepper& operator=(const G4MagIntegratorStepper&) = delete;

  G4EquationOfMotion* GetEquationOfMotion() const { return fEquation_Rhs; }
  G4int GetNumberOfVariables() const { return fNoIntegrationVariables; }

private:
  // Not owned: the destructor does not delete the equation, so it must stay alive while the
  // stepper uses it.
  G4EquationOfMotion* fEquation_Rhs;
  G4int fNoIntegrationVariables;
};
