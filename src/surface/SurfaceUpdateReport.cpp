// Placeholder: built with the surface host. Reaching it is a programming error.
#include <stdexcept>

#include "surface/SurfacePotentials.h"

void ReadNew::SurfacePotentials::WriteSimplePlot() {
  throw std::logic_error("surface update report not built: WriteSimplePlot");
}
