#pragma once
// The conductivity a plasma gives the gas-filled volumes: each charged population contributes
// mobility x |charge| x number density, with the mobility from its collision value.

#include <vector>

// Mobility [m^2/(V s)] of a population of charge q [C], mass m [kg], temperature T [K] and mean
// energy E [J] whose collision value is the inverse mean free path lambda^-1 [1/m]: |q| / (m nu)
// with the collision frequency nu = lambda^-1 w. The rate tables give lambda^-1 as the frequency
// over the speed w of the mean energy, so w is taken back at that speed. 0 at 30 K or below or
// without collisions, held at 1e3 at most.
double PlasmaMobility(double q, double m, double T, double E, double inversePath);

// One particle environment in one element.
struct ParticlePopulation {
  bool electrons = false;  // only electron environments conduct
  double chargeMultiplier = -1.0;
  double massMultiplier = 1.0;
  double density = 0.0;       // [1/m^3]
  double temperatureJ = 0.0;  // kB T [J]
  double meanEnergyJ = 0.0;   // [J]
  double collision = 0.0;     // [1/m]
};

// The particle part of one element: the sum over its environments; `mobilities` receives each
// environment's mobility (0 for the environments that do not conduct).
double ParticleConductivity(const std::vector<ParticlePopulation>& environments,
                            std::vector<double>& mobilities);

// One fluid component at one node.
struct FluidPopulation {
  double chargeNumber = 0.0;
  double mass = 0.0;         // [kg]
  double temperature = 0.0;  // [K]
  double massDensity = 0.0;  // [kg/m^3]
  double collision = 0.0;    // [1/m]
};

// The fluid part of one node: the sum over its components, held at 1e4 at most.
double FluidNodeConductivity(const std::vector<FluidPopulation>& components);
