// Mixing between the components at a node: temperatures and velocities relax towards common
// mass-weighted values at a rate set by the diffusivities of the "Fluid Material" entries and the
// mean distance between the particles, keeping the node's mean temperature and momentum.

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ReadNew.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The total number density [m^-3] of the components at node n.
double NumberDensity(const femFluid& f, std::size_t n) {
  double N = 0.0;
  for (std::size_t k = 0; k < U(f.componentCount); ++k) {
    N += f.massDensity[k][n] / sim.fluidSettings.fluidParticleMass[k];
  }
  return N;
}

// The nodes a mixing pass left unmixed, by cause: a wall node meets the same cause at every
// sub-step, so the causes are summed over the pass and a summary is written only when it differs
// from the one written last.
struct Unmixed {
  long long count = 0;
  int first = -1;
  int last = -1;
};
std::map<std::pair<std::string, std::string>, Unmixed>& UnmixedNodes() {
  static std::map<std::pair<std::string, std::string>, Unmixed> nodes;
  return nodes;
}
std::map<std::pair<std::string, std::string>, std::pair<long long, int>>& UnmixedWritten() {
  static std::map<std::pair<std::string, std::string>, std::pair<long long, int>> written;
  return written;
}

void ReportUnmixed(int node, const char* what, const char* reason) {
  Unmixed& tally = UnmixedNodes()[{what, reason}];
  if (tally.last == node) return;  // another axis of the same node
  if (tally.count == 0) tally.first = node;
  ++tally.count;
  tally.last = node;
}

}  // namespace

void femFluid::MixTemperatures(int node, double mixingTime) {
  const auto K = U(componentCount);
  if (K <= 1 || sim.nodeConstraints.fluidNullNodes.contains(node)) return;
  const auto n = U(node);
  std::vector<double> rho(K), T(K);
  for (std::size_t k = 0; k < K; ++k) {
    rho[k] = massDensity[k][n];
    T[k] = temperature[k][n];
  }
  const double q =
      MixingFraction(NumberDensity(*this, n), mixingTime, sim.fluidSettings.thermalAveraging);
  massFractions.resize(K);
  if (q < 0.0) {
    ReportUnmixed(node, "Temperature", "the particle density is negative or not a number");
    return;
  }
  if (::MixTemperatures(rho, T, q, massFractions) == MixOutcome::undefined) {
    ReportUnmixed(node, "Temperature", "the relaxed temperatures are all zero");
  } else {
    for (std::size_t k = 0; k < K; ++k) temperature[k][n] = T[k];
  }
  MixVelocities(node, mixingTime);
}

void femFluid::MixVelocities(int node, double mixingTime) {
  const auto K = U(componentCount);
  if (K <= 1) return;
  const auto n = U(node);
  const double q =
      MixingFraction(NumberDensity(*this, n), mixingTime, sim.fluidSettings.kinematicAveraging);
  if (q < 0.0) {
    ReportUnmixed(node, "Velocity", "the particle density is negative or not a number");
    return;
  }
  std::vector<double> rho(K), v(K);
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t k = 0; k < K; ++k) {
      rho[k] = massDensity[k][n];
      v[k] = velocity[k][a][n];
    }
    if (::MixVelocities(rho, v, q, massFractions) == MixOutcome::undefined) {
      ReportUnmixed(node, "Velocity", "the relaxed velocities carry no momentum");
      continue;
    }
    for (std::size_t k = 0; k < K; ++k) velocity[k][a][n] = v[k];
  }
}

void femFluid::ReportUnmixedNodes() {
  for (auto& [cause, tally] : UnmixedNodes()) {
    if (tally.count == 0) continue;
    const std::pair<long long, int> summary{tally.count, tally.first};
    auto& written = UnmixedWritten()[cause];
    if (written != summary) {
      *logStream << cause.first << " Mixing: " << tally.count
                 << (tally.count == 1 ? " node" : " nodes") << " left unmixed (node " << tally.first
                 << (tally.count == 1 ? "" : " first") << "): " << cause.second << '\n';
      written = summary;
    }
    tally = {};
  }
}
