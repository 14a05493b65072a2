#pragma once
// A physics list built from physics constructors: it owns the constructors registered with it and
// by default asks each, in order, for its particles and its processes after transportation.

#include <memory>
#include <vector>

#include "G4VPhysicsConstructor.hh"
#include "G4VUserPhysicsList.hh"

class G4VModularPhysicsList : public virtual G4VUserPhysicsList {
public:
  G4VModularPhysicsList() = default;
  ~G4VModularPhysicsList() override = default;

  void ConstructParticle() override;
  void ConstructProcess() override;
  virtual void TerminateWorker() {}

  // Takes ownership.
  void RegisterPhysics(G4VPhysicsConstructor* physics);
  const G4VPhysicsConstructor* GetPhysics(G4int index) const;
  const G4VPhysicsConstructor* GetPhysics(const G4String& name) const;

private:
  std::vector<std::unique_ptr<G4VPhysicsConstructor>> physicsVector;
};
