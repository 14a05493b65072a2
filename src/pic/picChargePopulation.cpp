// Population control of the particle model: the per-step refresh with its merges and splits, the
// refill from the element moments and the re-injection element lists.
//
// Momenta inside the equal-length construction are the store's own m v per real particle, the
// quantity the moments sum, so a merge or a refill pair carries exactly the momentum it was given.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <limits>
#include <numbers>
#include <ostream>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double capSpeed = 0.995 * speedOfLight;
constexpr double restingSpeed = 1e-6;  // [m/s]
constexpr double joulesPerEv = 11604.525 * 1.38e-23;
constexpr double evPerJoule = 6.242e18;
// The lightest particles of an element whose nearest pairs in velocity a merge compares.
constexpr std::size_t mergeCandidates = 16;
// The sums a merge of the default rule keeps, in the order they are given up from the end in a
// set too small for all of them: weight (charge), momentum, energy, the square of the energy, the
// charge's centre, the rest of the second moments of the velocity (the pressure tensor). The
// first five must be kept.
constexpr std::size_t keptSums = 14;
constexpr std::size_t exactSums = 5;
// The crossings of an element by a particle of the environment's mean speed over which its count
// is averaged before the population control acts on it.
constexpr double controlCrossings = 4.0;

double Clock() { return sim.fem ? sim.fem->currentTime : 0.0; }

double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const Point3& v) { return std::sqrt(Dot(v, v)); }
Point3 Scaled(const Point3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// The velocity of momentum p per real particle of mass m, never faster than the creation cap.
Point3 VelocityOf(const Point3& p, double m) {
  Point3 v = Scaled(p, 1.0 / m);
  const double speed = Norm(v);
  if (speed > capSpeed) v = Scaled(v, capSpeed / speed);
  return v;
}

const std::vector<int>& MyElements() {
  static const std::vector<int> none;
  const unsigned me = ComputeIndex();
  return me < sim.picProcessElements.size() ? sim.picProcessElements[me] : none;
}

// The "PIC_Body" code of environment j in element e's body; 0 (admits nothing) without one.
int BodyCode(int e, std::size_t j) {
  const int body = sim.elements[static_cast<std::size_t>(e)].back();
  if (body < 0 || static_cast<std::size_t>(body) >= sim.picSettings.picBodyCodes.size()) return 0;
  const std::vector<int>& codes = sim.picSettings.picBodyCodes[static_cast<std::size_t>(body)];
  return j < codes.size() ? codes[j] : 0;
}

double RowValue(const std::vector<std::vector<double>>& rows, std::size_t row, int e) {
  return row < rows.size() && static_cast<std::size_t>(e) < rows[row].size()
             ? rows[row][static_cast<std::size_t>(e)]
             : 0.0;
}

// A vector c != 0 with A c = 0 for the rows x columns matrix A (row-major, fewer rows than
// columns), by elimination with full pivoting; each row is first scaled to a largest entry of 1.
// Entries below 1e-12 of a row's largest after elimination count as zero.
std::vector<double> NullVector(std::vector<double> A, std::size_t rows, std::size_t columns) {
  const auto at = [&](std::size_t r, std::size_t c) -> double& { return A[r * columns + c]; };
  for (std::size_t r = 0; r < rows; ++r) {
    double largest = 0.0;
    for (std::size_t c = 0; c < columns; ++c) largest = std::max(largest, std::abs(at(r, c)));
    if (largest > 0.0) {
      for (std::size_t c = 0; c < columns; ++c) at(r, c) /= largest;
    }
  }
  std::vector<std::size_t> order(columns);
  for (std::size_t c = 0; c < columns; ++c) order[c] = c;
  std::size_t rank = 0;
  for (; rank < rows; ++rank) {
    std::size_t pr = rank, pc = rank;
    double pivot = 0.0;
    for (std::size_t r = rank; r < rows; ++r) {
      for (std::size_t c = rank; c < columns; ++c) {
        if (std::abs(at(r, order[c])) > pivot) pivot = std::abs(at(r, order[c])), pr = r, pc = c;
      }
    }
    if (!(pivot > 1e-12)) break;
    for (std::size_t c = 0; c < columns; ++c) std::swap(at(rank, c), at(pr, c));
    std::swap(order[rank], order[pc]);
    const double diagonal = at(rank, order[rank]);
    for (std::size_t r = rank + 1; r < rows; ++r) {
      const double factor = at(r, order[rank]) / diagonal;
      if (factor == 0.0) continue;
      for (std::size_t c = rank; c < columns; ++c) at(r, order[c]) -= factor * at(rank, order[c]);
    }
  }
  // The first free column is 1, the others 0; the pivots' unknowns follow from the rows above.
  std::vector<double> x(columns, 0.0);
  x[order[rank]] = 1.0;
  for (std::size_t k = rank; k-- > 0;) {
    double sum = 0.0;
    for (std::size_t c = k + 1; c < columns; ++c) sum += at(k, order[c]) * x[order[c]];
    x[order[k]] = -sum / at(k, order[k]);
  }
  return x;
}

}  // namespace

double MergeGeometry(double a, double b, double cosTheta) {
  if (b > 2.0 * a) return 0.5;
  return std::sqrt(4.0 * a * a - b * b) / (2.0 * std::sqrt((1.0 - cosTheta * cosTheta) * a * a));
}

double MergeGeometrySimple(double a, double b, double cosTheta) {
  if (b > 2.0 * a || !(b > 0.0)) return 0.5;
  return (MergeGeometry(1.0, b / a, cosTheta) * 2.0 * cosTheta * a + b) / (2.0 * b);
}

std::pair<Point3, Point3> EqualLengthPair(const Point3& P, const Point3& r) {
  const double a = Norm(r);
  const double b = Norm(P);
  // A sum longer than twice r only by rounding is the limit |P| = 2 |r| of the branch below, where
  // both halves are P / 2: the half-sum branch would jump by r / 2.
  if (b > 2.0 * a * (1.0 + 1e-12)) {
    return {Scaled({P[0] + r[0], P[1] + r[1], P[2] + r[2]}, 0.5),
            Scaled({P[0] - r[0], P[1] - r[1], P[2] - r[2]}, 0.5)};
  }
  // p = P / 2 +- h n, n the unit part of r normal to P and h = sqrt(a^2 - b^2 / 4): the closed
  // form of MergeGeometry's factors, which also holds when r is parallel to P.
  Point3 normal = r;
  if (b > 0.0) {
    const double along = (r[0] * P[0] + r[1] * P[1] + r[2] * P[2]) / (b * b);
    for (int k = 0; k < 3; ++k) normal[k] = r[k] - along * P[k];
  }
  double length = Norm(normal);
  if (!(length > 1e-12 * a) && b > 0.0) {
    // r along P: any direction normal to P gives the same pair up to a turn about P.
    const int k = std::abs(P[0]) <= std::abs(P[1]) && std::abs(P[0]) <= std::abs(P[2]) ? 0
                  : std::abs(P[1]) <= std::abs(P[2])                                   ? 1
                                                                                       : 2;
    Point3 axis{};
    axis[k] = 1.0;
    normal = {P[1] * axis[2] - P[2] * axis[1], P[2] * axis[0] - P[0] * axis[2],
              P[0] * axis[1] - P[1] * axis[0]};
    length = Norm(normal);
  }
  const double h = std::sqrt(std::max(0.0, a * a - 0.25 * b * b));
  const Point3 offset = length > 0.0 ? Scaled(normal, h / length) : Point3{};
  return {Point3{0.5 * P[0] + offset[0], 0.5 * P[1] + offset[1], 0.5 * P[2] + offset[2]},
          Point3{0.5 * P[0] - offset[0], 0.5 * P[1] - offset[1], 0.5 * P[2] - offset[2]}};
}

void picCharge::RefreshPopulation() {
  std::ostream& log = *logStream;
  bool refill = refillPending;
  for (const PlasmaEnvironment& environment : environments) {
    refill = refill || environment.densityFromFile;
  }
  if (refill) RefillElements();

  const std::size_t environmentCount = environments.size();
  const std::size_t elementCount = sim.elements.size();
  if (elementParticles.size() < environmentCount) elementParticles.resize(environmentCount);
  for (auto& row : elementParticles) row.resize(std::max(row.size(), elementCount));
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    const auto env = static_cast<std::size_t>(environmentIndex[i]);
    if (alive[i] == 0 || element[i] == -1 || env >= environmentCount) continue;
    elementParticles[env][static_cast<std::size_t>(element[i])].insert(
        static_cast<ParticleIndex>(i));
  }

  RenormalizeSourceSurfaces();

  const std::size_t slots = particleCount;
  for (int a = 0; a < 3; ++a) {
    snapshotVelocity[a].assign(slots, 0.0);
    snapshotPosition[a].assign(slots, 0.0);
  }
  snapshotWeight.assign(slots, 0.0);
  snapshotInverseGamma.assign(slots, 1.0);
  snapshotPendingNormalize.assign(slots, 1);
  for (std::size_t i = 0; i < slots; ++i) {
    snapshotVelocity[0][i] = velocityX[i];
    snapshotVelocity[1][i] = velocityY[i];
    snapshotVelocity[2][i] = velocityZ[i];
    snapshotPosition[0][i] = positionX[i];
    snapshotPosition[1][i] = positionY[i];
    snapshotPosition[2][i] = positionZ[i];
    snapshotWeight[i] = weight[i];
    snapshotInverseGamma[i] = inverseGamma[i];
    snapshotPendingNormalize[i] = pendingNormalize[i];
  }

  liveCount.assign(environmentCount, 0.0);
  speedSum.assign(environmentCount, 0.0);
  maxSpeed.assign(environmentCount, 0.0);
  minSpeed.assign(environmentCount, 1e12);

  const bool renormalizeOnEntry = renormalizeOn;
  const double threshold = targetParticles * 10.0 / std::max(1, PicProcessCount());
  // A count past the trigger is controlled now, whatever the schedule.
  const bool overTrigger = static_cast<double>(particleCount) > threshold;
  const bool scheduled = !controlDue.empty() && !overTrigger;
  if (scheduled) {
    countSinceControl.resize(environmentCount);
    for (auto& row : countSinceControl) row.resize(elementCount, 0.0);
  }
  if (overTrigger && !renormalizeOn) {
    log << '\n'
        << logFrame << '\n'
        << "Turning on Renormalization: " << particleCount << '\n'
        << logFrame << '\n'
        << '\n';
    renormalizeOn = true;
  }

  particleCount = 0;
  // Writes one new slot from snapshot slot i with velocity v and weight w.
  const auto write = [&](std::size_t i, std::size_t l, int e, double m, double q, const Point3& v,
                         double w, bool plain) {
    GrowParticleArrays(particleCount);
    if (!HasFreeSlots(1)) return;
    const std::size_t j = particleCount++;
    const double speed = Norm(v);
    maxSpeed[l] = std::max(maxSpeed[l], speed);
    minSpeed[l] = std::min(minSpeed[l], speed);
    speedSum[l] += speed;
    liveCount[l] += 1.0;
    environmentIndex[j] = static_cast<int>(l);
    positionX[j] = snapshotPosition[0][i];
    positionY[j] = snapshotPosition[1][i];
    positionZ[j] = snapshotPosition[2][i];
    velocityX[j] = v[0];
    velocityY[j] = v[1];
    velocityZ[j] = v[2];
    element[j] = e;
    mass[j] = m;
    weight[j] = w;
    charge[j] = q * w;
    alive[j] = 1;
    pendingNormalize[j] = snapshotPendingNormalize[i];
    if (plain) inverseGamma[j] = snapshotInverseGamma[i];
  };
  const auto snapshotVelocityOf = [&](std::size_t i) {
    return Point3{snapshotVelocity[0][i], snapshotVelocity[1][i], snapshotVelocity[2][i]};
  };
  // The set's slots by (snapshot weight, slot), lightest first.
  const auto byWeight = [&](const ElementSlots& set) {
    std::vector<std::pair<double, ParticleIndex>> sorted;
    sorted.reserve(set.size());
    for (const ParticleIndex i : set) sorted.emplace_back(snapshotWeight[i], i);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  for (const int W : MyElements()) {
    for (std::size_t l = 0; l < environmentCount; ++l) {
      ElementSlots& set = elementParticles[l][static_cast<std::size_t>(W)];
      const double t = TargetIn(l, W);
      // Where an element is so small that its target is only a few particles, the count is
      // mostly the chance of those passing through: merging them would only make heavy particles.
      const double most =
          std::max(2.0 * t, l < elementTarget.size() ? static_cast<double>(elementTarget[l]) : 2.0);
      const auto n = static_cast<int>(set.size());
      const PlasmaEnvironment& environment = environments[l];
      const double m = environment.ParticleMass();
      const double q = environment.ParticleCharge();
      // Scheduled, the control acts on the element's mean count since it last acted.
      double count = n;
      bool due = true;
      if (scheduled && l < controlDue.size() && l < stepsSinceControl.size()) {
        double& sum = countSinceControl[l][static_cast<std::size_t>(W)];
        sum += n;
        due = controlDue[l] != 0;
        if (due) {
          count = sum / std::max(1, stepsSinceControl[l]);
          sum = 0.0;
        }
      }

      if (renormalizeOn && due && count > most && n > most && n >= 3) {
        const SetMoments before = MomentsOf(set);
        while (static_cast<double>(set.size()) > most) {
          if (set.size() < 3) {
            *consoleStream << "sizing error in particle recombination " << '\n';
            break;
          }
          MergeLightest(set, byWeight(set), m);
        }
        if (sim.picSettings.picRecombination) RestoreMoments(set, before);
        for (const ParticleIndex i : set) {
          write(i, l, W, m, q, snapshotVelocityOf(i), snapshotWeight[i], false);
        }
      } else if (renormalizeOn && due && count < t && n < t && n > 0 &&
                 sim.picSettings.picRecombination) {
        const auto sorted = byWeight(set);
        const int splits = std::min(static_cast<int>(std::ceil(t)) - n, n);
        int visited = 0;
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it, ++visited) {
          const std::size_t i = it->second;
          const Point3 v = snapshotVelocityOf(i);
          if (visited < splits) {
            // Both daughters keep the parent's velocity: two halves of equal speed whose momenta
            // add up to the parent's can only both move as the parent did.
            write(i, l, W, m, q, v, 0.5 * snapshotWeight[i], false);
            write(i, l, W, m, q, v, 0.5 * snapshotWeight[i], false);
          } else {
            write(i, l, W, m, q, v, snapshotWeight[i], false);
          }
        }
      } else {
        for (const ParticleIndex i : set) {
          write(i, l, W, m, q, snapshotVelocityOf(i), snapshotWeight[i], true);
        }
      }
    }
  }

  if (refillPending) {
    elementParticles.assign(environmentCount, std::vector<ElementSlots>(elementCount));
    for (std::size_t i = 0; i < particleCount; ++i) {
      if (element[i] == -1) continue;
      elementParticles[static_cast<std::size_t>(environmentIndex[i])]
                      [static_cast<std::size_t>(element[i])]
                          .insert(static_cast<ParticleIndex>(i));
    }
    refillPending = false;
  }
  renormalizeOn = renormalizeOnEntry;
  if (scheduled) {
    for (std::size_t l = 0; l < controlDue.size() && l < stepsSinceControl.size(); ++l) {
      if (controlDue[l] != 0) stepsSinceControl[l] = 0;
    }
  }
}

// The control keeps an element's count near its target. A target that is the same for every
// element makes each particle's weight follow the volume of the element it was merged or split in:
// on a graded mesh particles from large elements are many times heavier than those of small ones,
// and one of them alone in a small element exceeds its density many times over. A target that
// follows the element's volume keeps the particles near one weight, as the plasma was sampled, so
// that an element's density is as noisy as the count of particles in it allows.
void picCharge::MeasureElementVolumes() {
  const std::size_t count = sim.elements.size();
  elementVolumeShare.assign(count, 1.0);
  double total = 0.0;
  for (std::size_t e = 0; e < count; ++e) {
    elementVolumeShare[e] = sim.GetElementVolume(static_cast<int>(e));
    total += elementVolumeShare[e];
  }
  meanElementVolume = count > 0 ? total / static_cast<double>(count) : 0.0;
  if (!(meanElementVolume > 0.0)) {
    elementVolumeShare.assign(count, 1.0);
    return;
  }
  for (double& share : elementVolumeShare) share /= meanElementVolume;
}

double picCharge::TargetIn(std::size_t l, int e) const {
  const double t = l < elementTarget.size() ? elementTarget[l] : 0.0;
  const auto k = static_cast<std::size_t>(e);
  return k < elementVolumeShare.size() ? t * elementVolumeShare[k] : t;
}

// An element's count changes only as particles cross it, and between crossings it stands above
// twice the target or below the target by its own chance: particles come and go at random, and in
// a stream whose mean count is near the target some elements hold too many at any step. A control
// in every step merges each such surplus away as it arises, and every merge of two orbits into
// one takes a sample from what a collector downstream receives (a split's twins never give it
// back: they move alike for ever). In a probe's plasma the orbits reaching the probe were some
// 2.5 times heavier in sum w^2 / sum w than without control. Acting once in four crossings on
// the count averaged over them, the control merges a surplus that lasts and leaves the count's
// chance alone; the mean count is still held between the target and twice it. A count past the
// trigger of the refresh is controlled at once.
void picCharge::ScheduleControl() {
  const std::size_t n = environments.size();
  controlDue.assign(n, 1);
  stepsSinceControl.resize(n, 0);
  // The mesh's mean element size (it may have been adapted or moved since the last step).
  MeasureElementVolumes();
  const double size = std::cbrt(meanElementVolume);
  const double clock = Clock();
  for (std::size_t l = 0; l < n; ++l) {
    // The mean speed of a Maxwellian of the environment's temperature, sqrt(8 kT / (pi m)),
    // with the plasma's drift.
    const double kT = environments[l].TemperatureAt(clock) * joulesPerEv;
    const double m = environments[l].ParticleMass();
    const double thermal = m > 0.0 && kT > 0.0 ? 8.0 * kT / (std::numbers::pi * m) : 0.0;
    double drift = 0.0;
    for (const double c : driftVelocity) drift += c * c;
    const double speed = std::sqrt(thermal + drift);
    const double crossing = speed > 0.0 ? controlCrossings * size / speed : 0.0;
    stepsSinceControl[l] += 1;
    if (dt > 0.0 && static_cast<double>(stepsSinceControl[l]) * dt < crossing) controlDue[l] = 0;
  }
}

// Population control must not change what the particles do, only how many carry it. A merge keeps
// the charge exactly, and the element's momentum and energy exactly once its merges are done
// (RestoreMoments), and it never moves a particle onto an orbit no real particle was on:
// - two particles of one velocity (the twins a split leaves, which move alike for ever) become one
//   of their summed weight, the lightest such pair first: nothing changes but the count;
// - otherwise, by the default rule, the lightest and its nearest in velocity share out the weight
//   of one of them, no particle moving (ReweightGroup): the group's sums up to the square of the
//   energy and the pressure tensor stay exactly, every place and velocity keeps its weight on
//   average, and no velocity beyond those the particles had appears. The per-element shift and
//   stretch of RestoreMoments is then rounding only; as the means of making the energy good it
//   widened the distribution a little with every refresh and pushed weight past the fastest
//   particle drawn. In a set of five or fewer the two closest in velocity (a particle among the
//   lightest few and its nearest) become one: the one kept is drawn with probability its share of
//   the pair's weight and carries the pair's weight where it stood with the velocity it had, so
//   what the element's particles bring to a collector stays what it was on average;
// - by the linear rule, the three closest in velocity become two of half their weight along their
//   summed momentum, taking the places of the two of the three whose velocities are nearest theirs.
// Every rule that made new velocities for the default merge (three into two at the three's mean
// velocity plus or minus their spread, in any direction) acted on the particles like a collision:
// an electron is merged many times on its way to an attracting collector, and each merge refills
// the orbits that meet the collector, which the collector empties; the collected current rose by
// a quarter or more in an injected plasma.
void picCharge::MergeLightest(ElementSlots& set,
                              const std::vector<std::pair<double, ParticleIndex>>& sorted,
                              double m) {
  const auto velocityOf = [&](std::size_t i) {
    return Point3{snapshotVelocity[0][i], snapshotVelocity[1][i], snapshotVelocity[2][i]};
  };
  // Two of one velocity, the lightest such pair: the lighter joins the other at their weighted
  // mean position.
  {
    std::vector<std::pair<Point3, std::pair<double, ParticleIndex>>> byVelocity;
    byVelocity.reserve(sorted.size());
    for (const auto& entry : sorted) byVelocity.emplace_back(velocityOf(entry.second), entry);
    std::sort(byVelocity.begin(), byVelocity.end());
    std::size_t best = byVelocity.size();
    for (std::size_t k = 0; k + 1 < byVelocity.size(); ++k) {
      if (byVelocity[k].first != byVelocity[k + 1].first) continue;
      if (best == byVelocity.size() || byVelocity[k].second < byVelocity[best].second) best = k;
    }
    if (best < byVelocity.size()) {
      const std::size_t from = byVelocity[best].second.second;
      const std::size_t to = byVelocity[best + 1].second.second;
      const double wA = snapshotWeight[from], wB = snapshotWeight[to];
      for (int k = 0; k < 3; ++k) {
        snapshotPosition[k][to] =
            (wA * snapshotPosition[k][from] + wB * snapshotPosition[k][to]) / (wA + wB);
      }
      snapshotWeight[to] = wA + wB;
      set.erase(static_cast<ParticleIndex>(from));
      return;
    }
  }

  const auto apartSquared = [&](std::size_t i, const Point3& v) {
    const Point3 u = velocityOf(i);
    const Point3 d{u[0] - v[0], u[1] - v[1], u[2] - v[2]};
    return Dot(d, d);
  };
  const std::size_t candidates = std::min(sorted.size(), mergeCandidates);

  if (sim.picSettings.picRecombination && set.size() > exactSums && ReweightGroup(set, sorted)) {
    return;
  }
  if (sim.picSettings.picRecombination) {
    // The closest pair over the lightest few, lightest first on a tie.
    std::size_t A = sorted[0].second, B = A;
    double closest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < candidates; ++k) {
      const std::size_t a = sorted[k].second;
      const Point3 va = velocityOf(a);
      for (const auto& entry : sorted) {
        const std::size_t i = entry.second;
        if (i == a) continue;
        const double d = apartSquared(i, va);
        if (d < closest) closest = d, A = a, B = i;
      }
    }
    const double wA = snapshotWeight[A], wB = snapshotWeight[B];
    const bool keepA = sim.uniform01(sim.rng) * (wA + wB) < wA;
    snapshotWeight[keepA ? A : B] = wA + wB;
    set.erase(static_cast<ParticleIndex>(keepA ? B : A));
    return;
  }

  // The two nearest to particle a in velocity (on a tie the lighter, then the lower slot), and
  // their summed square distances from it.
  struct Triple {
    std::size_t a = 0, b = 0, c = 0;
    double cost = 0.0;
  };
  const auto nearestTwo = [&](std::size_t a) {
    const Point3 va = velocityOf(a);
    Triple t{a, a, a, 0.0};
    double dB = std::numeric_limits<double>::infinity(), dC = dB;
    for (const auto& entry : sorted) {
      const std::size_t i = entry.second;
      if (i == a) continue;
      const double d = apartSquared(i, va);
      if (d < dB) {
        t.c = t.b, dC = dB;
        t.b = i, dB = d;
      } else if (d < dC) {
        t.c = i, dC = d;
      }
    }
    t.cost = dB + dC;
    return t;
  };
  // The closest three over the lightest few, lightest first on a tie: a bounded search whose
  // cost grows with the element's count as the nearest search does.
  Triple best = nearestTwo(sorted[0].second);
  for (std::size_t k = 1; k < candidates; ++k) {
    const Triple t = nearestTwo(sorted[k].second);
    if (t.cost < best.cost) best = t;
  }
  std::size_t A = best.a, B = best.b, C = best.c;

  double cw = 0.0, kinetic = 0.0;
  Point3 momentum{};
  for (const std::size_t i : {A, B, C}) {
    const double w = snapshotWeight[i];
    const Point3 v = velocityOf(i);
    cw += w;
    kinetic += 0.5 * w * m * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) momentum[k] += w * m * v[k];
  }
  const double length = Norm(momentum);
  const Point3 u = length > 0.0 ? Scaled(momentum, 1.0 / length) : Point3{};
  const double wm = 0.5 * cw * m;
  const double S = length / wm;
  const double D = 4.0 * kinetic / wm - S * S;
  const double sA = D <= 0.0 ? 0.5 * S : 0.5 * (S + std::sqrt(D));
  const double sB = S - sA;
  const Point3 va = Scaled(u, std::min(capSpeed, sA));
  const Point3 vb = Scaled(u, std::min(capSpeed, sB));
  // The two take the places of the two of the three whose velocities are nearest theirs.
  {
    const std::array<std::size_t, 3> three{A, B, C};
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t x = 0; x < 3; ++x) {
      for (std::size_t y = 0; y < 3; ++y) {
        if (x == y) continue;
        const double cost = apartSquared(three[x], va) + apartSquared(three[y], vb);
        if (cost < nearest) nearest = cost, A = three[x], B = three[y], C = three[3 - x - y];
      }
    }
  }
  for (const auto& [i, v] : {std::pair{A, va}, std::pair{B, vb}}) {
    for (int k = 0; k < 3; ++k) snapshotVelocity[k][i] = v[k];
    snapshotWeight[i] = 0.5 * cw;
  }
  set.erase(static_cast<ParticleIndex>(C));
}

// A merge that moves no particle: the lightest particle and its nearest in velocity, one more
// than the sums kept (keptSums, fewer in a small set), share out the weight of one of them so
// that the group's weight, momentum, energy, the sum of its energies' squares, the centre of its
// charge and its pressure tensor stay as they were (exactly, but for rounding). The weights w + s
// c, c a vector whose sums over the group all vanish, keep every sum for any s; the s nearest 0 on
// either side that empties one of them, drawn with the probability that makes the mean change of
// every weight 0, ends the merge (the reduction of Caratheodory's theorem, as in moment-preserving
// resampling of particle-in-cell populations). No velocity is made or changed: the particles left
// move as real particles did, on average every place and velocity keeps its weight, and the weight
// moves only among particles of nearly one velocity, so the distribution's shape stays.
bool picCharge::ReweightGroup(ElementSlots& set,
                              const std::vector<std::pair<double, ParticleIndex>>& sorted) {
  const std::size_t sums = std::min(keptSums, set.size() - 1);
  const std::size_t size = sums + 1;
  const auto velocityOf = [&](std::size_t i) {
    return Point3{snapshotVelocity[0][i], snapshotVelocity[1][i], snapshotVelocity[2][i]};
  };
  // The lightest (the lower slot on a tie) and its nearest in velocity (ties by weight, slot).
  const std::size_t first = sorted[0].second;
  const Point3 v0 = velocityOf(first);
  std::vector<std::pair<double, std::size_t>> near;
  near.reserve(sorted.size());
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    const Point3 v = velocityOf(sorted[k].second);
    const Point3 d{v[0] - v0[0], v[1] - v0[1], v[2] - v0[2]};
    near.emplace_back(Dot(d, d), k);
  }
  std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(size - 1), near.end());
  std::vector<std::size_t> group{first};
  for (std::size_t k = 0; k + 1 < size; ++k) group.push_back(sorted[near[k].second].second);

  // The sums as rows, each particle a column, about the group's mean velocity and place and in
  // units of their spread (the matrix stays well scaled however close the velocities are).
  Point3 u{}, centre{};
  for (const std::size_t i : group) {
    for (int k = 0; k < 3; ++k) {
      u[k] += snapshotVelocity[k][i] / static_cast<double>(size);
      centre[k] += snapshotPosition[k][i] / static_cast<double>(size);
    }
  }
  double spread = 0.0, extent = 0.0;
  for (const std::size_t i : group) {
    for (int k = 0; k < 3; ++k) {
      spread = std::max(spread, std::abs(snapshotVelocity[k][i] - u[k]));
      extent = std::max(extent, std::abs(snapshotPosition[k][i] - centre[k]));
    }
  }
  if (!(spread > 0.0)) spread = 1.0;
  if (!(extent > 0.0)) extent = 1.0;
  const Point3 U = Scaled(u, 1.0 / spread);
  std::vector<double> A(sums * size, 0.0);
  for (std::size_t j = 0; j < size; ++j) {
    const std::size_t i = group[j];
    Point3 d{};
    for (int k = 0; k < 3; ++k) d[k] = (snapshotVelocity[k][i] - u[k]) / spread;
    const double dd = Dot(d, d), ud = Dot(U, d);
    // |v|^2 and |v|^4 less the parts the rows before keep: (U + d)^2 = U^2 + 2 U.d + d^2 and
    // (U + d)^4 = (U^2 + 2 U.d + d^2)^2.
    const std::array<double, keptSums> row{1.0,
                                           d[0],
                                           d[1],
                                           d[2],
                                           dd,
                                           4.0 * ud * ud + 4.0 * ud * dd + dd * dd,
                                           (snapshotPosition[0][i] - centre[0]) / extent,
                                           (snapshotPosition[1][i] - centre[1]) / extent,
                                           (snapshotPosition[2][i] - centre[2]) / extent,
                                           d[0] * d[0] - d[1] * d[1],
                                           d[0] * d[0] + d[1] * d[1] - 2.0 * d[2] * d[2],
                                           d[0] * d[1],
                                           d[0] * d[2],
                                           d[1] * d[2]};
    for (std::size_t r = 0; r < sums; ++r) A[r * size + j] = row[r];
  }
  const std::vector<double> c = NullVector(std::move(A), sums, size);

  // The steps up (s > 0) and down that first empty a particle.
  double up = std::numeric_limits<double>::infinity(), down = up;
  std::size_t upEmptied = size, downEmptied = size;
  for (std::size_t j = 0; j < size; ++j) {
    const double w = snapshotWeight[group[j]];
    if (c[j] < 0.0 && w / -c[j] < up) up = w / -c[j], upEmptied = j;
    if (c[j] > 0.0 && w / c[j] < down) down = w / c[j], downEmptied = j;
  }
  // Rounding alone can leave a vector of one sign (particles of one velocity and place): the
  // merge is then left to the pair rule.
  if (!std::isfinite(up) || !std::isfinite(down)) return false;
  const bool goUp = sim.uniform01(sim.rng) * (up + down) < down;
  const double step = goUp ? up : -down;
  const std::size_t emptied = goUp ? upEmptied : downEmptied;
  for (std::size_t j = 0; j < size; ++j) {
    double& w = snapshotWeight[group[j]];
    w = j == emptied ? 0.0 : std::max(0.0, w + step * c[j]);
  }
  for (const std::size_t i : group) {
    if (snapshotWeight[i] == 0.0) set.erase(static_cast<ParticleIndex>(i));
  }
  return true;
}

picCharge::SetMoments picCharge::MomentsOf(const ElementSlots& set) const {
  SetMoments sums;
  for (const ParticleIndex i : set) {
    const double w = snapshotWeight[i];
    const Point3 v{snapshotVelocity[0][i], snapshotVelocity[1][i], snapshotVelocity[2][i]};
    sums.weight += w;
    for (int k = 0; k < 3; ++k) sums.momentum[k] += w * v[k];
    sums.energy += 0.5 * w * Dot(v, v);
  }
  return sums;
}

// The merges keep the momentum and energy of the element's particles only on average: a shift of
// every velocity by what the momentum lacks, then a stretch of every velocity's part about the
// mean by what the energy lacks, gives both back exactly. Both are of the size of the kept
// particles' distance in velocity from those merged away, spread over the whole element, so no
// particle leaves its orbit by more than a merge's rounding of it.
void picCharge::RestoreMoments(const ElementSlots& set, const SetMoments& target) {
  const SetMoments now = MomentsOf(set);
  if (!(now.weight > 0.0)) return;
  const Point3 shift =
      Scaled({target.momentum[0] - now.momentum[0], target.momentum[1] - now.momentum[1],
              target.momentum[2] - now.momentum[2]},
             1.0 / now.weight);
  const Point3 mean = Scaled(target.momentum, 1.0 / now.weight);
  double thermal = 0.0;
  for (const ParticleIndex i : set) {
    Point3 d{};
    for (int k = 0; k < 3; ++k) {
      snapshotVelocity[k][i] += shift[k];
      d[k] = snapshotVelocity[k][i] - mean[k];
    }
    thermal += 0.5 * snapshotWeight[i] * Dot(d, d);
  }
  const double wanted = target.energy - 0.5 * now.weight * Dot(mean, mean);
  if (!(thermal > 0.0) || !(wanted > 0.0)) return;
  const double stretch = std::sqrt(wanted / thermal);
  for (const ParticleIndex i : set) {
    Point3 v{};
    for (int k = 0; k < 3; ++k) {
      v[k] = mean[k] + stretch * (snapshotVelocity[k][i] - mean[k]);
    }
    const double speed = Norm(v);
    if (speed > capSpeed) v = Scaled(v, capSpeed / speed);
    for (int k = 0; k < 3; ++k) snapshotVelocity[k][i] = v[k];
  }
}

void picCharge::RefillElements() {
  const double clock = Clock();
  for (const PlasmaEnvironment& environment : environments) {
    if (environment.species != 1) continue;
    const double T = environment.TemperatureAt(clock);
    meanElectronTemperature = maxElectronTemperature = T;
    speedBound = std::sqrt(6.0 * T / (electronMass * evPerJoule));
  }
  if (sim.picSettings.picInjectionNumber < 0) {
    const auto k = static_cast<std::size_t>(std::max(sim.electronEnvironment, 0));
    if (k < elementTarget.size()) sim.picSettings.picInjectionNumber = elementTarget[k];
  }

  const std::size_t environmentCount = environments.size();
  liveCount.assign(environmentCount, 0.0);
  speedSum.assign(environmentCount, 0.0);
  maxSpeed.assign(environmentCount, 0.0);
  minSpeed.assign(environmentCount, 1e12);
  particleCount = 0;

  for (const int u : MyElements()) {
    const double V = sim.GetElementVolume(u);
    for (std::size_t j = 0; j < environmentCount; ++j) {
      const PlasmaEnvironment& environment = environments[j];
      const double m = environment.ParticleMass();
      const double q = environment.ParticleCharge();
      double n = RowValue(sim.elementMoments.elementDensity, j + 1, u);
      double kT = 0.0;
      if (environment.densityFromFile) {
        n = environment.DensityAt(clock);
        kT = environment.TemperatureAt(clock) * joulesPerEv;
      } else if (n > 0.0) {
        kT =
            RowValue(sim.picArrays.elementEnergy, j + 1, u) / (V * n * sim.picSamplerNormalisation);
      }
      // Pairs, at least one: an element smaller than its share of the target still holds the
      // plasma, with lighter particles.
      int N = 0;
      if (BodyCode(u, j) >= 1 && j < elementTarget.size() && elementTarget[j] > 0) {
        N = 2 * std::max(1, static_cast<int>(std::lround(0.5 * TargetIn(j, u))));
      }
      if (!(n > 0.0)) N = 0;
      if (N < 1) continue;
      const double w = V * n / N;
      const Point3 P{2.0 * RowValue(sim.elementMoments.elementMomentumX, j + 1, u) / n,
                     2.0 * RowValue(sim.elementMoments.elementMomentumY, j + 1, u) / n,
                     2.0 * RowValue(sim.elementMoments.elementMomentumZ, j + 1, u) / n};
      for (int pair = 0; pair < N / 2; ++pair) {
        GrowParticleArrays(particleCount);
        if (!HasFreeSlots(2)) break;
        const double E = SampleFluxEnergyPic(0.0) * kT;
        const double s = E <= 0.0 ? restingSpeed : std::min(capSpeed, RelativisticSpeed(m, E));
        const Point3 r = Scaled(IsotropicDirection(), m * s);
        const auto [p1, p2] = EqualLengthPair(P, r);
        for (const Point3& p : {p1, p2}) {
          const std::size_t i = particleCount++;
          const Point3 x = RandomPointInElement(u);
          const Point3 v = VelocityOf(p, m);
          environmentIndex[i] = static_cast<int>(j);
          positionX[i] = x[0];
          positionY[i] = x[1];
          positionZ[i] = x[2];
          element[i] = u;
          mass[i] = m;
          weight[i] = w;
          charge[i] = q * w;
          velocityX[i] = v[0];
          velocityY[i] = v[1];
          velocityZ[i] = v[2];
          alive[i] = 1;
          pendingNormalize[i] = 1;
        }
        GrowParticleArrays(particleCount);
      }
    }
  }

  const std::size_t elementCount = sim.elements.size();
  elementParticles.assign(environmentCount, std::vector<ElementSlots>(elementCount));
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (element[i] == -1) continue;
    elementParticles[static_cast<std::size_t>(environmentIndex[i])]
                    [static_cast<std::size_t>(element[i])]
                        .insert(static_cast<ParticleIndex>(i));
  }
}

void picCharge::UpdateReplacementElements() {
  std::ostream& log = *logStream;
  const std::size_t environmentCount = environments.size();
  const std::size_t elementCount = sim.elements.size();
  std::vector<double> total(environmentCount, 0.0);
  for (std::size_t j = 0; j < environmentCount; ++j) {
    for (std::size_t i = 0; i < elementCount; ++i) {
      total[j] += sim.GetElementVolume(static_cast<int>(i)) *
                  RowValue(sim.elementMoments.elementTemperature, j + 1, static_cast<int>(i));
    }
  }
  log << '\n' << logFrame << '\n';
  replacementElements.assign(environmentCount, {});
  replacementCount.assign(environmentCount, 0);

  const std::size_t step = elementCount / 50;
  for (std::size_t i = 0; i < elementCount; ++i) {
    const int e = static_cast<int>(i);
    if (elementCount > 50 && i % step == 0) {
      log << "Evaluating Replacement Elements"
          << " Approximate: " << std::fixed << std::setprecision(0)
          << static_cast<double>(i) * 100.0 / elementCount << "%" << '\n';
    }
    for (std::size_t j = 0; j < environmentCount; ++j) {
      if (!(total[j] > 0.0)) continue;
      const double x = sim.GetElementVolume(e) *
                       RowValue(sim.elementMoments.elementTemperature, j + 1, e) / total[j] *
                       targetParticles;
      double count = std::floor(x);
      if (x - count > sim.uniform01(sim.rng)) count += 1.0;
      for (int k = 0; k < static_cast<int>(count); ++k) {
        if (sim.picSettings.picBodyCodes.empty() || BodyCode(e, j) == -9999) continue;
        const double lag = j < environmentDt.size() ? environmentDt[j] : 0.0;
        const Point3 centre =
            i < elementCentroids.size() ? elementCentroids[i] : sim.ElementCentroid(e);
        const Point3 upstream{centre[0] - lag * driftVelocity[0],
                              centre[1] - lag * driftVelocity[1],
                              centre[2] - lag * driftVelocity[2]};
        const int f = LocateParticle(centre, upstream, e);
        replacementElements[j].push_back(f != -1 && f != e ? f : e);
        replacementCount[j] += 1;
      }
    }
  }
  log << logFrame << '\n' << '\n';
}
