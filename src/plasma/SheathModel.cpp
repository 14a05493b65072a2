/*
 * Sets up a sheath model and provides the particle and charge primitives for it. Setup checks the
 * input, sizes the grid from the Debye length and then loads each environment cell by cell: a
 * velocity is sampled, turned into a time factor and weight, appended to the parallel particle
 * arrays, and its charge is added to the grid. The environments and the particle target must be in
 * place before Setup, because the target is read from the same counter that later holds the live
 * particles. The recombination buffer keeps its particles in parallel lists too, with index lists
 * by environment and cell.
 */
#include "plasma/SheathModel.h"

#include <algorithm>
#include <boost/math/special_functions/lambert_w.hpp>
#include <cmath>
#include <limits>
#include <ostream>

#include "core/Log.h"
#include "numerics/VectorGeometry.h"
#include "plasma/SheathEnvironments.h"

FluxEnergyBounds SampleFluxEnergyBounds() {
  static const FluxEnergyBounds bounds = [] {
    // Writing x exp(-x) = 0.1 / e as (-x) exp(-x) = z makes -x a Lambert W value. As z lies
    // between -1 / e and 0, both real branches exist: W0 gives the smaller x and W-1 the larger.
    const double z = -0.1 / eulerNumber;
    return FluxEnergyBounds{-boost::math::lambert_w0(z), -boost::math::lambert_wm1(z)};
  }();
  return bounds;
}

double SampleFluxEnergy(SheathDraws& draws) {
  const auto [x1, x2] = SampleFluxEnergyBounds();
  const double y0 = x1 * std::exp(-x1);
  // The level stops at 0.99 / e, just under the peak 1 / e at x = 1, so the accepted interval
  // never shrinks to a point. At the highest level x from about 0.87 to 1.15 passes, roughly 6
  // percent of the tries.
  const double level = y0 + draws.Unit() * (0.99 * std::exp(-1.0) - y0);
  double x = x1;
  for (int attempt = 0; attempt < 101; ++attempt) {
    x = x1 + draws.Unit() * (x2 - x1);
    if (x * std::exp(-x) >= level) return x;
  }
  return x;
}

void SheathRecombinationBuffer::Add(int environment, unsigned cell, double x, double vx, double vy,
                                    double vz, double q, double weight, double timeFactor) {
  // The index is taken before the push, so it is the slot the particle is about to get. It stays
  // valid only while all the parallel lists grow together. The cell lists must already have their
  // environment and cell shape; nothing here creates it.
  cellLists[environment][cell].push_back(static_cast<int>(bufferVelocityX.size()));
  bufferPosition.push_back(x);
  bufferVelocityX.push_back(vx);
  bufferVelocityY.push_back(vy);
  bufferVelocityZ.push_back(vz);
  bufferCharge.push_back(q);
  bufferWeight.push_back(weight);
  bufferTimeFactor.push_back(timeFactor);
}

void SheathRecombinationBuffer::Clear() {
  // The index lists have to be emptied together with the particle lists, or they would point at
  // entries that no longer exist.
  for (auto& cells : cellLists) {
    for (auto& list : cells) list.clear();
  }
  bufferPosition.clear();
  bufferVelocityX.clear();
  bufferVelocityY.clear();
  bufferVelocityZ.clear();
  bufferCharge.clear();
  bufferWeight.clear();
  bufferTimeFactor.clear();
}

bool SheathModel::ReadSheathEnvironments(std::ostream& log, const std::string& fileName) {
  // The leading :: is needed: inside the class the plain name finds this member and hides the free
  // function.
  return ::ReadSheathEnvironments(environments, particleCount, log, fileName);
}

bool SheathModel::LoadEnvironments(int ionEnvironment,
                                   const std::vector<PlasmaEnvironment>& picEnvironments,
                                   std::ostream& log, const std::string& fileName) {
  return LoadSheathEnvironments(ionEnvironment, picEnvironments, particleCount, environments,
                                ionSourceFromEnvironments, log, fileName);
}

bool SheathModel::Refuse(std::ostream& log, const std::string& reason) const {
  log << logFrame << '\n' << "Sheath Model Error: " << reason << '\n' << logFrame << '\n';
  return false;
}

// Growing fills only the added slots, so live particles keep their values. A new slot's time
// factor of 1 stands for a full step.
void SheathModel::ResizeParticleArrays(std::size_t size) {
  position.resize(size, 0.0);
  velocityX.resize(size, 0.0);
  velocityY.resize(size, 0.0);
  velocityZ.resize(size, 0.0);
  particleCharge.resize(size, 0.0);
  particleMass.resize(size, 0.0);
  particleWeight.resize(size, 0.0);
  timeFactor.resize(size, 1.0);
  particleEnvironment.resize(size, 1);
}

double SheathModel::PerParticle(double amount) const {
  return cellQuota > 0 ? amount / cellQuota : 0.0;
}

// Clamps a position to the grid, where DepositCharge drops one outside it. With ten cells, a
// position exactly at sheathLength gives 10 and becomes cell 9. The range is tested as a double
// because converting an out-of-range value to unsigned is undefined.
unsigned SheathModel::CellOf(double x) const {
  const double j = std::floor(x / cellSize);
  if (!(j > 0.0)) return 0;  // also a position that is not a number
  if (j >= static_cast<double>(lastCell)) return lastCell;
  return static_cast<unsigned>(j);
}

// Has two modes. With limitSpeed the bound is fixed and a faster particle moves for part of the
// step with a larger weight: at a bound of 1e6 and vx of 4e6 the factor is 0.25 and the weight
// four times the base, so their product stays the base weight. Otherwise the bound rises to the
// largest |vx| seen, which Setup uses for the adaptive step.
SheathModel::NewParticle SheathModel::FromVelocity(double vx, double vy, double vz,
                                                   double baseWeight, double& speedBound) const {
  double factor = 1.0;
  if (std::abs(vx) > speedBound) {
    if (limitSpeed) {
      factor = speedBound / std::abs(vx);
    } else {
      speedBound = std::abs(vx);
    }
  }
  return {vx, vy, vz, factor, baseWeight / factor};
}

SheathModel::NewParticle SheathModel::CreateParticle(double temperature, double mass,
                                                     double baseWeight, double& speedBound) {
  const double energy = SampleFluxEnergy(draws) * temperature;
  // Separate statements fix the order of the draws; as arguments of one call their order would be
  // unspecified and a seeded run might not repeat.
  const double r1 = draws.Signed();
  const double r2 = draws.Signed();
  const double r3 = draws.Signed();
  const double length = std::sqrt(r1 * r1 + r2 * r2 + r3 * r3);
  // The relativistic speed of kinetic energy E, kept below the speed of light.
  const double rest = mass * speedOfLight * speedOfLight;
  // For energies far below the rest energy this tends to the classical sqrt(2 E / m).
  const double speed =
      std::min(0.995 * speedOfLight,
               speedOfLight * std::sqrt((2.0 * rest + energy) * energy) / (rest + energy));
  const double scale = speed / length;
  return FromVelocity(scale * r1, scale * r2, scale * r3, baseWeight, speedBound);
}

SheathModel::NewParticle SheathModel::CreateInflowParticle(double temperature, double mass,
                                                           double baseWeight, double& speedBound) {
  // The normal speed of a Maxwellian flux has the density v exp(-m v^2 / 2kT); the two
  // tangential components are Maxwellian.
  const double thermal = std::sqrt(temperature / mass);
  // Inverts the cumulative distribution of the flux speed: a draw of 0.5 gives about 1.18 thermal
  // speeds. Unit() can return 0 but is meant to stay below 1, so 1 - Unit() keeps the logarithm
  // away from zero.
  const double normal = thermal * std::sqrt(-2.0 * std::log(1.0 - draws.Unit()));
  // Radius and angle give two independent normal components from two draws (Box-Muller).
  const double radius = thermal * std::sqrt(-2.0 * std::log(1.0 - draws.Unit()));
  const double angle = 2.0 * piValue * draws.Unit();
  // The wall is at x = 0, so motion towards it has a negative vx.
  double vx = -normal;
  double vy = radius * std::cos(angle);
  double vz = radius * std::sin(angle);
  const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
  // All three components shrink by one factor, which keeps the direction.
  if (speed > 0.995 * speedOfLight) {
    const double scale = 0.995 * speedOfLight / speed;
    vx *= scale;
    vy *= scale;
    vz *= scale;
  }
  return FromVelocity(vx, vy, vz, baseWeight, speedBound);
}

void SheathModel::AppendParticle(double x, double vx, double vy, double vz, double q, double m,
                                 double w, double f, int environment) {
  // Population control keeps at most twice the target, within the arrays' three times; this only
  // guards the arrays should that ever not hold.
  if (particleCount >= position.size()) {
    // The second term guarantees progress for tiny arrays: a size of 1 times 3 / 2 is still 1 in
    // integers.
    ResizeParticleArrays(std::max<std::size_t>(position.size() * 3 / 2, particleCount + 1));
  }
  const unsigned i = particleCount++;
  position[i] = x;
  velocityX[i] = vx;
  velocityY[i] = vy;
  velocityZ[i] = vz;
  particleCharge[i] = q;
  particleMass[i] = m;
  particleWeight[i] = w;
  timeFactor[i] = f;
  particleEnvironment[i] = environment;
}

// On entry particleCount is the target; on success it is the number of particles loaded. A refusal
// leaves everything but draws and the log unchanged.
bool SheathModel::Setup(SheathDraws sheathDraws, double firstStepSize, std::ostream& log) {
  draws = sheathDraws;
  const unsigned n = lastCell;
  const std::size_t environmentCount = environments.size();

  // Refusals: each would divide by zero, leave the Debye length undefined or index outside the
  // grid further on.
  if (environmentCount == 0) return Refuse(log, "no plasma environments for the sheath");
  // Cubic deposition in cell 0 writes to node 2 and in the last cell to node n - 1, so a single
  // cell would index outside the grid.
  if (n < 1) {
    return Refuse(log, "a sheath needs at least 2 cells, not " + std::to_string(n + 1));
  }
  if (surfaceNormal.size() != 3) return Refuse(log, "the face normal needs three components");
  const bool hasElectrons = std::any_of(environments.begin(), environments.end(),
                                        [](const PlasmaEnvironment& e) { return e.species == 1; });
  const bool hasOthers = std::any_of(environments.begin(), environments.end(),
                                     [](const PlasmaEnvironment& e) { return e.species != 1; });
  if (kinetic) {
    if (!hasElectrons) {
      return Refuse(log, "a kinetic sheath needs an electron environment (species 1)");
    }
    if (!hasOthers) {
      return Refuse(log, "a kinetic sheath needs an ion environment (species other than 1)");
    }
    // One particle per cell and environment is the least that keeps cellQuota above zero: 10 cells
    // and 2 environments need 20. The product is formed in 64 bits so that it cannot wrap as an
    // unsigned.
    const unsigned long long needed =
        static_cast<unsigned long long>(n + 1) * static_cast<unsigned long long>(environmentCount);
    if (particleCount < needed) {
      return Refuse(log, "a kinetic sheath of " + std::to_string(n + 1) + " cells and " +
                             std::to_string(environmentCount) + " environments needs at least " +
                             std::to_string(needed) + " particles, not " +
                             std::to_string(particleCount));
    }
  }

  // There are n + 2 nodes but n + 1 cells. The charge has to start at zero because DepositCharge
  // only adds to it.
  gridPotential.assign(n + 2, 0.0);
  gridCharge.assign(n + 2, 0.0);
  gridField.assign(n + 2, 0.0);
  for (auto& list : gradientCoefficients) list.assign(n + 1, 0.0);

  // Turn the sheath axis (1, 0, 0) onto the face normal.
  const double nx = surfaceNormal[0];
  // Rounding can leave a unit normal's component slightly beyond 1, where acos gives no number;
  // the other branch handles those ends.
  if (nx > -1.0 && nx < 1.0) {
    normalAngle = std::acos(nx);
  } else {
    normalAngle = nx >= 1.0 ? 0.0 : piValue;
  }
  // A normal of (0, 1, 0) gives the axis (0, 0, 1) and a right angle. A normal along the sheath
  // axis gives a zero product, which is left unscaled to avoid dividing by zero.
  rotationAxis = VecCross({1.0, 0.0, 0.0}, surfaceNormal);
  const double axisLength2 = VecNormSquared(rotationAxis);
  if (axisLength2 > 0.0) rotationAxis = VecScale(rotationAxis, 1.0 / std::sqrt(axisLength2));

  densitySourceFlags.assign(environmentCount, false);
  fieldEmissionFlags.assign(environmentCount, false);
  thermionicFlags.assign(environmentCount, false);
  sourceDensity.assign(environmentCount, 0.0);
  sourceVelocityX.assign(environmentCount, -1.1e10);
  sourceVelocityY.assign(environmentCount, -1.1e10);
  sourceVelocityZ.assign(environmentCount, -1.1e10);

  // Debye length of the last electron environment's temperature [eV] and the last other
  // environment's density: lambda^2 = eps0 kTe / (n e^2).
  double electronTemperatureEv = 0.0;
  double otherDensity = 0.0;
  for (std::size_t k = 0; k < environmentCount; ++k) {
    sourceDensity[k] = environments[k].DensityAt(0.0);
    if (environments[k].species == 1) {
      electronTemperatureEv = environments[k].TemperatureAt(0.0);
    } else {
      otherDensity = sourceDensity[k];
    }
  }
  // With the temperature in eV one elementary charge cancels. For 1 eV and 1e16 m^-3 the length is
  // about 7.4e-5 m.
  const double lambda = hasElectrons && hasOthers
                            ? std::sqrt(electronTemperatureEv * vacuumPermittivity /
                                        (otherDensity * elementaryCharge))
                            : std::numeric_limits<double>::infinity();
  // The outer minimum wins: the cap of 4 probeDistance holds even where it lies below the 1e-8
  // floor. It also replaces the infinite value used when one kind of environment is absent.
  debyeLength = std::min(4.0 * probeDistance, std::max(1e-8, lambda));

  if (!useEnvironmentValues) cellSize = 5.0 * debyeLength / (n + 1);
  sheathLength = (n + 1) * cellSize;

  targetCount = particleCount;
  // Integer division drops the remainder: a target of 105 with 10 cells and 2 environments gives 5
  // each, so 100 particles are loaded.
  cellQuota = static_cast<unsigned>(targetCount / ((n + 1) * environmentCount));

  ResizeParticleArrays(3 * static_cast<std::size_t>(targetCount));
  electronEnergyGrid.assign(n + 1, 0.0);
  ionWeight = 0.0;
  electronWeight = 0.0;

  innerStep = firstStepSize;
  // With limitSpeed the bound is one cell per inner step; without it the bound starts at zero and
  // follows the fastest particle loaded.
  double speedBound = limitSpeed ? cellSize / innerStep : 0.0;
  // With environment values only the last cell, next to the bulk edge, is loaded.
  const unsigned firstCell = useEnvironmentValues ? n : 0;

  // Safe to reset only now that targetCount, the quota and the array size have been taken from it.
  particleCount = 0;
  for (std::size_t k = 0; k < environmentCount; ++k) {
    const PlasmaEnvironment& environment = environments[k];
    const double density = environment.DensityAt(0.0);
    const double kT = environment.TemperatureAt(0.0) * kelvinPerEv * sheathBoltzmannConstant;
    // The quota of a cell together stands for its real particles per m^2 of face: 1e16 m^-3 over
    // 3.7e-5 m shared by 5 gives a weight of 7.4e10.
    const double baseWeight = PerParticle(density * cellSize);
    double q = 0.0;
    double mass = 0.0;
    double weight = 0.0;
    // The members set in both branches are overwritten by each further environment of the same
    // kind, so the last one stays. The local weight, charge and mass belong to the environment
    // being loaded.
    if (environment.species == 1) {
      electronMassFactor = environment.massMultiplier;
      electronReferenceTemperature = kT;
      electronTemperature = kT;
      electronDensityGrid.assign(n + 1, 0.0);
      electronWeight = weight = baseWeight;
      q = -elementaryCharge;
      mass = electronMass * environment.massMultiplier;
    } else {
      ionReferenceTemperature = kT;
      ionDensityGrid.assign(n + 1, 0.0);
      ionDensity = density;
      ionWeight = weight = baseWeight;
      q = environment.chargeMultiplier * elementaryCharge;
      mass = environment.massMultiplier * protonMass;
    }
    for (unsigned j = firstCell; j <= n; ++j) {
      for (unsigned c = 0; c < cellQuota; ++c) {
        const double x = j * sheathLength / (n + 1) + draws.Unit() * cellSize;
        const NewParticle p = CreateParticle(kT, mass, weight, speedBound);
        AppendParticle(x, p.vx, p.vy, p.vz, q, mass, p.weight, p.timeFactor, static_cast<int>(k));
        DepositCharge(x, weight * q);
      }
    }
  }

  // The step becomes the time in which the fastest particle crosses one cell, such as 1e-11 s for
  // 3.7e-5 m at 3.7e6 m/s. If nothing was loaded the bound can still be zero, and the first step
  // size is kept.
  if (adaptiveStep && speedBound > 0.0 && std::isfinite(cellSize / speedBound)) {
    innerStep = cellSize / speedBound;
  }
  return true;
}

void SheathModel::DepositCharge(double x, double amount) {
  const unsigned n = lastCell;
  const double dx = cellSize;
  const double cell = std::floor(x / dx);
  // The negated test also drops a position that is not a number, and it must come before the
  // conversion to unsigned.
  if (!(cell >= 0.0 && cell <= static_cast<double>(n))) return;
  const unsigned j = static_cast<unsigned>(cell);
  const double perWidth = amount / cellSize;
  if (!cubicField) {
    gridCharge[j] += 0.5 * perWidth;
    gridCharge[j + 1] += 0.5 * perWidth;
    return;
  }
  const double s = (x - j * dx) / dx;
  const double s2 = s * s;
  const double s3 = s2 * s;
  // The four weights add up to 1, so the charge is conserved, though the outer two are not
  // positive: at s = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
  if (j >= 1 && j + 1 <= n) {
    gridCharge[j - 1] += perWidth * (2 * s2 - s3 - s) / 2;
    gridCharge[j] += perWidth * (3 * s3 - 5 * s2 + 2) / 2;
    gridCharge[j + 1] += perWidth * (4 * s2 - 3 * s3 + s) / 2;
    gridCharge[j + 2] += perWidth * (s3 - s2) / 2;
  } else if (j == n) {
    // The last cell has no node n + 2, so three weights that again add up to 1 are used: at s =
    // 0.5 they are -0.0625, 0.625 and 0.4375.
    gridCharge[n - 1] += perWidth * (2 * s2 - s3 - s) / 2;
    gridCharge[n] += perWidth * (2 * s3 - 4 * s2 + 2) / 2;
    gridCharge[n + 1] += perWidth * (2 * s2 - s3 + s) / 2;
  } else {  // j == 0
    // Mirror image of the last cell, as there is no node before the wall: at s = 0.5 the weights
    // are 0.4375, 0.625 and -0.0625.
    gridCharge[0] += perWidth * (s3 - s2 + 2 - 2 * s) / 2;
    gridCharge[1] += perWidth * (2 * s2 - 2 * s3 + 2 * s) / 2;
    gridCharge[2] += perWidth * (s3 - s2) / 2;
  }
}
