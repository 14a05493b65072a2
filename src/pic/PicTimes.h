#pragma once
// Time spent in the particle model's updates [s] and its phases (filled by the particle model):
// Partition, Refresh, Element Update, Particle Propagate, Reflection, Charge Interpolation, Sheath
// Processing, Field Updates.

#include <array>

extern double totalPicTime;
extern std::array<double, 8> picPhaseTimes;
