#pragma once
// A track's trajectory. The stand-in counts the steps appended to it.

#include "globals.hh"

class G4Step;

class G4VTrajectory {
public:
  G4VTrajectory() = default;
  virtual ~G4VTrajectory() = default;
  virtual void AppendStep(const G4Step*) { ++appendedSteps; }
  G4int GetStandInAppendedSteps() const { return appendedSteps; }

private:
  G4int appendedSteps = 0;
};
