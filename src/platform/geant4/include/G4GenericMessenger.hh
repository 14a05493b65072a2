#pragma once
// A messenger that turns methods of an object into UI commands under one directory. A method
// takes nothing or one argument (string, double, int, bool or three-vector); the command gets one
// parameter of the matching type, and a string or three-vector parameter takes the rest of the
// line ("1 2 3" or "(1,2,3)" for a vector).

#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include "G4ThreeVector.hh"
#include "G4UIcommand.hh"
#include "G4UIdirectory.hh"
#include "G4UImessenger.hh"
#include "globals.hh"

namespace g4standin {
// Reads an argument of the given type from the whole value text; false when it does not parse
// whole and finite.
bool ReadArgument(const G4String& text, G4String& value);
bool ReadArgument(const G4String& text, G4double& value);
bool ReadArgument(const G4String& text, G4int& value);
bool ReadArgument(const G4String& text, G4bool& value);
bool ReadArgument(const G4String& text, G4ThreeVector& value);
template <class T>
constexpr char ParameterType() {
  if constexpr (std::is_same_v<T, G4double>) return 'd';
  if constexpr (std::is_same_v<T, G4int>) return 'i';
  if constexpr (std::is_same_v<T, G4bool>) return 'b';
  return 's';
}
}  // namespace g4standin

// A member function of some class, callable on an untyped object with the argument as text.
class G4AnyMethod {
public:
  G4AnyMethod() = default;
  template <class S>
  G4AnyMethod(void (S::*f)())
      : arity(0), call([f](void* object, const G4String&) {
          (static_cast<S*>(object)->*f)();
          return true;
        }) {}
  template <class S, class A0>
  G4AnyMethod(void (S::*f)(A0))
      : arity(1),
        type(g4standin::ParameterType<std::decay_t<A0>>()),
        call([f](void* object, const G4String& text) {
          std::decay_t<A0> value{};
          if (!g4standin::ReadArgument(text, value)) return false;
          (static_cast<S*>(object)->*f)(value);
          return true;
        }) {}

  std::size_t NArg() const { return arity; }
  char ArgumentType() const { return type; }
  // False when the argument text does not read as the argument's type.
  G4bool operator()(void* object, const G4String& text) const { return call(object, text); }

private:
  std::size_t arity = 0;
  char type = 's';
  std::function<G4bool(void*, const G4String&)> call;
};

class G4GenericMessenger : public G4UImessenger {
public:
  G4GenericMessenger(void* obj, const G4String& dir = "", const G4String& doc = "");
  ~G4GenericMessenger() override;

  G4String GetCurrentValue(G4UIcommand* command) override;
  void SetNewValue(G4UIcommand* command, G4String newValue) override;

  struct Command {
    G4UIcommand* command = nullptr;
    Command& SetGuidance(const G4String& s);
    Command& SetParameterName(const G4String& name, G4bool omittable,
                              G4bool currentAsDefault = false);
    Command& SetDefaultValue(const G4String& value);
    Command& SetCandidates(const G4String& candidates);
    Command& SetRange(const G4String& range);
    Command& SetStates(G4ApplicationState s0);
    Command& SetStates(G4ApplicationState s0, G4ApplicationState s1);
    Command& SetToBeBroadcasted(G4bool value);
  };

  Command& DeclareMethod(const G4String& name, const G4AnyMethod& fun, const G4String& doc = "");
  void SetDirectory(const G4String& dir) { directoryPath = dir; }
  void SetGuidance(const G4String& s);

private:
  struct Declared {
    std::unique_ptr<G4UIcommand> uiCommand;
    G4AnyMethod method;
    Command handle;
  };
  void* object;
  G4String directoryPath;
  std::unique_ptr<G4UIdirectory> directory;
  std::map<G4String, Declared> methods;  // by command name
};
