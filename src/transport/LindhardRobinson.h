#pragma once
// Lindhard's partition of the energy of a recoiling nucleus between ionisation and non-ionising
// (displacement) loss, in Robinson's analytic fit: the non-ionising fraction 1 / (1 + k g(eps))
// of reduced energy eps and electronic-stopping constant k.

#include <array>

// z^(2/3) for z = 1 ... 119 (entry 0 is 0): the range of charge and atomic numbers the partition
// serves.
inline constexpr int lindhardMaxZ = 120;
using LindhardPowers = std::array<double, lindhardMaxZ>;
LindhardPowers LindhardTwoThirdsPowers();

// The non-ionising fraction of the energy [MeV] of a projectile of charge number z1 and mass number
// a1 stopping in a target of atomic number z2 and molar mass a2 [g/mole]. Charge and atomic
// numbers outside 1 ... 119 are taken as the nearest end.
double LindhardRobinsonFraction(const LindhardPowers& z23, int z1, double a1, int z2, double a2,
                                double energy);
