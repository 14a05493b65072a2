// Placeholder: built with the surface time step. Reaching it is a programming error.
#include <stdexcept>

#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::Step(int&) {
  throw std::logic_error("surface time step not built: Step");
}

void ReadNew::SurfacePotentials::CopyRadiationFluxes() {
  throw std::logic_error("surface time step not built: CopyRadiationFluxes");
}

void ReadNew::SurfacePotentials::StoreResults() {
  throw std::logic_error("surface time step not built: StoreResults");
}

void ReadNew::SurfacePotentials::RefreshNormalFields() {
  throw std::logic_error("surface time step not built: RefreshNormalFields");
}
