// "Normal" velocity walls: the fluid slides along them but not through them. At set-up every wall
// node gets the normal of its wall face and the element carrying that face; before every sub-step
// each owned wall node gets its target velocity, the element's mean velocity turned tangential.

#include <algorithm>
#include <cstddef>
#include <ostream>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"

namespace {

// Slip walls are handled in two phases. SetupNormalBoundaries has to run first: through
// BoundaryMetrics and BoundaryNodeNormal it stores, for each accepted wall node, the nodes of one
// adjoining element and the normal of its wall face. UpdateNormalProjections then reads these
// tables, averages the present velocity over the stored element and leaves the tangential targets
// in normalProjection. ProjectNormal looks both tables up with at(), so a node may stand in
// normalBoundaryNodes only if it has an entry in each of them.
std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The node's entry among the component's x-velocity boundary lines (0-based), -1 without one.
int XEntry(int node, int component) {
  const auto& maps = sim.nodeConstraints.nodeFluidVelocityBoundaryX;
  if (U(component) >= maps.size() || U(node) >= maps[U(component)].size()) return -1;
  return maps[U(component)][U(node)];
}

// Whether a face of boundary index `boundary` belongs to the wall of x-velocity entry `entry`:
// the wall's line names the face's boundary number, wherever the line stands in the deck.
bool OnWall(int boundary, int entry, int component) {
  if (U(component) >= sim.fluidSettings.fluidVelocityIndexX.size()) return false;
  const auto& index = sim.fluidSettings.fluidVelocityIndexX[U(component)];
  // The map counts both boundaries and entries from 1, the arguments from 0: boundary 4 is looked
  // up under key 5, and a stored 2 matches entry 1.
  const auto found = index.find(boundary + 1);
  return found != index.end() && found->second - 1 == entry;
}

}  // namespace

void femFluid::SetupNormalBoundaries() {
  const auto components = U(componentCount);
  normalBoundaryNodes.resize(components);
  nodeNormals.assign(components, {});
  normalElementNodes.assign(components, {});
  const int nodes = static_cast<int>(sim.nodes.size());
  for (int c = 0; c < componentCount; ++c) {
    for (int k = 0; k < nodes; ++k) {
      // BoundaryMetrics stores its results as it tests, so it runs only for nodes the first
      // condition accepts. A node it rejects stays out of the set and gets no target.
      if (IsNormalVelocityBoundaryNode(sim.fluidSettings, sim.nodeConstraints, k, c) &&
          BoundaryMetrics(c, k)) {
        normalBoundaryNodes[U(c)].insert(k);
      }
    }
  }
}

// Takes the first face in the node's list that lies on its own wall and has a matching element.
// Normals of several such faces are not averaged, so the list order decides at a bent wall.
bool femFluid::BoundaryMetrics(int component, int node) {
  std::ostream& log = *logStream;
  const int entry = XEntry(node, component);
  static const std::vector<std::pair<int, int>> none;
  const auto& faces =
      U(node) < sim.nodeBoundaryFaces.size() ? sim.nodeBoundaryFaces[U(node)] : none;
  if (faces.empty()) {
    log << "problem in boundary (code 22123a)" << '\n';
    return false;
  }
  for (const auto& [f, corner] : faces) {
    const auto& face = sim.boundaryFaces[U(f)];
    if (!OnWall(face.back(), entry, component)) continue;
    // The last number of a face is its boundary index, so four numbers make a triangle.
    const std::size_t corners = face.size() - 1;
    bool found = false;
    if (corners == 3) {
      found = BoundaryNodeNormal(component, node, face[0], face[1], face[2]);
    } else if (corners == 4) {
      found = BoundaryNodeNormal(component, node, face[0], face[1], face[3]);
    }
    if (found) return true;
  }
  log << "problem in boundary (code 22123b)" << '\n';
  if (sim.verbose > 0) {
    for (const auto& [f, corner] : faces) {
      const auto& face = sim.boundaryFaces[U(f)];
      log << "Boundary Metrics: " << f << " " << face.back() << " " << entry << " " << face[0]
          << " " << face[1] << " " << face[2] << '\n';
    }
  }
  return false;
}

// Searches only the elements around the node for one that holds all three corners. The normal is
// built from the element's own corner order, so the order of m1, m2 and m3 does not affect it.
bool femFluid::BoundaryNodeNormal(int component, int node, int m1, int m2, int m3) {
  if (U(node) >= sim.nodeElements.size()) return false;
  for (const auto& [e, vertex] : sim.nodeElements[U(node)]) {
    const auto& entry = sim.elements[U(e)];
    const int count = static_cast<int>(entry.size()) - 1;
    const auto& faces = ElementFaces(count);
    if (faces.empty()) continue;
    const auto first = entry.begin();
    const auto last = entry.begin() + count;
    const auto holds = [&](int m) { return std::find(first, last, m) != last; };
    if (!holds(m1) || !holds(m2) || !holds(m3)) continue;
    normalElementNodes[U(component)][node] = std::vector<int>(first, last);
    for (const auto& corners : faces) {
      // The corners are local positions in the element and have to go through entry before they
      // can be compared with mesh node numbers.
      const auto onFace = [&](int m) {
        return std::any_of(corners.begin(), corners.end(), [&](int l) { return entry[U(l)] == m; });
      };
      if (!onFace(m1) || !onFace(m2) || !onFace(m3)) continue;
      const auto& P = sim.nodes[U(entry[U(corners[0])])];
      const auto& Q = sim.nodes[U(entry[U(corners[1])])];
      const auto& R = sim.nodes[U(entry[U(corners[2])])];
      nodeNormals[U(component)][node] = PlaneNormal(P, Q, R);
      return true;
    }
  }
  return false;
}

void femFluid::UpdateNormalProjections() {
  if (!sim.fluidSettings.normalVelocityPresent) return;
  const auto nodes = U(static_cast<int>(nodeCount));
  // Starts from zero at each call, so nodes that are not owned or not on such a wall hold no
  // target from an earlier sub-step.
  normalProjection.assign(U(componentCount),
                          {NodeVector(nodes, 0.0), NodeVector(nodes, 0.0), NodeVector(nodes, 0.0)});
  const std::vector<int>& owned = OwnedNodesOf(sim, static_cast<int>(ComputeIndex()));
  for (int c = 0; c < componentCount && U(c) < normalBoundaryNodes.size(); ++c) {
    for (const int k : owned) {
      if (!normalBoundaryNodes[U(c)].contains(k)) continue;
      const std::array<double, 3> target = ProjectNormal(c, k);
      for (std::size_t a = 0; a < 3; ++a) normalProjection[U(c)][a][U(k)] = target[a];
    }
  }
  // Runs over all components and axes whatever nodes this process owns, so the sequence of calls
  // does not depend on the partition.
  for (auto& axes : normalProjection) {
    for (auto& v : axes) sim.SyncNodeVector(v, 0);
  }
}

// The mean is unweighted: x-velocities of 4, 2, 2 and 0 at a tetrahedron's nodes give 2, before
// the normal is taken into account.
std::array<double, 3> femFluid::ProjectNormal(int component, int node) const {
  const auto c = U(component);
  const auto& elementNodes = normalElementNodes[c].at(node);
  Vector3 u{0.0, 0.0, 0.0};
  for (const int m : elementNodes) {
    for (std::size_t a = 0; a < 3; ++a) u[a] += velocity[c][a][U(m)];
  }
  for (double& x : u) x /= static_cast<double>(elementNodes.size());
  return TangentialTarget(u, nodeNormals[c].at(node));
}
