#pragma once
// Test helpers for the deck readers: a scratch working directory and a captured log.

#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
