#pragma once
// The application state and the exception handler of the process.

#include "G4ApplicationState.hh"
#include "G4Types.hh"

class G4VExceptionHandler;

class G4StateManager {
public:
  static G4StateManager* GetStateManager();

  G4ApplicationState GetCurrentState() const { return currentState; }
  G4bool SetNewState(G4ApplicationState requestedState);

  // The handler is not owned; a handler registers itself on construction (the latest one wins)
  // and withdraws on destruction.
  void SetExceptionHandler(G4VExceptionHandler* handler) { exceptionHandler = handler; }
  G4VExceptionHandler* GetExceptionHandler() const { return exceptionHandler; }

private:
  G4StateManager() = default;
  G4ApplicationState currentState = G4State_PreInit;
  G4VExceptionHandler* exceptionHandler = nullptr;
};
