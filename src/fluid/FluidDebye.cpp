#include "fluid/FluidDebye.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"

double FluidDebyeLength(double temperature, double numberDensity) {
  const double T = temperature / kelvinPerEv + 1e-12;  // [eV]
  const double n = numberDensity * 1e-6 + 1e-12;       // [cm^-3]
  return 7.43 * std::sqrt(T) / std::sqrt(n);
}

void ElementDebyeTerms(const MeshArrays& mesh, const std::vector<std::vector<double>>& temperature,
                       const std::vector<std::vector<double>>& massDensity,
                       const std::vector<double>& particleMass,
                       const std::vector<double>& chargeNumber, std::vector<double>& term) {
  const std::size_t nodes = mesh.nodes.size();
  std::vector<double> nodeTerm(nodes, 0.0);
  const std::size_t components =
      std::min({temperature.size(), massDensity.size(), particleMass.size(), chargeNumber.size()});
  for (std::size_t c = 0; c < components; ++c) {
    const double Z = chargeNumber[c];
    if (Z == 0.0) continue;
    // A species of charge Z e screens as Z^2 singly charged ones of its density and temperature:
    // linearising its Boltzmann density n exp(-Z e phi / kT) in the charge Z e n of Poisson's
    // equation gives n Z^2 e^2 / (eps0 k T) = Z^2 / lambda_D^2. A plain count of the charged
    // components, which is the same for Z = +-1, would understate the screening of a multiply
    // charged species by Z^2.
    const double Z2 = std::isfinite(Z) ? Z * Z : 1.0;
    for (std::size_t k = 0; k < nodes; ++k) {
      const double lambda =
          FluidDebyeLength(temperature[c][k], massDensity[c][k] / particleMass[c]);
      nodeTerm[k] += Z2 / (lambda * lambda);
    }
  }
  term.assign(mesh.elements.size(), 0.0);
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const auto& entry = mesh.elements[e];
    if (entry.size() < 2) continue;
    const std::size_t count = entry.size() - 1;
    double sum = 0.0;
    for (std::size_t l = 0; l < count; ++l) sum += nodeTerm[static_cast<std::size_t>(entry[l])];
    term[e] = sum / static_cast<double>(count);
  }
}
