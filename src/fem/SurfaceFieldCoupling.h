#pragma once
// What the whole-vehicle surface solution exchanges with the field solver when the two are coupled
// through the field: per surface element its FEM nodes and boundary face, the normal field and the
// mean potential the field solver hands over, and the current model the field solver evaluates at
// its own node potentials (surface charging by the finite elements).

#include <functional>
#include <vector>

struct SurfaceFieldCoupling {
  // Per surface element: the FEM nodes at its corners and its boundary face (-1: none).
  std::vector<std::vector<int>> elementFemNodes;
  std::vector<int> elementBoundaryFace;
  std::vector<double> elementFieldFactor;  // weight of the field term of the current model

  // Per-element value lists; the current slot receives the normal field of the hand-over, the
  // previous slot the value of the hand-over before.
  std::vector<std::vector<double>> surfaceHistories;
  int currentHistorySlot = 0;
  int previousHistorySlot = 1;
  // Per-element output lists; the first receives the mean FEM potential of each element [V].
  std::vector<std::vector<double>> surfaceOutputs;
  // Per element: the field solver's normal field at its face, taken on the vacuum side, signed
  // (positive pointing out of the vehicle) [V/m]; the element field of the surface step while the
  // two are coupled.
  std::vector<double> faceNormalField;
  // Per element [V]: the potentials at which the surface holds the field solver's surface nodes,
  // written by the surface after each of its steps; and the ones the field of the last hand-over
  // was solved at, taken with it (empty before the first hand-over).
  std::vector<double> heldPotentials;
  std::vector<double> handedPotentials;

  // 1 while no node (or element) has an outward normal field.
  int inwardFieldOnly = 1;
  // FEMSOLVER mode: smallest, largest and mean potential over the surface nodes [V].
  double femPotentialMin = 0.0;
  double femPotentialMax = 0.0;
  double femPotentialMean = 0.0;
  bool illuminationOn = false;    // an illumination intensity above 0 was read
  bool fieldChargeLimit = false;  // the current model has a field term

  // Inputs of the current model besides the potential: the element and the normal field at the
  // node evaluated [V/m].
  int elementInput = 0;
  double normalFieldInput = 0.0;
  // Current density [A/m^2] that the environments drive into element `elementInput` at potential
  // V with the normal field `normalFieldInput`, positive when positive charge arrives.
  std::function<double(double V)> environmentCurrent;
};

struct PlasmaEnvironment;

// The surface-charging model sits above the field model and hands its whole-vehicle solution down
// through this view, which the run sets when it makes the models (run/ReadNewModels.h). An unset
// member, or one that returns null, means no surface solution.
struct SurfaceSolutionView {
  std::function<SurfaceFieldCoupling*()> coupling;
  std::function<const std::vector<PlasmaEnvironment>*()> environments;
  std::function<double(int)> potential;  // [V] of one boundary key; 0 without a solution
  // [V] of a field node from the surface elements matched to it (SurfIChargeNodePotential); 0
  // before the surface potentials are ready or for a node with no match.
  std::function<double(int)> nodePotential;
};
inline SurfaceSolutionView surfaceSolutionView;
