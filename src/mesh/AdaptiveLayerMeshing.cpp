/*
 * Builds prism layers on adapted boundary faces and supplies the geometry, file and setup steps
 * around that. Face normals are averaged at the nodes, walls beside a node limit its height, and
 * LayerOffsets divides that height into layers. BuildLayers lifts copies of the surface nodes
 * along the mean normals, fills the space with prisms and moves the old elements to the outermost
 * nodes. BoundaryMapping finds the gap in front of a face, which DeformMesh uses to push interior
 * nodes away beforehand. Faces are four numbers, three nodes and a boundary index, and element
 * entries end with their volume index; indices count from zero in memory and from one in the
 * files.
 */
#include "mesh/AdaptiveLayerMeshing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "core/ElementGeometry.h"
#include "core/Log.h"

namespace {

Point3 Sub(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point3 Add(const Point3& a, const Point3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point3 Scale(const Point3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 Cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const Point3& a) { return std::sqrt(Dot(a, a)); }

Point3 Centroid(const MeshArrays& mesh, const std::vector<int>& face) {
  const Point3 s = Add(Add(mesh.nodes[face[0]], mesh.nodes[face[1]]), mesh.nodes[face[2]]);
  return Scale(s, 0.3333333333333333);
}

// A face without a stored normal yields the zero vector, which adds nothing to a normal sum but
// still counts in the mean.
Point3 FaceNormal(const MeshArrays& mesh, int face) {
  return face < static_cast<int>(mesh.faceNormals.size()) ? mesh.faceNormals[face]
                                                          : Point3{0.0, 0.0, 0.0};
}

bool IsAdapted(const std::unordered_map<int, int>& order, const std::vector<int>& face) {
  return order.contains(face[3]);
}

// Volume index of the element that owns `face`, or nullopt when the face has none.
std::optional<int> ParentVolume(const MeshArrays& mesh, int face) {
  if (face >= static_cast<int>(mesh.faceParents.size())) return std::nullopt;
  const int parent = mesh.faceParents[face];
  if (parent < 0 || parent >= static_cast<int>(mesh.elements.size())) return std::nullopt;
  if (mesh.elements[parent].empty()) return std::nullopt;
  return mesh.elements[parent].back();
}

}  // namespace

// A local stream does the formatting, so the log's own number format is left as it was.
std::string Scientific(double value, int digits) {
  std::ostringstream out;
  out.setf(std::ios::scientific, std::ios::floatfield);
  out.precision(digits);
  out << value;
  return out.str();
}

// Solves n . (p + t (q - p) - a) = 0 for t, so t is measured in lengths of q - p. With the plane z
// = 0, p at z = 3 and q at z = 2, t = 3 / (3 - 2) = 3. The hit may lie outside the triangle, since
// the plane alone is tested.
bool LineCrossesTrianglePlane(const Point3& a, const Point3& b, const Point3& c, const Point3& p,
                              const Point3& q, double& t) {
  const Point3 n = Cross(Sub(b, a), Sub(c, a));
  const double value = (Dot(n, p) - Dot(n, a)) / (Dot(n, p) - Dot(n, q));
  // A parallel line divides by zero and gives infinity or NaN; zero or a negative t means the
  // plane is at p or behind it. The caller's t stays unchanged in these cases.
  if (!std::isfinite(value) || value <= 0.0) return false;
  t = value;
  return true;
}

// The mean is not scaled back to unit length. Two faces at right angles give (0.5, 0.5, 0), of
// length 0.707, so a node on such an edge moves less than its nominal offset; opposite normals
// cancel to zero.
Point3 MeanNormals::Mean(int node) const {
  if (faceCount[node] <= 0.0) return {0.0, 0.0, 0.0};
  return Scale(normalSum[node], 1.0 / faceCount[node]);
}

// Sums over the boundary faces, adapted or not, so a node on the rim of an adapted surface also
// leans with its neighbours' normals.
MeanNormals ComputeMeanNormals(const MeshArrays& mesh) {
  MeanNormals m;
  m.normalSum.assign(mesh.nodes.size(), {0.0, 0.0, 0.0});
  m.faceCount.assign(mesh.nodes.size(), 0.0);
  m.faceReversed.assign(mesh.boundaryFaces.size(), 0);
  for (std::size_t f = 0; f < mesh.boundaryFaces.size(); ++f) {
    const auto& face = mesh.boundaryFaces[f];
    const Point3 normal = FaceNormal(mesh, static_cast<int>(f));
    const Point3 own =
        TriangleUnitNormal(mesh.nodes[face[0]], mesh.nodes[face[1]], mesh.nodes[face[2]]);
    // Set when the face's node order turns against its stored normal. BuildLayers then swaps two
    // corners to give its elements the same orientation everywhere.
    m.faceReversed[f] = Dot(normal, own) < 0.0 ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
      m.normalSum[face[k]] = Add(m.normalSum[face[k]], normal);
      m.faceCount[face[k]] += 1.0;
    }
  }
  return m;
}

std::vector<double> NodeHeightLimits(const MeshArrays& mesh, const MeanNormals& normals) {
  // The start value means no wall was found; callers must cap it before using it as a height.
  std::vector<double> limit(mesh.nodes.size(), 1e12);
  // Corner k is tested against the wall through the opposite edge (the two other corners, in
  // the order of the table of corners below) standing along the face normal.
  static constexpr int wall[3][2] = {{2, 1}, {0, 2}, {1, 0}};
  for (std::size_t f = 0; f < mesh.boundaryFaces.size(); ++f) {
    const auto& face = mesh.boundaryFaces[f];
    const Point3 normal = FaceNormal(mesh, static_cast<int>(f));
    for (int k = 0; k < 3; ++k) {
      const int node = face[k];
      const Point3& first = mesh.nodes[face[wall[k][0]]];
      const Point3& second = mesh.nodes[face[wall[k][1]]];
      const Point3& p = mesh.nodes[node];
      double t = 0.0;
      // The plane holds the opposite edge and the face normal; the 1e-4 step merely gives it its
      // direction. A mean normal equal to the face normal runs parallel to it and sets no limit,
      // while one leaning inwards meets it at t. Since t counts lengths of the mean normal, as the
      // layer offsets do, 0.8 t stops short of the wall: t = 0.01 gives 0.008.
      if (LineCrossesTrianglePlane(Add(first, Scale(normal, 1e-4)), first, second, p,
                                   Add(p, normals.Mean(node)), t)) {
        limit[node] = std::min(limit[node], 0.8 * t);
      }
    }
  }
  return limit;
}

// Returns cumulative heights above the surface, the last one equal to h. For h = 1, two layers and
// a first layer of 0.1, the rest r is 0.8: the raw values are 0.1 + 2.25 * 0.4 = 1.0 and 0.2 + 4 *
// 2 * 0.4 = 3.4, scaled to 0.294 and 1. The first layer therefore sets the grading, not the final
// thickness.
std::vector<double> LayerOffsets(double h, int layers, double firstLayer, bool uniform) {
  std::vector<double> offsets(std::max(layers, 0), 0.0);
  // A zero, negative or NaN height gives zero offsets, which would put the layer nodes on top of
  // the surface nodes.
  if (layers < 1 || !(h > 0.0)) return offsets;
  const double count = layers;
  double a = firstLayer;
  // First layers that would already fill the height shrink to equal shares: h = 1 with four layers
  // of 0.5 gives 0.25 each and nothing left to grade.
  if (count * a >= h) a = h / count;
  const double r = std::max(0.0, h - count * a);
  for (int m = 1; m <= layers; ++m) {
    // With a factor of 1 each layer adds a + r / count = h / count, hence equal layers; otherwise
    // the factor rises with m and the layers thicken away from the surface.
    const double grow = uniform ? 1.0 : (0.5 * m + 1.0) * (0.5 * m + 1.0);
    offsets[m - 1] = m * a + grow * m * r / count;
  }
  const double last = offsets.back();
  for (double& o : offsets) o = h * o / last;
  return offsets;
}

// Works in four steps that depend on each other: lift the nodes, add the prisms, re-attach the old
// elements, close the edges with tetrahedra. The offsets need a row for each surface node with one
// value per layer, and the layer count must not be negative.
LayerBuild BuildLayers(MeshArrays& mesh, const AdaptiveLayerSpec& spec, const MeanNormals& normals,
                       const std::vector<std::vector<double>>& offsets,
                       AdaptiveLayerResults& results, std::ostream& log) {
  LayerBuild build;
  const int layers = spec.layers;
  const int faceCount = static_cast<int>(mesh.boundaryFaces.size());
  std::vector<int> adaptedFaces;
  for (int f = 0; f < faceCount; ++f) {
    if (IsAdapted(spec.boundaryOrder, mesh.boundaryFaces[f])) adaptedFaces.push_back(f);
  }

  // layerNodes[m]: base node -> its node of layer m (m = 1 .. L).
  std::vector<std::unordered_map<int, int>> layerNodes(layers + 1);
  std::unordered_set<int> lifted;
  for (int m = 1; m <= layers; ++m) {
    lifted.clear();
    for (int f : adaptedFaces) {
      for (int k = 0; k < 3; ++k) {
        const int n = mesh.boundaryFaces[f][k];
        // Neighbouring faces share nodes, so the set lets a node be lifted once per layer and the
        // prisms of both faces meet in it.
        if (!lifted.insert(n).second) continue;
        const Point3 base = mesh.nodes[n];
        // Lifted from the surface node and not from the layer below, because the offsets are
        // cumulative.
        mesh.nodes.push_back(Add(base, Scale(normals.Mean(n), offsets[n][m - 1])));
        const int created = static_cast<int>(mesh.nodes.size()) - 1;
        results.adaptNewNodes.insert(created);
        layerNodes[m][n] = created;
        // Overwritten in each layer, so the map ends up pointing to the outermost node.
        results.layerNodeMap[n] = created;
      }
    }
  }

  const int boundaryCount = static_cast<int>(spec.boundaryOrder.size());
  // Appends one element and records its boundary and any material override under its new index.
  // Prisms and edge tetrahedra both go through here, so the index lists stay in step with
  // mesh.elements.
  auto appendElement = [&](std::vector<int> entry, int face, int boundary) {
    mesh.elements.push_back(std::move(entry));
    const int e = static_cast<int>(mesh.elements.size()) - 1;
    build.newElements.push_back(e);
    mesh.layerElementBoundary[e] = boundary;
    const auto dielectric = spec.dielectricFaces.find(face);
    if (dielectric != spec.dielectricFaces.end()) {
      results.elementConductivityOverrides[e] = dielectric->second.first;
      // The relative constant times the vacuum permittivity in F/m: 4 becomes about 3.54e-11. The
      // conductor values further down are stored without this factor.
      results.elementPermittivityOverrides[e] = dielectric->second.second * 8.854e-12;
    }
    return e;
  };
  // Volume of the layer elements of `face` in layer m; the fallback when neither mode nor parent
  // gives one is reported once per face.
  std::unordered_set<int> reportedFaces;
  auto layerVolume = [&](int face, int m, bool prism) {
    if (spec.femSolverMode) {
      return spec.dielectricFaces.contains(face) ? results.layerDielectricVolume
                                                 : results.layerConductorVolume;
    }
    const int boundary = mesh.boundaryFaces[face][3];
    if (prism && spec.stackUp) {
      // A separate volume per boundary and layer, numbered after the existing ones. With
      // maxVolumeId 5 and two boundaries of order 0 and 1, layer 1 gets 6 and 7 and layer 2 gets 8
      // and 9. The lookup throws for a boundary that is not adapted, so the edge tetrahedra call
      // with prism false.
      return spec.boundaryOrder.at(boundary) + mesh.maxVolumeId + (m - 1) * boundaryCount + 1;
    }
    if (const auto v = ParentVolume(mesh, face)) return *v;
    if (reportedFaces.insert(face).second) {
      log << "Adaptive Mesh: boundary face " << face << " has no parent element;"
          << " its layer elements take volume number 1" << '\n';
    }
    // Index 0 is the volume that the mesh file and the message call 1.
    return 0;
  };

  for (int m = 1; m <= layers; ++m) {
    for (int f : adaptedFaces) {
      const auto& face = mesh.boundaryFaces[f];
      const int boundary = face[3];
      std::array<int, 3> bottom{face[0], face[1], face[2]};
      std::array<int, 3> top{};
      for (int k = 0; k < 3; ++k) {
        // Layer 1 stands on the surface nodes themselves, later layers on the nodes of the layer
        // below.
        if (m > 1) bottom[k] = layerNodes[m - 1].at(face[k]);
        top[k] = layerNodes[m].at(face[k]);
      }
      const int volume = layerVolume(f, m, true);
      // Swapping the second and third corner in both triangles turns the prism round while keeping
      // each top node above its bottom node.
      std::vector<int> entry =
          normals.faceReversed[f] == 1
              ? std::vector<int>{bottom[0], bottom[2], bottom[1], top[0], top[2], top[1], volume}
              : std::vector<int>{bottom[0], bottom[1], bottom[2], top[0], top[1], top[2], volume};
      const int e = appendElement(std::move(entry), f, boundary);
      results.faceLayerElements[f].push_back(e);
      if (!spec.dielectricFaces.contains(f)) {
        // The set also shields these prisms from the re-attachment below, which would move the
        // bottom of the first layer to the outermost nodes and destroy it.
        results.adaptLayerElements.insert(e);
        if (spec.femSolverMode && spec.conductorLayerValues) {
          results.elementConductivityOverrides[e] = spec.conductorLayerValues->first;
          results.elementPermittivityOverrides[e] = spec.conductorLayerValues->second;
        }
      }
    }
  }

  // Re-attach the old elements that touch the surface to the outermost layer.
  const auto& outermost = layerNodes[layers];
  // Replaces surface nodes by their outermost copies. The loop stops before the last number, since
  // a volume index could equal a node number.
  auto reattach = [&](std::vector<int>& entry) {
    for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
      const auto it = outermost.find(entry[k]);
      if (it != outermost.end()) entry[k] = it->second;
    }
  };
  // Counted after the prisms and before the edge tetrahedra, which must keep their surface nodes
  // and are therefore added later.
  const int elementCount = static_cast<int>(mesh.elements.size());
  for (int e = 0; e < elementCount; ++e) {
    auto& entry = mesh.elements[e];
    if (entry.empty()) continue;
    const int volume = entry.back();
    if (spec.femSolverMode) {
      // Here the layers grow into the vacuum, so its elements alone move outwards; the volumes
      // behind the surface keep the surface nodes.
      if (volume == spec.vacuumVolume) {
        reattach(entry);
        build.modifiedElements.push_back(e);
      }
      // The bound skips elements that have no stored volume yet, such as layer elements appended
      // above.
      if (volume == spec.groundVolume && e < static_cast<int>(mesh.elementVolumes.size())) {
        results.groundVolumeSize += mesh.elementVolumes[e];
      }
    } else {
      if (!results.adaptLayerElements.contains(e)) reattach(entry);
      build.modifiedElements.push_back(e);
    }
  }

  // Edge tetrahedra beside the faces of the neighbouring boundaries.
  const auto& baseNodes = layerNodes.size() > 1 ? layerNodes[1] : layerNodes[0];
  // Old elements beside the layers have moved their shared corners outwards, which opens a wedge
  // over each neighbouring face that touches the adapted surface. One shared corner leaves one
  // tetrahedron per layer, two leave a four-sided pyramid that is split into two tetrahedra.
  for (int f = 0; f < faceCount; ++f) {
    const auto& face = mesh.boundaryFaces[f];
    if (IsAdapted(spec.boundaryOrder, face)) continue;
    std::vector<int> positions;
    for (int k = 0; k < 3; ++k) {
      if (baseNodes.contains(face[k])) positions.push_back(k);
    }
    if (positions.empty()) continue;
    const int boundary = face[3];
    const bool reversed = normals.faceReversed[f] == 1;
    for (int m = 1; m <= layers; ++m) {
      if (positions.size() == 3) {
        log << "Unexpected boundary matching:"
            << " Code 080923a" << '\n';
        continue;
      }
      std::array<int, 3> at{face[0], face[1], face[2]};
      // Shared corners climb one layer each time while the others stay, so each layer's tetrahedra
      // start where the last ones ended.
      if (m > 1) {
        for (int s : positions) at[s] = layerNodes[m - 1].at(face[s]);
      }
      const int a = at[0], b = at[1], c = at[2];
      auto top = [&](int s) { return layerNodes[m].at(face[s]); };
      const int volume = layerVolume(f, m, false);
      std::vector<std::vector<int>> tets;
      if (positions.size() == 1) {
        // One lifted corner: the triangle at its current height is the base and the lifted node
        // the tip.
        const int t = top(positions[0]);
        tets.push_back(reversed ? std::vector<int>{a, c, b, t} : std::vector<int>{a, b, c, t});
      } else if (positions[0] == 0) {
        // Positions are in rising order, so the pair is 0 and 1 or 0 and 2. Node j lies over a,
        // and k over b or c; the corner that was not lifted is the tip of the pyramid, and the
        // same split fits both pairs.
        const int j = top(0), k = top(positions[1]);
        if (reversed) {
          tets = {{a, c, b, j}, {c, k, b, j}};
        } else {
          tets = {{a, b, c, j}, {b, k, c, j}};
        }
      } else {
        // Corners 1 and 2 were lifted: j lies over b, k over c, and a is the tip of the pyramid.
        const int j = top(1), k = top(2);
        if (reversed) {
          tets = {{a, c, b, j}, {k, c, a, j}};
        } else {
          tets = {{a, b, c, j}, {k, a, c, j}};
        }
      }
      for (auto& tet : tets) {
        tet.push_back(volume);
        appendElement(std::move(tet), f, boundary);
      }
    }
  }

  // The new nodes were recorded while lifting; unless the caller asked for them the set is
  // emptied, so later users find no new nodes.
  if (!spec.keepNewNodes) results.adaptNewNodes.clear();
  return build;
}

// Gives each examined face the centroid distance to its best partner across the gap. Faces of
// another part, faces away from the adapted surface and faces with nothing ahead stay empty. With
// several parts each call fills its own share, and the caller has to merge them.
std::vector<std::optional<double>> BoundaryMapping(const MeshArrays& mesh,
                                                   const std::unordered_map<int, int>& order,
                                                   std::ostream& log, int part, int parts) {
  const int faceCount = static_cast<int>(mesh.boundaryFaces.size());
  std::unordered_set<int> adaptedNodes;
  for (const auto& face : mesh.boundaryFaces) {
    if (IsAdapted(order, face)) adaptedNodes.insert(face.begin(), face.begin() + 3);
  }
  std::vector<Point3> centroids(faceCount);
  for (int f = 0; f < faceCount; ++f) centroids[f] = Centroid(mesh, mesh.boundaryFaces[f]);

  std::vector<std::optional<double>> distance(faceCount);
  // Reports about every 2%: 1000 faces give a step of 20. Zero turns the reports off for small
  // meshes and is tested before the modulo.
  const int progressStep = faceCount > 50 ? faceCount / 50 : 0;
  for (int f = 0; f < faceCount; ++f) {
    if (progressStep > 0 && f % progressStep == 0) {
      std::ostringstream percent;
      percent.setf(std::ios::fixed);
      percent.precision(0);
      percent << 100.0 * f / faceCount;
      log << "Boundary Mapping"
          << " Approximate: " << percent.str() << "%" << '\n';
    }
    if (f % parts != part) continue;
    const auto& face = mesh.boundaryFaces[f];
    // Faces that merely touch an adapted node count too, as the space in front of them also bounds
    // the layers.
    const bool examined =
        IsAdapted(order, face) || std::any_of(face.begin(), face.begin() + 3,
                                              [&](int n) { return adaptedNodes.contains(n); });
    if (!examined) continue;
    const Point3 nF = FaceNormal(mesh, f);
    const Point3& cF = centroids[f];
    const Point3 probe = Add(cF, Scale(nF, 1e-6));
    double bestScore = std::numeric_limits<double>::infinity();
    for (int a = 0; a < faceCount; ++a) {
      const Point3& cA = centroids[a];
      const double dL = Norm(Sub(cF, cA));
      const double dP = Norm(Sub(probe, cA));
      // A small step along the normal must not lead away from the candidate, which drops faces
      // behind this one. The face itself has distance 0 before the step and 1e-6 after it, so it
      // drops out as well.
      if (dL < dP) continue;
      const Point3 u = Scale(Sub(cF, cA), 1.0 / (dL + 1e-12));
      // Most negative for a near face that looks back along the line between the centroids. Two
      // facing walls 0.01 apart score -100, and 0.02 apart -50, so the nearer one wins. The small
      // term guards against coinciding centroids.
      const double score = Dot(nF, FaceNormal(mesh, a)) * std::fabs(Dot(nF, u)) / (dL + 1e-12);
      // The first candidate is accepted whatever its score, so a face can get a distance even when
      // nothing ahead truly faces it.
      if (!distance[f] || score < bestScore) {
        bestScore = score;
        distance[f] = dL;
      }
    }
  }
  return distance;
}

// Pushes interior nodes along the normals of the adapted faces to make room for the layers. Nodes
// are updated in place; the result does not depend on their order as long as the face nodes read
// here are in boundaryNodeSet and so stay still. Faces without a partner distance move nothing.
void DeformMesh(MeshArrays& mesh, const std::unordered_map<int, int>& order,
                const std::vector<std::optional<double>>& partnerDistance, double length, int part,
                int parts) {
  const int nodeCount = static_cast<int>(mesh.nodes.size());
  const int faceCount = static_cast<int>(mesh.boundaryFaces.size());
  std::vector<int> adaptedFaces;
  for (int f = 0; f < faceCount; ++f) {
    if (IsAdapted(order, mesh.boundaryFaces[f]) && partnerDistance[f]) adaptedFaces.push_back(f);
  }
  std::unordered_map<int, std::pair<Point3, double>> best;
  for (int v = 0; v < nodeCount; ++v) {
    if (v % parts != part || mesh.boundaryNodeSet.contains(v)) continue;
    best.clear();
    const Point3 pv = mesh.nodes[v];
    for (int f : adaptedFaces) {
      const auto& face = mesh.boundaryFaces[f];
      const Point3 normal = FaceNormal(mesh, f);
      const double df = *partnerDistance[f];
      for (int k = 0; k < 3; ++k) {
        const Point3 towards = Sub(mesh.nodes[face[k]], pv);
        const double d = Norm(towards);
        // A face acts no further than its own gap, so a node at or beyond that distance is left
        // alone.
        if (!(df > d)) continue;
        const Point3 u = Scale(towards, 1.0 / (d + 1e-12));
        // Straight in front of the face normal . u is -1, so x = 0 and the weight is 1. Level with
        // the face the product is 0, x = 1.33 and the weight falls to about 0.17.
        const double x = (Dot(normal, u) + 1.0) / 0.75;
        const double w = std::exp(-(x * x));
        // The shift fades linearly from the full length at the face to zero at the far side: a gap
        // of 4, a distance of 1, a length of 0.5 and weight 1 give 3 * 0.5 / 4 = 0.375.
        const Point3 s = Scale(normal, (df - d) * length / df * w);
        auto& slot = best.try_emplace(face[3], Point3{0.0, 0.0, 0.0}, 0.0).first->second;
        // Keeps the longest shift per boundary, compared by squared length. Adding the shifts of
        // its many faces would make the movement depend on how finely the boundary is meshed.
        if (Dot(s, s) > slot.second) slot = {s, Dot(s, s)};
      }
    }
    Point3 moved = pv;
    // Different boundaries do add up, so a node in a corner moves away from both.
    for (const auto& [boundary, shift] : best) moved = Add(moved, shift.first);
    mesh.nodes[v] = moved;
  }
}

// Writes element number, volume, type and nodes, counted from one. The entry {0, 1, 2, 3, 0} at
// index 4 becomes "5 1 504 1 2 3 4". Entries of another length are left out, but the rest keep
// their numbers, so gaps can appear.
void WriteAdaptedElements(std::ostream& out, const ElementList& elements) {
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const auto& entry = elements[e];
    const char* type = nullptr;
    switch (entry.size()) {
      case 9:
        type = " 808 ";
        break;
      case 7:
        type = " 706 ";
        break;
      case 5:
        type = " 504 ";
        break;
      default:
        continue;
    }
    out << "  " << e + 1 << ' ' << entry.back() + 1 << type;
    for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
      if (k > 0) out << ' ';
      out << entry[k] + 1;
    }
    out << '\n';
  }
}

void WriteAdaptedNodes(std::ostream& out, const NodeList& nodes) {
  char line[128];
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const int length =
        std::snprintf(line, sizeof line, "%10d -1    %e    %e    %e\n", static_cast<int>(n + 1),
                      nodes[n][0], nodes[n][1], nodes[n][2]);
    // snprintf returns the length it wanted, which could exceed the buffer; the minimum keeps the
    // write inside it.
    out.write(line, std::min<int>(length, sizeof line - 1));
  }
}

// Must follow the volume formula of BuildLayers, plus one because files count from one. Order 0,
// maxVolumeId 5, two boundaries and layer 2 give 0 + 5 + 2 + 2 = 9, which is index 8 in memory.
// The lines within a layer come in the map's unspecified order.
void WriteStackUpInfo(std::ostream& out, const std::unordered_map<int, int>& order, int layers,
                      int maxVolumeId) {
  const int count = static_cast<int>(order.size());
  for (int m = 1; m <= layers; ++m) {
    for (const auto& [boundary, number] : order) {
      out << "surface " << boundary + 1 << " layer " << m << " body number "
          << number + maxVolumeId + (m - 1) * count + 2 << '\n';
    }
  }
}

// Writes each file under a temporary name first and renames them when the whole set is complete,
// so a full disk during writing leaves the existing files as they were.
bool ReplaceFiles(const std::vector<std::pair<std::string, FileWriter>>& files, std::ostream& log) {
  namespace fs = std::filesystem;
  std::vector<fs::path> temporaries;
  std::error_code error;
  auto discard = [&] {
    for (const auto& t : temporaries) fs::remove(t, error);
  };
  for (const auto& [path, writer] : files) {
    fs::path temporary(path);
    temporary += ".partial";
    bool ok = false;
    {
      std::ofstream out(temporary, std::ios::trunc);
      if (out.is_open()) {
        // Noted as soon as the file is open, so a failed write is cleaned up too.
        temporaries.push_back(temporary);
        writer(out);
        // Buffered data can still fail on its way to the disk, so the flush has to come before the
        // stream state is read. The inner block then closes the file before it is renamed or
        // removed.
        out.flush();
        ok = static_cast<bool>(out);
      }
    }
    if (!ok) {
      discard();
      log << "Error writing " << path << ": the mesh files were left unchanged" << '\n';
      return false;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs::rename(temporaries[i], files[i].first, error);
    if (error) {
      discard();
      log << "Error writing " << files[i].first << ": " << error.message() << '\n';
      return false;
    }
  }
  return true;
}

// Fills the dielectric faces of the spec and the two layer volumes of the results, and returns the
// thickest layer as the common height, or 0 for an empty list.
double FemSolverLayerSetup(const std::vector<DielectricSurfaceElement>& dielectrics, int layers,
                           int vacuumVolume, int groundVolume, AdaptiveLayerSpec& spec,
                           AdaptiveLayerResults& results, std::ostream& log) {
  // The new volumes follow the larger of the two given: vacuum 3 and ground 5 give 6 for
  // dielectric and 7 for conductor layers.
  const int v = std::max(vacuumVolume, groundVolume);
  results.layerDielectricVolume = v + 1;
  results.layerConductorVolume = v + 2;
  double height = 0.0;
  std::set<double> thicknesses;
  for (const auto& d : dielectrics) {
    spec.dielectricFaces[d.index] = {d.conductivity, d.dielectricConstant};
    thicknesses.insert(d.thickness);
    height = std::max(height, d.thickness);
  }
  // These heights go to the log alone. Each interval between successive thicknesses is cut into
  // equal steps: thicknesses 1 and 3 with two layers list 0.5, 1, 2 and 3. The set sorts them and
  // drops repeats.
  std::set<double> values = thicknesses;
  double previous = 0.0;
  for (double t : thicknesses) {
    for (int l = 1; l < layers; ++l) values.insert(previous + (t - previous) * l / layers);
    previous = t;
  }
  log << '\n' << logFrame << '\n';
  log << "Surface Charging Layers" << '\n';
  log << "Shell Height: " << Scientific(height, 4) << '\n';
  log << "Layers";
  for (double value : values) log << " " << Scientific(value, 4);
  log << '\n' << logFrame << '\n' << '\n';
  return height;
}

// Keeps a copy of the input mesh before it is replaced. An existing charge_orig file is left
// alone, so later runs cannot overwrite it with an adapted mesh; a missing input is skipped and
// does not count as a failure.
bool SaveInputMeshFiles(bool stackUp, std::ostream& log) {
  namespace fs = std::filesystem;
  for (const std::string extension : {"elmt", "pts"}) {
    const fs::path input = "charge." + extension;
    if (fs::exists("charge_orig." + extension) || !fs::exists(input)) continue;
    // A stack-up run saves under its own name and so does not create the file tested above; a
    // later plain run still saves its input.
    const fs::path copy = (stackUp ? "charge_orig_v2." : "charge_orig.") + extension;
    std::error_code error;
    fs::copy_file(input, copy, fs::copy_options::overwrite_existing, error);
    if (error) {
      // A copy cut short (a full disk) would be read by later runs as the input mesh.
      std::error_code ignored;
      fs::remove(copy, ignored);
      log << "Error saving " << input.string() << " as " << copy.string() << ": " << error.message()
          << '\n';
      return false;
    }
  }
  return true;
}
