#pragma once

#include "globals.hh"

class G4Track;
class G4TrackingManager;

// Hooks before and after a track, both empty unless overridden.
class G4UserTrackingAction {
public:
  G4UserTrackingAction() = default;
  virtual ~G4UserTrackingAction() = default;
  G4UserTrackingAction(const G4UserTrackingAction&) = delete;
  G4UserTrackingAction& operator=(const G4UserTrackingAction&) = delete;

  virtual void SetTrackingManagerPointer(G4TrackingManager* pValue) { fpTrackingManager = pValue; }
  virtual void PreUserTrackingAction(const G4Track*) {}
  virtual void PostUserTrackingAction(const G4Track*) {}

protected:
  // Not owned; null until SetTrackingManagerPointer is called. Through it a hook can reach the
  // present trajectory, which may itself be null.
  G4TrackingManager* fpTrackingManager = nullptr;
};
