#include "core/SurfaceMaterial.h"

#include "core/PlasmaEnvironment.h"

// A tribo table follows the same rules as an environment parameter from a data file.
double SurfaceMaterial::TriboCurrent(double t) const {
  return ParameterAt(hasTriboTable, triboValue, triboTable, t);
}
