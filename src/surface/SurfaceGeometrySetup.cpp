// Placeholder: built with the surface set-up. Reaching it is a programming error.
#include <stdexcept>

#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::ProcessGeometry() {
  throw std::logic_error("surface set-up not built: ProcessGeometry");
}

void ReadNew::SurfacePotentials::AllocateElementState() {
  throw std::logic_error("surface set-up not built: AllocateElementState");
}
