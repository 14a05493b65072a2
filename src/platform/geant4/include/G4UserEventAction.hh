#pragma once

#include "globals.hh"

class G4Event;
class G4EventManager;

// Hooks around an event; both do nothing unless a subclass overrides them.
class G4UserEventAction {
public:
  G4UserEventAction() = default;
  virtual ~G4UserEventAction() = default;
  G4UserEventAction(const G4UserEventAction&) = delete;
  G4UserEventAction& operator=(const G4UserEventAction&) = delete;

  virtual void SetEventManager(G4EventManager* value) { fpEventManager = value; }
  virtual void BeginOfEventAction(const G4Event*) {}
  virtual void EndOfEventAction(const G4Event*) {}

protected:
  // Not owned; null until SetEventManager is called, so check it before use.
  G4EventManager* fpEventManager = nullptr;
};
