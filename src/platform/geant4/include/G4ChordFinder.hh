#pragma once
// Chord finder over an integration driver; the stand-in records its settings and does not own the
// driver.

#include "globals.hh"

class G4VIntegrationDriver;

class G4ChordFinder {
public:
  explicit G4ChordFinder(G4VIntegrationDriver* pIntegrationDriver)
      : integrationDriver(pIntegrationDriver) {}
  virtual ~G4ChordFinder() = default;
  G4ChordFinder(const G4ChordFinder&) = delete;
  G4ChordFinder& operator=(const G4ChordFinder&) = delete;

  G4VIntegrationDriver* GetIntegrationDriver() const { return integrationDriver; }
  void SetDeltaChord(G4double newval) { deltaChord = newval; }
  G4double GetDeltaChord() const { return deltaChord; }

private:
  G4VIntegrationDriver* integrationDriver;
  G4double deltaChord = 0.25;  // [mm]
};
