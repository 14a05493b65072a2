/*
 * Forwards the addPhysics command to PhysicsList::AddPhysicsList; the list is held by plain
 * pointer and must outlive this object, which it owns.
 */
#include "transport/PhysicsListMessenger.h"

#include "G4UIcmdWithAString.hh"
#include "G4UIdirectory.hh"
#include "transport/PhysicsList.h"

PhysicsListMessenger::PhysicsListMessenger(PhysicsList* list) : physicsList(list) {
  physDir = std::make_unique<G4UIdirectory>("/testem/phys/");
  physDir->SetGuidance("physics list commands");

  listCmd = std::make_unique<G4UIcmdWithAString>("/testem/phys/addPhysics", this);
  listCmd->SetGuidance("Add modula physics list.");
  // The false makes the name mandatory, so the command is rejected without one.
  listCmd->SetParameterName("PList", false);
  listCmd->AvailableForStates(G4State_PreInit, G4State_Idle);
  listCmd->SetToBeBroadcasted(false);
}

PhysicsListMessenger::~PhysicsListMessenger() = default;

void PhysicsListMessenger::SetNewValue(G4UIcommand* command, G4String newValue) {
  if (command == listCmd.get()) physicsList->AddPhysicsList(newValue);
}
