#pragma once
// The particle model's operations as the driver reaches them (members of picCharge, declared in
// picCharge.h). Until the particle model lands the set-up only reads the environments and the
// others do nothing.

// One record of sheathSURFACE_results.dat.
void WriteSheathSurfaceResults();
