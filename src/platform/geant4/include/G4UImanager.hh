#pragma once
// The UI manager: applies command lines. It knows the commands registered by messengers and its
// own "/control/" commands (execute, loop, alias, unalias, verbose, echo). Aliases
// written {name} are replaced before a line is applied. A line that holds only blanks, or whose
// first non-blank character is '#', does nothing and succeeds.
//
// Stand-in only: every line handed to ApplyCommand is recorded, after alias replacement, with its
// result (GetAppliedCommands).

#include <map>
#include <memory>
#include <vector>

#include "G4UIcommandStatus.hh"
#include "globals.hh"

class G4UIcommand;
class G4UImessenger;

struct G4AppliedCommand {
  G4String command;
  G4int status;
};

class G4UImanager {
public:
  static G4UImanager* GetUIpointer();
  ~G4UImanager();
  G4UImanager(const G4UImanager&) = delete;
  G4UImanager& operator=(const G4UImanager&) = delete;

  G4int ApplyCommand(const char* aCommand);
  G4int ApplyCommand(const G4String& aCommand) { return ApplyCommand(aCommand.c_str()); }

  // Applies every line of the macro file in order and stops at the first that fails.
  void ExecuteMacroFile(const char* fileName);
  // Sets the alias to initialValue, initialValue + stepSize, ... up to finalValue (default
  // format) and executes the macro for each.
  void Loop(const char* macroFile, const char* variableName, G4double initialValue,
            G4double finalValue, G4double stepSize = 1.0);
  // "name value": sets an alias.
  void SetAlias(const char* aliasLine);
  void RemoveAlias(const char* aliasName);
  // The line with every {name} replaced; empty when an alias is undefined.
  G4String SolveAlias(const char* aCmd);

  void AddNewCommand(G4UIcommand* newCommand);
  void RemoveCommand(G4UIcommand* aCommand);
  G4UIcommand* FindCommand(const char* aCommandPath) const;
  G4String GetCurrentValues(const char* aCommand);

  void SetVerboseLevel(G4int val) { verboseLevel = val; }
  G4int GetVerboseLevel() const { return verboseLevel; }

  // Commands that succeeded, oldest first.
  G4int GetNumberOfHistory() const { return static_cast<G4int>(history.size()); }
  G4String GetPreviousCommand(G4int i) const;

  // Stand-in only.
  const std::vector<G4AppliedCommand>& GetAppliedCommands() const { return applied; }
  void ClearAppliedCommands() { applied.clear(); }
  const std::map<G4String, G4String>& GetAliases() const { return aliases; }
  // Status of the last failed macro execution (0 when it ran through).
  G4int GetLastMacroStatus() const { return lastMacroStatus; }

private:
  G4UImanager();
  G4int ApplyResolved(const G4String& line);

  std::map<G4String, G4UIcommand*> commands;
  std::map<G4String, G4String> aliases;
  std::vector<G4String> history;
  std::vector<G4AppliedCommand> applied;
  G4int verboseLevel = 0;
  G4int macroDepth = 0;
  G4int lastMacroStatus = 0;
  std::unique_ptr<G4UImessenger> controlMessenger;
};
