/*
 * Declares the hook through which a program supplies its actions: a derived class must implement
 * Build and calls SetUserAction from there, while the other two virtuals may keep their empty
 * defaults.
 */
#pragma once
// Builds the user actions; each SetUserAction hands one to the run manager, which owns it.

#include "globals.hh"

class G4UserRunAction;
class G4UserEventAction;
class G4UserSteppingAction;
class G4UserTrackingAction;
class G4VUserPrimaryGeneratorAction;
class G4VSteppingVerbose;

class G4VUserActionInitialization {
public:
  G4VUserActionInitialization() = default;
  virtual ~G4VUserActionInitialization() = default;
  G4VUserActionInitialization(const G4VUserActionInitialization&) = delete;
  G4VUserActionInitialization& operator=(const G4VUserActionInitialization&) = delete;

  virtual void Build() const = 0;
  virtual void BuildForMaster() const {}
  virtual G4VSteppingVerbose* InitializeSteppingVerbose() const { return nullptr; }

protected:
  // The overload is picked by the pointer's static type, so a class derived from two action bases
  // needs a cast to say which one is meant.
  void SetUserAction(G4VUserPrimaryGeneratorAction*) const;
  void SetUserAction(G4UserRunAction*) const;
  void SetUserAction(G4UserEventAction*) const;
  void SetUserAction(G4UserTrackingAction*) const;
  void SetUserAction(G4UserSteppingAction*) const;
};
