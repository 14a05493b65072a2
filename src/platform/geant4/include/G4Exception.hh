#pragma once
// The toolkit's error report. The handler installed in the state manager decides whether the
// program ends; without one, a warning or an aborted run or event is printed and the program goes
// on, and a fatal severity prints and ends every process of the MPI job with status 1.

#include <sstream>

#include "G4ExceptionSeverity.hh"
#include "G4String.hh"

using G4ExceptionDescription = std::ostringstream;

void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, const char* description);
void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, G4ExceptionDescription& description);
void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, G4ExceptionDescription& description,
                 const char* comments);
