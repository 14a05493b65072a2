// The non-kinetic sheath: Boltzmann electrons, and a sheath whose thickness follows from the bulk
// Debye length and the potential difference between the wall and the bulk.

#include <algorithm>
#include <cmath>

#include "plasma/SheathModel.h"

void SheathModel::SolveBoltzmannSheath() {
  const double te = std::max(electronReferenceTemperature, electronTemperature);  // [J]
  if (ionReferenceTemperature > ionTemperature) ionTemperature = ionReferenceTemperature;
  if (ionDensity < 1e6) ionDensity = 1e6;
  if (electronDensity < 1e6) electronDensity = 1e6;

  // Debye lengths [m] in the plasma formulary's form 7.43 sqrt(T[eV] / n[cm^-3]), combined as
  // 1 / lambda^2 = 1 / lambda_e^2 + 1 / lambda_i^2.
  const double electronLength =
      7.43 * std::sqrt(te * sheathEvPerJoule) / std::sqrt(electronDensity * 1e-6);
  const double ionLength =
      7.43 * std::sqrt(ionTemperature * sheathEvPerJoule) / std::sqrt(ionDensity * 1e-6);
  const double lambda =
      1.0 / std::sqrt(1.0 / (ionLength * ionLength) + 1.0 / (electronLength * electronLength));

  wallPotential = surfacePotential;
  edgePotential = bulkPotential;
  debyeLength = lambda;

  // Five Debye lengths; a wall below the bulk repels the electrons and leaves an ion matrix sheath
  // of thickness lambda sqrt(2 |delta phi| / Te[eV]).
  previousThickness = sheathThickness;
  sheathThickness = 5.0 * lambda;
  const double drop = wallPotential - edgePotential;
  if (drop < 0.0)
    sheathThickness = lambda * std::sqrt(2.0 * std::abs(drop) / (te * sheathEvPerJoule));
  if (firstStep) {
    previousThickness = sheathThickness;
    firstStep = false;
  }

  // The first volume nodes take the wall's potential inside the sheath and the bulk's outside. A
  // thickness that is not a number (no electron temperature with the wall below the bulk) counts
  // as outside.
  if (sheathThickness > probeDistance) {
    nodePotential = surfacePotential;
    sheathDrop = 0.0;
  } else {
    nodePotential = bulkPotential;
    sheathDrop = surfacePotential - bulkPotential;
  }

  double velocity = (sheathThickness - previousThickness) / outerStep;
  if (std::isnan(velocity)) velocity = 0.0;
  edgeVelocity = std::clamp(velocity, -1e7, 1e7);
}
