#pragma once
// Adaptive boundary layers: thin layers of prisms grown from chosen boundary surfaces along the
// mean node normals, tetrahedra closing the wedges beside neighbouring boundaries, the old
// elements re-attached to the outermost layer, and the rewritten mesh files.
//
// The steps are plain functions of the mesh arrays and an explicit set of settings, so that tests
// can run them without the global object; AdaptMesh (MeshMotionSeams.h) runs them on `sim`.

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/AdaptiveLayers.h"
#include "core/MeshArrays.h"

// `value` in scientific notation with `digits` digits after the point.
std::string Scientific(double value, int digits);

// The ray-plane test: n = (B - A) x (C - A), t = (n.P - n.A) / (n.P - n.Q). True with t stored
// when t is finite and greater than 0; otherwise false and t left untouched.
bool LineCrossesTrianglePlane(const Point3& a, const Point3& b, const Point3& c, const Point3& p,
                              const Point3& q, double& t);

// Per node the sum of the normals of the boundary faces using it and their number, and per face
// whether its winding normal points against its face normal. The mean normal is the sum over the
// count, deliberately not rescaled to unit length.
struct MeanNormals {
  std::vector<Point3> normalSum;
  std::vector<double> faceCount;
  std::vector<int> faceReversed;
  Point3 Mean(int node) const;
};
MeanNormals ComputeMeanNormals(const MeshArrays& mesh);

// Per node the largest height, in multiples of its mean normal, that keeps its layer nodes within
// 80 % of the way to the side walls of the boundary triangles using it; 1e12 where no wall limits.
std::vector<double> NodeHeightLimits(const MeshArrays& mesh, const MeanNormals& normals);

// Offsets of layers 1 .. L of one node of height h, in multiples of its mean normal; the last is
// h. `uniform` is the FEMSOLVER rule (layers equally thick), otherwise layers thicken outward;
// `firstLayer` is the adaptLimit setting. A height of 0 or below gives offsets of 0.
std::vector<double> LayerOffsets(double h, int layers, double firstLayer, bool uniform);

// Settings of one adaptation.
struct AdaptiveLayerSpec {
  int layers = 4;
  double length = 1e-4;  // cap of the total layer height
  double firstLayer = 0.0;
  std::unordered_map<int, int> boundaryOrder;  // adapted boundary index -> order number
  bool stackUp = false;
  bool femSolverMode = false;
  int vacuumVolume = 0;
  int groundVolume = 0;
  bool keepNewNodes = false;  // "Fluid Stabilized = True"
  // FEMSOLVER mode: boundary face index of a dielectric surface element -> its bulk conductivity
  // and relative dielectric constant.
  std::unordered_map<int, std::pair<double, double>> dielectricFaces;
  // FEMSOLVER mode: the bulk conductivity [S/m] and permittivity [F/m] of the ground volume. The
  // layers over the conductor faces are the conductor grown up to the dielectrics' height: with
  // the volume's values of their own (none, without a Body entry) they would insulate the
  // conductor's charge from the vacuum and drive it under the dielectrics beside them.
  std::optional<std::pair<double, double>> conductorLayerValues;
};

// One dielectric (non-conductor) surface element of the whole-vehicle surface-charging model:
// its index (its mesh.dat element, or the boundary face it lies on once paired) and its material's
// relative dielectric constant, thickness and bulk conductivity.
struct DielectricSurfaceElement {
  int index = 0;
  double dielectricConstant = 0.0;
  double thickness = 0.0;
  double conductivity = 0.0;
};

// The FEMSOLVER set-up: layer volumes, dielectric faces, shell height and layer count, the
// "Surface Charging Layers" block. Returns the shell height (the largest thickness, 0 for none).
double FemSolverLayerSetup(const std::vector<DielectricSurfaceElement>& dielectrics, int layers,
                           int vacuumVolume, int groundVolume, AdaptiveLayerSpec& spec,
                           AdaptiveLayerResults& results, std::ostream& log);

// Element lists handed to the final step: the old elements examined for re-attachment and the
// elements created, in creation order.
struct LayerBuild {
  std::vector<int> modifiedElements;
  std::vector<int> newElements;
};

// Layer nodes, prisms, re-attachment and edge tetrahedra for the adapted faces. `offsets` holds
// per node its L layer offsets (LayerOffsets). Appends to mesh.nodes and mesh.elements and fills
// `results` and mesh.layerElementBoundary.
LayerBuild BuildLayers(MeshArrays& mesh, const AdaptiveLayerSpec& spec, const MeanNormals& normals,
                       const std::vector<std::vector<double>>& offsets,
                       AdaptiveLayerResults& results, std::ostream& log);

// Boundary mapping: per examined face (adapted faces and the faces of other boundaries touching
// an adapted node) the distance to the face across the gap in front of it; no value for a face
// that finds no candidate. Faces that are not examined have no value. Only the faces f with
// f mod `parts` == `part` are examined (the caller combines the parts of all processes).
std::vector<std::optional<double>> BoundaryMapping(const MeshArrays& mesh,
                                                   const std::unordered_map<int, int>& order,
                                                   std::ostream& log, int part = 0, int parts = 1);
// Moves every node that is not a boundary node away from the adapted faces; displacements of one
// boundary's faces take the largest, those of different boundaries add up. Only the nodes v with
// v mod `parts` == `part` move; distances are measured to boundary nodes, which never move.
void DeformMesh(MeshArrays& mesh, const std::unordered_map<int, int>& order,
                const std::vector<std::optional<double>>& partnerDistance, double length,
                int part = 0, int parts = 1);

// The rewritten mesh files, in the formats the mesh readers accept.
void WriteAdaptedElements(std::ostream& out, const ElementList& elements);
void WriteAdaptedNodes(std::ostream& out, const NodeList& nodes);
// adaptive_stack_up_info.txt: per layer and adapted boundary its 1-based volume number.
void WriteStackUpInfo(std::ostream& out, const std::unordered_map<int, int>& order, int layers,
                      int maxVolumeId);

// Writes each file through a temporary file next to it ("<name>.partial"); only when every
// writer finished and its stream reported no error are the temporary files renamed over the
// targets. On failure writes "Error writing " and the name to `log`, removes the temporary files,
// leaves every target as it was and returns false.
using FileWriter = std::function<void(std::ostream&)>;
bool ReplaceFiles(const std::vector<std::pair<std::string, FileWriter>>& files, std::ostream& log);

// Keeps the input mesh of the working directory before it is rewritten: charge.elmt and
// charge.pts are copied to charge_orig.* (charge_orig_v2.* with "StackUp") unless the mesh was
// read from a saved charge_orig.* copy, which then already holds it. False, with "Error saving "
// and the names in `log`, when a copy fails.
bool SaveInputMeshFiles(bool stackUp, std::ostream& log);
