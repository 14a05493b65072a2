#pragma once
// A UI command: a path under which the UI manager finds it and the messenger that carries it out.
// Constructing one registers it with the UI manager; destroying it withdraws it.

#include <memory>
#include <vector>

#include "G4ApplicationState.hh"
#include "G4UIcommandStatus.hh"
#include "G4UIparameter.hh"
#include "globals.hh"

class G4UImessenger;

class G4UIcommand {
public:
  G4UIcommand(const char* theCommandPath, G4UImessenger* theMessenger, G4bool tBB = true);
  virtual ~G4UIcommand();
  G4UIcommand(const G4UIcommand&) = delete;
  G4UIcommand& operator=(const G4UIcommand&) = delete;

  // Checks the application state and, for a command with declared parameters, fills omitted
  // values from their defaults and checks types, candidates and ranges; then hands the parameter
  // text to the messenger, which reports a refused value through CommandFailed. Returns a
  // G4UIcommandStatus value. A command without declared parameters passes its text unchecked.
  virtual G4int DoIt(G4String parameterList);

  // Takes ownership.
  void SetParameter(G4UIparameter* newParameter);
  G4UIparameter* GetParameter(G4int i) const;
  G4int GetParameterEntries() const { return static_cast<G4int>(parameters.size()); }
  // A condition on the parameters by name, e.g. "mxStep>0." (comparisons joined by && or ||).
  void SetRange(const char* rs) { rangeExpression = rs; }
  const G4String& GetRange() const { return rangeExpression; }
  // With no states given the command is available in every state.
  void AvailableForStates(G4ApplicationState s1);
  void AvailableForStates(G4ApplicationState s1, G4ApplicationState s2);
  void AvailableForStates(G4ApplicationState s1, G4ApplicationState s2, G4ApplicationState s3);
  G4bool IsAvailable() const;
  const std::vector<G4ApplicationState>& GetStates() const { return availableStates; }
  void SetToBeBroadcasted(G4bool val) { toBeBroadcasted = val; }
  G4bool ToBeBroadcasted() const { return toBeBroadcasted; }
  // Stand-in only: the unit category a unit parameter must belong to ("Length", ...).
  void SetUnitCategory(const char* category) { unitCategory = category; }
  const G4String& GetUnitCategory() const { return unitCategory; }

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
  // Stand-in only: the value text after defaults were filled in, as the messenger receives it.
  G4int CheckParameters(G4String& parameterList);

private:
  std::vector<std::unique_ptr<G4UIparameter>> parameters;
  G4String rangeExpression;
  G4String unitCategory;
  std::vector<G4ApplicationState> availableStates;
  G4bool toBeBroadcasted = true;
  G4String commandPath;
  G4String commandName;
  G4UImessenger* messenger;
  std::vector<G4String> guidance;
  G4int commandFailureCode = 0;
  G4String failureDescription;
};
