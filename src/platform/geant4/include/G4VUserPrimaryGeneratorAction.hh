/*
 * Abstract hook that gives a derived class an event to work on, through its one required method,
 * GeneratePrimaries.
 */
#pragma once

#include "globals.hh"

class G4Event;

class G4VUserPrimaryGeneratorAction {
public:
  G4VUserPrimaryGeneratorAction() = default;
  virtual ~G4VUserPrimaryGeneratorAction() = default;
  G4VUserPrimaryGeneratorAction(const G4VUserPrimaryGeneratorAction&) = delete;
  G4VUserPrimaryGeneratorAction& operator=(const G4VUserPrimaryGeneratorAction&) = delete;

  virtual void GeneratePrimaries(G4Event* anEvent) = 0;
};
