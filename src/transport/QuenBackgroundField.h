#pragma once
// The field solver's electric field as the toolkit's background field (BackgroundFieldAt).

#include "G4ElectricField.hh"

class QuenRunAction;

class QuenBackgroundField : public G4ElectricField {
public:
  explicit QuenBackgroundField(const QuenRunAction* runAction) : runAction(runAction) {}

  // Point in mm; fills Bx, By, Bz (always 0) and Ex, Ey, Ez in MV/mm.
  void GetFieldValue(const G4double point[4], G4double* field) const override;
  G4bool DoesFieldChangeEnergy() const override { return true; }

  const QuenRunAction* runAction;
};
