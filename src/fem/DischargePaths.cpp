/*
 * Decides at random which mesh nodes break down in the present electric field and makes the result
 * known to every compute process. The init call turns the deck's rough-surface lines into per-node
 * field factors, so it has to come before a check that should see them. In a check the root
 * compares a probability with a random draw node by node, then broadcasts the node numbers. New
 * nodes join the set only after the broadcast, so one check judges all its nodes against the same
 * set and a path grows only through repeated checks.
 */
#include "fem/DischargePaths.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/FemSettings.h"
#include "core/FemStepSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/MaterialValues.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

namespace {
std::size_t U(int i) { return static_cast<std::size_t>(i); }
}  // namespace

void BuildRoughnessFactors(const MeshArrays& mesh, const RoughSurfaceDeck& deck,
                           std::unordered_map<int, double>& nodeRoughness,
                           std::unordered_map<int, double>& nodeRoughnessSecond) {
  std::unordered_map<int, double> first, second;
  // Lines past the end of the shorter list are ignored. The caller's two maps are not cleared, so
  // entries from an earlier call stay unless overwritten.
  for (std::size_t i = 0; i < deck.boundaries.size() && i < deck.factors.size(); ++i) {
    first[deck.boundaries[i]] = deck.factors[i];
    if (deck.secondFactorOn && i < deck.secondFactors.size()) {
      second[deck.boundaries[i]] = deck.secondFactors[i];
    }
  }
  for (std::size_t f = 0; f < mesh.boundaryFaces.size(); ++f) {
    const int boundary = mesh.boundaryFaces[f].back();
    if (first.count(boundary) == 0 || f >= mesh.faceParents.size()) continue;
    const int parent = mesh.faceParents[f];
    if (parent < 0 || U(parent) >= mesh.elements.size()) continue;
    const auto& entry = mesh.elements[U(parent)];
    // The last entry of an element is not a node, so the loop stops one short of it.
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const int n = entry[l];
      if (mesh.boundaryNodeSet.count(n) == 0) {
        nodeRoughness[n] = first[boundary];
      } else if (deck.secondFactorOn) {
        const auto s = second.find(boundary);
        // A line without a second factor leaves its boundary nodes unraised.
        if (s != second.end()) nodeRoughnessSecond[n] = s->second;
      }
    }
  }
}

double BreakdownProbability(const BreakdownInputs& in, const std::unordered_set<int>& S, int a) {
  bool near = false;
  double b = 1.0;
  if (U(a) < in.nodeNeighbours.size()) {
    // The neighbour list holds the node itself, so a node that is already broken down also gets
    // the lowered threshold.
    for (const int k : in.nodeNeighbours[U(a)]) {
      if (S.count(k) != 0) {
        near = true;
        b = in.fieldEnhancement;
      }
    }
  }
  const auto u = U(a);
  double E = std::sqrt(in.eField[0][u] * in.eField[0][u] + in.eField[1][u] * in.eField[1][u] +
                       in.eField[2][u] * in.eField[2][u]);
  const auto second = in.nodeRoughnessSecond.find(a);
  const bool hasSecond = second != in.nodeRoughnessSecond.end();
  if (in.roughSurfaceOn) {
    // BuildRoughnessFactors sorts nodes by the same boundary set into one map or the other, so a
    // node takes at most one of the two factors.
    if (const auto r = in.nodeRoughness.find(a); r != in.nodeRoughness.end()) E *= r->second;
    if (in.roughSurfaceSecondFactorOn && hasSecond) E *= second->second;
  }
  const double T = in.breakdownField ? in.breakdownField(a) : 0.0;
  // Boundary nodes can break down only with both roughness switches on and a second factor of
  // their own; interior nodes always qualify.
  const bool eligible = in.boundaryNodeSet.count(a) == 0 ||
                        (in.roughSurfaceOn && in.roughSurfaceSecondFactorOn && hasSecond);
  if (!eligible) return 0.0;
  // With E = 2T and b = 1 this is 1 - exp(-1) = 0.63. Next to a broken-down node with b = 0.1,
  // even E = 0.5T gives 1 - exp(-4) = 0.98.
  const double q = 1.0 - std::exp(-(E - T * b) / (T * b));
  // Below the lowered threshold q is negative and is cut to 0. The order of the arguments matters:
  // std::max returns its first one when q is NaN, as for E = T = 0.
  if (near) return std::max(0.0, q);
  return E > T ? q : 0.0;
}

std::vector<int> DrawBreakdowns(const BreakdownInputs& in, const std::unordered_set<int>& S,
                                std::mt19937_64& rng, double lo, double hi) {
  std::vector<int> broken;
  for (int a = 0; a < in.nodeCount; ++a) {
    const double p = BreakdownProbability(in, S, a);
    // The draw is taken even where p is 0, so the random sequence depends on the node count alone
    // and not on the field. With bounds 0 and 1, an engine output of 2^63 gives u = 0.5.
    const double u = lo + (hi - lo) * (static_cast<double>(rng()) * 0x1p-64);
    if (p > u) broken.push_back(a);
  }
  return broken;
}

void InitDischargePaths(std::unordered_set<int>& /*dischargedNodes*/) {
  if (!sim.femSettings.roughSurfacesOn) return;
  BuildRoughnessFactors(
      sim,
      {sim.femSettings.roughSurfaceSecondFactorsOn, sim.femSettings.roughSurfaceBoundaries,
       sim.femSettings.roughSurfaceFactors, sim.femSettings.roughSurfaceSecondFactors},
      sim.femStepSettings.nodeRoughness, sim.femStepSettings.nodeRoughnessSecond);
}

void DischargePathCheck(std::unordered_set<int>& dischargedNodes) {
  // An installed hook replaces the whole check, including the broadcasts.
  if (const auto& hook = femChargeSeamHooks().dischargePathCheck) {
    hook(dischargedNodes);
    return;
  }
  std::ostream& log = *logStream;
  log << '\n'
      << logFrame << '\n'
      << "Beginning Discharge Path Check" << '\n'
      << logFrame << '\n'
      << '\n';
  std::vector<int> broken;
  // Only the root draws, so this check advances no other process's generator; the others enter the
  // broadcast with an empty list.
  if (worldRank == rootRank) {
    // The breakdown field of a node: position 2 of the material values averaged over its
    // materials.
    auto breakdownField = [](int n) { return VolumeMaterialAverage(n)[2]; };
    const BreakdownInputs in{sim.nodeCount,
                             sim.nodeNeighbours,
                             sim.fem->eField,
                             sim.boundaryNodeSet,
                             breakdownField,
                             sim.esdFieldEnhancement,
                             sim.femSettings.roughSurfacesOn,
                             sim.femSettings.roughSurfaceSecondFactorsOn,
                             sim.femStepSettings.nodeRoughness,
                             sim.femStepSettings.nodeRoughnessSecond};
    broken = DrawBreakdowns(in, dischargedNodes, sim.rng, sim.uniform01.a(), sim.uniform01.b());
  }
  // Root rank 0 is compute index 0, the source of every broadcast over the compute processes.
  const int source = 0;
  int count = static_cast<int>(broken.size());
  MPI_Barrier(computeComm);
  // The count goes first so that the receivers can size their buffer before the node numbers
  // arrive.
  MPI_Bcast(&count, 1, MPI_INT, source, computeComm);
  broken.resize(U(count));
  MPI_Barrier(computeComm);
  if (count > 0) MPI_Bcast(broken.data(), count, MPI_INT, source, computeComm);
  MPI_Barrier(computeComm);
  // Nodes that broke down earlier may be drawn again; the set drops such duplicates.
  dischargedNodes.insert(broken.begin(), broken.end());
  MPI_Barrier(computeComm);
}

void femCharge::RecordDischargedNodes() {
  // Adds to both records and clears neither.
  for (const int n : sim.dischargedNodes) {
    arcedNodes.insert(n);
    arcedNodesThisEvent.insert(n);
  }
}
