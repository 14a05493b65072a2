#pragma once
// The particle model's operations as the run reaches them (members of picCharge, declared in
// picCharge.h), and the sheath record the step loop writes after a particle step.

// One record of sheathSURFACE_results.dat.
void WriteSheathSurfaceResults();
