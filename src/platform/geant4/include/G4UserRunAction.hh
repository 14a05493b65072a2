#pragma once

#include "globals.hh"

class G4Run;

class G4UserRunAction {
public:
  G4UserRunAction() = default;
  virtual ~G4UserRunAction() = default;
  G4UserRunAction(const G4UserRunAction&) = delete;
  G4UserRunAction& operator=(const G4UserRunAction&) = delete;

  // The run object of a new run; null lets the run manager make a plain one.
  virtual G4Run* GenerateRun() { return nullptr; }
  virtual void BeginOfRunAction(const G4Run*) {}
  virtual void EndOfRunAction(const G4Run*) {}
  virtual void SetMaster(G4bool val = true) { isMaster = val; }
  G4bool IsMaster() const { return isMaster; }

protected:
  G4bool isMaster = true;
};
