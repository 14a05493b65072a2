/*
 * Resolves each volume element to a material through the chain element, volume, body, material,
 * and turns the material's entries into element conductivities, element and node permittivities,
 * and material averages. The two element loops both go through the same lookup and then let a
 * per-element override replace what it gave. The average takes material numbers directly, and the
 * conductor test looks only at nodes and their boundaries. No results are kept between calls.
 */
#include "fem/MaterialValues.h"

#include <cmath>
#include <cstddef>

const std::array<double, 8>& ElementMaterial(const MaterialInputs& in, int e) {
  // Static because the function returns a reference, which must outlive the call. The other return
  // points into in.materials, so it holds only while that vector is unchanged.
  static const std::array<double, 8> none{};
  const auto& entry = in.elements[static_cast<std::size_t>(e)];
  if (entry.empty()) return none;
  const int volume = entry.back();
  if (volume < 0 || static_cast<std::size_t>(volume) >= in.bodies.size()) return none;
  const auto& body = in.bodies[static_cast<std::size_t>(volume)];
  if (body.size() < 2) return none;
  // Body lines count materials from 1: number 3 reads materials[2], while number 0 becomes -1 and
  // falls back to the zeros.
  const int material = body[1] - 1;
  if (material < 0 || static_cast<std::size_t>(material) >= in.materials.size()) return none;
  return in.materials[static_cast<std::size_t>(material)];
}

std::vector<double> ElementConductivities(const MaterialInputs& in) {
  std::vector<double> sigma(in.elements.size(), 0.0);
  for (std::size_t e = 0; e < in.elements.size(); ++e) {
    const auto& m = ElementMaterial(in, static_cast<int>(e));
    double s = m[1];
    if (in.transportOn) {
      const double dose = in.elementDose && e < in.elementDose->size() ? (*in.elementDose)[e] : 0.0;
      // With m[1] = 1e-15, m[3] = 1e-14, m[4] = 0.5 and dose 4 this gives 1e-15 + 1e-14 * 2 =
      // 2.1e-14. An element beyond the dose list counts as dose 0.
      s = m[1] + m[3] * std::pow(dose, m[4]);
    }
    if (in.conductivityOverrides) {
      const auto found = in.conductivityOverrides->find(static_cast<int>(e));
      // The override replaces the whole sum, radiation term included.
      if (found != in.conductivityOverrides->end()) s = found->second;
    }
    sigma[e] = s;
  }
  return sigma;
}

void Permittivities(const MaterialInputs& in, int nodeCount, std::vector<double>& elementValues,
                    std::vector<double>& nodeValues) {
  elementValues.assign(in.elements.size(), 0.0);
  nodeValues.assign(static_cast<std::size_t>(nodeCount), 0.0);
  for (std::size_t e = 0; e < in.elements.size(); ++e) {
    double eps = ElementMaterial(in, static_cast<int>(e))[0];
    if (in.permittivityOverrides) {
      const auto found = in.permittivityOverrides->find(static_cast<int>(e));
      if (found != in.permittivityOverrides->end()) eps = found->second;
    }
    elementValues[e] = eps;
    const auto& entry = in.elements[e];
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const auto n = static_cast<std::size_t>(entry[l]);
      // Nodes of no element keep 0. A negative index turns into a huge unsigned value and fails
      // this test.
      if (n < nodeValues.size()) nodeValues[n] = eps;
    }
  }
}

std::array<double, 5> VolumeMaterialAverage(const std::set<int>& materialNumbers,
                                            const std::vector<std::array<double, 8>>& materials,
                                            bool conductive) {
  std::array<double, 5> r{};
  const auto count = static_cast<double>(materialNumbers.size());
  for (const int m : materialNumbers) {
    if (m < 1 || static_cast<std::size_t>(m) > materials.size()) continue;
    const auto& values = materials[static_cast<std::size_t>(m - 1)];
    // Dividing by the full count: permittivities 2 and 4 plus one unknown number give (2 + 4) / 3
    // = 2. An empty set never gets here, so nothing is divided by zero.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] += values[i] / count;
  }
  if (conductive) r[1] = conductorNodeConductivity;
  return r;
}

bool IsConductiveNode(int node, const std::unordered_set<int>& conductorNodes,
                      const std::vector<int>& nodeBoundary,
                      const std::vector<DeckCondition>& boundaryConditions) {
  // Tested first, so a listed node is a conductor even when nodeBoundary has no entry for it.
  if (conductorNodes.contains(node)) return true;
  if (node < 0 || static_cast<std::size_t>(node) >= nodeBoundary.size()) return false;
  const int b = nodeBoundary[static_cast<std::size_t>(node)];
  return b >= 0 && static_cast<std::size_t>(b) < boundaryConditions.size() &&
         boundaryConditions[static_cast<std::size_t>(b)].Is("Conductive");
}
