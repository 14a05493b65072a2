// Boundaries that source particles: thermionic and field-emission walls, emitting once per update
// with a cos^2 angular distribution about the face normal, and density surfaces that hold or top
// up an environment's density in the elements along a boundary in every particle step.

#include <cmath>
#include <cstddef>
#include <ostream>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"
#include "plasma/WallEmission.h"

namespace {

// The 5000 points bound 4999 intervals, so entry 4999 lands on pi/2. The count and angleStep must
// change together, or the table stops short of the face plane or runs past it.
constexpr int angleCount = 5000;
constexpr double angleStep = 0.0003142221097809355;  // (pi / 2) / 4999 [rad]
// The factor is kelvin per eV times the Boltzmann constant, about 1.601e-19 J; it converts both
// the surfaces' emission energies and the environments' temperatures.
constexpr double joulesPerEv = 11604.525 * 1.38e-23;
// An emission rate above this many electrons per face and update is held at it; one below the
// floor emits nothing.
constexpr double emissionCap = 1000.0;
constexpr double emissionFloor = 1e-6;

// Without a field solver the clock stands at 0, so time-dependent values are read at their start.
double Clock() { return sim.fem ? sim.fem->currentTime : 0.0; }

// |E| [V/m] averaged over the face's nodes.
double FaceField(int face) {
  const auto& f = sim.boundaryFaces[static_cast<std::size_t>(face)];
  const auto& E = sim.fem->eField;
  // The last entry of a face is its boundary index, not a node, and must stay out of the average.
  const std::size_t n = f.size() - 1;
  if (E.size() < 3 || n == 0) return 0.0;
  Point3 mean{};
  for (std::size_t m = 0; m < n; ++m) {
    const auto node = static_cast<std::size_t>(f[m]);
    // A node the field does not cover adds zero but still counts in the divisor n.
    for (std::size_t d = 0; d < 3; ++d) mean[d] += node < E[d].size() ? E[d][node] : 0.0;
  }
  for (double& c : mean) c /= static_cast<double>(n);
  // This is the length of the mean vector, not the mean of the lengths: two nodes with +3 and -3
  // along x give 0.
  return std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
}

void SourceSurfaceError(const char* code) {
  *logStream << "Error in PIC Source Surface:"
             << " Code " << code << '\n';
}

}  // namespace

void picCharge::BuildAngularTable() {
  angleTable.assign(angleCount, 0.0);
  angleDensity.assign(angleCount, 0.0);
  angleCumulative.assign(angleCount, 0.0);
  for (int i = 0; i < angleCount; ++i) {
    angleTable[i] = i * angleStep;
    angleDensity[i] = std::cos(angleTable[i]) * std::cos(angleTable[i]);
  }
  // The raw area under cos^2 comes to about pi/4 = 0.785, so after the division the density at
  // angle 0 is about 1.273.
  double S = 0.0;
  for (int i = 1; i < angleCount; ++i) {
    S += 0.5 * (angleDensity[i] + angleDensity[i - 1]) * (angleTable[i] - angleTable[i - 1]);
  }
  for (double& f : angleDensity) f /= S;
  // Using the same trapezoid rule as for S makes the last entry 1 up to rounding; entry 0 keeps
  // its 0.
  for (int i = 1; i < angleCount; ++i) {
    angleCumulative[i] = angleCumulative[i - 1] + 0.5 * (angleDensity[i] + angleDensity[i - 1]) *
                                                      (angleTable[i] - angleTable[i - 1]);
  }
}

void picCharge::EmitSourceSurfaces(double dt) {
  ReadNew& r = sim;
  const int electrons = r.electronEnvironment;
  if (electrons < 0 || static_cast<std::size_t>(electrons) >= environments.size()) {
    // The walls emit electrons: without an electron environment there is nothing to emit.
    if (!emissionWithoutElectronsLogged && !(r.picSettings.picThermionicSurfaces.empty() &&
                                             r.picSettings.picFieldEmissionSurfaces.empty())) {
      *logStream << "Error in PIC Source Surface: no electron environment, surfaces emit nothing"
                 << '\n';
      // The flag keeps the message from being repeated at every later update.
      emissionWithoutElectronsLogged = true;
    }
    return;
  }
  const PlasmaEnvironment& environment = environments[static_cast<std::size_t>(electrons)];
  const double mass = electronMass * environment.massMultiplier;
  const double q = -environment.chargeMultiplier * elementaryCharge;
  const int me = static_cast<int>(ComputeIndex());
  const auto boundaries = static_cast<int>(boundaryElements.size());

  // Emits from every owned face of boundary b the electrons `electronsOf`(field, area) gives.
  const auto emit = [&](int b, double energy, const auto& electronsOf) {
    // Boundary numbers in the settings start at 1, the element lists at 0.
    const auto list = static_cast<std::size_t>(b - 1);
    for (std::size_t j = 0; j < boundaryElements[list].size(); ++j) {
      const int element = boundaryElements[list][j];
      // Only the element's owner emits, so a face held by several processes does not emit once for
      // each.
      if (PicOwnerOf(element) != me) continue;
      const int face = boundaryFaceIndex[list][j];
      double N = electronsOf(FaceField(face), boundaryFaceAreas[list][j]);
      // The cap also catches an infinite rate. The negated test below drops a NaN, which would
      // pass both ordinary comparisons.
      if (N > emissionCap) N = emissionCap;
      if (N < emissionFloor || !(N > 0.0)) continue;
      // N is split by the injection number: 1000 electrons with a number of 10 pass 100 here. The
      // face normal goes along to give the emission its direction.
      CreateParticlePairs(element, q, mass, N / r.picSettings.picInjectionNumber,
                          energy * joulesPerEv, electrons, 0, true,
                          r.faceNormals[static_cast<std::size_t>(face)]);
    }
  };

  // A boundary listed for both mechanisms emits from each in turn, with the cap applied
  // separately. A number out of range ends the whole method, though surfaces handled before it
  // have already emitted.
  for (const auto& [b, surface] : r.picSettings.picThermionicSurfaces) {
    if (b <= 0 || b > boundaries) {
      SourceSurfaceError("051023a");
      return;
    }
    const double emission = surface[0], temperature = surface[1], work = surface[2];
    emit(b, emission, [&](double field, double area) {
      return ThermionicElectrons(work, temperature, field, area, dt);
    });
  }
  for (const auto& [b, surface] : r.picSettings.picFieldEmissionSurfaces) {
    if (b <= 0 || b > boundaries) {
      SourceSurfaceError("070623a");
      return;
    }
    // The order differs from the thermionic entries: here the work function comes first and the
    // energy second.
    const double work = surface[0], emission = surface[1];
    emit(b, emission,
         [&](double field, double area) { return FieldEmissionElectrons(work, field, area, dt); });
  }
}

// Works in two stages: the surface tables are first turned into a density per environment and
// element, then this process creates particles for its own elements from those maps. When the
// first stage is skipped, the second uses the maps as they were left.
void picCharge::RenormalizeSourceSurfaces() {
  ReadNew& r = sim;
  const std::size_t n = environments.size();
  const double clock = Clock();
  // Takes an environment index from 0, while the settings count from 1; an environment set to
  // false is treated like a missing one.
  const auto listed = [&r](int e) {
    const auto found = r.picSettings.picDensityEnvironments.find(e + 1);
    return found != r.picSettings.picDensityEnvironments.end() && found->second;
  };

  if (refillPending || r.picSettings.picDensitySurfacesOn) {
    environmentElements.resize(n);
    // Only the deficits are emptied here; fixed densities stay until overwritten.
    for (auto& deficits : densityDeficits) deficits.clear();
    densityDeficits.resize(n);
    for (std::size_t e = 0; e < n; ++e) {
      if (!listed(static_cast<int>(e))) continue;
      for (const auto& [b, tables] : r.picSettings.picDensitySurfaceTables) {
        Point3 v{};
        const double density = PicSurfaceDensityValue(r.picSettings, clock, b, static_cast<int>(e),
                                                      &v[0], &v[1], &v[2]);
        if (b <= 0 || b > static_cast<int>(boundaryElements.size())) {
          SourceSurfaceError("081523a");
          *consoleStream << "error in renormalize 2" << '\n';
          return;
        }
        bool fixed = false;
        if (const auto modes = r.picSettings.picDensitySurfaceFixed.find(b);
            modes != r.picSettings.picDensitySurfaceFixed.end()) {
          const auto mode = modes->second.find(static_cast<int>(e) + 1);
          fixed = mode != modes->second.end() && mode->second == 1;
        }
        for (const int k : boundaryElements[static_cast<std::size_t>(b - 1)]) {
          if (fixed) {
            // A fixed surface asks for its full density whatever the element started with. If two
            // share an element, the one visited last decides.
            environmentElements[e][k] = density;
          } else {
            const double initial =
                e < initialElementDensity.size() &&
                        static_cast<std::size_t>(k) < initialElementDensity[e].size()
                    ? initialElementDensity[e][static_cast<std::size_t>(k)]
                    : 0.0;
            const double deficit = density - initial;
            // With a density of 1e16 and an initial 4e15, the deficit is 6e15. An element already
            // at or above the target gets no entry, and the first test keeps the division from a
            // zero density.
            if (density > 0.0 && deficit / density > 1e-6) densityDeficits[e][k] = deficit;
          }
          // A component at or below -1e10 marks a surface without a velocity, so nothing is stored
          // for it.
          if (v[0] > -1e10 && v[1] > -1e10 && v[2] > -1e10 && storeSurfaceVelocities &&
              e < surfaceVelocities.size()) {
            surfaceVelocities[e][k] = v;
          }
        }
      }
    }
  }

  // Raised only around the creation below and lowered again at the end, so particles created
  // afterwards do not run under it.
  useSurfaceVelocities = true;
  const unsigned me = ComputeIndex();
  static const std::vector<int> none;
  const std::vector<int>& mine = me < r.picProcessElements.size() ? r.picProcessElements[me] : none;
  for (std::size_t e = 0; e < n; ++e) {
    if (!listed(static_cast<int>(e))) continue;
    const PlasmaEnvironment& environment = environments[e];
    const double mass = environment.ParticleMass();
    const double q = environment.ParticleCharge();
    const double kT = environment.TemperatureAt(clock) * joulesPerEv;
    for (const int k : mine) {
      double value = 0.0;
      // A fixed density takes precedence over a deficit, so an element with both is filled once.
      if (e < environmentElements.size() && environmentElements[e].contains(k)) {
        value = environmentElements[e].at(k);
      } else if (e < densityDeficits.size() && densityDeficits[e].contains(k)) {
        value = densityDeficits[e].at(k);
      } else {
        continue;
      }
      // Density times volume is the number of real particles: 1e16 per m^3 in 1e-12 m^3 is 10000,
      // and an injection number of 20 makes the weight 500.
      const double weight = value * r.GetElementVolume(k) / r.picSettings.picInjectionNumber;
      if (weight > 0.0) {
        CreateParticlePairs(k, q, mass, weight, kT, static_cast<int>(e), 0, false, {});
      }
    }
  }
  // Velocities are stored only while this flag is up; later calls keep those already held unless
  // it is raised again.
  storeSurfaceVelocities = false;
  useSurfaceVelocities = false;
}
