// One particle step: eight timed phases, the field solver stepped from inside the last one.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "mesh/OctTree.h"
#include "pic/PicTimes.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

double totalPicTime = 0.0;
std::array<double, 8> picPhaseTimes{};

namespace {

// Slots of picPhaseTimes.
enum Phase : std::size_t {
  partitionPhase = 0,
  refreshPhase = 1,
  elementUpdatePhase = 2,
  propagatePhase = 3,
  reflectionPhase = 4,
  chargePhase = 5,
  sheathPhase = 6,
  fieldPhase = 7,
};

class PhaseTimer {
public:
  explicit PhaseTimer(Phase phase) : phase_(phase), start_(std::chrono::steady_clock::now()) {}
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer() { picPhaseTimes[phase_] += Seconds(); }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

private:
  Phase phase_;
  std::chrono::steady_clock::time_point start_;
};

// The velocity v of the drifting frame seen from the structure: the relativistic sum with u.
Point3 AddDrift(const Point3& u, const Point3& v) {
  const double u2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  if (u2 < 1e-12) return v;
  const double c2 = speedOfLight * speedOfLight;
  const double g = std::sqrt(1.0 - u2 / c2);
  const double D = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  const double along = 1.0 + (1.0 - g) * D / u2;
  const double denominator = 1.0 + D / c2;
  return {(g * v[0] + along * u[0]) / denominator, (g * v[1] + along * u[1]) / denominator,
          (g * v[2] + along * u[2]) / denominator};
}

// Fetches every cache line of the bytes [first, last) ahead of their use.
void FetchLines(const void* first, const void* last) {
  constexpr std::uintptr_t line = 64;
  const auto end = reinterpret_cast<std::uintptr_t>(last);
  for (auto a = reinterpret_cast<std::uintptr_t>(first) & ~(line - 1); a < end; a += line) {
    __builtin_prefetch(reinterpret_cast<const void*>(a));
  }
}

// Rows of zeros, in the memory the rows had: they are remade every step at the same size.
void ZeroRows(std::vector<std::vector<double>>& rows, std::size_t count, std::size_t width) {
  rows.resize(count);
  for (std::vector<double>& row : rows) row.assign(width, 0.0);
}

}  // namespace

double picCharge::KineticEnergySum() const {
  double sum = 0.0;
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (alive[i] != 1) continue;
    const double v2 =
        velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
    sum += v2 * inverseGamma[i] * 0.5 * mass[i] * weight[i];
  }
  return sum;
}

double picCharge::Step() {
  ReadNew& r = sim;
  const std::size_t n = environments.size();
  const std::size_t E = r.elements.size();
  double E0 = 0.0, E1 = 0.0;

  {
    PhaseTimer timer(refreshPhase);
    if (r.picSettings.ecsimDiagnostic) E0 = KineticEnergySum();
    r.rates->AllocateRateFields();
    r.rates->UpdateRates();
    r.rates->ReduceRateFields();
    if (r.picSettings.picOpenSurfacesOn) ApplySpecialBoundaryLoss(dt);
    AddVolumeSources(dt);
    if (r.femSettings.particlePicSource) {
      // What the bodies hold before the step; the step books only the charge its particles bring
      // (added back once summed over the processes). Before the first step there is no charge yet
      // (an empty list): the field step still needs a previous value for every element, or it
      // skips the first step's charge and takes it off again in the second.
      r.picArrays.specialBoundaryChargePrevious = r.picArrays.specialBoundaryCharge;
      r.picArrays.specialBoundaryChargePrevious.resize(E, 0.0);
      r.picArrays.specialBoundaryCharge.assign(E, 0.0);
    }
    // Emptied, not remade: the sets keep their memory from step to step.
    elementParticles.resize(n);
    for (auto& row : elementParticles) {
      row.resize(E);
      for (ElementSlots& set : row) set.clear();
    }
    ScheduleControl();
    RefreshPopulation();
    GrowParticleArrays(particleCount);
    if (r.picSettings.ecsimDiagnostic) {
      E1 = KineticEnergySum();
      r.ReduceSum(E0);
      r.ReduceSum(E1);
      rateEnergyChange += E1 - E0;
    }
  }

  const std::size_t N0 = particleCount;
  {
    PhaseTimer timer(propagatePhase);
    PushAndLocate(N0);
  }

  {
    PhaseTimer timer(reflectionPhase);
    for (std::size_t s = firstParticle; s < N0; ++s) {
      if (exitFlag[s] == 1 && alive[s] == 1) {
        HandleBoundaryCrossing(static_cast<ParticleIndex>(s), dt);
      }
    }
  }

  if (r.setupSwitches.picSheathModel) {
    PhaseTimer timer(sheathPhase);
    ProcessSheaths(dt);
    ExchangeSheathParticles();
  }

  {
    PhaseTimer timer(partitionPhase);
    if (r.picSettings.slpicOn) {
      for (std::size_t s = firstParticle; s < particleCount; ++s) {
        UpdateInverseGamma(static_cast<ParticleIndex>(s));
      }
    }
    for (auto* rows : {&r.picArrays.elementEnergy, &r.elementMoments.elementTemperature,
                       &r.picArrays.elementWeight, &r.elementMoments.elementMomentumX,
                       &r.elementMoments.elementMomentumY, &r.elementMoments.elementMomentumZ}) {
      ZeroRows(*rows, n + 1, E);
    }
    r.elementMoments.picElementCharge.assign(E, 0.0);
    // The momentum sums are made once and then only grow.
    if (r.fluid && r.fluidSettings.stabilizeMomentumTransfer &&
        r.elementMoments.elementMomentumSumX.empty()) {
      ZeroRows(r.elementMoments.elementMomentumSumX, n, E);
      ZeroRows(r.elementMoments.elementMomentumSumY, n, E);
      ZeroRows(r.elementMoments.elementMomentumSumZ, n, E);
    }
    ZeroRows(r.elementMoments.elementDensity, n + 1, E);
    MigrateParticles();
  }

  const std::size_t N1 = particleCount;
  {
    PhaseTimer timer(elementUpdatePhase);
    if (r.picSettings.ecsimDiagnostic) {
      double E2 = KineticEnergySum();
      r.ReduceSum(E2);
      lossEnergyChange += E2 - E1;
    }
    // The sets the refresh left name slots that migration has since emptied or filled.
    for (auto& row : elementParticles) {
      for (auto& set : row) set.clear();
    }
    const double c2 = speedOfLight * speedOfLight;
    for (std::size_t s = firstParticle; s < N1; ++s) {
      const auto i = static_cast<ParticleIndex>(s);
      if (alive[i] != 1 || element[i] < 0) continue;
      const auto e = static_cast<std::size_t>(element[i]);
      const auto k = static_cast<std::size_t>(environmentIndex[i]);
      elementParticles[k][e].insert(i);
      const double V = r.GetElementVolume(element[i]);
      const double b = inverseGamma[i];
      const double wt = weight[i];
      const double m = mass[i];
      const double v2 =
          velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
      const double gamma = 1.0 / std::sqrt(1.0 - v2 / c2);
      // The all-species row and the particle's own take the same amounts.
      const double density = b * std::max(wt, 1e-12) / V;
      const double momentumX = velocityX[i] * gamma * (wt * m * b) / V;
      const double momentumY = velocityY[i] * gamma * (wt * m * b) / V;
      const double momentumZ = velocityZ[i] * gamma * (wt * m * b) / V;
      const double energy = (gamma - 1.0) * c2 * (wt * m * b);
      for (const std::size_t row : {std::size_t{0}, k + 1}) {
        r.elementMoments.elementDensity[row][e] += density;
        r.elementMoments.elementMomentumX[row][e] += momentumX;
        r.elementMoments.elementMomentumY[row][e] += momentumY;
        r.elementMoments.elementMomentumZ[row][e] += momentumZ;
        r.elementMoments.elementTemperature[row][e] += energy;
        r.picArrays.elementWeight[row][e] += wt;
      }
    }
    if (r.fluid && r.fluidSettings.stabilizeMomentumTransfer &&
        r.elementMoments.elementMomentumSumX.size() >= n) {
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t e = 0; e < E; ++e) {
          r.elementMoments.elementMomentumSumX[k][e] += r.elementMoments.elementMomentumX[k + 1][e];
          r.elementMoments.elementMomentumSumY[k][e] += r.elementMoments.elementMomentumY[k + 1][e];
          r.elementMoments.elementMomentumSumZ[k][e] += r.elementMoments.elementMomentumZ[k + 1][e];
        }
      }
    }
    for (auto* rows : {&r.elementMoments.elementDensity, &r.elementMoments.elementTemperature,
                       &r.picArrays.elementWeight, &r.elementMoments.elementMomentumX,
                       &r.elementMoments.elementMomentumY, &r.elementMoments.elementMomentumZ}) {
      for (std::vector<double>& row : *rows) SumOverPicRanks(row);
    }
    for (std::size_t row = 0; row <= n; ++row) {
      for (std::size_t e = 0; e < E; ++e) {
        r.picArrays.elementEnergy[row][e] = r.elementMoments.elementTemperature[row][e];
        r.elementMoments.elementTemperature[row][e] /=
            (1e-12 + r.picArrays.elementWeight[row][e]) * r.picSamplerNormalisation;
      }
    }
  }

  {
    PhaseTimer timer(chargePhase);
    ClearDeposits();
    DepositCharges(firstParticle, N1);
    SumOverPicRanks(r.picArrays.nodeChargeDensity);
    SumOverPicRanks(r.picArrays.nodeCurrentX);
    SumOverPicRanks(r.picArrays.nodeCurrentY);
    SumOverPicRanks(r.picArrays.nodeCurrentZ);
    // The charge absorbed in blocked bodies, which each process booked for its own particles:
    // every process's field rows read it at every element around their nodes. A body keeps what
    // it collected: the step's charge adds to what it held, as the field adds only the change
    // (the charge of a step alone would leave the field a step after it was absorbed).
    if (r.femSettings.particlePicSource) {
      SumOverPicRanks(r.picArrays.specialBoundaryCharge);
      for (std::size_t e = 0; e < E; ++e) {
        r.picArrays.specialBoundaryCharge[e] += r.picArrays.specialBoundaryChargePrevious[e];
      }
    }
    NameUnkeptAbsorptions();
  }

  PhaseTimer timer(fieldPhase);
  r.currentStepSize = dt;
  r.fem->timeStep = dt;
  // The field step sees the charge just deposited and moves the master clock by dt, the step the
  // particles made: one field step per particle step, with or without plasma conductivity (a
  // second would put the field's clock a step ahead of the particles' each time). ECSim is a
  // field step of its own.
  if (r.setupSwitches.ecsim) {
    r.fem->StepECSim(dt);
  } else {
    r.fem->StepConduction(dt);
  }
  if (r.picSettings.slpicOn) ComputeElementField();
  PushVelocities(N1);
  return timer.Seconds();
}

void picCharge::ClearDeposits() {
  ReadNew& r = sim;
  const std::size_t P = r.nodes.size();
  r.picArrays.nodeCurrentX.assign(P, 0.0);
  r.picArrays.nodeCurrentY.assign(P, 0.0);
  r.picArrays.nodeCurrentZ.assign(P, 0.0);
  if (!r.setupSwitches.ecsim) r.picArrays.nodeChargeDensityPrevious = r.picArrays.nodeChargeDensity;
  r.picArrays.nodeChargeDensity.assign(P, 0.0);
  // Only the ECSim field step reads the mass matrices: without it the deposition writes none.
  if (!r.setupSwitches.ecsim) {
    r.fem->ecsimMassMatrices.clear();
    return;
  }
  const std::size_t E = r.elements.size();
  r.fem->ecsimMassMatrices.resize(E);
  for (std::size_t e = 0; e < E; ++e) {
    const std::size_t k = r.elements[e].size() - 1;
    r.fem->ecsimMassMatrices[e].assign(k * k, 0.0);
  }
}

void picCharge::PushAndLocate(std::size_t end) {
  ReadNew& r = sim;
  const std::size_t n = environments.size();
  exitFlag.assign(particleCount, 1);
  liveCount.assign(n, 0.0);
  speedSum.assign(n, 0.0);
  maxSpeed.assign(n, 0.0);
  minSpeed.assign(n, 1e12);
  elementTable.Update(r);
  const ParticleElementTable& table = elementTable;
  // The element data of a particle a few slots ahead is fetched while this one is located: the
  // slots are walked in order but their elements and face planes are not.
  std::optional<ElementWalk> walk;
  if (r.octree) walk = StepWalk();
  constexpr std::size_t far = 16;
  constexpr std::size_t ahead = 8;
  const auto prefetchHead = [&](std::size_t j) {
    const int e = element[j];
    if (table.HasElement(e)) __builtin_prefetch(table.HeadAddress(e));
  };
  const auto prefetch = [&](std::size_t j) {
    const int e = element[j];
    if (!walk || !walk->IsElement(e)) return;
    // The elements across its faces, which the walk reads when the particle left it.
    if (const int* across = walk->AcrossFaces(e)) __builtin_prefetch(across);
    // Every line of its planes: a tetrahedron's four take three or four lines, and the test
    // reads them all.
    FetchLines(walk->FacesBegin(e), walk->FacesEnd(e));
  };
  // Slots go in blocks of two passes. The first moves each particle and tests the element it came
  // from; a particle that left it has the planes of the element across the face fetched. The
  // second walks on from there, the fetch by then under way for the whole block: the elements
  // across faces are scattered and a particle that crossed one would otherwise wait for it alone.
  constexpr std::size_t block = 32;
  enum class Found : std::uint8_t { skipped, holds, walkOn, search };
  std::array<Found, block> found{};
  std::array<int, block> reached{};
  for (std::size_t first = firstParticle; first < end; first += block) {
    const std::size_t last = std::min(end, first + block);
    for (std::size_t s = first; s < last; ++s) {
      if (s + far < end) prefetchHead(s + far);
      if (s + ahead < end) prefetch(s + ahead);
      const auto i = static_cast<ParticleIndex>(s);
      if (r.picSettings.slpicOn) {
        UpdateInverseGamma(i);
        if (pendingNormalize[i] == 1) {
          weight[i] /= inverseGamma[i];
          charge[i] /= inverseGamma[i];
          pendingNormalize[i] = 0;
        }
      }
      found[s - first] = Found::skipped;
      if (alive[i] != 1) continue;
      const auto k = static_cast<std::size_t>(environmentIndex[i]);
      liveCount[k] += 1.0;
      if (r.picSettings.slpicOn) UpdateInverseGamma(i);
      previousPositionX[i] = positionX[i];
      previousPositionY[i] = positionY[i];
      previousPositionZ[i] = positionZ[i];
      const Point3 v{velocityX[i], velocityY[i], velocityZ[i]};
      const Point3 w =
          driftOn ? AddDrift({driftVelocity[0], driftVelocity[1], driftVelocity[2]}, v) : v;
      positionX[i] += inverseGamma[i] * w[0] * dt;
      positionY[i] += inverseGamma[i] * w[1] * dt;
      positionZ[i] += inverseGamma[i] * w[2] * dt;
      const int from = element[i];
      previousElement[i] = from;
      if (!walk || !walk->IsElement(from)) {
        found[s - first] = Found::search;
        continue;
      }
      const ElementWalk::Hop hop = walk->Step(from, positionX[i], positionY[i], positionZ[i]);
      reached[s - first] = hop.next;
      found[s - first] = hop.holds ? Found::holds : Found::walkOn;
      if (!hop.holds && walk->IsElement(hop.next)) {
        FetchLines(walk->FacesBegin(hop.next), walk->FacesEnd(hop.next));
        // Its head too: the second pass compares the volumes of the two elements.
        __builtin_prefetch(table.HeadAddress(hop.next));
      }
    }
    for (std::size_t s = first; s < last; ++s) {
      const Found how = found[s - first];
      if (how == Found::skipped) continue;
      const auto i = static_cast<ParticleIndex>(s);
      const Point3 x{positionX[i], positionY[i], positionZ[i]};
      const int from = previousElement[i];
      int to = reached[s - first];
      if (how == Found::walkOn) {
        to = walk->From(to, x[0], x[1], x[2], 1);
        if (to == ElementWalk::unresolved) to = LocateBeyondWalk(x);
      } else if (how == Found::search) {
        to = LocateMovedParticle(x, from);
      }
      element[i] = to;
      const auto k = static_cast<std::size_t>(environmentIndex[i]);
      if (to == -1) {
        exitFlag[i] = 1;
      } else if (k < environmentElements.size() && !environmentElements[k].empty() &&
                 environmentElements[k].contains(to)) {
        // A fixed-density element of the particle's own environment takes it up.
        alive[i] = 0;
        liveCount[k] -= 1.0;
        exitFlag[i] = -1;
      } else {
        const bool sameVolume =
            from == to || (from >= 0 && table.Head(from).volume == table.Head(to).volume);
        // A particle goes on into an insulating volume that admits it without a draw at the
        // boundary; a volume that blocks its environment stops it whatever its material.
        const auto& sigma = r.fem->elementConductivity;
        const bool insulating = static_cast<std::size_t>(to) < sigma.size() &&
                                sigma[static_cast<std::size_t>(to)] <= 1e-20;
        const bool passes =
            insulating && !IsEnvironmentBlocked(to, static_cast<int>(environmentIndex[i]));
        exitFlag[i] = sameVolume || passes ? -1 : 1;
      }
      pushPositionX[i] = x[0];
      pushPositionY[i] = x[1];
      pushPositionZ[i] = x[2];
      pushElement[i] = to;
    }
  }
}

void picCharge::PushVelocities(std::size_t end) {
  ReadNew& r = sim;
  // The explicit step is a leapfrog: the positions moved over the step, the field solved for them,
  // and the velocities kicked by that field, which keeps a plasma oscillation at its amplitude. A
  // blend with the field of the step before lags the force by part of a step, which feeds the
  // oscillation (it grows at the rate wp^2 dt / 4). ECSim's field step solves
  // for the field at both ends of the step together with the particles' response, and its push
  // takes their blend.
  const double F = r.setupSwitches.ecsim ? r.fem->fieldTimeWeight : 1.0;
  const auto& eNow = r.fem->eField;
  const auto& ePrev = r.fem->eFieldPrevious;
  const bool haveField = eNow.size() >= 3 && ePrev.size() >= 3;
  const bool haveB = r.femSettings.fullWave && r.fem->bField.size() >= 3;
  const double capSpeed = 0.995 * speedOfLight;
  // The blended field, one record per node: the particles read it in slot order, their nodes
  // scattered, so a node costs one line instead of six.
  if (haveField) {
    std::size_t P = std::numeric_limits<std::size_t>::max();
    for (std::size_t d = 0; d < 3; ++d) P = std::min({P, eNow[d].size(), ePrev[d].size()});
    nodeFields.resize(P);
    for (std::size_t node = 0; node < P; ++node) {
      for (std::size_t d = 0; d < 3; ++d) {
        nodeFields[node].e[d] = F * eNow[d][node] + (1.0 - F) * ePrev[d][node];
      }
    }
  }
  const NodeField* field = nodeFields.data();
  const std::size_t fieldNodes = haveField ? nodeFields.size() : 0;
  // The nodes of a particle a few slots ahead are fetched while this one is kicked.
  constexpr std::size_t ahead = 8;
  const auto prefetch = [&](std::size_t j) {
    if (fieldNodes == 0 || alive[j] != 1 || element[j] < 0) return;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto node = static_cast<std::size_t>(tetNodes[k][j]);
      if (node < fieldNodes) __builtin_prefetch(field + node);
    }
  };
  for (std::size_t s = firstParticle; s < end; ++s) {
    if (s + ahead < end) prefetch(s + ahead);
    const auto i = static_cast<ParticleIndex>(s);
    if (alive[i] != 1) continue;
    const int e = element[i];
    // A particle outside the mesh has no field to feel.
    if (e < 0) continue;
    const double m = mass[i];
    const double q = charge[i] / weight[i];
    const Point3 v{velocityX[i], velocityY[i], velocityZ[i]};
    double f = 1.0;
    if (r.picSettings.slpicOn && static_cast<std::size_t>(e) < elementField.size()) {
      const Point3& G = elementField[static_cast<std::size_t>(e)];
      const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      const double vG = v[0] * G[0] + v[1] * G[1] + v[2] * G[2];
      const double G2 = G[0] * G[0] + G[1] * G[1] + G[2] * G[2];
      const double K = 0.5 * (m * v2 + q * dt * vG + q * q * dt * dt * G2 / (2.0 * m));
      const double L = 0.5 * m * speedBound * speedBound;
      f = std::sqrt(L) / std::sqrt(K + L);
    }
    Point3 Ep = r.picSettings.externalE;
    Point3 B = r.picSettings.externalB;
    for (std::size_t j = 0; j < 4; ++j) {
      const auto node = static_cast<std::size_t>(tetNodes[j][i]);
      const double a = tetWeights[j][i];
      if (haveField) {
        const NodeField& at = field[node];
        for (std::size_t d = 0; d < 3; ++d) Ep[d] += a * at.e[d];
      }
      if (haveB) {
        for (std::size_t d = 0; d < 3; ++d) B[d] += a * r.fem->bField[d][node];
      }
    }
    previousVelocityX[i] = v[0];
    previousVelocityY[i] = v[1];
    previousVelocityZ[i] = v[2];
    particleFieldX[i] = Ep[0];
    particleFieldY[i] = Ep[1];
    particleFieldZ[i] = Ep[2];
    const Point3 vxB{v[1] * B[2] - v[2] * B[1], v[2] * B[0] - v[0] * B[2],
                     v[0] * B[1] - v[1] * B[0]};
    const double kick = f * dt * q / m;
    Point3 next{v[0] + (Ep[0] + vxB[0]) * kick, v[1] + (Ep[1] + vxB[1]) * kick,
                v[2] + (Ep[2] + vxB[2]) * kick};
    const double d = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    if (d >= capSpeed) {
      for (double& c : next) c *= capSpeed / d;
    }
    velocityX[i] = next[0];
    velocityY[i] = next[1];
    velocityZ[i] = next[2];
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    maxSpeed[k] = std::max(maxSpeed[k], d);
    minSpeed[k] = std::min(minSpeed[k], d);
    speedSum[k] += d;
  }
}
