// The UI manager, commands and the "/control/" commands of the stand-in.

#include <fstream>
#include <istream>
#include <memory>

#include "G4UIcommand.hh"
#include "G4UIdirectory.hh"
#include "G4UImanager.hh"
#include "G4UImessenger.hh"
#include "platform/InputBounds.h"
#include "platform/geant4/CommandText.h"

using g4standin::ParseDouble;
using g4standin::ParseInt;
using g4standin::SplitTokens;

// An empty string is the answer of a messenger that does not override this; GetCurrentValues
// passes it on unchanged. With the default SetNewValue below, a command runs without effect and
// DoIt returns 0.
G4String G4UImessenger::GetCurrentValue(G4UIcommand*) { return {}; }
void G4UImessenger::SetNewValue(G4UIcommand*, G4String) {}

// The manager keeps the bare address given here, so a command must stay in place until its
// destructor withdraws it.
G4UIcommand::G4UIcommand(const char* theCommandPath, G4UImessenger* theMessenger, G4bool)
    : commandPath(theCommandPath), messenger(theMessenger) {
  std::string path = commandPath;
  // Only the name loses a trailing slash, while commandPath keeps it: "/control/" gives the name
  // "control", "/control/loop" gives "loop". A path without any slash becomes the name whole,
  // since npos + 1 is 0.
  if (!path.empty() && path.back() == '/') path.pop_back();
  commandName = path.substr(path.find_last_of('/') + 1);
  G4UImanager::GetUIpointer()->AddNewCommand(this);
}

G4UIcommand::~G4UIcommand() { G4UImanager::GetUIpointer()->RemoveCommand(this); }

// Checks the parameters before the messenger sees them, then reads back the code that the
// messenger may have left through CommandFailed, because SetNewValue itself returns nothing.
G4int G4UIcommand::DoIt(G4String parameterList) {
  // Without this, a refusal from an earlier call would be reported again by a later call that
  // succeeds.
  ResetFailure();
  if (const G4int refused = CheckParameters(parameterList); refused != fCommandSucceeded) {
    G4cerr << "command refused (" << refused << "): " << commandPath << ' ' << parameterList << ": "
           << failureDescription << G4endl;
    return refused;
  }
  // A command without a messenger accepts its checked parameters and does nothing.
  if (messenger) messenger->SetNewValue(this, parameterList);
  if (commandFailureCode != 0) {
    G4cerr << "command refused (" << commandFailureCode << "): " << commandPath << ' '
           << parameterList << ": " << failureDescription << G4endl;
  }
  return commandFailureCode;
}

void G4UIcommand::CommandFailed(G4int errCode, const G4String& message) {
  commandFailureCode = errCode;
  failureDescription = message;
}

void G4UIcommand::ResetFailure() {
  commandFailureCode = 0;
  failureDescription.clear();
}

G4double G4UIcommand::ValueOf(const char* unitName) { return g4standin::UnitValue(unitName); }

G4UIdirectory::G4UIdirectory(const char* thePath, G4bool) : G4UIcommand(thePath, nullptr) {
  // ApplyResolved looks at this flag and answers "not found" for a directory, although it is
  // registered like a command.
  directory = true;
}

namespace {
// "/control/": execute, loop, alias, unalias, verbose, echo.
class ControlMessenger : public G4UImessenger {
public:
  explicit ControlMessenger(G4UImanager& ui) : ui(ui) {
    for (const char* path : {"/control/execute", "/control/loop", "/control/alias",
                             "/control/unalias", "/control/verbose", "/control/echo"}) {
      commands.push_back(std::make_unique<G4UIcommand>(path, this));
    }
  }

  // One messenger serves all six commands and tells them apart by the last part of their path.
  // Refusals are left on the command for DoIt to return.
  void SetNewValue(G4UIcommand* command, G4String value) override {
    const std::vector<std::string> t = SplitTokens(value);
    const G4String& name = command->GetCommandName();
    if (name == "execute") {
      if (t.size() != 1) return command->CommandFailed("expected one macro file name");
      ui.ExecuteMacroFile(t[0].c_str());
      // Handing the macro's status on to the command makes an enclosing macro stop as well.
      if (ui.GetLastMacroStatus() != 0) {
        command->CommandFailed(ui.GetLastMacroStatus(), "macro " + t[0] + " stopped");
      }
    } else if (name == "loop") {
      double first = 0.0, last = 0.0, step = 1.0;
      // The token count is tested first, so t[2] to t[4] are read only when they exist; without a
      // fifth token the step stays 1.
      if ((t.size() != 4 && t.size() != 5) || !ParseDouble(t[2], first) ||
          !ParseDouble(t[3], last) || (t.size() == 5 && !ParseDouble(t[4], step))) {
        return command->CommandFailed(
            "expected <macro file> <alias> <first value> <last value> [<step>]");
      }
      // Written as a negation so that a NaN step is refused too.
      if (!(step > 0.0)) return command->CommandFailed(fParameterOutOfRange, "step must be > 0");
      ui.Loop(t[0].c_str(), t[1].c_str(), first, last, step);
      if (ui.GetLastMacroStatus() != 0) {
        command->CommandFailed(ui.GetLastMacroStatus(), "macro " + t[0] + " stopped");
      }
    } else if (name == "alias") {
      if (t.empty()) return command->CommandFailed("expected <alias> <value>");
      // The whole text is passed rather than the tokens, so that a value with blanks or quotes
      // reaches SetAlias intact.
      ui.SetAlias(value.c_str());
    } else if (name == "unalias") {
      if (t.size() != 1) return command->CommandFailed("expected <alias>");
      ui.RemoveAlias(t[0].c_str());
    } else if (name == "verbose") {
      int level = 0;
      if (t.size() != 1 || !ParseInt(t[0], level)) {
        return command->CommandFailed("expected an integer level");
      }
      ui.SetVerboseLevel(level);
    } else if (name == "echo") {
      G4cout << value << G4endl;
    }
  }

private:
  G4UImanager& ui;
  // The messenger owns its commands, and each of them points back to it.
  std::vector<std::unique_ptr<G4UIcommand>> commands;
};

// A line without leading and trailing blanks.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Text of blanks only has no first character to keep; substr would throw on npos.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}
}  // namespace

G4UImanager* G4UImanager::GetUIpointer() {
  // Never destroyed: commands of objects torn down at exit withdraw from it. The control
  // commands register with the instance while it is being set up, so it is published first.
  static G4UImanager* instance = nullptr;
  if (!instance) {
    instance = new G4UImanager();
    instance->controlMessenger = std::make_unique<ControlMessenger>(*instance);
  }
  return instance;
}

G4UImanager::G4UImanager() = default;
G4UImanager::~G4UImanager() = default;

void G4UImanager::AddNewCommand(G4UIcommand* newCommand) {
  // A second command with the same path takes the place of the first.
  commands[newCommand->GetCommandPath()] = newCommand;
}

void G4UImanager::RemoveCommand(G4UIcommand* aCommand) {
  const auto found = commands.find(aCommand->GetCommandPath());
  // The address is compared as well, so destroying a command that was replaced leaves its
  // successor registered.
  if (found != commands.end() && found->second == aCommand) commands.erase(found);
}

G4UIcommand* G4UImanager::FindCommand(const char* aCommandPath) const {
  const auto found = commands.find(aCommandPath);
  return found == commands.end() ? nullptr : found->second;
}

G4String G4UImanager::GetCurrentValues(const char* aCommand) {
  G4UIcommand* command = FindCommand(aCommand);
  if (!command || !command->GetMessenger()) return {};
  return command->GetMessenger()->GetCurrentValue(command);
}

// Splits at the first blank: file "run 1.mac" stores run 1.mac under file, without the quotes. A
// name alone gets an empty value, and an existing alias is overwritten.
void G4UImanager::SetAlias(const char* aliasLine) {
  const std::string line = Trim(aliasLine);
  const std::size_t blank = line.find_first_of(" \t");
  const std::string name = line.substr(0, blank);
  std::string value = blank == std::string::npos ? std::string() : Trim(line.substr(blank));
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  aliases[name] = value;
}

void G4UImanager::RemoveAlias(const char* aliasName) { aliases.erase(aliasName); }

G4String G4UImanager::SolveAlias(const char* aCmd) {
  std::string line = aCmd;
  // Replaced values may hold aliases in turn; a bounded number of passes stops a loop of aliases.
  for (int pass = 0; pass < 32; ++pass) {
    // Each pass replaces the first reference only: with n set to 10, "/run/beamOn {n}" has open 12
    // and close 14 and becomes "/run/beamOn 10". Another pass must then find no brace, so at most
    // 31 replacements fit.
    const std::size_t open = line.find('{');
    if (open == std::string::npos) return line;
    const std::size_t close = line.find('}', open);
    if (close == std::string::npos) {
      G4cerr << "unmatched '{' in \"" << aCmd << "\"" << G4endl;
      // ApplyCommand takes an empty result as failure and returns fAliasNotFound.
      return {};
    }
    const std::string name = line.substr(open + 1, close - open - 1);
    const auto found = aliases.find(name);
    if (found == aliases.end()) {
      G4cerr << "alias <" << name << "> not found; command ignored" << G4endl;
      return {};
    }
    line.replace(open, close - open + 1, found->second);
  }
  G4cerr << "aliases of \"" << aCmd << "\" do not resolve" << G4endl;
  return {};
}

// Trims, resolves aliases, then runs the line. Every call adds an entry to applied, blank and
// comment lines included, but only commands that succeed enter history.
G4int G4UImanager::ApplyCommand(const char* aCommand) {
  const std::string raw = Trim(aCommand);
  if (raw.empty() || raw.front() == '#') {
    applied.push_back({raw, fCommandSucceeded});
    return fCommandSucceeded;
  }
  const G4String line = SolveAlias(raw.c_str());
  if (line.empty()) {
    applied.push_back({raw, fAliasNotFound});
    return fAliasNotFound;
  }
  if (verboseLevel > 0) G4cout << line << G4endl;
  // Entered before it runs, so a macro command precedes the commands of its macro. The success
  // status is provisional; the index still finds the entry after nested calls have appended
  // theirs.
  applied.push_back({line, fCommandSucceeded});
  const std::size_t entry = applied.size() - 1;
  const G4int status = ApplyResolved(line);
  applied[entry].status = status;
  // Added after the run, so here the commands of a macro come before the command that executed it.
  if (status == fCommandSucceeded) history.push_back(line);
  return status;
}

G4int G4UImanager::ApplyResolved(const G4String& line) {
  const std::size_t blank = line.find_first_of(" \t");
  // Without a blank, substr up to npos takes the whole line as the path and the parameters stay
  // empty.
  const std::string path = line.substr(0, blank);
  const std::string parameters =
      blank == std::string::npos ? std::string() : Trim(line.substr(blank));
  G4UIcommand* command = FindCommand(path.c_str());
  if (!command || command->IsDirectory()) {
    G4cerr << "command <" << path << "> not found" << G4endl;
    return fCommandNotFound;
  }
  return command->DoIt(parameters);
}

// Returns nothing; callers read lastMacroStatus, which is 0 after a full run and otherwise holds
// the status that stopped it.
void G4UImanager::ExecuteMacroFile(const char* fileName) {
  lastMacroStatus = 0;
  if (const std::string problem = plexa_platform::UnreadableInput(fileName); !problem.empty()) {
    G4cerr << "macro file " << problem << G4endl;
    lastMacroStatus = fParameterUnreadable;
    return;
  }
  std::ifstream file(fileName);
  plexa_platform::BoundedLines lines(*file.rdbuf(), fileName);
  std::istream macro(&lines);
  if (!file) {
    G4cerr << "macro file <" << fileName << "> cannot be opened" << G4endl;
    lastMacroStatus = fParameterUnreadable;
    return;
  }
  // Macros may execute macros; a chain this deep is a macro that executes itself.
  if (macroDepth >= 64) {
    G4cerr << "macro <" << fileName << "> nested too deeply" << G4endl;
    lastMacroStatus = fIllegalApplicationState;
    return;
  }
  ++macroDepth;
  int lineNumber = 0;
  for (std::string line; std::getline(macro, line);) {
    ++lineNumber;
    const std::string command = Trim(line);
    // Skipped here, these lines still count for the reported line number but leave no entry in
    // applied.
    if (command.empty() || command.front() == '#') continue;
    const G4int status = ApplyCommand(command);
    if (status != fCommandSucceeded) {
      G4cerr << "macro <" << fileName << "> stopped at line " << lineNumber << " (status " << status
             << ")" << G4endl;
      lastMacroStatus = status;
      // Leaves by break, not return, so that macroDepth is lowered again below.
      break;
    }
  }
  // An overlong line makes the macro fail even if every command run from it succeeded, and its
  // status replaces that of a failed command.
  if (lines.Overlong()) {
    G4cerr << "macro file " << lines.Problem() << G4endl;
    lastMacroStatus = fParameterUnreadable;
  }
  --macroDepth;
}

// The final value is included: 1 to 2 by 0.5 runs the macro for 1, 1.5 and 2. An initial value
// above the final one runs nothing and leaves status 0.
void G4UImanager::Loop(const char* macroFile, const char* variableName, G4double initialValue,
                       G4double finalValue, G4double stepSize) {
  lastMacroStatus = 0;
  if (!(stepSize > 0.0)) return;
  for (G4double value = initialValue; value <= finalValue; value += stepSize) {
    // Set anew before each run, since SolveAlias reads it as the macro's lines are applied; the
    // last value remains after the loop.
    SetAlias((std::string(variableName) + " " + g4standin::DefaultFormat(value)).c_str());
    ExecuteMacroFile(macroFile);
    if (lastMacroStatus != 0) return;
  }
}

G4String G4UImanager::GetPreviousCommand(G4int i) const {
  // Index 0 is the oldest command; an index outside the history gives an empty string.
  if (i < 0 || i >= GetNumberOfHistory()) return {};
  return history[i];
}
