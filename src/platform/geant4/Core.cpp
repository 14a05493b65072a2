// Console streams, the exception report and the state manager of the stand-in.

#include <mpi.h>

#include <cstdlib>
#include <iostream>

#include "G4Exception.hh"
#include "G4StateManager.hh"
#include "G4VExceptionHandler.hh"
#include "G4ios.hh"

std::ostream G4cout(std::cout.rdbuf());
std::ostream G4cerr(std::cerr.rdbuf());

G4StateManager* G4StateManager::GetStateManager() {
  // Never destroyed: toolkit objects may report while static objects are torn down.
  static G4StateManager* const instance = new G4StateManager();
  return instance;
}

G4bool G4StateManager::SetNewState(G4ApplicationState requestedState) {
  currentState = requestedState;
  return true;
}

G4VExceptionHandler::G4VExceptionHandler() {
  G4StateManager::GetStateManager()->SetExceptionHandler(this);
}

G4VExceptionHandler::~G4VExceptionHandler() {
  G4StateManager* state = G4StateManager::GetStateManager();
  if (state->GetExceptionHandler() == this) state->SetExceptionHandler(nullptr);
}

namespace {
bool IsFatal(G4ExceptionSeverity severity) {
  return severity == FatalException || severity == FatalErrorInArgument;
}
}  // namespace

void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, const char* description) {
  G4VExceptionHandler* handler = G4StateManager::GetStateManager()->GetExceptionHandler();
  bool end = IsFatal(severity);
  if (handler) {
    end = handler->Notify(originOfException, exceptionCode, severity, description);
  } else {
    std::ostream& out = severity == JustWarning ? G4cout : G4cerr;
    out << "*** G4Exception " << exceptionCode << " in " << originOfException << ": " << description
        << (IsFatal(severity) ? " (fatal)" : " (warning)") << G4endl;
  }
  if (!end) return;
  G4cerr << "*** The toolkit ends the program after exception " << exceptionCode << G4endl;
  // One process's fatal error ends the whole job, as the toolkit's abort would under a launcher;
  // the other processes would otherwise wait for ever in their next collective call.
  int initialized = 0;
  int finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (initialized && !finalized) MPI_Abort(MPI_COMM_WORLD, 1);
  std::exit(1);
}

void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, G4ExceptionDescription& description) {
  const std::string text = description.str();
  G4Exception(originOfException, exceptionCode, severity, text.c_str());
}

void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, G4ExceptionDescription& description,
                 const char* comments) {
  description << '\n' << comments;
  G4Exception(originOfException, exceptionCode, severity, description);
}
