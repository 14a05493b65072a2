// Steps of the fluid cycle that the reactor coupling fills. Until it lands no reactor runs; the
// cycle, its clock and its cadence run all the same.

#include "fluid/femFluid.h"

void femFluid::UpdatePlasmaInputs() {}
void femFluid::UpdateReactor(int /*node*/) {}
void femFluid::UpdateAveragedReactor() {}
void femFluid::FinishReactor() {}
