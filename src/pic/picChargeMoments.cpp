// The particle elements' partition and the moment arrays of the initial state.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"
#include "mesh/PartitionMaps.h"
#include "pic/picCharge.h"

namespace {

// Keeps the mean energy of an element without particles at 0 / 1e-12 = 0 instead of NaN.
constexpr double weightGuard = 1e-12;  // added to weights before dividing by them
// Applied when the densities are stored and again before the Debye length divides by sqrt(n), so
// that quotient stays finite in an empty element.
constexpr double densityFloor = 1e-6;  // [m^-3]

using Rows = std::vector<std::vector<double>>;

std::size_t ElementCount() { return sim.elements.size(); }

// `rows` rows of `columns` zeros, whatever the rows held.
void Recreate(Rows& table, std::size_t rows, std::size_t columns) {
  table.assign(rows, std::vector<double>(columns, 0.0));
}

// At least `rows` rows of `columns` entries, the values already there kept.
void Cover(Rows& table, std::size_t rows, std::size_t columns) {
  // The table never loses rows, but each row, surplus ones included, is brought to exactly
  // `columns` entries: a longer row is cut and its tail lost.
  if (table.size() < rows) table.resize(rows);
  for (auto& row : table) row.resize(columns, 0.0);
}

void Cover(ElementSlotTable& sets, std::size_t rows, std::size_t columns) {
  if (sets.size() < rows) sets.resize(rows);
  for (auto& row : sets) row.resize(columns);
}

void SumRows(Rows& table) {
  for (auto& row : table) SumOverPicRanks(row);
}

// gamma - 1 for a speed u, without the cancellation of 1 / sqrt(1 - b^2) - 1 at small speeds.
double GammaMinusOne(double speedSquared) {
  // The speed must be below speedOfLight: at b2 = 1 the result divides by zero, and above it the
  // root is NaN.
  const double b2 = speedSquared / (speedOfLight * speedOfLight);
  const double s = std::sqrt(1.0 - b2);
  // Follows from 1 / s - 1 = (1 - s^2) / (s (1 + s)). For b2 = 0.36, s = 0.8 and 0.36 / (0.8 *
  // 1.8) = 0.25. For b2 = 1e-18 the direct form rounds to 0, while this one gives 5e-19.
  return b2 / (s * (1.0 + s));
}

}  // namespace

// Sets picElementOwner and picProcessElements together. Elements whose body admits no environment
// are excluded; a separate partition is requested only if some, but not all, are excluded and
// several PIC processes run. Otherwise the result is true without calling the partitioner.
bool picCharge::PartitionElements() {
  const std::size_t environmentCount = environments.size();
  std::unordered_set<int> excluded;
  for (std::size_t e = 0; e < ElementCount(); ++e) {
    // The last entry of an element is its body index; the entries before it are nodes.
    const int body = sim.elements[e].back();
    bool active = false;
    if (body >= 0 && static_cast<std::size_t>(body) < sim.picSettings.picBodyCodes.size()) {
      const std::vector<int>& codes = sim.picSettings.picBodyCodes[static_cast<std::size_t>(body)];
      // A body may list fewer codes than there are environments; a missing code admits nothing,
      // and one code of at least 1 is enough.
      for (std::size_t k = 0; k < environmentCount && k < codes.size() && !active; ++k) {
        active = codes[k] >= 1;
      }
    }
    if (!active) excluded.insert(static_cast<int>(e));
  }
  // The test for an empty set keeps a mesh without elements out of this branch, where 0 == 0 would
  // otherwise match.
  if (!excluded.empty() && excluded.size() == ElementCount()) {
    // No element admits an environment: nothing to share out (and nothing the partitioner could
    // split), so every element goes to process 0, as excluded elements do.
    const std::vector<int> none(ElementCount(), 0);
    sim.picElementOwner = none;
    sim.picProcessElements = ProcessElementLists(none, std::max({worldSize, PicProcessCount(), 1}));
    return true;
  }
  if (!excluded.empty() && PicProcessCount() > 1) return sim.PartitionPicRegion(excluded);
  // With nothing excluded, or with a single PIC process, the mesh's own partition serves the
  // particles too.
  sim.picElementOwner = sim.meshElementOwner;
  sim.picProcessElements = sim.meshProcessElements;
  return true;
}

int picCharge::PicOwnerOf(int e) const {
  // An element of -1, or any element while the owner table is still empty, is reported as
  // belonging to process 0.
  if (e < 0 || static_cast<std::size_t>(e) >= sim.picElementOwner.size()) return 0;
  return sim.picElementOwner[static_cast<std::size_t>(e)];
}

// Adds the particles to the densities already stored, so a second call would count them twice. Row
// 0 is the total and row k + 1 belongs to environment k, whereas elementParticles has no total row
// and uses k directly.
void picCharge::ComputeInitialDensities() {
  const std::size_t rows = environments.size() + 1;
  const std::size_t elements = ElementCount();
  Cover(sim.elementMoments.elementDensity, rows, elements);
  Cover(elementParticles, rows - 1, elements);

  // The particles' share is summed over the processes on its own: the initial values already in
  // the rows are the same on every process and are counted once.
  Rows added;
  Recreate(added, rows, elements);
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    const int e = element[i];
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    if (alive[i] == 0 || e < 0 || static_cast<std::size_t>(e) >= elements || k + 1 >= rows) {
      continue;
    }
    const auto column = static_cast<std::size_t>(e);
    elementParticles[k][column].insert(static_cast<ParticleIndex>(i));
    // A weight of 1e6 with inverseGamma 0.8 in 1e-9 m^3 adds 8e14 m^-3.
    const double density = weight[i] * inverseGamma[i] / sim.GetElementVolume(e);
    added[0][column] += density;
    added[k + 1][column] += density;
  }
  SumRows(added);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t e = 0; e < elements; ++e) {
      double& density = sim.elementMoments.elementDensity[r][e];
      density += added[r][e];
      // Each row is floored on its own, so row 0 need not equal the sum of the others: with two
      // empty environments it holds 1e-6, not 2e-6.
      if (density <= densityFloor) density = densityFloor;
    }
  }
}

// Rebuilds the moments from zero: local sums, then totals over the processes, then quotients. It
// does not compute densities, so ComputeInitialDensities has to come first for the Debye term to
// see the plasma rather than the floor.
void picCharge::ComputeInitialMoments() {
  const std::size_t environmentCount = environments.size();
  const std::size_t rows = environmentCount + 1;
  const std::size_t elements = ElementCount();
  for (Rows* table : {&sim.elementMoments.elementTemperature, &sim.picArrays.elementWeight,
                      &sim.elementMoments.elementMomentumX, &sim.elementMoments.elementMomentumY,
                      &sim.elementMoments.elementMomentumZ}) {
    Recreate(*table, rows, elements);
  }
  femFluid& fluid = *sim.fluid;
  if (fluid.averagesReset && sim.fluidSettings.stabilizeMomentumTransfer) {
    // The request is consumed only with stabilisation on; otherwise it stays pending. The sums
    // recreated here have one row per environment and no total row.
    fluid.averagesReset = false;
    for (Rows* table :
         {&sim.elementMoments.elementMomentumSumX, &sim.elementMoments.elementMomentumSumY,
          &sim.elementMoments.elementMomentumSumZ}) {
      Recreate(*table, environmentCount, elements);
    }
  }

  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    const int e = element[i];
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    if (alive[i] == 0 || e < 0 || static_cast<std::size_t>(e) >= elements || k + 1 >= rows) {
      continue;
    }
    const auto column = static_cast<std::size_t>(e);
    const double ux = velocityX[i], uy = velocityY[i], uz = velocityZ[i];
    const double speedSquared = ux * ux + uy * uy + uz * uz;
    const double gammaMinusOne = GammaMinusOne(speedSquared);
    const double gamma = 1.0 + gammaMinusOne;
    // Where inverseGamma is 1 / gamma of this velocity, the gamma in the momentum lines cancels
    // it, leaving m w u / V. The energy line keeps the factor.
    const double f = mass[i] * weight[i] * inverseGamma[i];
    const double volume = sim.GetElementVolume(e);
    for (const std::size_t r : {std::size_t{0}, k + 1}) {
      sim.elementMoments.elementMomentumX[r][column] += gamma * ux * f / volume;
      sim.elementMoments.elementMomentumY[r][column] += gamma * uy * f / volume;
      sim.elementMoments.elementMomentumZ[r][column] += gamma * uz * f / volume;
      // Until the division further down, this table holds summed kinetic energy in joules, not per
      // volume and not per particle.
      sim.elementMoments.elementTemperature[r][column] +=
          gammaMinusOne * speedOfLight * speedOfLight * f;
      sim.picArrays.elementWeight[r][column] += weight[i];
    }
  }
  for (Rows* table : {&sim.elementMoments.elementTemperature, &sim.picArrays.elementWeight,
                      &sim.elementMoments.elementMomentumX, &sim.elementMoments.elementMomentumY,
                      &sim.elementMoments.elementMomentumZ}) {
    // Must precede the quotients below: a mean has to be formed from the total energy and total
    // weight, not from one process's share.
    SumRows(*table);
  }

  if (sim.fluidSettings.stabilizeMomentumTransfer) {
    const std::array<std::pair<Rows*, Rows*>, 3> sums{
        {{&sim.elementMoments.elementMomentumSumX, &sim.elementMoments.elementMomentumX},
         {&sim.elementMoments.elementMomentumSumY, &sim.elementMoments.elementMomentumY},
         {&sim.elementMoments.elementMomentumSumZ, &sim.elementMoments.elementMomentumZ}}};
    for (const auto& [sum, momentum] : sums) {
      // Sums that were never created (no pending reset yet) have nothing to add to.
      if (sum->size() < environmentCount) continue;
      for (std::size_t k = 0; k < environmentCount; ++k) {
        std::vector<double>& target = (*sum)[k];
        const std::vector<double>& source = (*momentum)[k + 1];
        // The source is already a total over the processes, so the running sums must not be summed
        // over them again.
        for (std::size_t e = 0; e < elements && e < target.size(); ++e) target[e] += source[e];
      }
    }
  }

  if (sim.femSettings.particlePicSource) SumOverPicRanks(sim.picArrays.specialBoundaryCharge);

  // Copied before the division, because RefillElements needs the summed energy and divides it by
  // volume, density and normalisation itself.
  sim.picArrays.elementEnergy = sim.elementMoments.elementTemperature;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t e = 0; e < elements; ++e) {
      // For example, 4.8e-13 J over a weight of 2e6 with a normalisation of 1.5 gives 1.6e-19 J.
      sim.elementMoments.elementTemperature[r][e] /=
          (sim.picArrays.elementWeight[r][e] + weightGuard) * sim.picSamplerNormalisation;
    }
  }

  if (sim.femSettings.picSource || sim.femSettings.fluidSource) {
    // Debye length lambda_D = 7.43 sqrt(T / n) m with T in eV and n in cm^-3 (at least 1e-6 eV).
    constexpr double lowestEnergy = 1.6020506247997436e-25;  // [J]
    constexpr double electronVoltsPerJoule = 6.242e18;
    if (environmentCount > 0) sim.picArrays.picDebyeTerm.assign(elements, 0.0);
    // Density rows not yet present appear as zeros, which the floor below then lifts.
    Cover(sim.elementMoments.elementDensity, rows, elements);
    for (std::size_t k = 0; k < environmentCount; ++k) {
      for (std::size_t e = 0; e < elements; ++e) {
        const double t = std::max(sim.elementMoments.elementTemperature[k + 1][e], lowestEnergy) *
                         electronVoltsPerJoule;
        const double n = std::max(sim.elementMoments.elementDensity[k + 1][e], densityFloor) * 1e-6;
        const double lambda = 7.43 * std::sqrt(t) / std::sqrt(n);
        // Inverse squares add over the environments, so the shortest length dominates. At 1 eV and
        // 1e16 m^-3, n is 1e10 cm^-3, lambda is 7.43e-5 m and the term is about 1.8e8 m^-2.
        sim.picArrays.picDebyeTerm[e] += 1.0 / (lambda * lambda);
      }
    }
  }
}

// Starts densities and slot lists afresh, unlike ComputeInitialDensities, which adds to them; no
// floor is applied, so empty elements stay at 0.
void picCharge::AllocateMomentArrays() {
  const std::size_t environmentCount = environments.size();
  const std::size_t elements = ElementCount();
  Recreate(sim.elementMoments.elementDensity, environmentCount + 1, elements);
  // The initial densities stay for the run: the density surfaces renormalise against them.
  Cover(initialElementDensity, environmentCount, elements);
  elementParticles.assign(environmentCount, std::vector<ElementSlots>(elements));

  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    const int e = element[i];
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    // A negative environment index becomes a huge unsigned value and is skipped by the last test.
    if (e < 0 || static_cast<std::size_t>(e) >= elements || k >= environmentCount) continue;
    const auto column = static_cast<std::size_t>(e);
    if (alive[i] != 0) {
      const double density = weight[i] / sim.GetElementVolume(e);
      sim.elementMoments.elementDensity[0][column] += density;
      sim.elementMoments.elementDensity[k + 1][column] += density;
    }
    // Every slot that names an element, removed ones included.
    elementParticles[k][column].insert(static_cast<ParticleIndex>(i));
  }
  // Only the densities are totalled; the slot lists stay local, since their numbers index this
  // process's own particle arrays.
  SumRows(sim.elementMoments.elementDensity);
}
