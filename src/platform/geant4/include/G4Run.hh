/*
 * Holds a run's number, its planned event count and a tally that rises by one with each
 * RecordEvent call.
 */
#pragma once

#include "globals.hh"

class G4Run {
public:
  G4Run() = default;
  virtual ~G4Run() = default;
  G4Run(const G4Run&) = delete;
  G4Run& operator=(const G4Run&) = delete;

  G4int GetRunID() const { return runID; }
  void SetRunID(G4int id) { runID = id; }
  // Events processed so far in the run.
  G4int GetNumberOfEvent() const { return numberOfEvent; }
  G4int GetNumberOfEventToBeProcessed() const { return numberOfEventToBeProcessed; }
  void SetNumberOfEventToBeProcessed(G4int n) { numberOfEventToBeProcessed = n; }
  // An override must call this version or advance numberOfEvent itself, otherwise GetNumberOfEvent
  // stays at 0.
  virtual void RecordEvent(const class G4Event*) { ++numberOfEvent; }

protected:
  G4int runID = 0;
  G4int numberOfEvent = 0;
  G4int numberOfEventToBeProcessed = 0;
};
