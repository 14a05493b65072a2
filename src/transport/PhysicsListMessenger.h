#pragma once
// "/testem/phys/": the EM constructor of the physics list by name.

#include <memory>

#include "G4UImessenger.hh"

class PhysicsList;
class G4UIdirectory;
class G4UIcmdWithAString;

class PhysicsListMessenger : public G4UImessenger {
public:
  explicit PhysicsListMessenger(PhysicsList* list);
  ~PhysicsListMessenger() override;

  void SetNewValue(G4UIcommand* command, G4String newValue) override;

private:
  PhysicsList* physicsList;
  std::unique_ptr<G4UIdirectory> physDir;
  std::unique_ptr<G4UIcmdWithAString> listCmd;
};
