// The outer step of a sheath model and the particle half of the kinetic model: push, injection at
// the bulk edge, wall sources, population control and the moments of the next solve.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <set>
#include <utility>

#include "numerics/VectorGeometry.h"
#include "plasma/SheathModel.h"

void SheathModel::Advance() {
  maxSurfacePotential = std::max(maxSurfacePotential, std::abs(surfacePotential));
  if (!kinetic) {
    SolveBoltzmannSheath();
    return;
  }
  double elapsed = 0.0;
  for (int subStep = 0; subStep < maxSheathSubSteps && outerStep > elapsed; ++subStep) {
    if (!adaptiveStep) innerStep = outerStep;
    if (!(innerStep > 0.0) || !std::isfinite(innerStep)) break;
    SolvePotential();
    ComputeField();
    RescaleGrid();
    PushParticles(innerStep);
    elapsed += innerStep;
  }
}

void SheathModel::PushParticles(double dt) {
  const unsigned n = lastCell;
  const std::size_t environmentCount = environments.size();
  gridCharge.assign(n + 2, 0.0);
  electronDensityGrid.assign(n + 1, 0.0);
  ionDensityGrid.assign(n + 1, 0.0);
  electronEnergyGrid.assign(n + 1, 0.0);
  nextParticles.Clear();
  auto& lists = nextParticles.cellLists;
  if (lists.size() != environmentCount || (environmentCount > 0 && lists[0].size() != n + 1)) {
    lists.assign(environmentCount, std::vector<std::vector<int>>(n + 1));
  }

  double speedBound = limitSpeed ? cellSize / dt : 0.0;
  for (unsigned i = 0; i < particleCount; ++i) {
    const double x = position[i];
    const double q = particleCharge[i];
    const double m = particleMass[i];
    double v = velocityX[i];
    const double tau = dt * timeFactor[i];
    double field = FieldAt(x);
    if (!cubicField) {
      // Blend with the field at the position the particle is heading for.
      const double predicted = x + tau * (v + tau * q * field / m + dt * q * field / (2.0 * m));
      field = fieldBlend * FieldAt(predicted) + (1.0 - fieldBlend) * field;
    }
    v += tau * q * field / m;
    if (std::abs(v) > speedBound) {
      if (limitSpeed) {
        timeFactor[i] = speedBound / std::abs(v);
      } else {
        speedBound = std::abs(v);
      }
    }
    // No faster than the largest surface potential can accelerate it.
    const double vmax = std::sqrt(2.0 * maxSurfacePotential / (m * sheathEvPerJoule));
    if (std::abs(v) > vmax) v = v * vmax / std::abs(v);
    velocityX[i] = v;

    const double moved = dt * timeFactor[i];
    const double x1 = cubicField ? x + moved * v : x + moved * (v + dt * q * field / (2.0 * m));
    if (x1 <= 0.0) continue;  // absorbed by the wall
    if (x1 >= sheathLength) {
      escapedPosition.push_back(x1);
      escapedSpeed.push_back(
          std::sqrt(v * v + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i]));
      escapedCharge.push_back(q);
      escapedMass.push_back(m);
      escapedWeight.push_back(particleWeight[i]);
      escapedTimeFactor.push_back(timeFactor[i]);
      escapedEnvironment.push_back(particleEnvironment[i]);
      continue;
    }
    if (std::isnan(x1)) continue;  // a position that is not a number has left the model
    const unsigned j = CellOf(x1);
    const int k = particleEnvironment[i];
    if (j == 0 && densitySourceFlags[k]) continue;  // the wall source refills cell 0
    nextParticles.Add(k, j, x1, v, velocityY[i], velocityZ[i], q, particleWeight[i], timeFactor[i]);
  }

  RefillCells(dt, speedBound);
  CreateSourceParticles(speedBound);
  recombine = nextParticles.Size() > 2 * static_cast<std::size_t>(targetCount);
  if (adaptiveStep && speedBound > 0.0 && std::isfinite(cellSize / speedBound)) {
    innerStep = cellSize / speedBound;
  }
  RecombineParticles();
  GrowParticleArrays(particleCount);
  recombine = false;

  // Moments of the rebuilt particles for the next solve, rescale and the results.
  edgeMomentum.assign(6, 0.0);
  const double dx = cellSize;
  // The rotation into the mesh frame is linear: turn the sheath-frame axes once.
  const Vector ex = VecRotate({1.0, 0.0, 0.0}, rotationAxis, normalAngle);
  const Vector ey = VecRotate({0.0, 1.0, 0.0}, rotationAxis, normalAngle);
  const Vector ez = VecRotate({0.0, 0.0, 1.0}, rotationAxis, normalAngle);
  for (unsigned i = 0; i < particleCount; ++i) {
    const unsigned j = CellOf(position[i]);
    const double f = timeFactor[i];
    const double w = particleWeight[i];
    const double q = particleCharge[i];
    const double m = particleMass[i];
    DepositCharge(position[i], f * w * q);
    const bool ion = q > 0.0;
    if (ion) {
      ionDensityGrid[j] += f * w / dx;
    } else {
      electronDensityGrid[j] += f * w / dx;
      electronEnergyGrid[j] += 0.5 * m * velocityX[i] * velocityX[i] * f * w / dx;
    }
    if (j == n) {
      // The edge momentum sums carry no particle weight.
      const unsigned offset = ion ? 3 : 0;
      for (unsigned a = 0; a < 3; ++a) {
        const double v = ex[a] * velocityX[i] + ey[a] * velocityY[i] + ez[a] * velocityZ[i];
        edgeMomentum[offset + a] += m * f * v / dx;
      }
    }
  }

  incomingVelocityX.clear();
  incomingVelocityY.clear();
  incomingVelocityZ.clear();
  incomingCharge.clear();
  incomingMass.clear();
  incomingWeight.clear();
  incomingEnvironment.clear();
  nextParticles.Clear();
}

void SheathModel::RefillCells(double dt, double& speedBound) {
  // The bulk edge lets in, per sub-step and square metre, the one-sided flux of a Maxwellian bulk,
  // n sqrt(kT / (2 pi m)) dt, moving towards the wall: what a sheath in equilibrium with its bulk
  // lets out there again. (Refilling the last cell with the bulk density every sub-step instead
  // would be a source of its own: particles too slow to leave gather there, and what escapes
  // grows without bound.)
  for (std::size_t k = 0; k < environments.size(); ++k) {
    const PlasmaEnvironment& environment = environments[k];
    double q = 0.0;
    double mass = 0.0;
    double temperature = 0.0;
    double density = 0.0;
    if (environment.species == 1) {
      q = -environment.chargeMultiplier * elementaryCharge;
      mass = environment.massMultiplier * electronMass;
      density = useEnvironmentValues ? environment.DensityAt(0.0) : electronDensity;
      const double bulk = useEnvironmentValues ? electronReferenceTemperature : electronTemperature;
      temperature = std::max(electronReferenceTemperature, bulk);
    } else {
      q = environment.chargeMultiplier * elementaryCharge;
      mass = environment.massMultiplier * protonMass;
      density = useEnvironmentValues ? environment.DensityAt(0.0) : ionDensity;
      const double bulk = useEnvironmentValues ? ionReferenceTemperature : ionTemperature;
      temperature = std::max(ionReferenceTemperature, bulk);
    }
    const double flux = std::max(1e6, density) * std::sqrt(temperature / (2.0 * piValue * mass));
    const double baseWeight = PerParticle(flux * dt);
    (environment.species == 1 ? electronWeight : ionWeight) = baseWeight;
    for (unsigned c = 0; c < cellQuota; ++c) {
      const NewParticle p = CreateInflowParticle(temperature, mass, baseWeight, speedBound);
      // It crossed the bulk edge at a random moment of the sub-step.
      const double x = sheathLength + p.vx * dt * p.timeFactor * draws.Unit();
      if (!(x > 0.0)) continue;  // reached the wall within the sub-step
      nextParticles.Add(static_cast<int>(k), CellOf(x), x, p.vx, p.vy, p.vz, q, p.weight,
                        p.timeFactor);
    }
  }
}

void SheathModel::CreateSourceParticles(double& speedBound) {
  const double dx = cellSize;
  for (std::size_t k = 0; k < environments.size(); ++k) {
    const PlasmaEnvironment& environment = environments[k];
    const bool electrons = environment.species == 1;
    const double kT0 = environment.TemperatureAt(0.0) * kelvinPerEv * sheathBoltzmannConstant;
    double baseWeight = 0.0;
    double temperature = 0.0;
    double q = 0.0;
    double mass = 0.0;
    bool densitySource = false;
    if (ionSourceFromEnvironments && !electrons) {
      // The bulk ions of the model's own environments enter at the bulk edge with the bulk's
      // one-sided flux (RefillCells), as every environment does. A second injection here of
      // the bulk density times a cell every sub-step would be a source of its own, whatever the
      // sub-step: ions would gather in the sheath and stream out of it without bound.
      ionReferenceTemperature = kT0;
      continue;
    } else if (electrons && densitySourceFlags[k]) {
      electronMassFactor = environment.massMultiplier;
      electronReferenceTemperature = kT0;
      baseWeight = PerParticle(sourceDensity[k] * dx);
      temperature = electronReferenceTemperature;
      q = -elementaryCharge;
      mass = electronMassFactor * electronMass;
      densitySource = true;
    } else if (!electrons && densitySourceFlags[k]) {
      ionReferenceTemperature = kT0;
      baseWeight = PerParticle(sourceDensity[k] * dx);
      temperature = ionReferenceTemperature;
      q = environment.chargeMultiplier * elementaryCharge;
      mass = environment.massMultiplier * protonMass;
      densitySource = true;
    } else if (!electrons) {
      continue;
    } else if (fieldEmissionFlags[k] || thermionicFlags[k]) {
      electronMassFactor = environment.massMultiplier;
      electronReferenceTemperature = kT0;
      const double amount = fieldEmissionFlags[k] ? fieldEmissionAmount : thermionicAmount;
      baseWeight = PerParticle(amount);
      temperature = electronReferenceTemperature;
      q = -elementaryCharge;
      mass = electronMassFactor * electronMass;
    } else {
      continue;
    }
    const bool fixedVelocity = densitySource && sourceVelocityX[k] > -1e10 &&
                               sourceVelocityY[k] > -1e10 && sourceVelocityZ[k] > -1e10;
    for (unsigned c = 0; c < cellQuota; ++c) {
      const double x = draws.Unit() * dx;  // the wall's sources start in the first cell
      const NewParticle p = fixedVelocity
                                ? FromVelocity(sourceVelocityX[k], sourceVelocityY[k],
                                               sourceVelocityZ[k], baseWeight, speedBound)
                                : CreateParticle(temperature, mass, baseWeight, speedBound);
      nextParticles.Add(static_cast<int>(k), 0, x, p.vx, p.vy, p.vz, q, p.weight, p.timeFactor);
    }
  }
}

void SheathModel::CopyBufferParticle(int index, int environment, double mass) {
  const SheathRecombinationBuffer& b = nextParticles;
  AppendParticle(b.bufferPosition[index], b.bufferVelocityX[index], b.bufferVelocityY[index],
                 b.bufferVelocityZ[index], b.bufferCharge[index], mass, b.bufferWeight[index],
                 b.bufferTimeFactor[index], environment);
}

namespace {

// Buffer indices ordered by (weight, index), lightest first.
void SortByWeight(std::vector<int>& list, const std::vector<double>& weight) {
  std::sort(list.begin(), list.end(),
            [&](int a, int b) { return weight[a] != weight[b] ? weight[a] < weight[b] : a < b; });
}

}  // namespace

void SheathModel::MergeCell(const std::vector<int>& list, unsigned cell, int environment,
                            double mass) {
  SheathRecombinationBuffer& b = nextParticles;
  const unsigned n = lastCell;
  const double c = speedOfLight;
  const std::size_t rounds = list.size() - 2 * static_cast<std::size_t>(cellQuota);
  // The particles not yet merged away, ordered by (weight, buffer index): each round takes the
  // three lightest, as a sort of the remaining list would.
  std::set<std::pair<double, int>> remaining;
  for (int index : list) remaining.emplace(b.bufferWeight[index], index);
  for (std::size_t round = 0; round < rounds; ++round) {
    if (remaining.size() < 3) {
      std::cout << "sizing error in particle recombination " << '\n';
      continue;
    }
    auto lightest = remaining.begin();
    const int a = lightest->second;
    const int bb = std::next(lightest)->second;
    const int d = std::next(lightest, 2)->second;
    remaining.erase(lightest, std::next(lightest, 3));
    // Three particles become two of half the total weight each, moving along the total momentum,
    // with the pair's non-relativistic momentum and kinetic energy equal to the three's.
    double totalWeight = 0.0;
    double momentum[3] = {0.0, 0.0, 0.0};
    double kinetic = 0.0;
    for (int p : {a, bb, d}) {
      const double vx = b.bufferVelocityX[p];
      const double vy = b.bufferVelocityY[p];
      const double vz = b.bufferVelocityZ[p];
      const double w = b.bufferWeight[p];
      const double gamma = 1.0 / std::sqrt(1.0 - (vx * vx + vy * vy + vz * vz) / (c * c));
      totalWeight += w;
      momentum[0] += gamma * w * mass * vx;
      momentum[1] += gamma * w * mass * vy;
      momentum[2] += gamma * w * mass * vz;
      kinetic += c * c * w * mass * (gamma - 1.0);
    }
    const double p = std::sqrt(momentum[0] * momentum[0] + momentum[1] * momentum[1] +
                               momentum[2] * momentum[2]);
    double direction[3] = {0.0, 0.0, 0.0};
    if (p > 0.0) {
      for (int i = 0; i < 3; ++i) direction[i] = momentum[i] / p;
    }
    const double mu = totalWeight * mass / 2.0;
    const double vsum = p / mu;
    const double discriminant = 4.0 * kinetic / mu - vsum * vsum;
    const double va = discriminant > 0.0 ? (vsum + std::sqrt(discriminant)) / 2.0 : vsum / 2.0;
    const double vb = vsum - va;
    for (auto [index, speed] : {std::pair{a, va}, std::pair{bb, vb}}) {
      const double capped = std::min(0.995 * c, speed);
      b.bufferPosition[index] = cell * sheathLength / (n + 1) + draws.Unit() * cellSize;
      b.bufferVelocityX[index] = capped * direction[0];
      b.bufferVelocityY[index] = capped * direction[1];
      b.bufferVelocityZ[index] = capped * direction[2];
      b.bufferWeight[index] = totalWeight / 2.0;
      remaining.emplace(b.bufferWeight[index], index);
    }
  }
  for (int index : list) {
    if (remaining.count({b.bufferWeight[index], index}) != 0) {
      CopyBufferParticle(index, environment, mass);
    }
  }
}

void SheathModel::SplitCell(std::vector<int> list, unsigned cell, int environment, double mass) {
  const SheathRecombinationBuffer& b = nextParticles;
  const unsigned n = lastCell;
  SortByWeight(list, b.bufferWeight);
  const std::size_t count = list.size();
  const std::size_t splits = std::min<std::size_t>(cellQuota - count, count);
  // The heaviest are split first, each into two of half its weight at fresh positions in the cell.
  for (std::size_t r = 0; r < count; ++r) {
    const int index = list[count - 1 - r];
    if (r >= splits) {
      CopyBufferParticle(index, environment, mass);
      continue;
    }
    for (int copy = 0; copy < 2; ++copy) {
      const double x = cell * sheathLength / (n + 1) + draws.Unit() * cellSize;
      AppendParticle(x, b.bufferVelocityX[index], b.bufferVelocityY[index],
                     b.bufferVelocityZ[index], b.bufferCharge[index], mass,
                     b.bufferWeight[index] / 2.0, b.bufferTimeFactor[index], environment);
    }
  }
}

void SheathModel::RecombineParticles() {
  const unsigned n = lastCell;
  const std::size_t q = cellQuota;
  particleCount = 0;
  for (unsigned j = 0; j <= n; ++j) {
    for (std::size_t k = 0; k < nextParticles.cellLists.size(); ++k) {
      const std::vector<int>& list = nextParticles.cellLists[k][j];
      const std::size_t count = list.size();
      const double mass = environments[k].ParticleMass();
      const int environment = static_cast<int>(k);
      if (!recombine || (q <= count && count <= 2 * q) || (count > 2 * q && count < 3)) {
        for (int index : list) CopyBufferParticle(index, environment, mass);
      } else if (count > 2 * q) {
        MergeCell(list, j, environment, mass);
      } else if (count >= 1) {
        SplitCell(list, j, environment, mass);
      }
    }
  }
}

void SheathModel::GrowParticleArrays(std::size_t count) {
  const std::size_t size = position.size();
  if (2 * count > size) ResizeParticleArrays(static_cast<std::size_t>(1.5 * size));
}
