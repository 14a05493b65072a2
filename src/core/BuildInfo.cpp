// Kept apart so that only this file is recompiled for a new build date.
#include "core/BuildInfo.h"

#include <string>

std::string BuildBanner() {
  return std::string("Plexa: Compiled on ") + __DATE__ + " at " + __TIME__;
}
