#pragma once
// A UI command: a path under which the UI manager finds it and the messenger that carries it out.
// Constructing one registers it with the UI manager; destroying it withdraws it.

#include <vector>

#include "G4UIcommandStatus.hh"
#include "globals.hh"

class G4UImessenger;

class G4UIcommand {
public:
  G4UIcommand(const char* theCommandPath, G4UImessenger* theMessenger, G4bool tBB = true);
  virtual ~G4UIcommand();
  G4UIcommand(const G4UIcommand&) = delete;
  G4UIcommand& operator=(const G4UIcommand&) = delete;

  // Hands the parameter text to the messenger; a messenger reports a refused value through
  // CommandFailed. Returns a G4UIcommandStatus value.
  virtual G4int DoIt(G4String parameterList);

  const G4String& GetCommandPath() const { return commandPath; }
  const G4String& GetCommandName() const { return commandName; }
  G4UImessenger* GetMessenger() const { return messenger; }
  void SetGuidance(const char* aGuidance) { guidance.emplace_back(aGuidance); }
  const std::vector<G4String>& GetGuidance() const { return guidance; }
  G4bool IsDirectory() const { return directory; }

  // Called by a messenger while it handles a value it refuses.
  void CommandFailed(G4int errCode, const G4String& message);
  void CommandFailed(const G4String& message) { CommandFailed(fParameterUnreadable, message); }
  G4int IfCommandFailed() const { return commandFailureCode; }
  const G4String& GetFailureDescription() const { return failureDescription; }
  void ResetFailure();

  // The value of a unit name ("mm", "MeV", "deg", ...); 0 for an unknown name.
  static G4double ValueOf(const char* unitName);

protected:
  G4bool directory = false;

private:
  G4String commandPath;
  G4String commandName;
  G4UImessenger* messenger;
  std::vector<G4String> guidance;
  G4int commandFailureCode = 0;
  G4String failureDescription;
};
