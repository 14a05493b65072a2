// The full solve's step taken at the currents of the potentials it ends at. The linearly implicit
// step takes the currents and their slopes where the step starts; in sunlight that is not enough:
// photoemission stops within a few volts once a lit surface turns positive, and the field limit
// sets in where a field turns outwards, while at the start of a long step the current's slope
// knows nothing of either. A step sized for the slow charging of the layers then carries the
// vehicle, whose own charge settles in milliseconds, far past the potential where its currents
// balance, and back at the next step. Here the step is solved as backward Euler,
// M (V - V0) = dt I(V) + held charge, by Newton's method from the linearly implicit step, each
// point's currents assembled over the processes as the step's own, and a point kept only when it
// brings the balance closer (else the way there is halved): every step a user picks then ends
// where its currents balance, and a settled vehicle stays settled.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/ProcessLayout.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfacePotentials.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// Newton ends when what is left of the balance is below this share of the charge the step moves,
// or when a point moves no unknown by more than this share of the largest potential (1 V at
// least); in all it assembles the currents at most `maximumEvaluations` times.
constexpr double balanceTolerance = 1e-7;
constexpr double moveTolerance = 1e-7;
constexpr int maximumEvaluations = 40;
// The way to a point that does not bring the balance closer is halved, down to this share.
constexpr double smallestShare = 1.0 / 1024.0;

// What the root tells every process to do next.
enum Action : int { stop = 0, evaluate = 1, solve = 2 };

double Norm(const std::vector<double>& v) {
  double sum = 0.0;
  for (const double x : v) sum += x * x;
  return std::sqrt(sum);
}

double Largest(const std::vector<double>& v) {
  double m = 0.0;
  for (const double x : v) m = std::max(m, std::abs(x));
  return m;
}

bool Sunlit() {
  const EnvironmentClock& clock = *sim.environmentClock;
  const auto period = static_cast<std::size_t>(clock.currentPeriod);
  return clock.currentPeriod >= 0 && period < clock.periodIntensity.size() &&
         clock.periodIntensity[period] >= 1e-6;
}

}  // namespace

namespace {

// M v over the unknowns, in the storage of the solution.
std::vector<double> CapacitanceTimes(const ReadNew::SurfacePotentials& s,
                                     const std::vector<double>& v) {
  const std::size_t size = v.size();
  std::vector<double> out(size, 0.0);
  if (sim.nearestNeighborOn) {
    const std::vector<double> product = s.SparseTimesVector(s.systemCapacitanceSparse, v);
    std::copy_n(product.begin(), std::min(size, product.size()), out.begin());
    return out;
  }
  for (std::size_t i = 0; i < size && i < s.systemCapacitance.size(); ++i) {
    const std::vector<double>& row = s.systemCapacitance[i];
    double sum = 0.0;
    for (std::size_t j = 0; j < size && j < row.size(); ++j) sum += row[j] * v[j];
    out[i] = sum;
  }
  return out;
}

// A lit surface emits its photoelectrons in full at or below 0 V and keeps them within a few volts
// above it. On either side of that bend the current's slope knows nothing of it, and Newton's
// steps would leap across it and back. A step that takes a potential across 0 by more than
// `bendReach` is shortened to end there, so that the next step sees the slope within the bend.
constexpr double bendReach = 2.0;  // [V], the photoelectrons' temperature

double BendShare(const std::vector<double>& base, const std::vector<double>& direction) {
  double share = 1.0;
  for (std::size_t i = 0; i < base.size() && i < direction.size(); ++i) {
    const double to = base[i] + share * direction[i];
    if (base[i] <= 0.0 && to > bendReach) {
      share = std::min(share, (bendReach - base[i]) / direction[i]);
    } else if (base[i] > 0.0 && to < -bendReach) {
      share = std::min(share, (-bendReach - base[i]) / direction[i]);
    }
  }
  return share;
}

}  // namespace

void ReadNew::SurfacePotentials::IterateImplicitStep(double dt) {
  if (problemComm == MPI_COMM_NULL) return;
  const bool root = IsSurfaceRoot();
  const int n = dielectricCount;
  const std::size_t size = U(n + GroundCount());
  const bool shared = sim.sharedSurfaceMatrix;

  // The root's choice, for every process. Outside sunlight the linear step serves: the dark
  // currents bend gently over the steps users take.
  int action = stop;
  if (root && !femSolverSurface && !analyticFormalism && Sunlit() && potentials.size() >= size &&
      previousPotentials.size() >= size && currents.size() >= size) {
    action = evaluate;
  }
  MPI_Bcast(&action, 1, MPI_INT, rootRank, problemComm);
  if (action == stop) return;

  // Root: the step's start V0, the held charge it takes in, and what the first assembly left for
  // the results and the fields (restored at the end: the step reports the currents it started
  // from, and the host refreshes the fields from the potentials it ends at).
  std::vector<double> start, held, direction, base, trial;
  std::vector<std::vector<double>> savedFields;
  std::vector<std::vector<double>> savedLists;
  std::vector<double> savedCurrents, savedPrevious, savedSecond, savedSlopes;
  double baseNorm = 0.0, share = 1.0;
  int evaluations = 0;
  if (root) {
    start.assign(previousPotentials.begin(), previousPotentials.begin() + static_cast<long>(size));
    held = stepHeldCharge;
    held.resize(size, 0.0);
    base = start;
    // The balance at V0: M (V0 - V0) - dt I(V0) - held.
    std::vector<double> r(size);
    for (std::size_t i = 0; i < size; ++i) r[i] = -dt * currents[i] - held[i];
    baseNorm = Norm(r);
    trial.assign(potentials.begin(), potentials.begin() + static_cast<long>(size));
    direction.resize(size);
    for (std::size_t i = 0; i < size; ++i) direction[i] = trial[i] - start[i];
    savedFields = normalFieldLevels;
    for (const auto* list :
         {&envFlux, &plasmaFlux, &bulkFlux, &photoFlux, &seyFlux, &peyFlux, &backsFlux, &barrier}) {
      savedLists.push_back(*list);
    }
    savedCurrents = currents;
    savedPrevious = previousCurrents;
    savedSecond = secondPreviousCurrents;
    savedSlopes = elementFieldSlopes;
    // A step that did not move (a singular system) has nothing to refine.
    if (Largest(direction) == 0.0 || !std::isfinite(Norm(direction))) {
      action = stop;
    } else {
      share = BendShare(start, direction);
      for (std::size_t i = 0; i < size; ++i) trial[i] = start[i] + share * direction[i];
    }
  }
  MPI_Bcast(&action, 1, MPI_INT, rootRank, problemComm);
  if (action == stop) return;

  std::vector<double> accepted = trial;  // root: the point the step ends at
  while (action != stop) {
    if (action == solve) {
      // Newton from the base point, whose currents and Jacobian the last assembly holds:
      // (M - dt J)(x - Vk) = dt I(Vk) + held - M (Vk - V0).
      std::vector<double> extra;
      if (root) {
        std::vector<double> moved(size);
        for (std::size_t i = 0; i < size; ++i) moved[i] = start[i] - base[i];
        extra = CapacitanceTimes(*this, moved);
        for (std::size_t i = 0; i < size; ++i) extra[i] += held[i];
        std::copy(base.begin(), base.end(), potentials.begin());
      }
      std::vector<double> x;
      const bool solved = SolveLinearizedSystem(dt, extra, x);
      if (root) {
        action = stop;
        if (solved) {
          for (std::size_t i = 0; i < size; ++i) direction[i] = x[i] - base[i];
          const double reach = std::max(1.0, Largest(base));
          if (std::isfinite(Norm(direction)) && Largest(direction) > moveTolerance * reach) {
            share = BendShare(base, direction);
            for (std::size_t i = 0; i < size; ++i) trial[i] = base[i] + share * direction[i];
            action = evaluate;
          }
        }
      }
      MPI_Bcast(&action, 1, MPI_INT, rootRank, problemComm);
      continue;
    }

    // The currents at the trial point, as the step assembles them.
    if (root) {
      std::copy(trial.begin(), trial.end(), potentials.begin());
      StoreResults();
      if (!sim.femFieldCoupling) RefreshNormalFields();
    }
    if (shared) {
      AssembleSharedFluxes();
    } else {
      AssembleFluxes();
    }
    if (root) AddGroundNetwork();
    ++evaluations;

    if (root) {
      std::vector<double> moved(size);
      for (std::size_t i = 0; i < size; ++i) moved[i] = trial[i] - start[i];
      std::vector<double> r = CapacitanceTimes(*this, moved);
      const double charge = Norm(r);
      std::vector<double> brought(size);
      for (std::size_t i = 0; i < size; ++i) {
        brought[i] = dt * currents[i] + held[i];
        r[i] -= brought[i];
      }
      const double norm = Norm(r);
      const double scale = charge + Norm(brought);
      if (norm <= balanceTolerance * scale || !std::isfinite(norm)) {
        // Balanced (or a point without a balance: the last good one stands).
        if (std::isfinite(norm)) accepted = trial;
        action = stop;
      } else if (norm < (1.0 - 1e-4 * share) * baseNorm || share <= smallestShare) {
        // Closer to the balance (or as close as the way allows): the next Newton step from here.
        base = trial;
        baseNorm = norm;
        accepted = trial;
        action = evaluations < maximumEvaluations ? solve : stop;
      } else {
        share *= 0.5;
        for (std::size_t i = 0; i < size; ++i) trial[i] = base[i] + share * direction[i];
        action = evaluations < maximumEvaluations ? evaluate : stop;
      }
    }
    MPI_Bcast(&action, 1, MPI_INT, rootRank, problemComm);
  }

  if (!root) return;
  normalFieldLevels = savedFields;
  std::size_t k = 0;
  for (auto* list :
       {&envFlux, &plasmaFlux, &bulkFlux, &photoFlux, &seyFlux, &peyFlux, &backsFlux, &barrier}) {
    *list = savedLists[k++];
  }
  currents = savedCurrents;
  previousCurrents = savedPrevious;
  secondPreviousCurrents = savedSecond;
  elementFieldSlopes = savedSlopes;
  // The caps act on the step as a whole, from V0, and hold back what they take off.
  std::copy(accepted.begin(), accepted.end(), potentials.begin());
  LimitPotentialSteps(dt, 20);
  HoldBack(accepted);
}
