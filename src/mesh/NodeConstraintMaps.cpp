#include "mesh/NodeConstraintMaps.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "core/VolumeSources.h"

namespace {

const ConditionMap& ConditionsOf(const NodeConstraintDeck& deck, int boundary) {
  static const ConditionMap none;
  if (boundary < 0 || boundary >= static_cast<int>(deck.boundaryConditions.size())) return none;
  return deck.boundaryConditions[static_cast<std::size_t>(boundary)];
}

// Sizes a node map to the nodes, keeping what it holds.
void Cover(std::vector<int>& map, int nodeCount) {
  if (static_cast<int>(map.size()) < nodeCount) map.resize(static_cast<std::size_t>(nodeCount), -1);
}

void MapAxis(const std::unordered_map<int, int>& index, int boundaryNumber, int node,
             std::vector<int>& nodeMap) {
  const auto found = index.find(boundaryNumber);
  if (found != index.end()) nodeMap[static_cast<std::size_t>(node)] = found->second - 1;
}

const std::unordered_map<int, int>& Component(const std::vector<std::unordered_map<int, int>>& v,
                                              int c) {
  static const std::unordered_map<int, int> none;
  return c < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(c)] : none;
}

// The potential a held boundary gives its nodes when it is one number for the whole run: its
// "Regular" value, or 0 for a held boundary of no value of its own ("Conductive"). A table or a
// surface-charging potential varies: no number.
std::optional<double> FixedPotential(const ConditionMap& conditions) {
  if (const auto regular = conditions.find("Regular"); regular != conditions.end()) {
    return regular->second;
  }
  for (const char* varying : {"BoundFile", "SurfCharge", "Surf_I_Charge"}) {
    if (Has(conditions, varying)) return std::nullopt;
  }
  return 0.0;
}

// Per boundary index, whether it holds its nodes at a potential and the potential when that is
// one number; looked up once per boundary rather than once per face of every boundary node. An
// index without a record holds its nodes at 0, as an empty record does.
struct HeldBoundaries {
  explicit HeldBoundaries(const NodeConstraintDeck& deck) {
    for (const ConditionMap& conditions : deck.boundaryConditions) {
      held.push_back(IsDirichletBoundary(conditions, deck.femSolverSurface) ? 1 : 0);
      potential.push_back(FixedPotential(conditions));
    }
  }
  bool Held(int g) const {
    return g < 0 || g >= static_cast<int>(held.size()) || held[static_cast<std::size_t>(g)] != 0;
  }
  // Whether two held boundaries can give a node different potentials.
  bool Differ(int a, int b) const {
    if (a == b) return false;
    const std::optional<double> va = Potential(a), vb = Potential(b);
    return !va || !vb || *va != *vb;
  }
  std::optional<double> Potential(int g) const {
    if (g < 0 || g >= static_cast<int>(potential.size())) return 0.0;
    return potential[static_cast<std::size_t>(g)];
  }
  std::vector<char> held;
  std::vector<std::optional<double>> potential;
};

}  // namespace

bool IsDirichletBoundary(const ConditionMap& conditions, bool femSolverSurface) {
  if (Has(conditions, "Null")) return false;
  if (Has(conditions, "Surf_I_Charge") && femSolverSurface) return false;
  if (Has(conditions, "OpenCurrent")) return false;
  return true;
}

void BuildNodeConstraintMaps(const MeshArrays& mesh, ParallelProblem& problem, int me,
                             const NodeConstraintDeck& deck, NodeConstraintTables& tables,
                             std::ostream& log) {
  const int n = mesh.nodeCount;
  for (auto* map :
       {&tables.nodeBoundary, &tables.nodeVectorBoundaryX, &tables.nodeVectorBoundaryY,
        &tables.nodeVectorBoundaryZ, &tables.nodeSycBoundary, &tables.nodeFieldImportBoundary,
        &tables.nodePowerBoundary, &tables.nodeEmWaveSource}) {
    Cover(*map, n);
  }
  const auto components = static_cast<std::size_t>(std::max(deck.fluidComponentCount, 0));
  for (auto* perComponent : {&tables.nodeFluidVelocityBoundaryX, &tables.nodeFluidVelocityBoundaryY,
                             &tables.nodeFluidVelocityBoundaryZ}) {
    if (perComponent->size() < components) perComponent->resize(components);
    for (auto& map : *perComponent) Cover(map, n);
  }

  // Step 1: volume-source node maps.
  const int sourceNodes = std::min<int>(n, static_cast<int>(mesh.nodeSources.size()));
  for (int node = 0; node < sourceNodes; ++node) {
    for (const int d : mesh.nodeSources[static_cast<std::size_t>(node)]) {
      if (d < 1 || d > static_cast<int>(deck.volumeSources.size())) continue;
      const ConditionMap& source = deck.volumeSources[static_cast<std::size_t>(d - 1)];
      if (Has(source, "EMWAVE") && deck.emWaveOn) {
        tables.nodeEmWaveSource[static_cast<std::size_t>(node)] = d - 1;
      }
      if (Has(source, "Fluid_Null")) tables.fluidNullNodes.insert(node);
    }
  }

  // Step 2: boundary node maps; the entry walked last wins, except that a boundary holding no
  // potential ("Null", "OpenCurrent", "Surf_I_Charge" under FEMSOLVER) never takes a node from a
  // held one: the rim of an electrode beside a Null side belongs to the electrode, whatever order
  // the mesh tool listed the faces in. Between two held boundaries the last face still wins; the
  // nodes where their potentials differ are counted and said once.
  const int faceCount = static_cast<int>(mesh.boundaryFaces.size());
  const HeldBoundaries boundaries(deck);
  long long conflicts = 0;
  int firstConflict = -1;
  // The set's own order differs between runs of the hash; the maps do not depend on it.
  for (const int node : mesh.boundaryNodeSet) {
    if (node < 0 || node >= n || node >= static_cast<int>(mesh.nodeBoundaryFaces.size())) continue;
    const auto& entries = mesh.nodeBoundaryFaces[static_cast<std::size_t>(node)];
    const std::size_t count = entries.size();
    int chosen = -1;
    bool conflict = false;
    for (std::size_t k = 0; k < count; ++k) {
      const int f = entries[deck.reverseBoundaries ? count - 1 - k : k].first;
      if (f < 0 || f >= faceCount) {
        log << "Error in Boundary "
            << "Numbers (code 8b)" << '\n';
        continue;
      }
      const int g = mesh.boundaryFaces[static_cast<std::size_t>(f)].back();
      const int h = g + 1;
      MapAxis(deck.vectorBoundaryIndexX, h, node, tables.nodeVectorBoundaryX);
      MapAxis(deck.vectorBoundaryIndexY, h, node, tables.nodeVectorBoundaryY);
      MapAxis(deck.vectorBoundaryIndexZ, h, node, tables.nodeVectorBoundaryZ);
      for (std::size_t c = 0; c < components; ++c) {
        const int ci = static_cast<int>(c);
        MapAxis(Component(deck.fluidVelocityIndexX, ci), h, node,
                tables.nodeFluidVelocityBoundaryX[c]);
        MapAxis(Component(deck.fluidVelocityIndexY, ci), h, node,
                tables.nodeFluidVelocityBoundaryY[c]);
        MapAxis(Component(deck.fluidVelocityIndexZ, ci), h, node,
                tables.nodeFluidVelocityBoundaryZ[c]);
      }
      const auto i = static_cast<std::size_t>(node);
      if (deck.sycBoundaries.count(g)) tables.nodeSycBoundary[i] = g;
      if (deck.fieldImportBoundaries.count(g)) tables.nodeFieldImportBoundary[i] = g;
      if (deck.powerBoundaries.count(g)) tables.nodePowerBoundary[i] = g;
      if (chosen < 0 || !boundaries.Held(chosen)) {
        chosen = g;
      } else if (boundaries.Held(g)) {
        conflict = conflict || boundaries.Differ(chosen, g);
        chosen = g;
      }
    }
    if (chosen >= 0) tables.nodeBoundary[static_cast<std::size_t>(node)] = chosen;
    if (conflict) {
      ++conflicts;
      if (firstConflict < 0 || node < firstConflict) firstConflict = node;
    }
  }
  if (conflicts > 0) {
    log << "Boundary nodes on faces of held boundaries of different potentials: " << conflicts
        << " (node " << firstConflict + 1 << " first); each takes the boundary of its "
        << (deck.reverseBoundaries ? "first" : "last") << " face in charge.bnd" << '\n';
  }

  // Step 3: this process's Dirichlet list.
  const auto lists = static_cast<std::size_t>(std::max({problem.partCount, me + 1, 1}));
  if (problem.dirichletNodes.size() < lists) problem.dirichletNodes.resize(lists);
  if (me < 0 || me >= static_cast<int>(problem.ownedNodes.size())) return;
  // Built anew each time: after a remesh the partition, and so this process's share, changes.
  std::vector<int>& dirichlet = problem.dirichletNodes[static_cast<std::size_t>(me)];
  dirichlet.clear();
  for (const int node : problem.ownedNodes[static_cast<std::size_t>(me)]) {
    if (node < 0 || node >= n || !mesh.boundaryNodeSet.count(node)) continue;
    const int boundary = tables.nodeBoundary[static_cast<std::size_t>(node)];
    if (boundary < 0) continue;
    if (IsDirichletBoundary(ConditionsOf(deck, boundary), deck.femSolverSurface)) {
      dirichlet.push_back(node);
    }
  }
}

void PrepareBoundFileNodes(const ParallelProblem& problem, int me, const NodeConstraintDeck& deck,
                           NodeConstraintTables& tables) {
  static const std::vector<int> none;
  const std::vector<int>& dirichlet =
      me >= 0 && me < static_cast<int>(problem.dirichletNodes.size())
          ? problem.dirichletNodes[static_cast<std::size_t>(me)]
          : none;
  const std::size_t d = dirichlet.size();
  tables.dirichletRegularValue.assign(d, 0.0);
  for (const ConditionMap& conditions : deck.boundaryConditions) {
    if (Has(conditions, "BoundFile")) tables.boundFileOn = true;
  }
  if (tables.boundFileOn) {
    tables.dirichletBoundFileWeight.assign(d, 0.0);
    tables.dirichletBoundFileBoundary.assign(d, 0);
  }
  for (std::size_t i = 0; i < d; ++i) {
    const int node = dirichlet[i];
    const int b = node >= 0 && node < static_cast<int>(tables.nodeBoundary.size())
                      ? tables.nodeBoundary[static_cast<std::size_t>(node)]
                      : -1;
    const ConditionMap& conditions = ConditionsOf(deck, b);
    if (const auto regular = conditions.find("Regular"); regular != conditions.end()) {
      tables.dirichletRegularValue[i] = regular->second;
    } else if (Has(conditions, "BoundFile") && tables.boundFileOn) {
      tables.dirichletBoundFileWeight[i] = 1.0;
      tables.dirichletBoundFileBoundary[i] = b;
    }
  }
}

void BuildNodeConstraints(const MeshArrays& mesh, ParallelProblem& problem, int me,
                          const NodeConstraintDeck& deck, NodeConstraintTables& tables,
                          std::ostream& log) {
  BuildNodeConstraintMaps(mesh, problem, me, deck, tables, log);
  if (!deck.surfChargeBoundaryOn && !deck.surfIChargeBoundaryOn) {
    PrepareBoundFileNodes(problem, me, deck, tables);
  }
}
