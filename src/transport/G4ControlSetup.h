#pragma once
// The radiation-transport run control as the driver reaches it (members of G4Control, declared in
// G4Control.h). Until radiation transport lands every operation does nothing.

#include "transport/G4Control.h"
