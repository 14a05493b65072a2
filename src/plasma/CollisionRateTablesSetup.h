#pragma once
// The rate tables' readers and updates as the driver reaches them (members of CollisionRateTables,
// declared in CollisionRateTables.h). Until the rate tables land every operation does nothing.

#include "plasma/CollisionRateTables.h"
