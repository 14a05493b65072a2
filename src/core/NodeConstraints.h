#pragma once
// Node boundary constraints: the deck records they are built from and the tables the global
// object keeps (per-node lookups, the Dirichlet value tables). The mesh builds the tables
// (mesh/NodeConstraintMaps.h).

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One condition record of the deck: type name -> value ("Regular" -> 5.0).
using ConditionMap = std::unordered_map<std::string, double>;

// The deck records the constraints read, filled from the global object by
// CurrentNodeConstraintDeck.
struct NodeConstraintDeck {
  std::vector<ConditionMap> volumeSources;       // per volume-source line, in deck order
  std::vector<ConditionMap> boundaryConditions;  // per boundary index (Boundary line k = index k-1)
  // Boundary number as written -> 1-based position of its "Vector Boundary X/Y/Z" line.
  std::unordered_map<int, int> vectorBoundaryIndexX, vectorBoundaryIndexY, vectorBoundaryIndexZ;
  // Per fluid component: boundary number -> 1-based position of its "Velocity Boundary" line.
  std::vector<std::unordered_map<int, int>> fluidVelocityIndexX, fluidVelocityIndexY,
      fluidVelocityIndexZ;
  // Boundary indices of "SYC Boundary", "Field Import" and "Power" Boundary lines.
  std::unordered_set<int> sycBoundaries, fieldImportBoundaries, powerBoundaries;
  int fluidComponentCount = 0;
  bool emWaveOn = false;           // an "EMWAVE" source without a boundary number
  bool reverseBoundaries = false;  // "ReverseBoundaries = True"
  bool femSolverSurface = false;   // surface charging solved by the field solver ("FEMSOLVER")
  bool surfChargeBoundaryOn = false;
  bool surfIChargeBoundaryOn = false;
};

// The tables built. Node maps are flat vectors over the nodes, -1 where a node has no entry.
struct NodeConstraintTables {
  std::vector<int> nodeBoundary;  // boundary index governing each boundary node
  // 0-based position of the node's "Vector Boundary" line of that axis.
  std::vector<int> nodeVectorBoundaryX, nodeVectorBoundaryY, nodeVectorBoundaryZ;
  // Per fluid component: 0-based position of the node's "Velocity Boundary" line of that axis.
  std::vector<std::vector<int>> nodeFluidVelocityBoundaryX, nodeFluidVelocityBoundaryY,
      nodeFluidVelocityBoundaryZ;
  std::vector<int> nodeSycBoundary, nodeFieldImportBoundary, nodePowerBoundary;  // boundary index
  std::vector<int> nodeEmWaveSource;  // 0-based index of the node's EMWAVE volume source
  std::unordered_set<int> fluidNullNodes;
  bool boundFileOn = false;  // some boundary has a "BoundFile" entry; never cleared
  // Per entry of this process's Dirichlet list, in its order.
  std::vector<double> dirichletRegularValue;     // "Regular" value, 0 without one
  std::vector<double> dirichletBoundFileWeight;  // 1.0 on BoundFile boundaries (with boundFileOn)
  std::vector<int> dirichletBoundFileBoundary;   // boundary index there, else 0 (with boundFileOn)
};

// Whether a condition record holds the type (exact whole-key match).
inline bool Has(const ConditionMap& conditions, const std::string& type) {
  return conditions.count(type) != 0;
}
