// Creation of particle pairs and re-injection of particles that left the domain.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "fem/BoundaryValues.h"
#include "fem/femCharge.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double capFraction = 0.995;  // of the speed of light, at creation
constexpr double restingSpeed = 1e-6;  // [m/s] of an isotropic particle with no energy
// The product is about 1.6014e-19, the factor that turns the sampled energies into joules.
constexpr double joulesPerEv = 11604.525 * 1.38e-23;
// A density at or below this does not select its distribution on re-injection.
constexpr double smallValue = 1e-12;
// Bounds the rejection loops below; when no candidate passes, the last one drawn is used.
constexpr int maxCandidates = 101;

double Unit() { return sim.uniform01(sim.rng); }

double Clock() { return sim.fem ? sim.fem->currentTime : 0.0; }

Point3 Scaled(const Point3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// The velocity of both particles of a directional pair: speed from `energy`, a polar angle from
// the cos^2 table and an azimuth, turned so that the local +z axis lies along `direction`.
Point3 ConeVelocity(const picCharge& pic, double energy, double mass, const Point3& direction) {
  // The cap keeps the speed below that of light, so the Lorentz factor stays finite.
  const double speed = std::min(capFraction * speedOfLight, RelativisticSpeed(mass, energy));
  const double phi = 2.0 * piValue * Unit();
  const double u = Unit();
  // Without the emission table (no emitting surface) the cone collapses onto its axis.
  const double theta = pic.angleCumulative.empty() || pic.angleTable.empty()
                           ? 0.0
                           : InterpolateTable(u, pic.angleCumulative, pic.angleTable);
  const Point3 local{speed * std::sin(theta) * std::cos(phi),
                     speed * std::sin(theta) * std::sin(phi), speed * std::cos(theta)};
  const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                  direction[2] * direction[2]);
  // direction x (0, 0, -1)
  const Point3 axis{-direction[1], direction[0], 0.0};
  const double axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  // A zero direction has no axis to turn to, so the cone stays around +z.
  if (!(length > 0.0)) return local;
  if (axisLength == 0.0) {
    // Along the z axis: +z needs no turn, -z a half turn about x.
    return direction[2] > 0.0 ? local : Point3{local[0], -local[1], -local[2]};
  }
  // Rounding can push the cosine slightly past 1, where acos yields NaN, hence the clamp.
  // Direction (1, 0, 0) gives the axis (0, 1, 0) and an angle of pi/2.
  const double angle = std::acos(std::clamp(direction[2] / length, -1.0, 1.0));
  return RotateDirection(local, Scaled(axis, 1.0 / axisLength), angle);
}

}  // namespace

// Appends particles two at a time at the end of the store, each at its own random point in the
// element. A count below 1 selects the injection number from the settings. Fewer pairs than asked
// for are made when the store runs out of slots.
void picCharge::CreateParticlePairs(int element, double chargePerParticle, double mass,
                                    double weight, double energy, int environment, int count,
                                    bool directional, Point3 direction) {
  const int n = count >= 1 ? count : sim.picSettings.picInjectionNumber;
  // Integer division drops an odd particle: a count of 5 makes 2 pairs, and a count of 1 makes
  // none.
  const int pairs = n / 2;
  if (pairs <= 0 || element < 0 || environment < 0) return;
  const auto env = static_cast<std::size_t>(environment);
  const auto cell = static_cast<std::size_t>(element);
  if (elementParticles.size() <= env) elementParticles.resize(env + 1);
  if (elementParticles[env].size() < sim.elements.size()) {
    elementParticles[env].resize(sim.elements.size());
  }

  // A velocity prescribed for this element takes precedence over both the isotropic and the
  // directional choice.
  const Point3* prescribed = nullptr;
  if (useSurfaceVelocities && env < surfaceVelocities.size()) {
    const auto found = surfaceVelocities[env].find(element);
    if (found != surfaceVelocities[env].end()) prescribed = &found->second;
  }

  for (int pair = 0; pair < pairs; ++pair) {
    GrowParticleArrays(particleCount);
    // Room for both particles is checked before either is written, so a pair is not left half
    // made.
    if (!HasFreeSlots(2)) return;

    Point3 va{}, vb{};
    if (prescribed != nullptr) {
      va = vb = *prescribed;
    } else if (!directional) {
      const double e = SampleFluxEnergyPic(0.0) * energy;
      const double speed =
          e > 0.0 ? std::min(capFraction * speedOfLight, RelativisticSpeed(mass, e)) : restingSpeed;
      va = Scaled(IsotropicDirection(), speed);
      // Opposite velocities give the pair no net momentum.
      vb = Scaled(va, -1.0);
    } else {
      va = vb = ConeVelocity(*this, energy, mass, direction);
    }

    for (const Point3& v : {va, vb}) {
      const std::size_t i = particleCount;
      const Point3 p = RandomPointInElement(element);
      environmentIndex[i] = environment;
      positionX[i] = p[0];
      positionY[i] = p[1];
      positionZ[i] = p[2];
      velocityX[i] = v[0];
      velocityY[i] = v[1];
      velocityZ[i] = v[2];
      // The parameters element, mass and weight hide the members of the same name, so this-> is
      // required here. The charge is stored multiplied by the weight, the mass is not.
      this->element[i] = element;
      this->mass[i] = mass;
      charge[i] = chargePerParticle * weight;
      this->weight[i] = weight;
      alive[i] = 1;
      pendingNormalize[i] = 1;
      elementParticles[env][cell].insert(static_cast<ParticleIndex>(i));
      ++particleCount;
    }
  }
}

// Gives the slot a new position and velocity drawn from its environment, keeping its charge, mass,
// weight and alive flag. With surfaceCheck 1 the surface hit is booked first, while the slot still
// holds the old path and speed; callers that have booked already pass 0.
void picCharge::ReinjectParticle(ParticleIndex index, double /*dt*/, int surfaceCheck) {
  const std::size_t i = index;
  if (sim.surfaceChargingOn && surfaceCheck == 1) {
    const int b = FindExitFace(index);
    if (b >= 0 && static_cast<std::size_t>(b) < elementBoundaryFaces.size() &&
        !elementBoundaryFaces[static_cast<std::size_t>(b)].empty()) {
      const std::vector<int>& faces = elementBoundaryFaces[static_cast<std::size_t>(b)];
      const Point3 from{previousPositionX[i], previousPositionY[i], previousPositionZ[i]};
      const Point3 to{positionX[i], positionY[i], positionZ[i]};
      // The last listed face stands in when the path crosses none of them.
      int taken = faces.back();
      for (const int face : faces) {
        const auto& f = sim.boundaryFaces[static_cast<std::size_t>(face)];
        Point3 hit{};
        if (ReflectAtFace(from, to, sim.nodes[static_cast<std::size_t>(f[0])],
                          sim.nodes[static_cast<std::size_t>(f[1])],
                          sim.nodes[static_cast<std::size_t>(f[2])], hit)) {
          taken = face;
          break;
        }
      }
      const int boundary = sim.boundaryFaces[static_cast<std::size_t>(taken)].back();
      const bool surfICharge =
          boundary >= 0 && boundary < static_cast<int>(sim.femSettings.boundaryConditions.size()) &&
          sim.femSettings.boundaryConditions[static_cast<std::size_t>(boundary)].Is(
              "Surf_I_Charge");
      const auto row = surfaceHitRow.find(taken);
      if (surfICharge && row != surfaceHitRow.end() && row->second >= 0 &&
          static_cast<std::size_t>(row->second) < surfaceHitParticles.size()) {
        const auto hitRow = static_cast<std::size_t>(row->second);
        surfaceHitParticles[hitRow].push_back(index);
        // The slot is re-used at once, so the values surface charging reads are taken now.
        if (surfaceHitBookedCharge.size() < surfaceHitParticles.size()) {
          surfaceHitBookedCharge.resize(surfaceHitParticles.size());
          surfaceHitBookedEnergy.resize(surfaceHitParticles.size());
        }
        surfaceHitBookedCharge[hitRow].push_back(charge[i]);
        surfaceHitBookedEnergy[hitRow].push_back(HitKineticEnergy(i));
      }
    }
  }

  const auto env = static_cast<std::size_t>(environmentIndex[i]);
  if (env >= replacementElements.size() || env >= environments.size() ||
      replacementElements[env].empty()) {
    // No element admits the environment: the particle cannot come back, and no longer counts.
    if (env < liveCount.size()) liveCount[env] -= 1.0;
    alive[i] = 0;
    return;
  }
  const std::vector<int>& list = replacementElements[env];
  const int listed = env < replacementCount.size()
                         ? std::min<int>(replacementCount[env], static_cast<int>(list.size()))
                         : static_cast<int>(list.size());
  // With 4 listed elements and a draw of 0.6, floor(2.4) picks index 2. The upper bound keeps the
  // index inside the list should the product round up to its length.
  const auto k = static_cast<std::size_t>(
      std::min<double>(std::floor(listed * Unit()), static_cast<double>(list.size() - 1)));
  const int target = list[k];

  const PlasmaEnvironment& environment = environments[env];
  const double m = environment.ParticleMass();
  const double t = Clock();
  const double temperature = environment.TemperatureAt(t);
  double energy = 0.0;
  // The order decides when several distributions are set: kappa first, then the Gaussian, then the
  // power law, with the thermal energy as the last resort.
  if (environment.KappaAt(t) >= 1.0) {
    energy = temperature * joulesPerEv * SampleFluxEnergyPic(0.0);
  } else if (environment.ZetaGaussDensityAt(t) > smallValue) {
    const double w = environment.GaussWidthAt(t);
    const double c = environment.GaussCenterAt(t);
    const double low = c - w;
    const double g = std::exp(-std::pow((c - low) / w, 2));
    // The threshold is drawn once and candidates from c - w to c + w are tried against it. For c =
    // 10 and w = 2 it lies between 2.94 and 9.9, and x = 9 scores 9 * exp(-0.25) = 7.01. The
    // factor 0.99 keeps it below the score c reached at x = c, so some x can pass.
    const double threshold = Unit() * (0.99 * c - g * low) + g * low;
    double x = low;
    for (int n = 0; n < maxCandidates; ++n) {
      x = low + 2.0 * w * Unit();
      if (x * std::exp(-std::pow((c - x) / w, 2)) >= threshold) break;
    }
    energy = x * joulesPerEv;
  } else if (environment.PowerLawDensityAt(t) > smallValue) {
    const double lower = environment.LowerEnergyAt(t);
    const double upper = environment.UpperEnergyAt(t);
    const double a = environment.ExponentAt(t);
    // The threshold lies between the power-law values at the two limits. For limits 1 and 10,
    // exponent -1 and a draw of 0.5 it is 0.55, so candidates up to about 1.82 pass.
    const double threshold =
        Unit() * (std::pow(lower, a) - std::pow(upper, a)) + std::pow(upper, a);
    double x = lower;
    for (int n = 0; n < maxCandidates; ++n) {
      x = lower + (upper - lower) * Unit();
      if (std::pow(x, a) >= threshold) break;
    }
    energy = x * joulesPerEv;
  } else {
    energy = temperature * joulesPerEv * SampleFluxEnergyPic(0.0);
  }
  const double speed = RelativisticSpeed(m, energy);
  const Point3 v = Scaled(IsotropicDirection(), speed);
  velocityX[i] = v[0];
  velocityY[i] = v[1];
  velocityZ[i] = v[2];
  const Point3 p = RandomPointInElement(target);
  positionX[i] = p[0];
  positionY[i] = p[1];
  positionZ[i] = p[2];
  element[i] = target;
}

// Relativistic kinetic energy, (gamma - 1) m c^2, from the velocity now in the slot, so it must be
// read before re-injection replaces that velocity. At 0.6 c gamma is 1.25 and the result 0.25 m
// c^2; the speed must stay below c.
double picCharge::HitKineticEnergy(ParticleIndex i) const {
  constexpr double c = 299792458.0;
  const double v2 =
      velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
  return (1.0 / std::sqrt(1.0 - v2 / (c * c)) - 1.0) * c * c * mass[i];
}
