#pragma once
// The particle model's operations as the driver reaches them (members of picCharge, declared in
// picCharge.h). The set-up and the initial state build the environments, the partition, the
// arrays and the search grid; the update and the results do nothing yet.

// One record of sheathSURFACE_results.dat.
void WriteSheathSurfaceResults();
