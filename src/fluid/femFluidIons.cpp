// Ions handed to the fluid from outside its step (the sheaths' ions): mass added to a component
// between sub-steps, so that the multistep density solve keeps it and the held walls take only
// what their condition takes.

#include <algorithm>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

}  // namespace

double femFluid::AddIonDensity(int component, const NodeVector& added) {
  const auto c = U(component);
  if (c >= massDensity.size()) return 0.0;
  NodeVector density = added;
  density.resize(massDensity[c].size(), 0.0);
  // A node whose density a wall holds would lose what it is given at the next solve: its mass
  // goes to the free nodes of its elements instead, each raised alike. Mass with no free node
  // beside it is the wall's, removed and counted.
  const std::vector<NodeKind> kinds = DensityNodeKinds(component);
  const NodeVector& volume = sim.nodeShapeVolume;
  // The held nodes given mass, numbered; one pass over the elements finds their free neighbours.
  std::vector<int> heldIndex(density.size(), -1);
  std::vector<std::size_t> held;
  for (std::size_t n = 0; n < density.size(); ++n) {
    if (kinds[n] != NodeKind::fixed || density[n] == 0.0) continue;
    heldIndex[n] = static_cast<int>(held.size());
    held.push_back(n);
  }
  std::vector<std::vector<std::size_t>> neighbours(held.size());
  if (!held.empty()) {
    for (const auto& entry : sim.elements) {
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        const auto n = U(entry[l]);
        if (n >= heldIndex.size() || heldIndex[n] < 0) continue;
        auto& list = neighbours[U(heldIndex[n])];
        for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
          const auto m = U(entry[k]);
          if (m < density.size() && kinds[m] != NodeKind::fixed && m < volume.size() &&
              volume[m] > 0.0)
            list.push_back(m);
        }
      }
    }
  }
  double removed = 0.0;
  for (std::size_t h = 0; h < held.size(); ++h) {
    const std::size_t n = held[h];
    const double mass = density[n] * (n < volume.size() ? volume[n] : 0.0);
    density[n] = 0.0;
    auto& list = neighbours[h];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    double freeVolume = 0.0;
    for (const std::size_t m : list) freeVolume += volume[m];
    if (freeVolume <= 0.0) {
      removed += mass;
      continue;
    }
    for (const std::size_t m : list) density[m] += mass / freeVolume;
  }
  // The next sub-step steps from its three earlier densities: each holds the ions, as if they had
  // always been there, so that the step neither counts them again nor takes them back.
  for (NodeVector* v : {&massDensity[c], &densityHistory1[c], &densityHistory2[c]}) {
    for (std::size_t n = 0; n < v->size() && n < density.size(); ++n) (*v)[n] += density[n];
  }
  if (removed > 0.0) {
    std::ostringstream line;
    line << "Component " << component + 1 << ": Held Density Walls Took " << std::scientific
         << std::setprecision(10) << removed << " kg of the Ions Handed to Them";
    *logStream << line.str() << '\n';
  }
  return removed;
}
