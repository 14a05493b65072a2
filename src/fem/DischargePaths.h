#pragma once
// Stochastic dielectric breakdown, node by node: after a field solve the root decides for every
// node whether it breaks down, with a probability that grows with the amount by which the local
// field exceeds the node's breakdown field. Next to nodes that already broke down the threshold is
// lowered, so discharge paths grow over the iterations of one event; rough boundaries raise the
// field near them.

#include <functional>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/MeshArrays.h"

struct RoughSurfaceDeck {
  bool secondFactorOn = false;
  const std::vector<int>& boundaries;  // boundary index per line
  const std::vector<double>& factors;
  const std::vector<double>& secondFactors;
};

// The roughness factors of the nodes of the elements that own a rough boundary's faces: interior
// nodes get the line's first factor, boundary nodes its second (when second factors are on). A
// boundary named twice keeps its last factors; a node reached from several faces the last face's.
void BuildRoughnessFactors(const MeshArrays& mesh, const RoughSurfaceDeck& deck,
                           std::unordered_map<int, double>& nodeRoughness,
                           std::unordered_map<int, double>& nodeRoughnessSecond);

struct BreakdownInputs {
  int nodeCount = 0;
  const std::vector<std::vector<int>>& nodeNeighbours;  // itself included
  const std::vector<std::vector<double>>& eField;       // x, y, z
  const std::unordered_set<int>& boundaryNodeSet;
  std::function<double(int node)> breakdownField;  // averaged over the node's materials [V/m]
  double fieldEnhancement = 0.1;                   // threshold factor next to a broken-down node
  bool roughSurfaceOn = false;
  bool roughSurfaceSecondFactorOn = false;
  const std::unordered_map<int, double>& nodeRoughness;
  const std::unordered_map<int, double>& nodeRoughnessSecond;
};

// The breakdown probability of node a given the set S of broken-down nodes.
double BreakdownProbability(const BreakdownInputs& in, const std::unordered_set<int>& S, int a);

// One test over every node in index order: exactly one draw u = lo + (hi - lo) g 2^-64 (g one
// engine output) per node, whatever its probability; the node breaks down when p > u. Returns the
// nodes that broke down, in node order (members of S may be listed again).
std::vector<int> DrawBreakdowns(const BreakdownInputs& in, const std::unordered_set<int>& S,
                                std::mt19937_64& rng, double lo, double hi);
