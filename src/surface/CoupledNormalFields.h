#pragma once
// The element fields of a surface step under field coupling. The field solver hands over, after
// each of its steps, the normal field at every element's face for the potentials the surface held
// then. A surface step takes it at the potentials it starts from: right after a field step these
// are the potentials the field was solved at, so the step sees the present field, not the one of a
// step or two before (a sunlit panel whose photoelectrons answer to a late field swings from step
// to step). Where the surface steps more often than the field solver, each element's field follows
// the surface's potentials through the surface's own field matrix,
//   E_i = E_handed,i + sum_k (dE_i/dV_k) (V_k - V_handed,k),
// and it is the field solver's own once the potentials stand still.

#include <vector>

#include "surface/SurfacePotentials.h"

// Root only. The current field level of `s` from the handed fields and the potentials they were
// solved at (both in the solution's own order; without handed potentials, before the first
// hand-over, the surface's own field); with `newLevel` the current level first moves to the
// previous one. allFieldsNegative follows the fields.
void SetCoupledNormalFields(ReadNew::SurfacePotentials& s, const std::vector<double>& handedField,
                            const std::vector<double>& handedPotentials, bool newLevel);
