#pragma once
// Conductivity and permittivity of the volume elements and nodes from the "Material" lines, with
// the radiation-induced term, the overrides of adaptive-mesh layer elements and the discharge
// raise at broken-down nodes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/DeckConditions.h"
#include "core/MeshTypes.h"

struct MaterialInputs {
  const ElementList& elements;                          // node indices, then the volume index
  const std::vector<std::vector<int>>& bodies;          // per volume: source, material, ...
  const std::vector<std::array<double, 8>>& materials;  // material m at entry m - 1
  bool transportOn = false;
  const std::vector<double>* elementDose = nullptr;  // of the last transport run
  const std::unordered_map<int, double>* conductivityOverrides = nullptr;
  const std::unordered_map<int, double>* permittivityOverrides = nullptr;
};

// The material values of element e; all zeros when its volume has no Body line or the body names
// no existing material (the deck checks report such decks).
const std::array<double, 8>& ElementMaterial(const MaterialInputs& in, int e);

// sigma_e = sigma0 (+ k D^delta with transport), or the override.
std::vector<double> ElementConductivities(const MaterialInputs& in);

// Node conductivity and discharge marker for the nodes `isOwned` accepts, walking the elements in
// order: every node takes the largest candidate of its elements, the candidate being `base(e)`,
// or the channel conductivity (position 6) for a node of `thisEvent`, or the post-arc
// conductivity (position 7) for a node of `arced`; such nodes get arcNode 1. Each node starts
// from its element's own candidate (a discharged node does not raise its element neighbours).
template <typename Base, typename Owned>
void NodeConductivities(const MaterialInputs& in, Base base, Owned isOwned,
                        const std::unordered_set<int>* thisEvent,
                        const std::unordered_set<int>& arced, std::vector<double>& conductivity,
                        std::vector<double>& arcNode) {
  for (std::size_t e = 0; e < in.elements.size(); ++e) {
    const auto& entry = in.elements[e];
    const auto& m = ElementMaterial(in, static_cast<int>(e));
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const int n = entry[l];
      if (n < 0 || static_cast<std::size_t>(n) >= conductivity.size() || !isOwned(n)) continue;
      double c = base(static_cast<int>(e));
      const auto u = static_cast<std::size_t>(n);
      if (thisEvent && thisEvent->count(n)) {
        arcNode[u] = 1.0;
        c = m[6];
      } else if (arced.count(n)) {
        arcNode[u] = 1.0;
        c = m[7];
      }
      conductivity[u] = std::max(conductivity[u], c);
    }
  }
}

// Element permittivity (position 0 or the override) and node permittivity (the value of the last
// element of the node in index order).
void Permittivities(const MaterialInputs& in, int nodeCount, std::vector<double>& elementValues,
                    std::vector<double>& nodeValues);

// The conductivity [S/m] a conductor node reports in the material average.
inline constexpr double conductorNodeConductivity = 1e8;

// Positions 0 to 4 (permittivity, conductivity, breakdown field, radiation-induced conductivity
// coefficient and exponent) of the materials `materialNumbers` (1-based) averaged with equal
// weights; a number naming no material adds nothing but still counts. A conductive node reports
// the conductor conductivity at position 1; the other positions keep their averages.
std::array<double, 5> VolumeMaterialAverage(const std::set<int>& materialNumbers,
                                            const std::vector<std::array<double, 8>>& materials,
                                            bool conductive);

// Whether `node` is a conductor: listed in charge_nodal.conductor (`conductorNodes`), or governed
// (`nodeBoundary`, -1 for none) by a boundary whose condition holds the key "Conductive".
bool IsConductiveNode(int node, const std::unordered_set<int>& conductorNodes,
                      const std::vector<int>& nodeBoundary,
                      const std::vector<DeckCondition>& boundaryConditions);

// The same on the global object.
std::array<double, 5> VolumeMaterialAverage(int node);
bool IsConductiveNode(int node);
// The material inputs of the global object: its elements, bodies and materials, the dose of the
// last transport run and the overrides of the layer elements grown by adaptive meshing.
MaterialInputs GlobalMaterialInputs();
