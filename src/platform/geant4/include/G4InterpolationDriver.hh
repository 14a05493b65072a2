/*
 * Hands back the minimum step, stepper, component count and verbosity exactly as given at
 * construction.
 */
#pragma once
// Integration driver over a stepper; the stand-in records its settings.

#include "G4VIntegrationDriver.hh"

// T may be any stepper type, since the class only stores a pointer to it and calls nothing on it.
template <class T>
class G4InterpolationDriver : public G4VIntegrationDriver {
public:
  G4InterpolationDriver(G4double hminimum, T* stepper, G4int numberOfComponents = 6,
                        G4int statisticsVerbosity = 1)
      : hminimum(hminimum),
        stepper(stepper),
        numberOfComponents(numberOfComponents),
        verboseLevel(statisticsVerbosity) {}

  G4int GetVerboseLevel() const override { return verboseLevel; }
  G4double GetHmin() const { return hminimum; }
  T* GetStepper() const { return stepper; }
  G4int GetNumberOfComponents() const { return numberOfComponents; }

private:
  G4double hminimum;
  // Not owned: nothing here deletes the stepper, so it must outlive its use through GetStepper.
  T* stepper;
  G4int numberOfComponents;
  G4int verboseLevel;
};
