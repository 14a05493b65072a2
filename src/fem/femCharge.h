#pragma once
// The FEM field solver. Its currentTime is the master clock of the run.

class femCharge {
public:
  double currentTime = 0.0;  // [s] master clock

  // Mesh set-up stages (defined in src/mesh/).
  void fillNodes();
  void fillElements();
  void fillBoundary();
  void NodeNeighbors();
  void NodeMatForce();
  void NodeAreas();
};
