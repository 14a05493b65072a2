// Placeholder until illumination and shading are built: the factors stay as they are.
#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::DetermineIllum() {}
