#include "transport/SourceMacros.h"

bool BuildSourceMacros(VolumetricsContext&) { return true; }
