#pragma once
// Settings and run state of the field solver's steps that live on the global object: the charge
// tracking switch and the DC bias of the deck, the time of the last step report, and the
// discharge model's rough-surface factors.

#include <unordered_map>
#include <vector>

struct FemStepSettings {
  bool femChargeTracking = false;  // "FEMChargeTracking = True": append to charge_tracking.dat
  double dcBias = 0.0;             // [V] "DC_Bias": subtracted from BoundFile potentials
  double lastReportTime = 0.0;     // [s] clock of the last "Simulation Update"

  // Rough surfaces raise the field of the discharge check near their boundaries.
  bool roughSurfaceOn = false;
  bool roughSurfaceSecondFactorOn = false;
  std::vector<int> roughSurfaceBoundaries;  // boundary index of each line, in deck order
  std::vector<double> roughSurfaceFactors;
  std::vector<double> roughSurfaceSecondFactors;  // only the lines that gave a positive one
  std::unordered_map<int, double> nodeRoughness;        // interior nodes
  std::unordered_map<int, double> nodeRoughnessSecond;  // boundary nodes
  // Owned Dirichlet nodes on sheath surfaces (particle sheath model).
  std::vector<int> sheathDirichletNodes;
};
