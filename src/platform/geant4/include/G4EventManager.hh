#pragma once
// The event manager of the process, with its tracking manager.

#include "G4TrackingManager.hh"

class G4EventManager {
public:
  static G4EventManager* GetEventManager() {
    static G4EventManager instance;
    return &instance;
  }
  G4TrackingManager* GetTrackingManager() { return &trackingManager; }

private:
  G4EventManager() = default;
  G4TrackingManager trackingManager;
};
