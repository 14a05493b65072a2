#pragma once
// The rate tables as the run reaches them: the binding of their inputs to the global object,
// the readers of the rate files in the working directory and the processing with the run log
// (CollisionRateTablesSetup.cpp).

#include "plasma/CollisionRateTables.h"
