#pragma once
// The building of the node boundary constraints: per-node lookups from the deck's boundary and
// volume-source records and the boundary faces of the mesh, this process's Dirichlet list and the
// precomputed Dirichlet values of ordinary boundaries. Every process builds the same node maps;
// the Dirichlet list and its value tables cover the nodes this process owns.

#include <ostream>

#include "core/MeshArrays.h"
#include "core/NodeConstraints.h"
#include "core/ParallelProblem.h"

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
