// The kinetics library behind the C interface of KineticsLibrary.h: per-process state, the
// mass-action reactor and the error stack.

#include "platform/kinetics/KineticsLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/InputBounds.h"
#include "platform/kinetics/BdfIntegrator.h"
#include "platform/kinetics/KineticsDiagnostics.h"
#include "platform/kinetics/Mechanism.h"

namespace {

using kinetics::BdfResult;
using kinetics::Mechanism;

// The SI value goes with activation energies in J/mol, the CGS value below with pressures in
// dyn/cm^2.
constexpr double kGasConstant = 8.314462618;       // [J/(mol K)]
constexpr double kGasConstantCgs = 8.314462618e7;  // [erg/(mol K)]
constexpr double kAvogadro = 6.02214076e23;        // [1/mol]
constexpr double kErgPerJoule = 1e7;
constexpr double kReferenceTemperature = 298.15;  // [K] of the formation enthalpies
// The caller's conversion, so that a held electron temperature comes back unchanged.
constexpr double kKelvinPerEv = 11604.525;
constexpr std::size_t kMaximumMessages = 1000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One reactor's inputs, solver settings and last results. A successful KINAll0D_Setup replaces the
// whole object, so settings made before that call are lost.
struct Reactor {
  int chemistry = -1;  // bound by KINAll0D_Setup
  // Set only by a complete KINAll0D_SetupBatchInputs; KINAll0D_Calculate refuses to run without
  // it.
  bool inputsGiven = false;
  double time = 0.0;         // [s]
  double temperature = 0.0;  // [K]
  double pressure = 0.0;     // [dyn/cm^2]
  std::vector<double> massFractions;
  std::vector<double> siteFractions;
  // Left at 0 when no plasma is set up, which gives electron-impact reactions a rate constant of
  // 0.
  double electronTemperature = 0.0;  // [K]
  double absoluteTolerance = 1e-15;
  double relativeTolerance = 1e-6;
  bool nonNegative = false;
  double initialStep = 0.0;
  double maximumStep = 0.0;
  // Results of the last calculation.
  std::vector<double> rates;
  // NaN tells "not calculated" from a real density of 0.
  double electronDensity = kNaN;  // [cm^-3]
  double ionDensity = kNaN;
  BdfResult integration;
};

// An index handed to callers is a position in chemistries. The mechanisms sit behind unique_ptr,
// so a pointer to one stays valid while the list grows.
struct Library {
  std::vector<std::unique_ptr<Mechanism>> chemistries;  // by index; null once finished
  Reactor reactor;
  std::vector<std::string> errors;
};

// Built on first use and shared by the C functions here. Its contents are not locked, so calls
// must not overlap.
Library& State() {
  static Library library;
  return library;
}

// Stores the first 1000 messages; the next one becomes a single closing note, and later ones are
// discarded until the list is erased.
void Error(std::string message) {
  auto& errors = State().errors;
  if (errors.size() < kMaximumMessages) {
    errors.push_back(std::move(message));
  } else if (errors.size() == kMaximumMessages) {
    errors.emplace_back("further messages dropped");
  }
}

// Looks up a caller's index; a null, negative or too large one is reported under the name of the
// calling function and gives null, so callers only need to return.
const Mechanism* Chemistry(const int* index, const char* call) {
  auto& list = State().chemistries;
  if (index != nullptr && *index >= 0 && static_cast<std::size_t>(*index) < list.size() &&
      list[static_cast<std::size_t>(*index)]) {
    return list[static_cast<std::size_t>(*index)].get();
  }
  Error(std::string(call) + ": no chemistry with index " +
        (index != nullptr ? std::to_string(*index) : std::string("(null)")));
  return nullptr;
}

// Turns a missing argument into NaN, which the later range checks treat as unusable: a NaN
// temperature gives an empty reactor and a NaN time is refused.
double Value(const double* p) { return p != nullptr ? *p : kNaN; }

// k(T) = A T^b exp(-Ea / (R T)); nothing reacts at T <= 0.
double RateConstant(const kinetics::RateLaw& law, double T) {
  // Written as a negation so that NaN also yields 0. With A = 2, b = 1, Ea = 0 and T = 300 the
  // constant is 600.
  if (!(T > 0.0)) return 0.0;
  return law.A * std::pow(T, law.b) * std::exp(-law.Ea / (kGasConstant * T));
}

// Repeated multiplication for the small whole exponents of stoichiometry; n = 0 gives 1 even for c
// = 0.
double Power(double c, int n) {
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= c;
  return p;
}

// dc/dt = sum over reactions of (products - reactants) x (kf prod c^reactants - kr prod
// c^products), and its Jacobian.
class MassAction {
public:
  // Evaluates the rate constants once, since both temperatures stay fixed during a calculation.
  // Only a reference to the mechanism is kept, so it must outlive this object.
  MassAction(const Mechanism& m, double temperature, double electronTemperature) : m_(m) {
    for (const auto& r : m.reactions) {
      const double T = r.electronImpact ? electronTemperature : temperature;
      forward_.push_back(RateConstant(r.forward, T));
      reverse_.push_back(r.reversible ? RateConstant(r.reverse, T) : 0.0);
      std::vector<std::pair<int, int>> net;
      // Merges a species found on both sides into one net number: for A + B -> 2 A, A gets -1 + 2
      // = +1 and B gets -1. A species that cancels stays in the list with 0 and adds nothing.
      auto add = [&net](int species, int nu) {
        for (auto& [s, v] : net) {
          if (s == species) {
            v += nu;
            return;
          }
        }
        net.emplace_back(species, nu);
      };
      for (const auto& [s, nu] : r.reactants) add(s, -nu);
      for (const auto& [s, nu] : r.products) add(s, nu);
      net_.push_back(std::move(net));
    }
  }

  // f must already have one entry per species, as it is filled and not resized.
  void Rates(const std::vector<double>& c, std::vector<double>& f) const {
    std::fill(f.begin(), f.end(), 0.0);
    for (std::size_t r = 0; r < net_.size(); ++r) {
      const double q = Progress(r, c);
      for (const auto& [s, nu] : net_[r]) f[static_cast<std::size_t>(s)] += nu * q;
    }
  }

  // Adds up, reaction by reaction, the derivative of the progress with respect to each species
  // that appears on a side, multiplied by the net numbers. J must already have n * n entries.
  void Jacobian(const std::vector<double>& c, std::vector<double>& J) const {
    const std::size_t n = c.size();
    std::fill(J.begin(), J.end(), 0.0);
    for (std::size_t r = 0; r < net_.size(); ++r) {
      const auto& reaction = m_.reactions[r];
      auto differentiate = [&](const std::vector<std::pair<int, int>>& side, double k,
                               double sign) {
        if (k == 0.0) return;
        for (const auto& [s, nu] : side) {
          // Product rule for one species: with k = 1, c0 = 3, c1 = 2 and the term c0^2 c1, the
          // derivative by c0 is 2 * 3 * 2 = 12. If the net number of species 0 is -2, its diagonal
          // entry receives -24. The loop below skips s itself, which relies on a species being
          // listed once per side.
          double dq = k * nu * Power(c[static_cast<std::size_t>(s)], nu - 1);
          for (const auto& [o, mu] : side) {
            if (o != s) dq *= Power(c[static_cast<std::size_t>(o)], mu);
          }
          // The row is the species whose rate changes, the column the species differentiated by,
          // as the integrator's layout requires.
          for (const auto& [i, v] : net_[r]) {
            J[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(s)] += sign * v * dq;
          }
        }
      };
      differentiate(reaction.reactants, forward_[r], 1.0);
      // The reverse term is subtracted in the progress, hence the negative sign.
      differentiate(reaction.products, reverse_[r], -1.0);
    }
  }

private:
  double Progress(std::size_t r, const std::vector<double>& c) const {
    const auto& reaction = m_.reactions[r];
    double forward = forward_[r];
    for (const auto& [s, nu] : reaction.reactants) {
      forward *= Power(c[static_cast<std::size_t>(s)], nu);
    }
    double reverse = reverse_[r];
    // Skips the products of an irreversible reaction, whose reverse constant is 0.
    if (reverse != 0.0) {
      for (const auto& [s, nu] : reaction.products) {
        reverse *= Power(c[static_cast<std::size_t>(s)], nu);
      }
    }
    return forward - reverse;
  }

  const Mechanism& m_;
  std::vector<double> forward_, reverse_;
  std::vector<std::vector<std::pair<int, int>>> net_;
};

// Concentrations [mol/cm^3] of the ideal gas at T and P with the given mass fractions (negative
// fractions count as 0); an empty reactor when T or P is not above 0.
std::vector<double> Concentrations(const Mechanism& m, const Reactor& r) {
  const std::size_t n = m.species.size();
  std::vector<double> c(n, 0.0);
  if (!(r.temperature > 0.0) || !(r.pressure > 0.0) || !std::isfinite(r.temperature) ||
      !std::isfinite(r.pressure)) {
    return c;
  }
  // Dividing by this sum normalises the input, so the mass fractions need not add up to 1: 0.5 and
  // 0.5 with weights 2 and 4 give 0.25 + 0.125 mol and mole fractions of 2/3 and 1/3, and so do 5
  // and 5.
  double moles = 0.0;  // [mol/g]
  for (std::size_t i = 0; i < n; ++i) {
    moles += std::max(r.massFractions[i], 0.0) / m.species[i].weight;
  }
  // With no positive mass fraction the reactor stays empty, which avoids a division by 0.
  if (!(moles > 0.0)) return c;
  const double total = r.pressure / (kGasConstantCgs * r.temperature);  // [mol/cm^3]
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = total * std::max(r.massFractions[i], 0.0) / m.species[i].weight / moles;
  }
  return c;
}

// Checks and opens one input, then passes it to the given reader through a stream that limits line
// length. Problems are appended to errors, and false means the mechanism must not be used.
bool ReadFile(const char* name, const char* what, std::vector<std::string>& errors,
              bool (*reader)(std::istream&, const std::string&, Mechanism&,
                             std::vector<std::string>&),
              Mechanism& m) {
  if (name == nullptr) {
    errors.push_back(std::string("KINPreProcess: no ") + what + " file name");
    return false;
  }
  // An input like every other of the run: a readable regular file of bounded lines.
  if (const std::string problem = plexa_platform::UnreadableInput(name); !problem.empty()) {
    errors.push_back("KINPreProcess: " + problem);
    return false;
  }
  std::ifstream in(name);
  if (!in) {
    errors.push_back(std::string("KINPreProcess: cannot open the ") + what + " file " + name);
    return false;
  }
  // Wraps the file's own buffer, so both in and lines must live as long as the reader uses
  // bounded.
  plexa_platform::BoundedLines lines(*in.rdbuf(), name);
  std::istream bounded(&lines);
  // Remembers where this file's messages begin: with 2 earlier messages, an overlong line is
  // reported at position 2, ahead of what the reader added.
  const auto before = static_cast<std::ptrdiff_t>(errors.size());
  const bool read = reader(bounded, name, m, errors);
  if (lines.Overlong()) {
    // The line cut off is the cause: what the reader said of its part follows it.
    errors.insert(errors.begin() + before, "KINPreProcess: " + lines.Problem());
    return false;
  }
  return read;
}

}  // namespace

namespace kinetics {
// Refers to shared state: the next KINAll0D_Calculate, a new setup or KINFinish resets it. A
// calculation at reactor time 0 does not integrate and leaves the default values, with 0 steps.
const BdfResult& LastIntegration() { return State().reactor.integration; }
}  // namespace kinetics

extern "C" {

// Reads the mechanism into a local object and adds it to the list only if every requested file was
// read, so a failure leaves no partial chemistry behind. The caller learns of it through an index
// of -1 and the error messages.
void KINPreProcess(const int* surfaceChemistry, const int* /*option*/, const char* gasFile,
                   const char* surfaceFile, const char* /*thermodynamicFile*/,
                   const char* /*transportFile*/, const char* /*gasOutput*/,
                   const char* /*surfaceOutput*/, const char* /*transportOutput*/,
                   const char* /*diagnosticsOutput*/, int* index) {
  auto mechanism = std::make_unique<Mechanism>();
  std::vector<std::string> errors;
  bool ok = ReadFile(gasFile, "gas-phase kinetics", errors, kinetics::ReadGasMechanism, *mechanism);
  if (surfaceChemistry != nullptr && *surfaceChemistry == 1) {
    // ReadFile stands to the left of && so that the surface file is read even when the gas file
    // failed, and one call reports the problems of both.
    ok = ReadFile(surfaceFile, "surface kinetics", errors, kinetics::ReadSurfaceMaterials,
                  *mechanism) &&
         ok;
  }
  for (auto& e : errors) Error(std::move(e));
  // Without a place to return the index the chemistry could not be addressed, so it is dropped.
  if (index == nullptr) return;
  if (!ok) {
    *index = -1;
    return;
  }
  auto& list = State().chemistries;
  *index = static_cast<int>(list.size());
  list.push_back(std::move(mechanism));
}

// Only checks the request; no unit setting is stored.
void KINSetUnitSystem(const int* unitSystem) {
  if (unitSystem == nullptr || *unitSystem != 1) {
    Error("KINSetUnitSystem: only unit system 1 (cm, g, s, mol, K) exists");
  }
}

void KINGetChemistrySizes(const int* index, int* elements, int* gasSpecies, int* gasReactions,
                          int* materials, int* siteSpecies, int* bulkSpecies, int* surfaceReactions,
                          int* electronSpecies) {
  const Mechanism* m = Chemistry(index, "KINGetChemistrySizes");
  // Values returned for an unknown index: counts of 0 and electron index -1. The entry for surface
  // reactions keeps its 0 for a known chemistry as well.
  int sizes[8] = {0, 0, 0, 0, 0, 0, 0, -1};
  if (m != nullptr) {
    sizes[0] = static_cast<int>(m->elements.size());
    sizes[1] = static_cast<int>(m->species.size());
    sizes[2] = static_cast<int>(m->reactions.size());
    sizes[3] = static_cast<int>(m->materials.size());
    sizes[4] = m->SiteSpeciesTotal();
    sizes[5] = m->BulkSpeciesTotal();
    sizes[7] = m->electron;
  }
  int* out[8] = {elements,    gasSpecies,  gasReactions,     materials,
                 siteSpecies, bulkSpecies, surfaceReactions, electronSpecies};
  for (int i = 0; i < 8; ++i) {
    // A null output pointer means the caller does not want that number.
    if (out[i] != nullptr) *out[i] = sizes[i];
  }
}

void KINGetMaterialSizes(const int* index, const int* material, int* siteSpecies, int* bulkSpecies,
                         int* surfaceReactions, int* sitePhases) {
  const Mechanism* m = Chemistry(index, "KINGetMaterialSizes");
  int sizes[4] = {0, 0, 0, 0};
  if (m != nullptr) {
    if (material != nullptr && *material >= 0 &&
        static_cast<std::size_t>(*material) < m->materials.size()) {
      const auto& mat = m->materials[static_cast<std::size_t>(*material)];
      sizes[0] = static_cast<int>(mat.sites.size());
      sizes[1] = static_cast<int>(mat.bulk.size());
      // A known material reports one site phase, and its surface reaction count stays 0.
      sizes[3] = 1;
    } else {
      Error("KINGetMaterialSizes: no material " +
            (material != nullptr ? std::to_string(*material) : std::string("(null)")));
    }
  }
  int* out[4] = {siteSpecies, bulkSpecies, surfaceReactions, sitePhases};
  for (int i = 0; i < 4; ++i) {
    if (out[i] != nullptr) *out[i] = sizes[i];
  }
}

void KINAll0D_Setup(const int* index, const int* /*option1*/, const int* problemType,
                    const int* /*option3*/, const int* /*option4*/, const int* /*option5*/,
                    const void* /*reserved*/, const int* /*option6*/) {
  // Both checks come before the reset, so a refused call leaves the previous reactor in place.
  if (Chemistry(index, "KINAll0D_Setup") == nullptr) return;
  if (problemType == nullptr || *problemType != 1) {
    Error("KINAll0D_Setup: only problem type 1 (constant volume) exists");
    return;
  }
  // Resets tolerances, step limits, electron temperature, inputs and results. The other KINAll0D
  // calls that set values must therefore come after this one.
  State().reactor = Reactor{};
  State().reactor.chemistry = *index;
}

void KINAll0D_SetupWorkArrays(const int* /*rank*/, const int* index) {
  // Nothing is allocated; the call only reports an unknown index.
  Chemistry(index, "KINAll0D_SetupWorkArrays");
}

void KINAll0D_SetupBatchInputs(const int* index, const double* reactorTime,
                               const double* temperature, const double* pressure,
                               const double* /*volume*/, const double* /*qlos*/,
                               const double* /*area*/, const double* massFractions,
                               const double* siteFractions, const double* /*bulkValues*/) {
  const Mechanism* m = Chemistry(index, "KINAll0D_SetupBatchInputs");
  Reactor& r = State().reactor;
  // Cleared first, so that a call that fails below blocks the calculation instead of letting it
  // run on earlier inputs.
  r.inputsGiven = false;
  if (m == nullptr) return;
  if (massFractions == nullptr) {
    Error("KINAll0D_SetupBatchInputs: no mass fractions");
    return;
  }
  r.time = Value(reactorTime);
  r.temperature = Value(temperature);
  r.pressure = Value(pressure);
  // Copies one value per gas species, so the caller's array must be at least that long and may be
  // released afterwards.
  r.massFractions.assign(massFractions, massFractions + m->species.size());
  const auto sites = static_cast<std::size_t>(m->SiteSpeciesTotal());
  if (siteFractions != nullptr) {
    r.siteFractions.assign(siteFractions, siteFractions + sites);
  } else {
    // Missing site fractions count as 0, with the length the surface solution is expected to have.
    r.siteFractions.assign(sites, 0.0);
  }
  r.inputsGiven = true;
}

void KINAll0D_SetHeatTransfer(const double* /*coefficient*/, const double* /*ambient*/) {}

void KINAll0D_SetupPlasma(const int* index, const double* electronTemperature,
                          const double* /*ionTemperature*/, const double* /*powerDeposition*/,
                          const double* /*ionEnergy*/, const double* /*sheathLossFactor*/,
                          const double* /*biasPower*/, const double* /*bohmFactor*/) {
  if (Chemistry(index, "KINAll0D_SetupPlasma") == nullptr) return;
  // Taken in kelvin, while KINAll0D_GetPlasmaSolution gives it back in electronvolts.
  State().reactor.electronTemperature = Value(electronTemperature);
}

// This call and the setters below it ignore their arguments and have no effect on the result.
void KINAll0D_SetPlasmaEtching(const int* /*material*/) {}
void KINAll0D_SetSurfaceTemperature(const int* /*material*/, const double* /*value*/) {}
void KINAll0D_SetIonEnergy(const int* /*material*/, const double* /*value*/) {}
void KINAll0D_SetSheathLossFactor(const int* /*material*/, const double* /*value*/) {}
void KINAll0D_SetBiasPower(const int* /*material*/, const double* /*value*/) {}
void KINAll0D_SetBohmFactor(const int* /*material*/, const double* /*value*/) {}

// A null argument keeps the current value. The absolute tolerance applies to fractions of the
// total starting concentration, not to mol/cm^3.
void KINAll0D_SetTransientSolver(const double* absoluteTolerance, const double* relativeTolerance,
                                 const int* nonNegative) {
  Reactor& r = State().reactor;
  if (absoluteTolerance != nullptr) r.absoluteTolerance = *absoluteTolerance;
  if (relativeTolerance != nullptr) r.relativeTolerance = *relativeTolerance;
  if (nonNegative != nullptr) r.nonNegative = *nonNegative != 0;
}

// In seconds; a value of 0 or below lets the integrator estimate its first step.
void KINAll0D_SetSolverInitialStepTime(const double* step) {
  if (step != nullptr) State().reactor.initialStep = *step;
}

// In seconds; a value of 0 or below means no limit.
void KINAll0D_SetSolverMaximumStepTime(const double* step) {
  if (step != nullptr) State().reactor.maximumStep = *step;
}

void KINAll0D_SuppressOutput(void) {}
void KINAll0D_CalculateROP(void) {}

// Turns the stored inputs into concentrations, integrates them over the reactor time and stores
// mean rates and densities. Failures are reported through the message list, as there is no return
// value.
void KINAll0D_Calculate(const int* index) {
  Reactor& r = State().reactor;
  // Earlier results are wiped before any check, so after a failure the getters give NaN and not
  // the numbers of a previous run.
  r.integration = BdfResult{};
  r.electronDensity = r.ionDensity = kNaN;
  const Mechanism* m = Chemistry(index, "KINAll0D_Calculate");
  r.rates.assign(m != nullptr ? m->species.size() : 0, kNaN);
  if (m == nullptr) return;
  if (r.chemistry != *index || !r.inputsGiven) {
    Error("KINAll0D_Calculate: chemistry " + std::to_string(*index) +
          " has no reactor set up (KINAll0D_Setup, then KINAll0D_SetupBatchInputs)");
    return;
  }
  // Also catches the NaN left by a null reactor time.
  if (!std::isfinite(r.time) || r.time < 0.0) {
    Error("KINAll0D_Calculate: the reactor time must be a number not below 0 s");
    return;
  }
  const MassAction chemistry(*m, r.temperature, r.electronTemperature);
  const std::vector<double> start = Concentrations(*m, r);
  std::vector<double> c = start;
  if (r.time > 0.0) {
    // The integration runs on the fractions of the start's total concentration, so that the
    // tolerances weigh a species by its share of the gas, whatever the gas's density: on
    // concentrations in mol/cm^3 the absolute tolerance outweighed the relative one in a thin gas
    // (1e-11 mol/cm^3 at about 1 dyn/cm^2), and the rates, made of the small change over the
    // reactor time, were off by 1e-4 at such a density and by 1e-2 a thousand times below it.
    double total = 0.0;
    for (const double ci : start) total += std::max(ci, 0.0);
    // An empty reactor has a total of 0; a scale of 1 then avoids dividing by it.
    const double scale = total > 0.0 && std::isfinite(total) ? total : 1.0;
    for (double& ci : c) ci /= scale;
    // Work space shared by both callbacks, which hold it by reference; they run one after the
    // other, within IntegrateBdf.
    std::vector<double> concentrations(c.size());
    kinetics::OdeSystem system;
    system.rhs = [&](double, const std::vector<double>& y, std::vector<double>& f) {
      for (std::size_t i = 0; i < y.size(); ++i) concentrations[i] = y[i] * scale;
      chemistry.Rates(concentrations, f);
      // Rates in mol/(cm^3 s) become fractions per second, matching the scaled unknowns.
      for (double& fi : f) fi /= scale;
    };
    // d(f / scale) / d(y) = df / dc, with c = y scale.
    system.jacobian = [&](double, const std::vector<double>& y, std::vector<double>& J) {
      for (std::size_t i = 0; i < y.size(); ++i) concentrations[i] = y[i] * scale;
      chemistry.Jacobian(concentrations, J);
    };
    kinetics::BdfSettings settings;
    settings.absoluteTolerance = r.absoluteTolerance;
    settings.relativeTolerance = r.relativeTolerance;
    settings.initialStep = r.initialStep;
    settings.maximumStep = r.maximumStep;
    settings.nonNegative = r.nonNegative;
    r.integration = kinetics::IntegrateBdf(system, r.time, c, settings);
    // After an early stop the rates and densities stay NaN, while the statistics remain readable
    // through LastIntegration.
    if (r.integration.stop != kinetics::BdfStop::reachedEnd) {
      std::ostringstream message;
      message << "KINAll0D_Calculate: " << kinetics::BdfStopText(r.integration.stop)
              << " at t = " << r.integration.time << " s of " << r.time << " s after "
              << r.integration.steps << " steps";
      Error(message.str());
      return;
    }
    for (double& ci : c) ci *= scale;
    // Mean rate over the reactor time, not the rate at its end: a rise from 1e-10 to 3e-10
    // mol/cm^3 in 2 s gives 1e-10 mol/(cm^3 s).
    for (std::size_t i = 0; i < c.size(); ++i) r.rates[i] = (c[i] - start[i]) / r.time;
  } else {
    // With no time to average over, the instantaneous rates of the starting mixture are returned.
    chemistry.Rates(start, r.rates);
  }
  // A mechanism without an electron species keeps NaN here, whereas the ion density below becomes
  // 0 when there are no ions.
  if (m->electron >= 0) r.electronDensity = c[static_cast<std::size_t>(m->electron)] * kAvogadro;
  r.ionDensity = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    // Counts positive ions as particles: a doubly charged ion adds its density once, and negative
    // ions are left out.
    if (m->species[i].charge > 0) r.ionDensity += c[i] * kAvogadro;
  }
}

// Writes a 0 for each bulk species, so the caller's array needs that many entries.
void KINAll0D_GetDepositionThickness(double* thickness) {
  const Reactor& r = State().reactor;
  const Mechanism* m = Chemistry(&r.chemistry, "KINAll0D_GetDepositionThickness");
  if (m == nullptr || thickness == nullptr) return;
  for (int i = 0; i < m->BulkSpeciesTotal(); ++i) thickness[i] = 0.0;
}

// Either array may be null. gasRates needs one entry per gas species; allRates needs further room
// for site and bulk species: with 3 gas, 2 site and 1 bulk species it has 6 entries, and the last
// 3 are 0.
void KINAll0D_GetSpeciesROP(double* gasRates, double* allRates) {
  const Reactor& r = State().reactor;
  const Mechanism* m = Chemistry(&r.chemistry, "KINAll0D_GetSpeciesROP");
  if (m == nullptr) return;
  const std::size_t n = m->species.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Before the first calculation rates is empty, and each species reads as NaN.
    const double rate = i < r.rates.size() ? r.rates[i] : kNaN;
    if (gasRates != nullptr) gasRates[i] = rate;
    if (allRates != nullptr) allRates[i] = rate;
  }
  if (allRates == nullptr) return;
  const auto surface = static_cast<std::size_t>(m->SiteSpeciesTotal() + m->BulkSpeciesTotal());
  for (std::size_t i = 0; i < surface; ++i) allRates[n + i] = 0.0;
}

void KINAll0D_GetSurfaceSolution(double* siteFractions) {
  const Reactor& r = State().reactor;
  if (siteFractions == nullptr) return;
  // Gives back the site fractions as they were passed in, since the calculation does not change
  // them. Before any inputs are given nothing is written.
  for (std::size_t i = 0; i < r.siteFractions.size(); ++i) siteFractions[i] = r.siteFractions[i];
}

void KINAll0D_GetPlasmaSolution(double* electronTemperature, double* electronDensity,
                                double* ionDensity) {
  const Reactor& r = State().reactor;
  // Kelvin to electronvolts: 34813.575 K gives 3.
  if (electronTemperature != nullptr) *electronTemperature = r.electronTemperature / kKelvinPerEv;
  if (electronDensity != nullptr) *electronDensity = r.electronDensity;
  if (ionDensity != nullptr) *ionDensity = r.ionDensity;
}

// Linear in temperature around 298.15 K, in erg/mol: with a formation enthalpy of 0 and a heat
// capacity of 30 J/(mol K), 398.15 K gives 3000 J/mol, or 3e10. A null temperature makes the
// results NaN.
void KINGetGasSpeciesEnthalpy(const int* index, const double* temperature, double* enthalpies) {
  const Mechanism* m = Chemistry(index, "KINGetGasSpeciesEnthalpy");
  if (m == nullptr || enthalpies == nullptr) return;
  const double T = Value(temperature);
  for (std::size_t i = 0; i < m->species.size(); ++i) {
    const auto& s = m->species[i];
    enthalpies[i] =
        (s.formationEnthalpy + s.heatCapacity * (T - kReferenceTemperature)) * kErgPerJoule;
  }
}

void KINGetGasMolecularWeights(const int* index, double* weights) {
  const Mechanism* m = Chemistry(index, "KINGetGasMolecularWeights");
  if (m == nullptr || weights == nullptr) return;
  // One weight in g/mol per gas species, in the order of the mechanism.
  for (std::size_t i = 0; i < m->species.size(); ++i) weights[i] = m->species[i].weight;
}

// Drops the mechanisms and the reactor but keeps the messages, so they can still be read
// afterwards. Indices start again at 0 with the next KINPreProcess.
void KINFinish(void) {
  Library& library = State();
  library.chemistries.clear();
  library.reactor = Reactor{};
}

// Callers can count up from 0 until they get null. The text belongs to the library and may vanish
// when another message is added or the list is erased, so it should be copied if kept.
const char* KINGetErrorMessages(const int* number) {
  const auto& errors = State().errors;
  if (number == nullptr || *number < 0 || static_cast<std::size_t>(*number) >= errors.size()) {
    return nullptr;
  }
  return errors[static_cast<std::size_t>(*number)].c_str();
}

// Also makes room again once the message limit has been reached.
void KINEraseErrorMessages(void) { State().errors.clear(); }

}  // extern "C"
