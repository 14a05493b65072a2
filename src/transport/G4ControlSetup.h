#pragma once
// The radiation-transport run control as the driver reaches it: the members of G4Control, defined
// in G4ControlSetup.cpp.

#include "transport/G4Control.h"
