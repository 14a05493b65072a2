#pragma once
// The mesh of the particle benchmarks: n^3 cubes of six tetrahedra over the unit cube, loaded into
// the global object with its element families, volumes and search tree. Returns the generated mesh
// (its boundary faces are not loaded).

#include <sstream>
#include <vector>

#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "mesh/OctTree.h"

inline BoxMesh LoadTetCubeWithTree(int n) {
  BoxMeshSpec spec;
  spec.cells = {n, n, n};
  spec.kind = BoxElementKind::tetrahedra;
  BoxMesh box = GenerateBoxMesh(spec);
  LoadMeshArrays(sim, box.nodes, box.elements);
  for (auto& list : sim.familyElements) list.clear();
  for (auto& index : sim.familyIndex) index.clear();
  std::ostringstream log;
  BuildElementFamilies(sim, log);
  ComputeVolumes(sim);

  BaseTree& root = *sim.octree;
  SearchTreeState& s = root.state();
  s.facePlanes.Clear();
  s.elementCorners.Clear();
  std::vector<Point3> corners;
  for (const auto& e : sim.elements) {
    corners.clear();
    for (std::size_t k = 0; k + 1 < e.size(); ++k) corners.push_back(sim.nodes[e[k]]);
    s.facePlanes.AppendElement(corners);
    s.elementCorners.AppendElement(corners);
  }
  s.treeBox = s.lookupBox = {0, 1, 0, 1, 0, 1};
  s.MAX_DEPTH = 6;
  root.delete_branch();
  root.MakeRoot();
  root.set_tree_type();
  root.fill_main_branch();
  root.subdivide();
  return box;
}
