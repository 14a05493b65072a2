#pragma once
// Node boundary constraints: per-node lookups from the deck's boundary and volume-source records
// and the boundary faces of the mesh, this process's Dirichlet list and the precomputed Dirichlet
// values of ordinary boundaries. Every process builds the same node maps; the Dirichlet list and
// its value tables cover the nodes this process owns.

#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"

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

// Whether a boundary node of boundary `conditions` is held at a potential: not when the record
// has "Null", or "Surf_I_Charge" while the field solver solves surface charging, or "OpenCurrent".
bool IsDirichletBoundary(const ConditionMap& conditions, bool femSolverSurface);

// Steps 1 to 3: the volume-source and boundary node maps (appended to / overwritten, never
// cleared) and this process's Dirichlet list (problem.dirichletNodes[me], appended to; the lists
// get at least partCount entries) from problem.ownedNodes[me]. A face index beyond the boundary
// faces writes "Error in Boundary " "Numbers (code 8b)" and is skipped. A boundary index without
// a condition record counts as an empty record.
void BuildNodeConstraintMaps(const MeshArrays& mesh, ParallelProblem& problem, int me,
                             const NodeConstraintDeck& deck, NodeConstraintTables& tables,
                             std::ostream& log);

// The Dirichlet value tables of this process's list (problem.dirichletNodes[me]).
void PrepareBoundFileNodes(const ParallelProblem& problem, int me, const NodeConstraintDeck& deck,
                           NodeConstraintTables& tables);

// The whole step: the maps, then the value tables unless a SurfCharge or Surf_I_Charge boundary
// exists (the steps then evaluate every Dirichlet node's potential themselves).
void BuildNodeConstraints(const MeshArrays& mesh, ParallelProblem& problem, int me,
                          const NodeConstraintDeck& deck, NodeConstraintTables& tables,
                          std::ostream& log);
