#pragma once
// A UI command with a double and its unit. The unit may be omitted when a default unit is set; a
// unit outside the command's unit category is refused.

#include "G4UIcommand.hh"

class G4UIcmdWithADoubleAndUnit : public G4UIcommand {
public:
  G4UIcmdWithADoubleAndUnit(const char* theCommandPath, G4UImessenger* theMessenger);

  // "value unit" in the toolkit's internal units (value times the unit).
  static G4double GetNewDoubleValue(const char* paramString);
  // "value unit" in the command's default unit.
  G4double GetNewDoubleRawValue(const char* paramString) const;

  void SetParameterName(const char* theName, G4bool omittable, G4bool currentAsDefault = false);
  void SetDefaultValue(G4double defVal);
  void SetUnitCategory(const char* unitCategory);
  void SetDefaultUnit(const char* defUnit);
  void SetUnitCandidates(const char* candidateList);
};
