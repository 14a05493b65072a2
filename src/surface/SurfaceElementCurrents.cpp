// The current balance of one surface element and its derivatives in the element potential and in
// the element's normal field.

#include "surface/SurfaceElementCurrents.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fem/SurfaceFieldCoupling.h"
#include "pic/picCharge.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceYields.h"

namespace {

// Zeta-derived densities at or below this [m^-3] leave an environment to the next kind.
constexpr double densityFloor = 1e-12;
// Joules to keV.
constexpr double keVPerJoule = 6.242e18 / 1000.0;

// Dereferences the pointer without a check, so the clock has to exist before any current is
// evaluated.
EnvironmentClock& Clock() { return *sim.environmentClock; }

// A negative or out-of-range period yields 0.0, which the callers treat as darkness.
double PeriodIntensity(const EnvironmentClock& clock) {
  const auto period = static_cast<std::size_t>(clock.currentPeriod);
  return clock.currentPeriod >= 0 && period < clock.periodIntensity.size()
             ? clock.periodIntensity[period]
             : 0.0;
}

// Whether an element whose ground is at Vg hangs on a ground of this solution. With a ground
// unknown per chassis every element hangs on its own chassis's.
bool OnGround(const ReadNew::SurfacePotentials& s, double Vg) {
  return s.GroundCount() > 1 || std::abs(Vg - s.groundPotential) < 1e-12;
}

// Tribo charging, the radiation and plume tallies and the conduction to the neighbours. The
// conduction is a current [A] through the shared edges, spread over the element's area: a pair of
// large panels evens out as much more slowly as it holds more charge.
double SourceCurrents(const ReadNew::SurfacePotentials& s, double V,
                      const SurfaceMaterial& material, const SurfaceElement& element) {
  double total = 0.0;
  if (material.triboValue != 0.0 || material.hasTriboTable) {
    total += material.TriboCurrent(Clock().time);
  }
  if (element.geant4Flux != 0.0) total += element.geant4Flux;
  if (element.plumeFlux != 0.0) total += element.plumeFlux;
  // The sign follows the potential difference: with a neighbour at 10 V, this element at 4 V, g =
  // 1e-9 and an area of 2, the term is 6 * 1e-9 / 2 = 3e-9, charging this element upwards. It is
  // skipped when femSolverSurface is set.
  if (!s.femSolverSurface && !element.neighbours.empty()) {
    const double perArea = element.elementArea > 0.0 ? 1.0 / element.elementArea : 0.0;
    for (const auto& [n, g] : element.neighbours) {
      const auto k = static_cast<std::size_t>(n);
      // A negative neighbour index wraps to a huge value in the cast and is dropped here along
      // with indices past the end.
      if (k < s.elementPotential.size()) total += (s.elementPotential[k] - V) * g * perArea;
    }
  }
  return total;
}

// Conduction through the layer to the ground; recorded in bulkFlux at the active row.
double BulkCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                   double Vg) {
  // Positive when the ground lies above the surface. The conductor test comes first, so a
  // conductor's thickness is never used as a divisor.
  const double f =
      material.isConductor ? 0.0 : (Vg - V) * material.bulkConductivity / material.thickness;
  const auto row = static_cast<std::size_t>(s.activeRow);
  if (row < s.bulkFlux.size()) s.bulkFlux[row] = f;
  return f;
}

}  // namespace

// Finds the potential that emitted electrons must overcome when the normal field is positive, and
// leaves its height above the surface in barrierTerm. Returns V when there is no barrier. Each
// eligible environment overwrites L, so the last one decides the result.
double ReadNew::SurfacePotentials::ApplyFieldChargeLimit(double V) {
  barrierTerm = 0.0;
  if (!(activeNormalField > 0.0)) return V;
  const double t = Clock().time;
  // Starting below zero makes the first eligible environment compute its barrier, since the field
  // is known to be positive here.
  double a = -1.0;
  double L = V;
  for (const PlasmaEnvironment& environment : environments) {
    if (environment.species != 1 || !(environment.ZetaGaussDensityAt(t) < densityFloor) ||
        !(environment.PowerLawDensityAt(t) < densityFloor)) {
      continue;
    }
    if (activeNormalField > a) {
      // The factor 1e-6 turns the density from m^-3 into cm^-3: temperature 1 and density 1e6 give
      // a length of 7.43.
      const double debye = 7.43 * std::sqrt(environment.temperature / (environment.density * 1e-6));
      // The barrier is the field times the shortest of three lengths. With field 2, lengths 7.43
      // and 0.5 and an area of 4 (root 2), a = 2 * 0.5 = 1.
      a = activeNormalField * std::min({debye, activeLimitLength, std::sqrt(totalArea)});
    }
    // The barrier may not exceed the element's height above minimumPotential. An element below
    // that minimum gets a negative a and so no barrier.
    a = std::min(a, V - minimumPotential);
    if (a < 0.0) {
      L = V;
    } else if (a > 0.0) {
      if (V < 0.0) {
        L = a;
        barrierTerm = a;
      } else if (V < a) {
        // With V = 1 and a = 3 the effective potential is 3 and the barrier above the surface is
        // 2. Once V reaches a, the surface's own potential governs and the barrier vanishes.
        L = a;
        barrierTerm = a - V;
      } else {
        L = V;
        barrierTerm = 0.0;
      }
    } else {
      L = 0.0;
    }
  }
  return L;
}

// Sums photoemission and the contribution of each environment at potential V. It also overwrites
// the term fields and barrierTerm in s, so those describe the latest call only; whoever records
// them must evaluate at the wanted potential last.
double EnvironmentCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                          const SurfaceElement& element) {
  EnvironmentClock& clock = Clock();
  const double t = clock.time;
  double L = s.ApplyFieldChargeLimit(V);
  // The limit is evaluated even when switched off, so barrierTerm is still refreshed, but the
  // current then ignores it.
  if (!s.fieldChargeLimit) L = V;

  double ne = 0.0;
  for (const PlasmaEnvironment& environment : s.environments) {
    if (environment.species == 1) ne += environment.density;
  }
  // Keeps the density handed to the photoelectron model at 1 or more when no species 1 environment
  // is present.
  if (ne < 1.0) ne = 1.0;
  // Slots 0 and 4 are read back after the call: slot 0 scales the Maxwellian secondaries and slot
  // 4 can raise the barrier. They start at 1 and 0, which change nothing.
  PhotoState state{1.0, ne, s.activeFieldDistance, s.activeNormalField, 0.0};
  const double P =
      clock.PhotoelectronCurrent(material, element, V, state, s.photoBarrierLimit ? 0 : 1);

  // u is the potential that governs escape, never below V. The photoelectron barrier can only
  // raise one that already exists: V = 2, L = 5 and state[4] = 8 give u = 8, while with L = V slot
  // 4 is ignored.
  double u = std::max(V, L);
  if (state[4] > u && state[4] > 1e-6 && u > V) u = state[4];
  double f = 1.0;
  // A positive surface behind a barrier is charged only for the climb from V to u: V = 2 and u = 8
  // give exp(-3), about 0.05. Otherwise the whole of a positive u counts, which includes a
  // positive surface without a barrier, where u equals V.
  if (V > 0.0 && u > V) {
    f = std::exp(-(u - V) / 2.0);
  } else if (u > 0.0) {
    f = std::exp(-u / 2.0);
  }
  s.photoTerm = P * f;
  s.plasmaTerm = s.seyTerm = s.peyTerm = s.backsTerm = 0.0;
  double total = P * f;

  const SeyBaseForm sey = s.seyBaseForm != nullptr ? s.seyBaseForm : SEY_base_form1;
  for (const PlasmaEnvironment& environment : s.environments) {
    // The order of these tests sets precedence: an environment with kappa of at least 1 is treated
    // as a kappa distribution even if it also has Gaussian or power-law densities, and Maxwellian
    // is the fallback.
    if (environment.KappaAt(t) >= 1.0) {
      // Collection and backscatter use the current at V, while secondary emission uses the current
      // at u, where the barrier acts. Without a barrier the two coincide and the second evaluation
      // is saved.
      const double M = clock.KappaCurrent(V, environment);
      const double d = u == V ? M : clock.KappaCurrent(u, environment);
      const double Y = clock.KappaSecondaryYield(environment, material, u, sey);
      const double W = clock.KappaIonYield(environment, material, u);
      const double X = clock.KappaBackscatter(environment, material, V);
      total += (-Y - W) * d + (1.0 - X) * M;
      s.plasmaTerm += M;
      s.seyTerm -= Y * d;
      s.peyTerm -= W * d;
      s.backsTerm -= X * M;
    } else if (environment.ZetaGaussDensityAt(t) > densityFloor) {
      // The barrier potential u plays no part in this branch. With c = -2, Y = 0.5 and X = 0.1 the
      // total changes by 0.4 * -2 = -0.8, recorded as -2 plasma, +1 secondary and +0.2
      // backscatter.
      const double c = clock.GaussianCurrent(V, environment);
      const double Y = clock.GaussianSecondaryYield(environment, material, V, sey);
      const double X = clock.GaussianBackscatter(environment, material, V);
      total += (1.0 - X - Y) * c;
      s.plasmaTerm += c;
      s.seyTerm -= Y * c;
      s.backsTerm -= X * c;
    } else if (environment.PowerLawDensityAt(t) > densityFloor) {
      const double c = clock.PowerLawCurrent(V, environment);
      const double Y = clock.PowerLawSecondaryYield(environment, material, V, sey);
      const double X = clock.PowerLawBackscatter(environment, material, V);
      total += (1.0 - X - Y) * c;
      s.plasmaTerm += c;
      s.seyTerm -= Y * c;
      s.backsTerm -= X * c;
    } else {
      const double M = clock.MaxwellianCurrent(V, environment);
      const double b = u == V ? M : clock.MaxwellianCurrent(u, environment);
      const double Y = clock.MaxwellianSecondaryYield(environment, material, u, sey);
      const double W = clock.MaxwellianIonYield(environment, material, u);
      const double X = clock.MaxwellianBackscatter(environment, material, V);
      // Secondaries released behind a photoelectron barrier escape in the barrier's proportion.
      total += (-Y - W) * b * state[0] + (1.0 - X) * M;
      s.plasmaTerm += M;
      s.seyTerm -= Y * b;
      s.peyTerm -= W * b;
      s.backsTerm -= X * M;
    }
  }
  return total;
}

// Covers the environment current only; conduction, source terms and particle hits are not in this
// slope. The evaluations leave the term fields at a displaced potential, so the current at V must
// be computed again before recording.
double ReadNew::SurfacePotentials::CurrentDerivative(double V, const SurfaceMaterial& material,
                                                     const SurfaceElement& element) {
  // Close below 0 V the current bends sharply (retarded electrons against attracted ions): the
  // secant to 0 V follows the balance better than a local slope.
  if (V > -10.0 && V <= -0.01) {
    // The upper bound of -0.01 V keeps this divisor away from zero.
    return (EnvironmentCurrent(*this, V, material, element) -
            EnvironmentCurrent(*this, 0.0, material, element)) /
           V;
  }
  // The step is one percent of V but at least 0.01 V, so V = 500 is sampled at 495 and 505, and V
  // = 0 still gets a usable step.
  const double h = std::max(0.01, 0.01 * std::abs(V));
  return (EnvironmentCurrent(*this, V + h, material, element) -
          EnvironmentCurrent(*this, V - h, material, element)) /
         (2.0 * h);
}

// Central difference in the normal field, made by shifting activeNormalField temporarily. Like the
// potential derivative, it overwrites the term fields.
double ReadNew::SurfacePotentials::NormalFieldDerivative(double V, const SurfaceMaterial& material,
                                                         const SurfaceElement& element) {
  if (!fieldChargeLimit) return 0.0;
  // In darkness with allFieldsNegative set, the field dependence is taken as zero and both
  // evaluations are saved.
  if (PeriodIntensity(Clock()) < 1e-6 && allFieldsNegative == 1) return 0.0;
  const double E = activeNormalField;
  // The step exceeds the field's magnitude, so the samples always straddle zero, one with the
  // barrier branch open and one without: E = 10 is sampled at -10 and 30, and the difference is
  // divided by 40.
  const double c = std::max(2.0, 2.0 * std::abs(E));
  activeNormalField = E - c;
  const double below = EnvironmentCurrent(*this, V, material, element);
  activeNormalField = E + c;
  const double above = EnvironmentCurrent(*this, V, material, element);
  activeNormalField = E;
  return (above - below) / (2.0 * c);
}

// Adds to groundBulkCurrent on each call, so it should run once per element and solution step, not
// inside a derivative. activeRow must already be set, because the bulk term is stored there.
double ElementCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                      const SurfaceElement& element, double Vg) {
  double total = EnvironmentCurrent(s, V, material, element);
  const double f = BulkCurrent(s, V, material, Vg);
  total += f;
  total += SourceCurrents(s, V, material, element);
  if (OnGround(s, Vg)) s.groundBulkCurrent -= f;
  return total;
}

// Current from the particle hits on one row. In hybrid mode it adds only the hits and builds on
// the term fields left by the environment current; otherwise it resets them and supplies
// photoemission, bulk and source terms itself.
double ParticleCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                       const SurfaceElement& element, double Vg, int row) {
  // Emitted electrons are held back by a positive surface: at V = 2 a fraction exp(-1), about
  // 0.37, escapes. A surface at or below 0 V loses them all.
  const double e = V > 0.0 ? std::exp(-V / 2.0) : 1.0;
  double sum = 0.0;
  if (!s.hybridCharging) {
    s.photoTerm = -e * element.illumination * PeriodIntensity(Clock()) * material.photoemission;
    s.plasmaTerm = s.seyTerm = s.peyTerm = s.backsTerm = 0.0;
    sum = s.photoTerm;
  }

  const picCharge& pic = *sim.pic;
  const auto r = static_cast<std::size_t>(row);
  const auto electrons = static_cast<std::size_t>(sim.electronEnvironment);
  // The time over which the hits were gathered, taken from the electron environment's step. An
  // invalid electron index gives zero, which skips the hits below.
  const double w = sim.electronEnvironment >= 0 && electrons < pic.environmentDt.size()
                       ? pic.subStepCount * pic.environmentDt[electrons]
                       : 0.0;
  // Without a particle time no hit can be turned into a current.
  if (w > 0.0 && r < pic.surfaceHitCharge.size() && r < pic.surfaceHitEnergy.size()) {
    const auto& charges = pic.surfaceHitCharge[r];
    const auto& energies = pic.surfaceHitEnergy[r];
    double hits = 0.0;
    for (std::size_t k = 0; k < charges.size() && k < energies.size(); ++k) {
      const double q = charges[k];
      const double E = energies[k] * keVPerJoule;
      // Electrons bring negative current, and the electrons they release count as positive: q =
      // -2, w = 4 and a yield of 0.5 at full escape give -0.5 + 0.25 before backscatter.
      if (q < 0.0) {
        // Hits are single particles of known energy: the first yield form serves them whatever
        // form the environments use.
        const double secondaries = SEY_base_form1(material, E) * e * -q / w;
        const double backscatter = BackscatterYield(material, E) * e * -q / w;
        hits += q / w + secondaries + backscatter;
        s.seyTerm += secondaries;
        s.backsTerm += backscatter;
      } else {
        // Electrons released by an ion leave a positive charge behind, so they add to the ion's
        // own current instead of reducing it.
        const double secondaries = IonSecondaryYield(material, E) * e * q / w;
        hits += q / w + secondaries;
        s.peyTerm += secondaries;
      }
      s.plasmaTerm += q / w;
    }
    if (element.elementArea > 0.0) sum += hits / element.elementArea;
  }

  // In hybrid mode ElementCurrent has already added these terms; adding them here would count
  // conduction twice, also in groundBulkCurrent.
  if (!s.hybridCharging) {
    const double f = BulkCurrent(s, V, material, Vg);
    sum += f;
    sum += SourceCurrents(s, V, material, element);
    if (OnGround(s, Vg)) s.groundBulkCurrent -= f;
  }
  return sum;
}

namespace {

// The three ways an element's current is made up, by the charging mode.
double ChargingCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                       const SurfaceElement& element, double Vg, int row) {
  if (s.particleInCellCharging) return ParticleCurrent(s, V, material, element, Vg, row);
  if (s.hybridCharging) {
    // Must finish before ParticleCurrent starts, since it resets the term fields to which the hits
    // are then added. A single expression would leave that order open.
    const double environment = ElementCurrent(s, V, material, element, Vg);
    return environment + ParticleCurrent(s, V, material, element, Vg, row);
  }
  return ElementCurrent(s, V, material, element, Vg);
}

// Only envFlux is checked for length, so the other vectors have to be at least as long.
void RecordTerms(ReadNew::SurfacePotentials& s, std::size_t row, double I) {
  if (row >= s.envFlux.size()) return;
  s.envFlux[row] = I;
  s.plasmaFlux[row] = s.plasmaTerm;
  s.photoFlux[row] = s.photoTerm;
  s.seyFlux[row] = s.seyTerm;
  s.peyFlux[row] = s.peyTerm;
  s.backsFlux[row] = s.backsTerm;
  s.barrier[row] = s.barrierTerm;
}

}  // namespace

// The caller sets the active field, field distance and limit length for this element beforehand.
// Both derivatives run before the current, so that the recorded terms belong to V itself. An index
// outside potentials throws.
double ReadNew::SurfacePotentials::DielectricElementCurrent(int i, const SurfaceMaterial& material,
                                                            const SurfaceElement& element,
                                                            double& dIdV, double& dIdE, double Vg) {
  const double normalFieldOnEntry = activeNormalField;
  const double V = potentials.at(static_cast<std::size_t>(i));
  const bool particles = particleInCellCharging || hybridCharging;
  dIdE = particles ? 0.0 : NormalFieldDerivative(V, material, element);
  dIdV = CurrentDerivative(V, material, element);
  activeRow = i;
  const double I = ChargingCurrent(*this, V, material, element, Vg, i);
  RecordTerms(*this, static_cast<std::size_t>(i), I);
  // The slope of the bulk current in V, handed over separately because dIdV leaves conduction out.
  bulkGroundDerivative =
      OnGround(*this, Vg) ? -material.bulkConductivity / material.thickness : 0.0;
  activeNormalField = normalFieldOnEntry;
  return I;
}

// Evaluates each conductor at its ground's potential and returns the area-weighted sum. The active
// fields keep the last conductor's values afterwards. dIdE is stored per conductor without the
// weight, while dIdVSum includes it.
double ReadNew::SurfacePotentials::ConductorElementCurrents(
    const std::vector<ConductorInput>& conductors, double& dIdVSum, std::vector<double>& dIdE) {
  dIdVSum = 0.0;
  double sum = 0.0;
  const bool particles = particleInCellCharging || hybridCharging;
  for (const ConductorInput& c : conductors) {
    // Conductor rows follow the dielectric ones: with 100 dielectrics, conductor index 2 uses row
    // 102.
    const int k = dielectricCount + c.conductorIndex;
    activeLimitLength = c.limitLength;
    activeFieldDistance = c.fieldDistance;
    activeNormalField = c.normalField;
    activePreviousNormalField = c.previousNormalField;
    const double V = c.ground;
    const double derivative = particles ? 0.0 : NormalFieldDerivative(V, *c.material, *c.element);
    if (static_cast<std::size_t>(c.conductorIndex) < dIdE.size()) {
      dIdE[static_cast<std::size_t>(c.conductorIndex)] = derivative;
    }
    // The ground gathers the conductors' densities by area weight.
    const double weight = AreaWeight(k);
    dIdVSum += CurrentDerivative(V, *c.material, *c.element) * weight;
    activeRow = k;
    // A conductor has no layer: no bulk term, whatever the ground.
    const double I = ChargingCurrent(*this, V, *c.material, *c.element, 0.0, k);
    RecordTerms(*this, static_cast<std::size_t>(k), I);
    sum += I * weight;
  }
  return sum;
}

// The returned function holds references, so both s and coupling must outlive it. Element and
// normal field are read from coupling at each call, so later changes there take effect. It yields
// the environment current alone, without bulk or source terms.
std::function<double(double)> FieldSolverEnvironmentCurrent(ReadNew::SurfacePotentials& s,
                                                            const SurfaceFieldCoupling& coupling) {
  return [&s, &coupling](double V) {
    const auto p = static_cast<std::size_t>(coupling.elementInput);
    // A missing table, an index outside either table or an element without material gives zero
    // current instead of an error.
    if (s.materialTable == nullptr || s.elementTable == nullptr || p >= s.materialTable->size() ||
        p >= s.elementTable->size() || !(*s.materialTable)[p]) {
      return 0.0;
    }
    if (p < s.limitLength.size()) s.activeLimitLength = s.limitLength[p];
    if (p < s.fieldDistance.size()) s.activeFieldDistance = s.fieldDistance[p];
    s.activeNormalField = coupling.normalFieldInput;
    return EnvironmentCurrent(s, V, *(*s.materialTable)[p], (*s.elementTable)[p]);
  };
}
