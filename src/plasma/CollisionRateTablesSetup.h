#pragma once
// The rate tables' readers and updates as the driver reaches them (members of CollisionRateTables,
// declared in CollisionRateTables.h), and the wake reduction (ReadNew::WakeReduce). Until the rate
// tables and the wake model land every operation does nothing.

#include "plasma/CollisionRateTables.h"
