// Command parameters of the stand-in: defaults, types, candidates, ranges, units and states;
// the string and double-with-unit commands; the generic messenger.

#include <algorithm>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "G4GenericMessenger.hh"
#include "G4StateManager.hh"
#include "G4UIcmdWithADoubleAndUnit.hh"
#include "G4UIcmdWithAString.hh"
#include "G4UIcommand.hh"
#include "G4UIparameter.hh"
#include "platform/geant4/CommandText.h"

using g4standin::ParseBool;
using g4standin::ParseDouble;
using g4standin::ParseInt;
using g4standin::SplitTokens;

namespace {

// Units by category, for the unit check of a double-with-unit command.
const char* UnitCategoryOf(std::string_view unit) {
  // Matching is by exact, case-sensitive spelling, so "MeV" is an energy and "mev" is in no
  // category at all. A unit that commands should accept under a category check must be listed here
  // as well as being known to UnitValue.
  static const std::pair<std::string_view, const char*> categories[] = {
      {"pc", "Length"},
      {"km", "Length"},
      {"m", "Length"},
      {"cm", "Length"},
      {"mm", "Length"},
      {"um", "Length"},
      {"nm", "Length"},
      {"Ang", "Length"},
      {"fm", "Length"},
      {"eV", "Energy"},
      {"keV", "Energy"},
      {"MeV", "Energy"},
      {"GeV", "Energy"},
      {"TeV", "Energy"},
      {"PeV", "Energy"},
      {"J", "Energy"},
      {"rad", "Angle"},
      {"mrad", "Angle"},
      {"deg", "Angle"},
      {"s", "Time"},
      {"ms", "Time"},
      {"us", "Time"},
      {"ns", "Time"},
      {"ps", "Time"},
      {"kg", "Mass"},
      {"g", "Mass"},
      {"mg", "Mass"},
      {"g/cm3", "Volumic Mass"},
      {"mg/cm3", "Volumic Mass"},
      {"kg/m3", "Volumic Mass"},
      {"V", "Electric potential"},
      {"kV", "Electric potential"},
      {"MV", "Electric potential"},
  };
  for (const auto& [name, category] : categories) {
    if (name == unit) return category;
  }
  return "";
}

// One comparison "a op b" whose operands are parameter names or numbers.
bool Compare(std::string_view text, const std::map<std::string, double>& values, bool& result) {
  // Two-character operators must stay ahead of the one-character ones, because the search goes by
  // operator and not by position. If "<" were tried first, "x <= 5" would split at "<" and leave
  // "= 5", two tokens, as the right operand, which is refused.
  static constexpr std::string_view ops[] = {"<=", ">=", "==", "!=", "<", ">"};
  for (std::string_view op : ops) {
    const std::size_t at = text.find(op);
    if (at == std::string_view::npos) continue;
    // An operand must be a single token. It is looked up among the parameter values first and read
    // as a number only if no parameter has that name, so a misspelt name ends as an unreadable
    // number.
    auto operand = [&](std::string_view side, double& value) {
      const std::vector<std::string> t = SplitTokens(side);
      if (t.size() != 1) return false;
      if (const auto found = values.find(t[0]); found != values.end()) {
        value = found->second;
        return true;
      }
      std::string number = t[0];
      // A bound written with a bare trailing point, such as "10.", is passed on as "10.0".
      if (!number.empty() && number.back() == '.') number += '0';
      return ParseDouble(number, value);
    };
    // An operand that cannot be read makes the function return false with result untouched.
    // RangeHolds tells this apart from a comparison that reads well but does not hold, where the
    // return is true and result is false.
    double left = 0.0, right = 0.0;
    if (!operand(text.substr(0, at), left) || !operand(text.substr(at + op.size()), right)) {
      return false;
    }
    if (op == "<=") result = left <= right;
    if (op == ">=") result = left >= right;
    if (op == "==") result = left == right;
    if (op == "!=") result = left != right;
    if (op == "<") result = left < right;
    if (op == ">") result = left > right;
    return true;
  }
  // No operator was found, as in an empty term or a bare name, so the term counts as unreadable.
  return false;
}

// Comparisons joined by && and || (&& binds first); false also when the text does not read.
bool RangeHolds(const std::string& range, const std::map<std::string, double>& values) {
  // The outer loop walks the alternatives between "||", the inner one the terms between "&&". In
  // "x>0 && x<5 || x==9" with x = 9, the first alternative gives true and false, so it fails, and
  // the second holds. There is no grouping by brackets. An empty range reads as one empty term and
  // gives false, so callers test for an empty range before they call.
  std::size_t start = 0;
  while (start <= range.size()) {
    // When no further "||" exists, find gives npos and the minimum clamps it to the end of the
    // text. The last alternative then needs no special case, and start moves past the end to
    // finish the loop.
    const std::size_t orAt = std::min(range.find("||", start), range.size());
    bool all = true;
    std::size_t termStart = start;
    while (termStart <= orAt) {
      const std::size_t andAt = std::min(range.find("&&", termStart), orAt);
      bool holds = false;
      // An unreadable term rejects the whole range at once, even if a later alternative would
      // hold. Alternatives after one that already held are not read.
      if (!Compare(std::string_view(range).substr(termStart, andAt - termStart), values, holds)) {
        return false;
      }
      // The remaining terms are still read after one fails, so that an unreadable term behind it
      // is noticed.
      all = all && holds;
      termStart = andAt + 2;
    }
    if (all) return true;
    start = orAt + 2;
  }
  return false;
}

// Joins the tokens from index `from` on with single spaces, so runs of blanks in the input
// collapse. The result is empty when `from` is at or past the end.
std::string Join(const std::vector<std::string>& tokens, std::size_t from) {
  std::string joined;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (i > from) joined += ' ';
    joined += tokens[i];
  }
  return joined;
}

}  // namespace

// Defaults are kept as text because CheckParameters reads them through the same parsing as typed
// values.
void G4UIparameter::SetDefaultValue(G4double value) {
  defaultValue = g4standin::DefaultFormat(value);
}
void G4UIparameter::SetDefaultValue(G4int value) { defaultValue = std::to_string(value); }

// Takes ownership of the parameter, which must come from new and must not be deleted by the
// caller. The order of the calls fixes which token each parameter receives.
void G4UIcommand::SetParameter(G4UIparameter* newParameter) {
  parameters.emplace_back(newParameter);
}

// An index out of range gives null and not an error. The setters of G4GenericMessenger::Command
// rely on this for methods without arguments.
G4UIparameter* G4UIcommand::GetParameter(G4int i) const {
  return i >= 0 && i < GetParameterEntries() ? parameters[i].get() : nullptr;
}

// Each call of these overloads replaces the earlier list of states and does not add to it.
void G4UIcommand::AvailableForStates(G4ApplicationState s1) { availableStates = {s1}; }
void G4UIcommand::AvailableForStates(G4ApplicationState s1, G4ApplicationState s2) {
  availableStates = {s1, s2};
}
void G4UIcommand::AvailableForStates(G4ApplicationState s1, G4ApplicationState s2,
                                     G4ApplicationState s3) {
  availableStates = {s1, s2, s3};
}

// An empty list means that the command is available in every state.
G4bool G4UIcommand::IsAvailable() const {
  if (availableStates.empty()) return true;
  const G4ApplicationState now = G4StateManager::GetStateManager()->GetCurrentState();
  return std::find(availableStates.begin(), availableStates.end(), now) != availableStates.end();
}

// Checks the text against the state, the parameters, the unit category and the range, in that
// order, and stops at the first failure with failureDescription set. On success parameterList is
// rewritten with the defaults filled in: for a number and a unit with default "mm", "5" becomes "5
// mm". On failure it keeps the caller's text. Codes that concern one parameter are the base code
// plus its index, so an unreadable second parameter gives fParameterUnreadable + 1.
G4int G4UIcommand::CheckParameters(G4String& parameterList) {
  if (!IsAvailable()) {
    failureDescription = "not available in the present application state";
    return fIllegalApplicationState;
  }
  // A command without parameters accepts its text unread and unchanged, so its messenger has to
  // check the text itself, as the "/gps/" commands do.
  if (parameters.empty()) return fCommandSucceeded;
  const std::vector<std::string> tokens = SplitTokens(parameterList);
  std::vector<std::string> values;
  std::map<std::string, double> numbers;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const G4UIparameter& p = *parameters[i];
    const bool last = i + 1 == parameters.size();
    std::string value;
    if (i < tokens.size()) {
      // A string in last place takes all the remaining tokens, so text with blanks needs no
      // quoting. A string in an earlier place gets one token only.
      value = last && p.GetParameterType() == 's' ? Join(tokens, i) : tokens[i];
    } else if (p.IsOmittable()) {
      // A default then passes through the same reading, candidate and range checks as a typed
      // value.
      value = p.GetDefaultValue();
    } else {
      failureDescription = "parameter <" + p.GetParameterName() + "> is not omittable";
      return fParameterUnreadable + static_cast<G4int>(i);
    }
    double number = 0.0;
    int integer = 0;
    bool flag = false;
    bool readable = true;
    switch (p.GetParameterType()) {
      case 'd':
        readable = ParseDouble(value, number);
        break;
      case 'i':
        readable = ParseInt(value, integer);
        // Integers and booleans are also kept as a double, with true as 1, so that range
        // expressions can compare them all alike.
        number = integer;
        break;
      case 'b':
        readable = ParseBool(value, flag);
        number = flag ? 1.0 : 0.0;
        break;
      default:
        break;
    }
    if (!readable) {
      failureDescription = "parameter <" + p.GetParameterName() + "> cannot read \"" + value + "\"";
      return fParameterUnreadable + static_cast<G4int>(i);
    }
    if (!p.GetParameterCandidates().empty()) {
      // Candidates are compared as text and not by value, so "1.0" does not match a candidate "1".
      const std::vector<std::string> allowed = SplitTokens(p.GetParameterCandidates());
      if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        failureDescription = "\"" + value + "\" is not one of " + p.GetParameterCandidates();
        return fParameterOutOfCandidates + static_cast<G4int>(i);
      }
    }
    if (p.GetParameterType() != 's') {
      // The map grows as the loop runs, so a parameter's own range may name itself and earlier
      // parameters. A later one is not there yet, which makes the range unreadable and the value
      // refused. Strings never enter the map.
      numbers[p.GetParameterName()] = number;
      if (!p.GetParameterRange().empty() && !RangeHolds(p.GetParameterRange(), numbers)) {
        failureDescription = "parameter out of range: " + p.GetParameterRange();
        return fParameterOutOfRange + static_cast<G4int>(i);
      }
    }
    values.push_back(value);
  }
  // The unit is taken to be the last value, and at least two values are required so that a lone
  // number is not mistaken for one. With category "Length", "5 mm" passes and "5 MeV" fails. The
  // code returned points at the unit's own index, values.size() - 1.
  if (!unitCategory.empty() && values.size() >= 2 &&
      UnitCategoryOf(values.back()) != std::string_view(unitCategory)) {
    failureDescription = "unit \"" + values.back() + "\" is not a unit of " + unitCategory;
    return fParameterOutOfCandidates + static_cast<G4int>(values.size()) - 1;
  }
  // The command's range is tested after the loop, when the numbers of all parameters are known, so
  // it may relate any of them. No index is added to the code because the failure belongs to no
  // single parameter.
  if (!rangeExpression.empty() && !RangeHolds(rangeExpression, numbers)) {
    failureDescription = "parameter out of range: " + rangeExpression;
    return fParameterOutOfRange;
  }
  parameterList = Join(values, 0);
  return fCommandSucceeded;
}

// The one parameter is made here, so the setters below can use GetParameter(0) without a null
// test. Being the last parameter as well as a string, it receives the whole text.
G4UIcmdWithAString::G4UIcmdWithAString(const char* theCommandPath, G4UImessenger* theMessenger)
    : G4UIcommand(theCommandPath, theMessenger) {
  SetParameter(new G4UIparameter("sval", 's', false));
}

void G4UIcmdWithAString::SetParameterName(const char* theName, G4bool omittable,
                                          G4bool currentAsDefault) {
  G4UIparameter* p = GetParameter(0);
  p->SetParameterName(theName);
  p->SetOmittable(omittable);
  p->SetCurrentAsDefault(currentAsDefault);
}

void G4UIcmdWithAString::SetCandidates(const char* candidateList) {
  GetParameter(0)->SetParameterCandidates(candidateList);
}

void G4UIcmdWithAString::SetDefaultValue(const char* defVal) {
  GetParameter(0)->SetDefaultValue(defVal);
}

G4UIcmdWithADoubleAndUnit::G4UIcmdWithADoubleAndUnit(const char* theCommandPath,
                                                     G4UImessenger* theMessenger)
    : G4UIcommand(theCommandPath, theMessenger) {
  // The number must be parameter 0 and the unit parameter 1, since the methods below address them
  // by index.
  SetParameter(new G4UIparameter("dval", 'd', false));
  auto* unit = new G4UIparameter("Unit", 's', false);
  SetParameter(unit);
}

// Gives the number times its unit, or the bare number if no unit follows. With cm worth 10, "5 cm"
// gives 50. Empty text or an unreadable number gives 0.0, which the caller cannot tell from a real
// zero.
G4double G4UIcmdWithADoubleAndUnit::GetNewDoubleValue(const char* paramString) {
  const std::vector<std::string> t = SplitTokens(paramString);
  double value = 0.0;
  if (t.empty() || !ParseDouble(t[0], value)) return 0.0;
  return t.size() >= 2 ? value * g4standin::UnitValue(t[1]) : value;
}

// Converts to the default unit by dividing out its value: with default unit cm, "50 mm" gives 5.
// If that unit has no positive value, the undivided result is returned, which avoids a division by
// zero.
G4double G4UIcmdWithADoubleAndUnit::GetNewDoubleRawValue(const char* paramString) const {
  const double unit = g4standin::UnitValue(GetParameter(1)->GetDefaultValue());
  return unit > 0.0 ? GetNewDoubleValue(paramString) / unit : GetNewDoubleValue(paramString);
}

void G4UIcmdWithADoubleAndUnit::SetParameterName(const char* theName, G4bool omittable,
                                                 G4bool currentAsDefault) {
  G4UIparameter* p = GetParameter(0);
  p->SetParameterName(theName);
  p->SetOmittable(omittable);
  p->SetCurrentAsDefault(currentAsDefault);
}

// The number is stored without a unit and is read together with the unit parameter, so a default
// of 5 with default unit cm means 5 cm.
void G4UIcmdWithADoubleAndUnit::SetDefaultValue(G4double defVal) {
  GetParameter(0)->SetDefaultValue(defVal);
}

void G4UIcmdWithADoubleAndUnit::SetUnitCategory(const char* unitCategory) {
  G4UIcommand::SetUnitCategory(unitCategory);
}

// Besides making the unit omittable, this derives the category that CheckParameters enforces:
// "MeV" gives "Energy", after which "3 cm" is refused. It replaces a category set earlier, so an
// explicit SetUnitCategory has to come after it.
void G4UIcmdWithADoubleAndUnit::SetDefaultUnit(const char* defUnit) {
  G4UIparameter* unit = GetParameter(1);
  unit->SetOmittable(true);
  unit->SetDefaultValue(defUnit);
  SetUnitCategory(UnitCategoryOf(defUnit));
}

// The candidates narrow the units further. They are checked while the parameters are read, before
// the category test.
void G4UIcmdWithADoubleAndUnit::SetUnitCandidates(const char* candidateList) {
  GetParameter(1)->SetParameterCandidates(candidateList);
}

namespace g4standin {

// Text is accepted in any form, with its blanks reduced to single spaces.
bool ReadArgument(const G4String& text, G4String& value) {
  value = Join(SplitTokens(text), 0);
  return true;
}
// Exactly one token is required, so "5 mm" is refused here and not read as 5. The integer and
// boolean overloads follow the same rule.
bool ReadArgument(const G4String& text, G4double& value) {
  const std::vector<std::string> t = SplitTokens(text);
  return t.size() == 1 && ParseDouble(t[0], value);
}
bool ReadArgument(const G4String& text, G4int& value) {
  const std::vector<std::string> t = SplitTokens(text);
  return t.size() == 1 && ParseInt(t[0], value);
}
bool ReadArgument(const G4String& text, G4bool& value) {
  const std::vector<std::string> t = SplitTokens(text);
  return t.size() == 1 && ParseBool(t[0], value);
}
// The value is set only after all three numbers have been read, so a failed read leaves the
// caller's vector as it was.
bool ReadArgument(const G4String& text, G4ThreeVector& value) {
  // "x y z" or CLHEP's printed form "(x,y,z)".
  std::string plain = text;
  const std::size_t open = plain.find_first_not_of(" \t");
  if (open != std::string::npos && plain[open] == '(') {
    const std::size_t close = plain.find_last_not_of(" \t");
    if (plain[close] != ')') return false;
    // A lone "(" has already been refused, since it is not also a ")", so close is greater than
    // open here. For "(1,2,3)", open is 0 and close is 6, and the five characters between them
    // become "1 2 3". Commas are replaced only in the bracketed form.
    plain = plain.substr(open + 1, close - open - 1);
    std::replace(plain.begin(), plain.end(), ',', ' ');
  }
  const std::vector<std::string> t = SplitTokens(plain);
  double x = 0.0, y = 0.0, z = 0.0;
  if (t.size() != 3 || !ParseDouble(t[0], x) || !ParseDouble(t[1], y) || !ParseDouble(t[2], z)) {
    return false;
  }
  value.set(x, y, z);
  return true;
}

}  // namespace g4standin

// The object is kept as an untyped pointer and handed to the declared methods on each command, so
// it must outlive their use. With an empty dir no directory is made, and command names serve as
// whole paths.
G4GenericMessenger::G4GenericMessenger(void* obj, const G4String& dir, const G4String& doc)
    : object(obj), directoryPath(dir) {
  if (!dir.empty()) {
    directory = std::make_unique<G4UIdirectory>(dir.c_str());
    if (!doc.empty()) directory->SetGuidance(doc.c_str());
  }
}

G4GenericMessenger::~G4GenericMessenger() = default;

void G4GenericMessenger::SetGuidance(const G4String& s) {
  if (directory) directory->SetGuidance(s.c_str());
}

G4GenericMessenger::Command& G4GenericMessenger::DeclareMethod(const G4String& name,
                                                               const G4AnyMethod& fun,
                                                               const G4String& doc) {
  // The path is plain concatenation, so the directory must end with its own "/": "/a/" and "run"
  // give "/a/run".
  const G4String path = directoryPath + name;
  // The name is the key under which SetNewValue finds the method again. Declaring a name twice
  // reuses the entry: the new command replaces and destroys the old one.
  Declared& declared = methods[name];
  declared.uiCommand = std::make_unique<G4UIcommand>(path.c_str(), this);
  declared.method = fun;
  if (!doc.empty()) declared.uiCommand->SetGuidance(doc.c_str());
  // The parameters are called arg0, arg1 and so on, all with the one type the method reports, and
  // none can be omitted until SetParameterName says so.
  for (std::size_t i = 0; i < fun.NArg(); ++i) {
    declared.uiCommand->SetParameter(
        new G4UIparameter(("arg" + std::to_string(i)).c_str(), fun.ArgumentType(), false));
  }
  // The handle only borrows the command, which the entry owns.
  declared.handle.command = declared.uiCommand.get();
  return declared.handle;
}

G4String G4GenericMessenger::GetCurrentValue(G4UIcommand*) { return {}; }

void G4GenericMessenger::SetNewValue(G4UIcommand* command, G4String newValue) {
  // The lookup is by the command's last name, and the pointer comparison then makes sure it is
  // this messenger's own command. Anything else is ignored without a report.
  const auto found = methods.find(command->GetCommandName());
  if (found == methods.end() || found->second.uiCommand.get() != command) return;
  // The method object reads the text into its argument. A false result is reported to the command
  // as a failure.
  if (!found->second.method(object, newValue)) {
    command->CommandFailed("cannot read \"" + newValue + "\"");
  }
}

G4GenericMessenger::Command& G4GenericMessenger::Command::SetGuidance(const G4String& s) {
  command->SetGuidance(s.c_str());
  return *this;
}

// Acts on the first parameter only. For a method without arguments GetParameter(0) is null and the
// call changes nothing, but it still returns the handle so that calls can be chained.
// SetDefaultValue and SetCandidates work in the same way.
G4GenericMessenger::Command& G4GenericMessenger::Command::SetParameterName(
    const G4String& name, G4bool omittable, G4bool currentAsDefault) {
  if (G4UIparameter* p = command->GetParameter(0)) {
    p->SetParameterName(name.c_str());
    p->SetOmittable(omittable);
    p->SetCurrentAsDefault(currentAsDefault);
  }
  return *this;
}

G4GenericMessenger::Command& G4GenericMessenger::Command::SetDefaultValue(const G4String& value) {
  if (G4UIparameter* p = command->GetParameter(0)) p->SetDefaultValue(value.c_str());
  return *this;
}

G4GenericMessenger::Command& G4GenericMessenger::Command::SetCandidates(
    const G4String& candidates) {
  if (G4UIparameter* p = command->GetParameter(0)) p->SetParameterCandidates(candidates.c_str());
  return *this;
}

// The range belongs to the command and not to a parameter. Its names are looked up when a command
// is checked, so they must match the names in force then, whether SetParameterName was called
// before or after.
G4GenericMessenger::Command& G4GenericMessenger::Command::SetRange(const G4String& range) {
  command->SetRange(range.c_str());
  return *this;
}

G4GenericMessenger::Command& G4GenericMessenger::Command::SetStates(G4ApplicationState s0) {
  command->AvailableForStates(s0);
  return *this;
}

G4GenericMessenger::Command& G4GenericMessenger::Command::SetStates(G4ApplicationState s0,
                                                                    G4ApplicationState s1) {
  command->AvailableForStates(s0, s1);
  return *this;
}

G4GenericMessenger::Command& G4GenericMessenger::Command::SetToBeBroadcasted(G4bool value) {
  command->SetToBeBroadcasted(value);
  return *this;
}
