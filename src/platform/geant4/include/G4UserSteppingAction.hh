#pragma once

#include "globals.hh"

class G4Step;
class G4SteppingManager;

// A hook that is given a step; it does nothing unless overridden.
class G4UserSteppingAction {
public:
  G4UserSteppingAction() = default;
  virtual ~G4UserSteppingAction() = default;
  G4UserSteppingAction(const G4UserSteppingAction&) = delete;
  G4UserSteppingAction& operator=(const G4UserSteppingAction&) = delete;

  virtual void SetSteppingManagerPointer(G4SteppingManager* pValue) { fpSteppingManager = pValue; }
  virtual void UserSteppingAction(const G4Step*) {}

protected:
  // Not owned; null until SetSteppingManagerPointer is called, so a hook can't rely on it earlier.
  G4SteppingManager* fpSteppingManager = nullptr;
};
