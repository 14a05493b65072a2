/*
 * Scales the nodes of the moving volumes, then rebuilds the areas and lists derived from their
 * positions. MoveMeshArrays sets the order: the coordinates change first because the later stages
 * work from them, and the element areas are refilled before the node areas averaged from them.
 * Particles are moved by a separate call, which finds each particle's volume through its element.
 */
#include "mesh/MeshMotion.h"

#include <algorithm>
#include <cstddef>

#include "mesh/BoundaryFaces.h"

void ScaleMovingNodes(NodeList& nodes, const std::vector<int>& movingNodes, const Point3& factors) {
  const auto count = static_cast<int>(nodes.size());
  for (int i : movingNodes) {
    // Indices are checked but repeats are not: a node listed twice is scaled twice, so factor 2
    // would turn 3 into 12.
    if (i < 0 || i >= count) continue;
    Point3& p = nodes[static_cast<std::size_t>(i)];
    for (int d = 0; d < 3; ++d) p[d] *= factors[d];
  }
}

void RecomputeElementAreas(MeshArrays& mesh, std::ostream& log) {
  mesh.elementAreaX.clear();
  mesh.elementAreaY.clear();
  mesh.elementAreaZ.clear();
  std::vector<int> areaNodes;
  for (const std::vector<int>& entry : mesh.elements) {
    // The last number of an entry is its volume, so five numbers mean four corners; the empty case
    // avoids unsigned wrap-around.
    const std::size_t corners = entry.empty() ? 0 : entry.size() - 1;
    if (corners != 4 && corners != 6 && corners != 8) continue;
    areaNodes.assign(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(corners));
    if (corners == 6) {
      // As the element reader does: the two extra corners repeat the sixth node, so the extra
      // triangles are degenerate and add nothing.
      areaNodes.push_back(entry[5]);
      areaNodes.push_back(entry[5]);
    }
    mesh.elementAreaX.push_back(ElementArea(1, areaNodes, mesh.nodes, log));
    mesh.elementAreaY.push_back(ElementArea(2, areaNodes, mesh.nodes, log));
    mesh.elementAreaZ.push_back(ElementArea(3, areaNodes, mesh.nodes, log));
  }
}

void RecomputeNodeAreas(MeshArrays& mesh) {
  mesh.nodeAreaX.clear();
  mesh.nodeAreaY.clear();
  mesh.nodeAreaZ.clear();
  NodeAreas(mesh);
}

namespace {

// Falls back to a static empty list, so the returned reference never points at a temporary.
const std::vector<int>& ListOf(const std::vector<std::vector<int>>& lists, int me) {
  static const std::vector<int> none;
  if (me < 0 || me >= static_cast<int>(lists.size())) return none;
  return lists[static_cast<std::size_t>(me)];
}

}  // namespace

void MoveMeshArrays(MeshArrays& mesh, ParallelProblem& problem, const std::vector<int>& movingNodes,
                    const Point3& factors, const MeshMotionContext& context, std::ostream& log) {
  ScaleMovingNodes(mesh.nodes, movingNodes, factors);
  RecomputeElementAreas(mesh, log);
  mesh.faceAreas.clear();
  MatchSurfIChargeFaces(mesh, context.isSurfIChargeBoundary, context.vacuumVolume, log);
  RunRebuildNodeNeighbors(mesh, problem, context.me, log, context.coefficients);
  RecomputeNodeAreas(mesh);
  ComputeFaceAreas(mesh, ListOf(problem.picProcessElements, context.me));
}

void ScaleParticlesInMovingVolumes(const MotionParticles& particles, const ElementList& elements,
                                   const std::function<bool(int)>& isMovingVolume,
                                   const Point3& factors) {
  const std::size_t stored = std::min(
      {particles.element.size(), particles.x.size(), particles.y.size(), particles.z.size()});
  // A negative end becomes 0 before the cast, which would otherwise make it huge; end 10 with only
  // 8 stored y values stops at 8.
  const auto end =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(particles.end, 0)), stored);
  const auto elementCount = static_cast<int>(elements.size());
  for (auto i = static_cast<std::size_t>(std::max(particles.first, 0)); i < end; ++i) {
    const int e = particles.element[i];
    if (e < 0 || e >= elementCount) continue;
    const std::vector<int>& entry = elements[static_cast<std::size_t>(e)];
    // The volume is the entry's last number, so this test does not depend on whether the nodes
    // have already been scaled.
    if (entry.empty() || !isMovingVolume(entry.back())) continue;
    particles.x[i] *= factors[0];
    particles.y[i] *= factors[1];
    particles.z[i] *= factors[2];
  }
}
