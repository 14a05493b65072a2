#pragma once
// Interatomic screening functions phi(r), the factor by which the electrons of two atoms reduce
// the bare Coulomb repulsion of their nuclei at separation r, with their screening lengths.
// Each builder tabulates phi at r_i = rmax t_i^2, t_i = i / (n - 1) (so that the points crowd
// where phi changes fastest), as a spline of ln phi against r whose lower end takes the exact
// slope and whose upper end is natural. Lengths in mm.

#include <cstddef>

#include "transport/C2Function.h"

struct ScreeningFunction {
  c2_ptr phi;       // phi(r), r in mm, on [0, rmax]
  double au = 0.0;  // screening length [mm]
};

using ScreeningBuilder = ScreeningFunction (*)(int z1, int z2, std::size_t npoints, double rmax);

// "zbl": Ziegler, Biersack and Littmark's universal screening, with the universal length.
ScreeningFunction ScreeningFunctionZ023(int z1, int z2, std::size_t npoints, double rmax);
// "mol": Moliere's screening with Firsov's length.
ScreeningFunction ScreeningFunctionMoliere(int z1, int z2, std::size_t npoints, double rmax);
// "lj": the Lenz-Jensen screening with Firsov's length.
ScreeningFunction ScreeningFunctionZ23(int z1, int z2, std::size_t npoints, double rmax);
// "ljzbl": Lenz-Jensen up to a quarter of the mean of the two lengths, ZBL from one and a half
// times that mean, joined by a polynomial matching value, slope and curvature at both joints.
ScreeningFunction ConnectedScreeningFunction(int z1, int z2, std::size_t npoints, double rmax);
