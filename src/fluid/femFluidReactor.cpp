// The reactor coupling of a fluid cycle: a node's fluid state as the reactor's inputs in the
// library's units, one calculation, and the results as the node's component sources, surface
// site fractions, deposition and electron state. Each process works on the nodes it owns; the
// cycle synchronises the sources afterwards.

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <vector>

#include "core/Constants.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fluid/femFluid.h"

namespace {

// Couples the fluid to the chemistry through one shared reactor object, whose fields carry the
// inputs as well as the results. UpdateReactor treats a single node: ReactorInputs loads the state
// derived by ReactorGasState, the reactor solves, and ReactorSources turns the result into
// sources. UpdateAveragedReactor instead solves once for the mean of the owned nodes outside
// surfaceReactorNodes and hands the outcome to each of them. StartSources has to size massSource
// and heatSource before ReactorSources writes to them. Because the reactor and massFractions are
// shared, one node's inputs, solve and sources must not be interleaved with another's.
constexpr double kBoltzmann = 1.38e-23;  // [J/K]
// Lower bound of every mass fraction given to the reactor, so that an empty or slightly negative
// component does not arrive as zero or below.
constexpr double kFractionFloor = 1e-16;
// The divisor of the component heat sources (the reactor's J/(m^3 s) become these units).
constexpr double kHeatSourceDivisor = 20.7759;

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// An index outside the vector reads as 0, so a per-node table that is empty or too short counts as
// zero.
double At(const std::vector<double>& v, int i) { return i >= 0 && U(i) < v.size() ? v[U(i)] : 0.0; }

}  // namespace

// Returns the mass-weighted gas temperature [K] and leaves the rest of the state in members:
// massFractions, gasPressure, gasMassDensity and the reactor's electron fields. Callers must read
// these before the next node overwrites them.
double femFluid::ReactorGasState(int node) {
  const ReadNew& r = sim;
  CKReactor& k = reactor;
  const auto n = U(node);
  const auto components = U(componentCount);
  massFractions.resize(components);
  // 1.
  k.electronMassFraction = 0.0;
  double rho = 0.0;
  for (std::size_t c = 0; c < components; ++c) {
    if (massDensity[c][n] > 0.0) rho += massDensity[c][n];
  }
  // 2., 5. A node without any mass gives every component the floor.
  auto fractions = [&] {
    // Densities of 3e-5 and 1e-5 give 0.75 and 0.25; a third component at -1e-6 is left out of the
    // total and gets 1e-16.
    for (std::size_t c = 0; c < components; ++c) {
      const double y = rho > 0.0 ? massDensity[c][n] / rho : 0.0;
      massFractions[c] = y < kFractionFloor ? kFractionFloor : y;
    }
  };
  // This first pass uses the gas alone, because the fractions weigh the temperatures below. They
  // are formed again once the electrons have joined the total.
  fractions();
  // 3. The pressure is the sum of the partial pressures n k T [dyn/cm^2]: the reactor's
  // concentrations are then those of the node, however its gas is split into components.
  double pressure = 0.0;
  double gasTemperature = 0.0;
  for (std::size_t c = 0; c < components; ++c) {
    const double density = massDensity[c][n];
    const double T = temperature[c][n];
    // Written as a negated comparison so that a density that is not a number is passed over too.
    if (!(density > 0.0) || T == 0.0) continue;
    // The factor 10 turns Pa into dyn/cm^2: 1e21 particles per m^3 at 300 K give 4.14 Pa, or 41.4
    // dyn/cm^2.
    pressure += 10.0 * kBoltzmann * T * density /
                At(r.fluidSettings.fluidParticleMass, static_cast<int>(c));
    gasTemperature += massFractions[c] * T;
  }
  gasPressure = pressure;
  // 4.
  if (k.electronsModelled == 0) {
    const double rhoE = k.electronTracking == 1 ? At(reactorElectronMassDensity, node)
                                                : k.electronBackgroundDensity;
    rho += rhoE;
    k.electronMassFraction = rho > 0.0 ? rhoE / rho : 0.0;
    // Dividing by the electron mass gives a number per m^3, and the 1e6 turns it into one per
    // cm^3.
    k.previousElectronDensity = rhoE / (electronMass * 1e6);
  } else if (ElectronTemperatureAt(node) > 0.0) {
    const double ne = ElectronDensityAt(node);
    rho += ne * electronMass;
    k.electronMassFraction = rho > 0.0 ? ne * electronMass / rho : 0.0;
    k.previousElectronDensity = ne / 1e6;
  }
  gasMassDensity = rho;
  // Now taken over gas and electrons together, so that the component fractions share their
  // denominator with electronMassFraction.
  fractions();
  return gasTemperature;
}

// Loads the reactor with everything it needs for one node. Fields left by the previous node have
// to be overwritten here, since the same reactor serves them all.
void femFluid::ReactorInputs(int node) {
  const ReadNew& r = sim;
  CKReactor& k = reactor;
  std::ostream& log = *logStream;
  // 1.
  k.residenceRatio = cycleTime / k.reactorTime;
  // 2.
  k.gasTemperature = ReactorGasState(node);
  // gasPressure is set by the ReactorGasState call just above, so the two lines cannot change
  // places.
  k.pressure = gasPressure;
  // From m^3 to cm^3, and below from m^2 to cm^2: a node volume of 2e-9 m^3 becomes 2e-3 cm^3.
  k.volume = At(r.nodeVolume, node) * 1e6;
  k.area = (At(r.nodeAreaX, node) + At(r.nodeAreaY, node) + At(r.nodeAreaZ, node)) * 1e4;
  k.electronTemperature = ElectronTemperatureAt(node) * kelvinPerEv;
  const bool surfaceChemistry = k.surfaceChemistry == 1;
  // 3.
  if (surfaceChemistry) std::fill(k.depositionThickness.begin(), k.depositionThickness.end(), 0.0);
  auto nodeSites = [&] {
    for (std::size_t i = 0; i < k.siteFractions.size() && i < nodeSiteFractions.size(); ++i) {
      k.siteFractions[i] = At(nodeSiteFractions[i], node);
    }
  };
  // 4. The surface type of the boundary of the node's first face.
  const ChemkinSurfaceType* type = nullptr;
  // If any of the lookups fails, the type stays null and the node is treated as pure gas in the
  // last branch.
  if (surfaceReactorNodes.contains(node) && U(node) < r.nodeBoundaryFaces.size() &&
      !r.nodeBoundaryFaces[U(node)].empty()) {
    const int face = r.nodeBoundaryFaces[U(node)].front().first;
    const int boundary = r.boundaryFaces[U(face)].back();
    if (boundary >= 0 && U(boundary) < r.fluidSettings.chemkinSurfaces.size()) {
      const ChemkinSurface& assigned = r.fluidSettings.chemkinSurfaces[U(boundary)];
      // This k is an index into surfaceTypes and hides the reactor of the same name until the
      // block ends.
      const int k = assigned.Get("Regular");
      if (assigned.Is("Regular") && k >= 0 && U(k) < surfaceTypes.size()) {
        type = &surfaceTypes[U(k)];
      }
    }
  }
  if (type != nullptr) {
    if (k.verbose) {
      log << '\n'
          << "Surface Information for " << node << ":" << '\n'
          << '\n'
          << "* powerDeposition: " << type->powerDeposition << '\n'
          << "* ionEnergy: " << type->ionEnergy << '\n'
          << "* sheathLossFactor: " << type->sheathLossFactor << '\n'
          << "* biasPower: " << type->biasPower << '\n'
          << "* bohmFactor: " << type->bohmFactor << '\n'
          << "* surfaceTemperature: " << type->surfaceTemperature << '\n'
          << "* Associated Material: " << type->associatedMaterial << '\n';
    }
    nodeSites();
    if (surfaceChemistry) {
      for (int i = 0; i < k.siteSpeciesTotal && U(i) < k.materialMatch.size(); ++i) {
        // associatedMaterial counts from 1: a value of 2 sets materialMatch[1] to 1 and the other
        // entries to 0.
        const bool match = i + 1 == type->associatedMaterial;
        k.materialMatch[U(i)] = match ? 1.0 : 0.0;
        if (!k.verbose) continue;
        if (match) {
          log << "Surface Match for Material " << i << ' ' << k.materialMatch[U(i)] << '\n';
        } else {
          log << "Surface Not Matched for Material " << i << '\n';
        }
      }
    }
    k.powerDeposition = type->powerDeposition;
    k.ionEnergy = type->ionEnergy;
    k.sheathLossFactor = type->sheathLossFactor;
    k.biasPower = type->biasPower;
    k.bohmFactor = type->bohmFactor;
    k.surfaceTemperature = type->surfaceTemperature;
    k.surfaceMaterial = type->associatedMaterial;
    if (surfaceChemistry) std::fill(k.bulkValues.begin(), k.bulkValues.end(), 1.0);
  } else {
    // 5.
    k.SurfaceOff();
    if (surfaceChemistry) {
      std::fill(k.bulkValues.begin(), k.bulkValues.end(), 1.0);
      std::fill(k.materialMatch.begin(), k.materialMatch.end(), 1.0);
    }
    // Needed without a surface as well: ReactorSources writes the reactor's site fractions back to
    // the node, which would otherwise receive those of the node treated before it.
    nodeSites();
  }
}

// Starts a cycle from the sources the reactor set last, provided chemistry is on and both kept
// tables have the present number of components and nodes. If either table does not fit, both
// sources start from zero, so mass and heat never come from different states.
void femFluid::StartSources() {
  const auto components = U(componentCount);
  const auto nodes = static_cast<std::size_t>(nodeCount);
  const auto whole = [&](const ComponentVectors& v) {
    if (v.size() != components) return false;
    for (const NodeVector& c : v) {
      if (c.size() != nodes) return false;
    }
    return true;
  };
  const bool kept = sim.chemkinOn && whole(reactorMassSource) && whole(reactorHeatSource);
  const ComponentVectors zeros(components, NodeVector(nodes, 0.0));
  massSource = kept ? reactorMassSource : zeros;
  heatSource = kept ? reactorHeatSource : zeros;
}

// Hands the reactor's present results to one node. It reads them straight from the shared reactor,
// so the caller must have put this node's values there.
void femFluid::ReactorSources(int node) {
  ReadNew& r = sim;
  CKReactor& k = reactor;
  const auto n = U(node);
  const int e = k.electronSpecies;
  const double dt = cycleTime;
  // What is set here also goes to the sources the next cycle starts from.
  const auto components = U(componentCount);
  const auto nodes = static_cast<std::size_t>(nodeCount);
  for (ComponentVectors* v : {&reactorMassSource, &reactorHeatSource}) {
    if (v->size() != components) v->assign(components, NodeVector(nodes, 0.0));
  }
  // Writes the working source and the kept copy together. The kept tables are checked only for
  // their component count above, hence the test of n against their length.
  auto set = [&](std::size_t c, double heat, double mass) {
    heatSource[c][n] = heat;
    massSource[c][n] = mass;
    if (n < reactorHeatSource[c].size()) reactorHeatSource[c][n] = heat;
    if (n < reactorMassSource[c].size()) reactorMassSource[c][n] = mass;
  };
  // 1.
  if (depositionOn) {
    for (std::size_t i = 0; i < k.siteFractions.size() && i < nodeSiteFractions.size(); ++i) {
      // Site fractions are a state and replace the old value, whereas the deposition below is an
      // increment and is added up over the calls.
      if (n < nodeSiteFractions[i].size()) nodeSiteFractions[i][n] = k.siteFractions[i];
    }
    for (std::size_t j = 0;
         j < k.depositionThickness.size() && j < r.fluidHandOver.depositionValues.size(); ++j) {
      if (n < r.fluidHandOver.depositionValues[j].size())
        r.fluidHandOver.depositionValues[j][n] += k.depositionThickness[j];
    }
  }
  const bool species = e >= 0 && e < k.gasSpeciesCount;
  // 2. Electrons of the particle model are not handed anything here.
  if (k.electronsModelled == 1 && electronFluid) {
    const auto c = U(electronComponent);
    // The reactor returns an electron state here, not a rate, so the source is the change needed
    // to reach it within one cycle: from 1e-14 to 3e-14 kg/m^3 in 1e-6 s gives 2e-8 kg/(m^3 s).
    if (e == -1 && c < U(componentCount)) {
      set(c, (k.electronTemperature * kelvinPerEv - temperature[c][n]) / dt,
          (k.electronDensity * 1e6 * electronMass - massDensity[c][n]) / dt);
    }
  } else if (k.electronsModelled == 0 && k.electronTracking == 1 &&
             n < reactorElectronMassDensity.size() && n < reactorElectronTemperature.size()) {
    if (species) {
      const auto s = U(e);
      reactorElectronMassDensity[n] += k.gasRates[s] * k.molecularWeights[s] * 1000.0 * dt;
      reactorElectronTemperature[n] += k.enthalpies[s] * k.gasRates[s] * 0.1 * dt;
    } else if (e == -1) {
      // With no electron among the gas species there is no rate to integrate, and the reactor's
      // electron state replaces the stored one.
      reactorElectronTemperature[n] = k.electronTemperature * kelvinPerEv;
      reactorElectronMassDensity[n] = electronMass * k.electronDensity * 1e6;
    }
  }
  // 3. Sources are set, not added.
  auto give = [&](int c, int i) {
    // Pairs outside either range are dropped, so the loop below may offer any combination of
    // indices.
    if (c < 0 || c >= componentCount || i < 0 || i >= k.gasSpeciesCount) return;
    // The rates are per cm^3: 1e-9 mol/(cm^3 s) at 40 g/mol is 4e-8 g/(cm^3 s), which the factor
    // 1000 turns into 4e-5 kg/(m^3 s). For the heat, 0.1 turns erg/cm^3 into J/m^3.
    const auto s = U(i);
    set(U(c), k.enthalpies[s] * k.gasRates[s] * 0.1 / kHeatSourceDivisor,
        k.molecularWeights[s] * k.gasRates[s] * 1000.0);
  };
  for (int i = 0; i < k.gasSpeciesCount; ++i) {
    if (!electronFluid) {
      if (i == e) continue;
      // Without an electron component the species after the electron move down by one: with e = 2,
      // species 0 and 1 keep their index and species 3 feeds component 2.
      give(e == -1 || i < e ? i : i - 1, i);
    } else if (e == -1) {
      if (i == electronComponent) continue;
      give(i, i < electronComponent ? i : i - 1);
    } else {
      give(i, i);
    }
  }
}

void femFluid::UpdateReactor(int node) {
  // Set before the inputs are loaded because ReactorInputs also reads the flag; only node 0 writes
  // its details to the log.
  if (node == 0) reactor.verbose = true;
  ReactorInputs(node);
  reactor.Solve(massFractions);
  ReactorSources(node);
  if (node == 0) reactor.verbose = false;
}

void femFluid::UpdateAveragedReactor() {
  CKReactor& k = reactor;
  const auto components = U(componentCount);
  // The electron temperature of a node [K], from its electron source.
  auto nodeElectronTemperature = [&](int node) {
    // ElectronTemperatureAt gives eV and needs the factor; the tracked and background values are
    // already in kelvin.
    if (k.electronsModelled == 1) return ElectronTemperatureAt(node) * kelvinPerEv;
    if (k.electronTracking == 1) return At(reactorElectronTemperature, node);
    return k.electronBackgroundTemperature;
  };
  // 1.
  k.residenceRatio = cycleTime / k.reactorTime;
  k.gasTemperature = k.pressure = k.volume = k.electronTemperature = 0.0;
  k.electronMassFraction = k.ionEnergy = k.ionTemperature = k.previousElectronDensity = 0.0;
  averagedMassFractions.assign(components, 0.0);
  // 2. The gas state of each node leaves the reactor's ion energy and temperature at the 0 of
  // step 1, so their averages are 0.
  std::vector<int> nodes;
  double T = 0.0, P = 0.0, V = 0.0, Te = 0.0, Ye = 0.0, Ei = 0.0, Ti = 0.0, ne = 0.0;
  for (const int node : OwnedNodesOf(sim, static_cast<int>(ComputeIndex()))) {
    if (surfaceReactorNodes.contains(node)) continue;
    // Has to come first in the loop body: the pressure, fractions and electron values summed below
    // are what this call leaves behind for the node.
    T += ReactorGasState(node);
    P += gasPressure;
    for (std::size_t c = 0; c < components; ++c) averagedMassFractions[c] += massFractions[c];
    V += At(sim.nodeVolume, node) * 1e6;
    Te += nodeElectronTemperature(node);
    Ye += k.electronMassFraction;
    Ei += k.ionEnergy;
    Ti += k.ionTemperature;
    ne += k.previousElectronDensity;
    nodes.push_back(node);
  }
  // A process without such a node has nothing to average and no node to hand sources to.
  if (nodes.empty()) return;
  // 3. The volume is the total.
  const auto count = static_cast<double>(nodes.size());
  // Nodes count alike whatever their volume: 300 K and 500 K average to 400 K, while volumes of
  // 1e-3 and 3e-3 cm^3 add up to 4e-3.
  k.gasTemperature = T / count;
  k.pressure = P / count;
  k.volume = V;
  k.electronTemperature = Te / count;
  k.electronMassFraction = Ye / count;
  k.ionEnergy = Ei / count;
  k.ionTemperature = Ti / count;
  k.previousElectronDensity = ne / count;
  for (double& y : averagedMassFractions) y /= count;
  // Kept aside because the solve replaces the field, which afterwards holds eV.
  const double averagedElectronTemperature = k.electronTemperature;  // [K]
  // 4.
  k.SurfaceOff();
  if (k.surfaceChemistry == 1) {
    // Replaces whatever a surface node solved earlier left in these arrays.
    for (auto* v : {&k.bulkValues, &k.materialMatch, &k.siteFractions}) {
      std::fill(v->begin(), v->end(), 1.0);
    }
    std::fill(k.depositionThickness.begin(), k.depositionThickness.end(), 0.0);
  }
  // 5.
  massFractions = averagedMassFractions;
  for (double& y : massFractions) y = y < kFractionFloor ? kFractionFloor : y;
  // 6.
  k.verbose = true;
  k.Solve(averagedMassFractions);
  k.verbose = false;
  // 7., 8. Every node takes the reactor's electron density and its own electron temperature
  // scaled by the reactor's change of the averaged one (unscaled when that average is 0).
  const double ratio = averagedElectronTemperature > 0.0
                           ? k.electronTemperature * kelvinPerEv / averagedElectronTemperature
                           : 1.0;
  const double reactorElectronDensity = k.electronDensity;
  // The gas rates are the same for all these nodes; only the electron temperature differs. If the
  // average was 20000 K and the reactor returns the equivalent of 22000 K, the ratio is 1.1 and a
  // node at 30000 K gets 33000 K.
  for (const int node : nodes) {
    k.electronDensity = reactorElectronDensity;
    // ReactorSources expects eV in this field, so the node's kelvin value is converted back before
    // the call.
    k.electronTemperature = nodeElectronTemperature(node) * ratio / kelvinPerEv;
    ReactorSources(node);
  }
}

void femFluid::FinishReactor() { reactor.Finish(worldRank == rootRank, *consoleStream); }
