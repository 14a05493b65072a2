// Placeholder: built with the surface time step. Reaching it is a programming error.
#include <stdexcept>

#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::ComputeFieldLengths() {
  throw std::logic_error("surface time step not built: ComputeFieldLengths");
}
