#pragma once
// The Debye-screening term the fluid model hands to the field solver: per volume element the sum
// over the charged fluid components of 1 / lambda_D^2.

#include <vector>

#include "core/MeshArrays.h"

// lambda_D [m] of a species at temperature T [K] and number density n [m^-3], from the NRL
// Plasma Formulary's lambda_D = 7.43e2 (T/eV)^1/2 (n/cm^-3)^-1/2 cm; 1e-12 is added to T in eV and
// to n in cm^-3 so that a cold or empty node stays finite.
double FluidDebyeLength(double temperature, double numberDensity);

// Per element, the mean over its nodes of sum_c Z_c^2 / lambda_D^2 of the components c with a
// charge number Z_c other than 0 (a charge that is not a number counts, as 1), each lambda_D at the
// node's temperature and number density (mass density / particle mass): n Z^2 e^2 / (eps0 k T).
// `term` gets one entry per element.
void ElementDebyeTerms(const MeshArrays& mesh, const std::vector<std::vector<double>>& temperature,
                       const std::vector<std::vector<double>>& massDensity,
                       const std::vector<double>& particleMass,
                       const std::vector<double>& chargeNumber, std::vector<double>& term);
