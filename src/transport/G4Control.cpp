// What the global object needs of the run control to exist: nothing of the toolkit, which
// G4ControlSetup.cpp holds.

#include "transport/G4Control.h"

G4Control::G4Control() = default;

// The toolkit, when Initialize made it, is released through the deleter fixed where it was made.
G4Control::~G4Control() = default;

void G4Control::Reset() { firstBlock = true; }
