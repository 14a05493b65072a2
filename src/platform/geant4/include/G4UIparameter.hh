#pragma once
// One parameter of a UI command: its name, type ('s' string, 'd' double, 'i' integer, 'b'
// boolean), whether it may be omitted and then its default, and the values it may take.

#include "globals.hh"

class G4UIparameter {
public:
  G4UIparameter(const char* theName, char theType, G4bool theOmittable)
      : parameterName(theName), parameterType(theType), omittable(theOmittable) {}
  virtual ~G4UIparameter() = default;
  G4UIparameter(const G4UIparameter&) = delete;
  G4UIparameter& operator=(const G4UIparameter&) = delete;

  const G4String& GetParameterName() const { return parameterName; }
  void SetParameterName(const char* theName) { parameterName = theName; }
  char GetParameterType() const { return parameterType; }
  void SetParameterType(char theType) { parameterType = theType; }
  G4bool IsOmittable() const { return omittable; }
  void SetOmittable(G4bool value) { omittable = value; }
  G4bool GetCurrentAsDefault() const { return currentAsDefault; }
  void SetCurrentAsDefault(G4bool value) { currentAsDefault = value; }
  const G4String& GetDefaultValue() const { return defaultValue; }
  void SetDefaultValue(const char* value) { defaultValue = value; }
  void SetDefaultValue(G4double value);
  void SetDefaultValue(G4int value);
  // Blank-separated values; empty allows any value.
  const G4String& GetParameterCandidates() const { return candidates; }
  void SetParameterCandidates(const char* value) { candidates = value; }
  // A condition on this parameter alone, e.g. "x>0".
  const G4String& GetParameterRange() const { return range; }
  void SetParameterRange(const char* value) { range = value; }

private:
  G4String parameterName;
  char parameterType;
  G4bool omittable;
  G4bool currentAsDefault = false;
  G4String defaultValue;
  G4String candidates;
  G4String range;
};
