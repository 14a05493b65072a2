/*
 * Lets a physics constructor be built from its class name: each declared factory enters itself in
 * the registry under that name and makes a new object on request.
 */
#pragma once
// Factories of physics constructors, entered in the registry during static initialisation by
// G4_DECLARE_PHYSCONSTR_FACTORY(ClassName).

#include "G4PhysicsConstructorRegistry.hh"
#include "G4VPhysicsConstructor.hh"

class G4VBasePhysConstrFactory {
public:
  virtual ~G4VBasePhysConstrFactory() = default;
  virtual G4VPhysicsConstructor* Instantiate(G4int verbose = 1) = 0;
};

template <typename T>
class G4PhysicsConstructorFactory : public G4VBasePhysConstrFactory {
public:
  explicit G4PhysicsConstructorFactory(const G4String& name) {
    // The registry keeps this raw pointer, so the factory must outlive every lookup.
    G4PhysicsConstructorRegistry::Instance()->AddFactory(name, this);
  }
  G4VPhysicsConstructor* Instantiate(G4int) override { return new T(); }
};

// Binding the temporary to a namespace-scope const reference extends its life to program end,
// which keeps the registered pointer valid.
#define G4_DECLARE_PHYSCONSTR_FACTORY(physics_constructor)                               \
  const G4PhysicsConstructorFactory<physics_constructor>& physics_constructor##Factory = \
      G4PhysicsConstructorFactory<physics_constructor>(#physics_constructor)
