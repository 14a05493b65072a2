#pragma once
// The radiation-transport run control as the run reaches it: the members of G4Control, defined
// in G4ControlSetup.cpp.

#include "transport/G4Control.h"
