// Initial values, floors and limits, and the mass matrix of the fluid solves.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/FemAssembly.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fluid/FluidInitialFile.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

int Me() { return static_cast<int>(ComputeIndex()); }

// A number as a stream in its default state writes it, whatever state the log stream is left in.
std::string Plain(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

void Framed(std::ostream& log, const std::string& line) {
  log << logFrame << '\n' << line << '\n' << logFrame << '\n';
}

}  // namespace

void femFluid::InitialMatrices() {
  *logStream << "femFluid::InitialMatrices()" << '\n';
  InitialValueProblem();
}

void femFluid::BuildMatrices() { AssembleMassMatrix(); }

void femFluid::InitialValueProblem() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  // 1., 2.
  boundaryFluxFactor.assign(r.femSettings.boundaryConditions.size(), 0.5);
  nodeCount = static_cast<std::int64_t>(r.nodes.size());
  ownedNodeCount = static_cast<std::int64_t>(OwnedNodesOf(r, Me()).size());
  elementCount = static_cast<std::int64_t>(r.elements.size());
  const auto nodes = static_cast<std::size_t>(nodeCount);
  const auto components = static_cast<std::size_t>(componentCount);
  const NodeVector zeros(nodes, 0.0);
  const std::array<NodeVector, 3> zeroAxes{zeros, zeros, zeros};

  // 3., 4. Every node vector of every component starts at zero, then takes the values of the
  // bodies of its elements: a node shared by bodies keeps the last element's, while the floors
  // see every visit.
  for (ComponentAxes* v : {&velocity, &velocityHistory1, &velocityHistory2, &velocityHistory3,
                           &velocityIterate, &pressureGradient}) {
    v->assign(components, zeroAxes);
  }
  for (ComponentVectors* v :
       {&massDensity, &densityHistory1, &densityHistory2, &densityHistory3, &temperature,
        &temperatureHistory1, &temperatureHistory2, &temperatureHistory3}) {
    v->assign(components, zeros);
  }
  densityFloor.assign(components, 1e20);
  temperatureFloor.assign(components, 1e20);
  for (std::size_t i = 0; i < components; ++i) {
    const int c = static_cast<int>(i);
    for (std::size_t e = 0; e < r.elements.size(); ++e) {
      const auto& entry = r.elements[e];
      const int element = static_cast<int>(e);
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        const int X = entry[l];
        const auto x = U(X);
        double rho = FluidInitialDensity(r.fluidSettings, r, element, c);
        const double T = FluidInitialTemperature(r.fluidSettings, r, X, element, c);
        const double v[3] = {FluidInitialVx(r.fluidSettings, r, element, c),
                             FluidInitialVy(r.fluidSettings, r, element, c),
                             FluidInitialVz(r.fluidSettings, r, element, c)};
        if (r.nodeConstraints.fluidNullNodes.contains(X)) rho = 1e-25;
        for (ComponentVectors* d :
             {&massDensity, &densityHistory1, &densityHistory2, &densityHistory3}) {
          (*d)[i][x] = rho;
        }
        for (ComponentVectors* t :
             {&temperature, &temperatureHistory1, &temperatureHistory2, &temperatureHistory3}) {
          (*t)[i][x] = T;
        }
        for (ComponentAxes* u :
             {&velocity, &velocityHistory1, &velocityHistory2, &velocityHistory3}) {
          for (std::size_t a = 0; a < 3; ++a) (*u)[i][a][x] = v[a];
        }
        densityFloor[i] = std::min(densityFloor[i], rho / 10.0);
        temperatureFloor[i] = std::min(temperatureFloor[i], T / 10.0);
      }
    }
  }

  // 5. The charge handed over before the first cycle comes from the bodies' values.
  if (chargedComponents) UpdateChargeDensity();

  // 6. Optional per-component files replace the current values (not the histories). The floors
  // see the file's values as they see the bodies': floors taken from the bodies alone would raise
  // a file's thinner regions to a tenth of the bodies' density at the first sub-step, and the mass
  // correction after the floor would then flatten the rest to give the mass back.
  for (std::size_t i = 0; i < components; ++i) {
    const std::string name = "fluid" + std::to_string(i) + "_initial.dat";
    InputFile file = OpenInputFile(name);
    initialFileFound = file.is_open();
    if (!initialFileFound) {
      Framed(log, "Fluid: NO fluid_initial.dat FOUND " + std::to_string(i));
      continue;
    }
    Framed(log, "Fluid: Initial Value Problem " + std::to_string(i));
    const FluidInitialRead read = ReadFluidInitialRecords(
        file, r.elmerOutput, nodes, temperature[i], massDensity[i], velocity[i]);
    const double bodyDensityFloor = densityFloor[i];
    const double bodyTemperatureFloor = temperatureFloor[i];
    for (std::size_t n = 0; n < read.records; ++n) {
      densityFloor[i] = std::min(densityFloor[i], massDensity[i][n] / 10.0);
      temperatureFloor[i] = std::min(temperatureFloor[i], temperature[i][n] / 10.0);
    }
    if (densityFloor[i] < bodyDensityFloor || temperatureFloor[i] < bodyTemperatureFloor) {
      log << name << " holds values below a tenth of the bodies': the floors of component " << i + 1
          << " are " << Plain(densityFloor[i]) << " kg/m^3 and " << Plain(temperatureFloor[i])
          << " K" << '\n';
    }
    if (!read.badValue.empty()) {
      log << name << " " << read.badValue << "; nodes from " << read.records
          << " on keep the values of their bodies" << '\n';
    } else if (read.records < nodes) {
      log << name << " holds " << read.records << " of " << nodes
          << " node records; the other nodes keep the values of their bodies" << '\n';
    }
  }

  // 7. The averaging windows start empty.
  if (r.fluidSettings.fluidCycles || r.fluidSettings.coupledFluidCycles) {
    SaveState();
    velocitySumPrevious.assign(components, zeroAxes);
    densitySumPrevious.assign(components, zeros);
    temperatureSumPrevious.assign(components, zeros);
    electronDensitySumPrevious = zeros;
    electronTemperatureSumPrevious = zeros;
  }
  // 8., 9.
  sourceTermSums.assign(components, {zeros, zeros, zeros, zeros, zeros});
  NodeLengthScales();
}

void femFluid::NodeLengthScales() {
  const auto& spacing = sim.nodeSpacing;
  const double s = spacing.empty() ? 1e6 : *std::min_element(spacing.begin(), spacing.end());
  courantStart = 1000.0;
  velocityLimit = s / (std::max(1e-12, sim.fluidSettings.fluidModeratedDt) * 1.7320508075688772);
}

void femFluid::UpdateChargeDensity() {
  ReadNew& r = sim;
  const auto components = static_cast<std::size_t>(componentCount);
  const std::size_t nodes = massDensity.empty() ? 0 : massDensity.front().size();
  // The field solver adds the change since the charge it last took in, and then takes in the
  // current charge itself (speciesChargeDensityPrevious): refreshing the current charge alone hands
  // over every change once, the initial charge and all sub-steps of the cycles between two field
  // steps included.
  r.fluidHandOver.speciesChargeDensity.resize(components, NodeVector(nodes, 0.0));
  r.fluidHandOver.speciesChargeDensityPrevious.resize(components, NodeVector(nodes, 0.0));
  for (std::size_t c = 0; c < components && c < massDensity.size(); ++c) {
    const double charge = r.fluidSettings.fluidParticleCharge[c];
    const double mass = r.fluidSettings.fluidParticleMass[c];
    NodeVector& q = r.fluidHandOver.speciesChargeDensity[c];
    q.resize(nodes, 0.0);
    for (std::size_t n = 0; n < nodes; ++n) {
      q[n] = elementaryCharge * massDensity[c][n] * charge / mass;
    }
  }
}

void femFluid::AssembleMassMatrix() {
  ReadNew& r = sim;
  const auto n = static_cast<unsigned>(r.nodes.size());
  const int me = Me();
  // 1. Every matrix takes the distributed layout of the mesh.
  if (!r.lumpedMass) massMatrix.Init(n, false);
  for (SparseMatrix* m : {&systemMatrix, &convectionMatrix, &materialMatrix, &compressibleMatrix}) {
    m->Init(n, false);
    m->ResetDistributed();
  }
  if (r.lumpedMass) {
    // 2. The row sums of the owned rows, made whole on every process.
    lumpedMass.assign(n, 0.0);
    AccumulateLumpedMass(r, r, me, lumpedMass);
    r.SyncNodeVector(lumpedMass, 0);
  } else {
    // 3.
    massMatrix.ResetDistributed();
    AssembleMassRows(r, r, me, massMatrix);
  }
}
