#pragma once
// Helpers of the particle-model tests: a generated mesh loaded into the global object with its
// search tree, and a model whose grid box is laid over it.

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "mesh/OctTree.h"
#include "pic/picCharge.h"

// Builds the global search tree over the global mesh, as the volume-mesh set-up does.
inline void BuildGlobalTree() {
  BaseTree& root = *sim.octree;
  SearchTreeState& s = root.state();
  s.facePlanes.Clear();
  s.elementCorners.Clear();
  TreeBox box{1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
  for (const Point3& p : sim.nodes) {
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::min(box[2 * a], p[a]);
      box[2 * a + 1] = std::max(box[2 * a + 1], p[a]);
    }
  }
  std::vector<Point3> corners;
  for (const auto& e : sim.elements) {
    corners.clear();
    for (std::size_t k = 0; k + 1 < e.size(); ++k) corners.push_back(sim.nodes[e[k]]);
    s.facePlanes.AppendElement(corners);
    s.elementCorners.AppendElement(corners);
  }
  s.lookupBox = box;
  s.treeBox = box;
  s.MAX_DEPTH = 6;
  s.oct_delete = 0;
  root.delete_branch();
  s.oct_make = 1;
  root.MakeRoot();
  root.set_tree_type();
  root.fill_main_branch();
  root.subdivide();
}

// Loads nodes and elements into the global object with volumes, node spacing and the search
// tree; every element is a mesh element of compute index e modulo the number of compute
// processes (one list per compute process).
inline void LoadGlobalMesh(const NodeList& nodes, const ElementList& elements) {
  LoadMeshArrays(sim, nodes, elements);
  for (auto& list : sim.familyElements) list.clear();
  for (auto& index : sim.familyIndex) index.clear();
  std::ostringstream log;
  BuildElementFamilies(sim, log);
  ComputeVolumes(sim);
  ComputeNodeNeighbours(sim);
  BuildGlobalTree();
  const int parts = std::max(PicProcessCount(), 1);
  sim.meshProcessElements.assign(static_cast<std::size_t>(parts), {});
  sim.meshElementOwner.assign(elements.size(), 0);
  for (int e = 0; e < static_cast<int>(elements.size()); ++e) {
    sim.meshElementOwner[static_cast<std::size_t>(e)] = e % parts;
    sim.meshProcessElements[static_cast<std::size_t>(e % parts)].push_back(e);
  }
  sim.picElementOwner = sim.meshElementOwner;
  sim.picProcessElements = sim.meshProcessElements;
}

inline void LoadGlobalBox(const BoxMeshSpec& spec) {
  const BoxMesh box = GenerateBoxMesh(spec);
  LoadGlobalMesh(box.nodes, box.elements);
}

inline BoxMeshSpec TetBox(int n, double size = 1.0) {
  BoxMeshSpec spec;
  spec.cells = {n, n, n};
  spec.size = {size, size, size};
  spec.kind = BoxElementKind::tetrahedra;
  return spec;
}

// A model whose grid box and cells are those of the geometry set-up for the global mesh, with
// gridN cells per axis and its table sized; no grid is built.
inline std::unique_ptr<picCharge> GridModel(int gridN) {
  auto pic = std::make_unique<picCharge>();
  pic->gridNx = pic->gridNy = pic->gridNz = gridN;
  pic->SetGridCellCount();
  Point3 low = sim.nodes.front(), high = sim.nodes.front();
  for (const Point3& p : sim.nodes) {
    for (int a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], p[a]);
      high[a] = std::max(high[a], p[a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    pic->gridMin[a] = low[a] - 0.05 * (high[a] - low[a]);
    pic->gridMax[a] = high[a] + 0.05 * (high[a] - pic->gridMin[a]);
    pic->gridCellSize[a] = (pic->gridMax[a] - pic->gridMin[a]) / gridN;
  }
  pic->gridElements.assign(pic->gridCellCount, -1);
  return pic;
}

// The centre of grid cell (i, j, k) as the build computes it.
inline Point3 CellCentre(const picCharge& pic, int i, int j, int k) {
  return {(i + 0.5) * pic.gridCellSize[0] + pic.gridMin[0],
          (j + 0.5) * pic.gridCellSize[1] + pic.gridMin[1],
          (k + 0.5) * pic.gridCellSize[2] + pic.gridMin[2]};
}
