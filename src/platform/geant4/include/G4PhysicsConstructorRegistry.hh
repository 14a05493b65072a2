#pragma once
// The registry of physics constructors: the factories by name, and every constructor in existence.

#include <map>
#include <vector>

#include "globals.hh"

class G4VPhysicsConstructor;
class G4VBasePhysConstrFactory;

class G4PhysicsConstructorRegistry {
public:
  static G4PhysicsConstructorRegistry* Instance();

  void Register(G4VPhysicsConstructor* p);
  void DeRegister(G4VPhysicsConstructor* p);
  void AddFactory(const G4String& name, G4VBasePhysConstrFactory* factory);
  // A new constructor from the factory of that name (the caller owns it); null, with a warning,
  // for an unknown name.
  G4VPhysicsConstructor* GetPhysicsConstructor(const G4String& name);
  G4bool IsKnownPhysicsConstructor(const G4String& name) const;
  std::vector<G4String> AvailablePhysicsConstructors() const;

private:
  G4PhysicsConstructorRegistry() = default;
  std::map<G4String, G4VBasePhysConstrFactory*> factories;
  std::vector<G4VPhysicsConstructor*> physConstr;
};
