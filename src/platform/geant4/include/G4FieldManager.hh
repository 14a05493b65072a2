#pragma once
// A field manager: the field, the chord finder and the accuracy settings of field propagation. It
// owns neither the field nor the chord finder.

#include "globals.hh"

class G4Field;
class G4ChordFinder;

class G4FieldManager {
public:
  explicit G4FieldManager(G4Field* detectorField = nullptr, G4ChordFinder* pChordFinder = nullptr)
      : field(detectorField), chordFinder(pChordFinder) {}
  virtual ~G4FieldManager() = default;
  G4FieldManager(const G4FieldManager&) = delete;
  G4FieldManager& operator=(const G4FieldManager&) = delete;

  G4bool SetDetectorField(G4Field* detectorField, G4int failMode = 0);
  const G4Field* GetDetectorField() const { return field; }
  G4bool DoesFieldExist() const { return field != nullptr; }
  void SetChordFinder(G4ChordFinder* aChordFinder) { chordFinder = aChordFinder; }
  G4ChordFinder* GetChordFinder() const { return chordFinder; }

  // Taken only when 0 < value and 1 + value > 1; false otherwise (the setting stays).
  G4bool SetMinimumEpsilonStep(G4double newEpsMin);
  // Taken only when 0 < value, 1 + value > 1 and value >= the minimum epsilon.
  G4bool SetMaximumEpsilonStep(G4double newEpsMax);
  G4double GetMinimumEpsilonStep() const { return epsilonMin; }
  G4double GetMaximumEpsilonStep() const { return epsilonMax; }
  void SetDeltaOneStep(G4double valDeltaOneStep) { deltaOneStep = valDeltaOneStep; }
  G4double GetDeltaOneStep() const { return deltaOneStep; }
  void SetDeltaIntersection(G4double valDeltaIntersection) {
    deltaIntersection = valDeltaIntersection;
  }
  G4double GetDeltaIntersection() const { return deltaIntersection; }

  // Stand-in only: the fail mode of the latest SetDetectorField.
  G4int GetFailMode() const { return failMode; }

private:
  G4Field* field;
  G4ChordFinder* chordFinder;
  G4double epsilonMin = 5.0e-5;
  G4double epsilonMax = 1.0e-3;
  G4double deltaOneStep = 0.01;        // [mm]
  G4double deltaIntersection = 0.001;  // [mm]
  G4int failMode = 0;
};
