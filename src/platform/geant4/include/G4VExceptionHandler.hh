#pragma once

#include "G4ExceptionSeverity.hh"
#include "G4Types.hh"

// Interface for handling a reported exception: a subclass must implement Notify, whose return
// value decides whether the program goes on.
class G4VExceptionHandler {
public:
  G4VExceptionHandler();
  virtual ~G4VExceptionHandler();
  G4VExceptionHandler(const G4VExceptionHandler&) = delete;
  G4VExceptionHandler& operator=(const G4VExceptionHandler&) = delete;

  // Returns true when the program is to end.
  virtual G4bool Notify(const char* originOfException, const char* exceptionCode,
                        G4ExceptionSeverity severity, const char* description) = 0;
};
