#pragma once
// The mesh arrays of the global simulation object: nodes, volume elements, boundary faces and the
// per-node and per-element tables built from them. Filled by the mesh readers (charge.pts,
// charge.elmt, charge.bnd) and the node topology; read by every model.
//
// Numbering: node index = 0-based line number of charge.pts; an element entry is its 0-based node
// indices followed by its 0-based volume index, so its length (5, 7, 9) tells tetrahedron, prism
// or hexahedron; a boundary face entry is three node indices and the boundary index.
//
// Node- and element-indexed maps are flat vectors indexed by the 0-based node or element index
// (-1 where there is no entry).

#include <array>
#include <memory>
#include <ostream>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ElementCoefficients.h"
#include "core/ElementFamilies.h"
#include "core/ElementGeometry.h"
#include "core/MeshTypes.h"

// Positions of the three volume families in familyElements and familyIndex.
enum FamilyKind : int { hexahedronKind = 0, prismKind = 1, tetrahedronKind = 2 };

struct MeshArrays {
  // Volume mesh (charge.pts, charge.elmt).
  NodeList nodes;
  int nodeCount = 0;
  ElementList elements;
  int maxVolumeId = -1;  // largest volume index met in charge.elmt
  // Per node: every (element, local vertex) pair that uses it, in reading order.
  std::vector<std::vector<std::pair<int, int>>> nodeElements;
  std::vector<std::set<int>> nodeVolumeIds;  // per node: volume indices of its elements
  std::vector<double> elementAreaX, elementAreaY, elementAreaZ;  // ElementArea, modes 1, 2, 3
  // Tetrahedral decomposition for the partitioner (four nodes, then the volume index), with the
  // element each came from; filled only when the world has more than one process.
  std::vector<std::array<int, 5>> metisTetrahedra;
  std::vector<int> metisTetElement;
  std::unordered_set<int> nodeIndexSet;  // 0 ... nodeCount - 1, filled by the node reader

  // Node topology.
  std::vector<double> nodeSpacing;  // shortest distance to another node of the node's elements
  std::vector<std::vector<int>> nodeNeighbours;  // distinct nodes of its elements, itself included
  std::vector<double> elementVolumes;
  std::vector<double> nodeVolume;  // mean volume of the node's elements
  // Per node: the integral of its shape function over its elements (the row sum of the element
  // mass integrals), the volume a node density stands for in the field's load: a quarter of each
  // tetrahedron, about an eighth of each hexahedron and a sixth of each prism.
  std::vector<double> nodeShapeVolume;
  std::array<ElementList, 3> familyElements;    // by FamilyKind: copies of the entries of one shape
  std::array<std::vector<int>, 3> familyIndex;  // by FamilyKind: element -> family position, -1
  std::unique_ptr<HexahedronFamily> hexahedra;
  std::unique_ptr<PrismFamily> prisms;
  std::unique_ptr<TetrahedronFamily> tetrahedra;
  ElementList quadFaceList, triangleFaceList;
  std::unique_ptr<QuadFaceGauss> quadFaces;
  std::unique_ptr<TriangleFamily> boundaryTriangles;
  // Per node owned by this process (owned-node list order): its distinct elements and its local
  // vertex index in each.
  std::vector<std::vector<int>> ownedNodeElements, ownedNodeVertices;
  std::vector<std::set<int>> nodeMaterials, nodeSources;
  std::vector<double> nodeAreaX, nodeAreaY, nodeAreaZ;

  // Boundary mesh (charge.bnd). Quadrilaterals are stored as two triangles.
  ElementList boundaryFaces;  // {n1, n2, n3, boundary index}
  // Per node: (face index, corner 0 ... 2) pairs in the order the faces were stored.
  std::vector<std::vector<std::pair<int, int>>> nodeBoundaryFaces;
  std::unordered_set<int> boundaryNodeSet;
  int maxBoundaryId = -1;
  std::vector<Point3> faceNormals;  // unit normal of the parent element's face
  std::vector<int> faceParents;     // volume element that owns the face
  std::vector<double> faceAreas;    // appended to by MatchSurfIChargeFaces, never cleared there
  std::unordered_map<int, int> layerElementBoundary;  // element -> boundary index of its face

  // Particle-model element geometry (this process's particle elements).
  std::vector<std::vector<SubTetrahedron>> elementSubTetrahedra;
  // Per element, its position in the list (-1 for none): a flat table, as every moved particle
  // looks its element up several times per step.
  std::vector<int> elementLocalIndex;
  std::vector<std::vector<std::array<int, 3>>> picElementFaces;

  // Element coefficient lists: one entry per (owned node i, element e of the node, node l of e),
  // walked in exactly this nesting by every assembly loop.
  ElementCoefficients coefficients;
  std::vector<std::vector<double>> elementNodeWeights;  // per element: one 0 per node
  std::vector<std::vector<double>> elementNodeVectorX, elementNodeVectorY, elementNodeVectorZ;

  MeshArrays();
  ~MeshArrays();
  MeshArrays(const MeshArrays&) = delete;
  MeshArrays& operator=(const MeshArrays&) = delete;

  // Element integrals, dispatched on the element's node count (4, 6, 8) to its family through
  // familyIndex; a, b, n, m local node positions, i, j, k axes (0 = x). Any other count writes
  // "volume element " "not recognized (code 18l)" (mass) or "(code 18j)" and gives 0.
  double ElementMass(int a, int b, int element) const;
  double ElementShapeGrad(int n, int m, int k, int element) const;
  double ElementGradGrad(int a, int b, int i, int j, int element) const;
  // Integral of N_a N_b over boundary face `face`.
  double FaceMass(int a, int b, int face) const;

  // Volume of element e from the node coordinates; "index error in volume call" and 0 for an
  // index outside the element list. Prisms need the prism family (built by the topology).
  double ElementVolume(int e) const;
  double TetrahedronVolume(int a, int b, int c, int d) const;
  double GetElementVolume(int e) const { return elementVolumes[e]; }
  double GetNodeVolume(int i) const { return nodeVolume[i]; }
  // Position of element e in the particle-model element list; -1 where it has none.
  int ElementLocalPosition(int e) const {
    return e >= 0 && static_cast<std::size_t>(e) < elementLocalIndex.size()
               ? elementLocalIndex[static_cast<std::size_t>(e)]
               : -1;
  }

  // ElementArea in `mode` of a node list (the element's nodes, without the volume index).
  double ElementArea(int mode, const std::vector<int>& elementNodes) const;
  std::vector<std::array<int, 3>> ElementFaceTriangles(const std::vector<int>& elementNodes) const;
  Point3 ElementCentroid(int element) const;

  // Finds the element around the face's first node that holds all three corners of the face
  // (restricted to volume index `volume` when it is 0 or more); on success writes faceParents,
  // faceNormals (the element face's own unit normal, pointing into the element) and
  // layerElementBoundary and returns true; false with nothing written otherwise.
  bool FindFaceParent(int face, int volume);
};
