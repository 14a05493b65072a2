// Placeholder: built with the surface set-up. Reaching it is a programming error.
#include <stdexcept>

#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::BuildTimeSteps(double, double, int, double) {
  throw std::logic_error("surface set-up not built: BuildTimeSteps");
}
