#pragma once
// The FEM field solver. Its currentTime is the master clock of the run.

#include <array>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class femCharge {
public:
  double currentTime = 0.0;  // [s] master clock

  // Conduction sub-stepping of "Conductive Scaling = True".
  double conductionSubStep = 1e-9;  // [s]
  int conductionSubStepCount = 0;
  double conductionScale = 1.0;

  // Prints "femCharge::readCall()", runs the charge.call pass on the global object, then derives
  // the conduction sub-step.
  void readCall();

  // Mesh set-up stages (defined in src/mesh/).
  void fillNodes();
  void fillElements();
  void fillBoundary();
  void NodeNeighbors();
  void NodeMatForce();
  void NodeAreas();
  // Node boundary constraints: node maps, this process's Dirichlet list and its value tables.
  void NodeCst();
  // The volume-boundary step of the file checks: logs "femCharge::FindVolumeBoundary()".
  void FindVolumeBoundary();

  // Set-up and per-step operations the driver calls (femChargeSetup.cpp).
  double resultTime = 0.0;  // [s] time stamp of the writers with coupled fluid cycles
  std::unordered_set<int> workingDischargedNodes;  // cleared by the driver around breakdown tests
  void InitOutputFiles();
  bool FilesQualityChecks();
  // The deck checks against the mesh, on the global object (defined with the deck readers in
  // src/driver/DeckChecks.cpp). False after the first failed check's lines on the log.
  bool BasicChecks();
  void InitialMatrices();
  void BuildMatrices();
  void RebuildAfterRemesh();
  bool GeneralBoundaryChecks(const std::map<int, std::string>& boundaryCheckMap);
  void Advance(double stepSize);
  void UpdatePlasmaConductivity();
  void UpdateConductivity();
  void UpdateNodeConductivity();
  void CoupleSurfacePotentials();
  void ReportUpdate();
  void RecordDischargedNodes();
};

struct ConductionSubStepping {
  double subStep;
  int subStepCount;
  double scale;
};

// The conduction sub-step from the "Material" conductivities (value 2 of each entry): 1 / the
// largest when it is above 0 (else `previousSubStep`), held within [1e-9, 1e-4]; `steps` sub-steps;
// scale = first interval size (1.0 without one) / (steps x sub-step). Without conductive scaling
// the sub-step stays and the scale is 1. With no positive step count the scale stays 1 rather than
// dividing by zero (such a deck is refused by the schedule check).
ConductionSubStepping DeriveConductionSubStep(bool conductiveScaling, int steps,
                                              const std::vector<std::array<double, 8>>& materials,
                                              const std::vector<double>& intervalSizes,
                                              double previousSubStep);
