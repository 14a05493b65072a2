// Placeholder until the field lengths are built: fieldDistance and limitLength stay as sized.
#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::ComputeFieldLengths() {}
