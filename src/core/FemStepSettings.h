#pragma once
// Run state of the field solver's steps that lives on the global object: the time of the last
// step report and the discharge model's rough-surface factors per node.

#include <unordered_map>
#include <vector>

struct FemStepSettings {
  double lastReportTime = 0.0;                          // [s] clock of the last "Simulation Update"
  std::unordered_map<int, double> nodeRoughness;        // interior nodes near rough boundaries
  std::unordered_map<int, double> nodeRoughnessSecond;  // boundary nodes with a second factor
  // Owned Dirichlet nodes on sheath surfaces (particle sheath model).
  std::vector<int> sheathDirichletNodes;
};
