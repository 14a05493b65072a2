// The step of the fluid cycle that hands the particle model's plasma state to the reactor is not
// built: the reactor runs on the fluid's own state.

#include "fluid/femFluid.h"

void femFluid::UpdatePlasmaInputs() {}
