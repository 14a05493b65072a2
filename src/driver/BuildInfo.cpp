// Kept apart so that only this file is recompiled for a new build date.
#include <string>

#include "driver/Startup.h"

std::string BuildBanner() {
  return std::string("Plexa: Compiled on ") + __DATE__ + " at " + __TIME__;
}
