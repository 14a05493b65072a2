#pragma once
// A UI command with one string parameter.

#include "G4UIcommand.hh"

// The setters describe the single parameter: its name, whether it may be left out, its default and
// its permitted values.
class G4UIcmdWithAString : public G4UIcommand {
public:
  G4UIcmdWithAString(const char* theCommandPath, G4UImessenger* theMessenger);

  void SetParameterName(const char* theName, G4bool omittable, G4bool currentAsDefault = false);
  void SetCandidates(const char* candidateList);
  void SetDefaultValue(const char* defVal);
};
