/*
 * Turns the node potential and field of the field solver into one value set per surface element
 * and stores it in the coupling structure. The normal field can come from two sources: the node
 * field projected on the element's normal, or the flux through the vacuum side of the surface. For
 * the second, FindVacuumSide builds the tables, VacuumSideFlux gives one process's share, the
 * shares are summed over the processes, and VacuumSideElementFields divides by area.
 * HandOverSurfacePotentials then prefers the vacuum value wherever an element has one. The tables
 * depend on the illumination flag through the choice of layer nodes, so they match the flag as it
 * was when they were built.
 */
#include "fem/SurfaceHandOver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>

#include "fem/OwnedWalk.h"
#include "numerics/VectorGeometry.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// An index outside the vector reads as 0, so a short or empty field vector adds nothing to a sum.
double At(const std::vector<double>& v, int i) { return i >= 0 && U(i) < v.size() ? v[U(i)] : 0.0; }

// The map is applied once and not followed further; a node without an entry stands for itself.
int Mapped(const SurfaceMeshView& mesh, int node) {
  const auto found = mesh.layerNodeMap.find(node);
  return found == mesh.layerNodeMap.end() ? node : found->second;
}

}  // namespace

bool IsConductorElement(const SurfaceMeshView& mesh, int element) {
  // An element without a material counts as a dielectric, so its nodes are moved to their layer
  // nodes.
  return element >= 0 && U(element) < mesh.materials.size() && mesh.materials[U(element)] &&
         mesh.materials[U(element)]->isConductor;
}

std::array<double, 3> SurfaceElementNormal(const SurfaceMeshView& mesh, int element) {
  if (element < 0 || U(element) >= mesh.surfaceTriangles.size()) return {0.0, 0.0, 0.0};
  std::array<Vector, 3> corners;
  for (std::size_t c = 0; c < 3; ++c) {
    // Corners are 1-based: id 1 is the first surface node, and 0 is rejected as -1. The zero
    // normal returned for a bad corner makes n . E zero and puts no volume on the outward side in
    // FindVacuumSide.
    const int id = mesh.surfaceTriangles[U(element)][c] - 1;
    if (id < 0 || U(id) >= mesh.surfaceNodes.size()) return {0.0, 0.0, 0.0};
    const auto& p = mesh.surfaceNodes[U(id)];
    corners[c] = {p[0], p[1], p[2]};
  }
  const Vector n = TriangleUnitNormal(corners[0], corners[1], corners[2]);
  return {n[0], n[1], n[2]};
}

double SurfaceNormalField(const SurfaceMeshView& mesh, const FemNodeFields& fields, int node,
                          int element) {
  if (fields.fieldsOff || fields.eField.size() < 3) return 0.0;
  const auto n = SurfaceElementNormal(mesh, element);
  return n[0] * At(fields.eField[0], node) + n[1] * At(fields.eField[1], node) +
         n[2] * At(fields.eField[2], node);
}

std::vector<int> ElementFaceNodes(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                                  int element, bool mapLayers) {
  if (element < 0 || U(element) >= coupling.elementBoundaryFace.size()) return {};
  const int face = coupling.elementBoundaryFace[U(element)];
  if (face < 0 || U(face) >= mesh.boundaryFaces.size()) return {};
  const auto& entry = mesh.boundaryFaces[U(face)];
  std::vector<int> nodes;
  // The last item of a face entry is its boundary index, so {7, 8, 9, 2} gives nodes 7, 8, 9 and a
  // short entry {7, 8, 2} gives only 7 and 8. Callers that need a triangle have to check the size.
  for (std::size_t l = 0; l < 3 && l + 1 < entry.size(); ++l) {
    nodes.push_back(mapLayers ? Mapped(mesh, entry[l]) : entry[l]);
  }
  return nodes;
}

namespace {

// The nodes of element s's face as SurfaceElementValues takes them: on their layer node on
// dielectrics, and on conductors while nothing is lit.
std::vector<int> HandOverFaceNodes(const SurfaceMeshView& mesh,
                                   const SurfaceFieldCoupling& coupling, int element) {
  const bool mapLayers = !IsConductorElement(mesh, element) || !coupling.illuminationOn;
  return ElementFaceNodes(mesh, coupling, element, mapLayers);
}

std::array<double, 3> Position(const MeshArrays& volume, int node) {
  if (node < 0 || U(node) >= volume.nodes.size()) return {0.0, 0.0, 0.0};
  const auto& p = volume.nodes[U(node)];
  return {p[0], p[1], p[2]};
}

}  // namespace

// Works in two passes. The first collects the face nodes of all elements into one sorted list; the
// second needs that finished list to turn nodes into positions while it adds up areas and outward
// volumes.
VacuumSide FindVacuumSide(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                          const MeshArrays& volume) {
  VacuumSide side;
  const std::size_t elements = mesh.surfaceTriangles.size();
  std::vector<std::vector<int>> faces(elements);
  std::set<int> all;
  for (std::size_t s = 0; s < elements; ++s) {
    faces[s] = HandOverFaceNodes(mesh, coupling, static_cast<int>(s));
    // A face is used whole or not at all: fewer than three nodes, or one node outside the volume
    // mesh, clears it. The element then keeps an empty elementNodes list, which later marks it as
    // having no vacuum field.
    bool inside = faces[s].size() == 3;
    for (const int node : faces[s]) inside = inside && node >= 0 && node < volume.nodeCount;
    if (!inside) faces[s].clear();
    all.insert(faces[s].begin(), faces[s].end());
  }
  // The set yields ascending nodes without duplicates, which the binary searches here and in
  // VacuumSideFlux depend on.
  side.nodes.assign(all.begin(), all.end());
  side.area.assign(side.nodes.size(), 0.0);
  side.volumes.assign(side.nodes.size(), {});
  side.elementNodes.assign(elements, {});
  // Valid only for nodes in the list, which holds for each node of a kept face. With nodes {4, 9,
  // 12}, node 9 gives position 1.
  const auto at = [&](int node) {
    return static_cast<int>(std::lower_bound(side.nodes.begin(), side.nodes.end(), node) -
                            side.nodes.begin());
  };
  std::vector<std::set<int>> volumes(side.nodes.size());
  for (std::size_t s = 0; s < elements; ++s) {
    const auto& face = faces[s];
    if (face.empty()) continue;
    std::array<std::array<double, 3>, 3> p;
    for (std::size_t c = 0; c < 3; ++c) p[c] = Position(volume, face[c]);
    std::array<double, 3> u{}, v{}, centre{};
    for (std::size_t d = 0; d < 3; ++d) {
      u[d] = p[1][d] - p[0][d];
      v[d] = p[2][d] - p[0][d];
      centre[d] = (p[0][d] + p[1][d] + p[2][d]) / 3.0;
    }
    // Half the length of the cross product of two edges. Edges (1, 0, 0) and (0, 2, 0) give area
    // 1, of which each corner receives a third.
    const double area = 0.5 * std::sqrt(std::pow(u[1] * v[2] - u[2] * v[1], 2) +
                                        std::pow(u[2] * v[0] - u[0] * v[2], 2) +
                                        std::pow(u[0] * v[1] - u[1] * v[0], 2));
    // The outward side: the surface element's normal points out of the craft.
    const auto n = SurfaceElementNormal(mesh, static_cast<int>(s));
    std::set<int> outside;
    // An element that holds the whole face also holds its first corner, so the elements around
    // that one node are enough to search.
    if (U(face[0]) < volume.nodeElements.size()) {
      for (const auto& [e, corner] : volume.nodeElements[U(face[0])]) {
        (void)corner;
        if (e < 0 || U(e) >= volume.elements.size()) continue;
        const auto& entry = volume.elements[U(e)];
        if (entry.size() < 2) continue;
        // The last item is the volume id, not a node. It is kept out of the node search, where it
        // could match a node number by chance, and out of the centroid.
        const auto last = entry.end() - 1;
        const bool holds = std::all_of(face.begin(), face.end(), [&](int node) {
          return std::find(entry.begin(), last, node) != last;
        });
        if (!holds) continue;
        std::array<double, 3> g{};
        for (auto it = entry.begin(); it != last; ++it) {
          const auto q = Position(volume, *it);
          for (std::size_t d = 0; d < 3; ++d) g[d] += q[d];
        }
        const double count = static_cast<double>(entry.size() - 1);
        double ahead = 0.0;
        // The sign tells on which side of the face the element's centroid lies. For a face in the
        // plane z = 0 with normal (0, 0, 1), a tetrahedron with its apex at z = 1 gives 0.25 and
        // counts as outside; an apex at z = -1 gives -0.25. A zero normal gives 0 and selects
        // nothing.
        for (std::size_t d = 0; d < 3; ++d) ahead += (g[d] / count - centre[d]) * n[d];
        if (ahead > 0.0) outside.insert(entry.back());
      }
    }
    for (const int node : face) {
      const int k = at(node);
      side.elementNodes[s].push_back(k);
      side.area[U(k)] += area / 3.0;
      // A node gathers the outward volumes of all faces around it, so its list can be longer than
      // that of any single face.
      volumes[U(k)].insert(outside.begin(), outside.end());
    }
  }
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    side.volumes[k].assign(volumes[k].begin(), volumes[k].end());
  }
  return side;
}

std::vector<double> VacuumSideFlux(const VacuumSide& side, const MeshArrays& volume,
                                   const ParallelProblem& problem,
                                   const std::vector<double>& potential, int me) {
  std::vector<double> flux(side.nodes.size(), 0.0);
  if (side.nodes.empty()) return flux;
  WalkOwnedEntries(volume, problem, me, [&](int i, int e, int j, std::size_t k) {
    const auto at = std::lower_bound(side.nodes.begin(), side.nodes.end(), i);
    // The return leaves only this entry; the walk goes on with the next one.
    if (at == side.nodes.end() || *at != i) return;
    const auto& outside = side.volumes[static_cast<std::size_t>(at - side.nodes.begin())];
    const int v = volume.elements[U(e)].back();
    // Elements in other volumes are dropped, so a node with meshed volume on both sides gets only
    // the outward part of its row. The search needs the ascending order in which FindVacuumSide
    // stores the volumes.
    if (!std::binary_search(outside.begin(), outside.end(), v)) return;
    const double K = volume.coefficients.GradGradX(k) + volume.coefficients.GradGradY(k) +
                     volume.coefficients.GradGradZ(k);
    flux[static_cast<std::size_t>(at - side.nodes.begin())] += K * At(potential, j);
  });
  return flux;
}

// Expects the flux already summed over the processes, since a single share covers only owned rows.
// Node fluxes 2, 3 and 8 on areas 1, 1 and 2 give node fields 2, 3 and 4, and the element gets 3.
std::vector<double> VacuumSideElementFields(const VacuumSide& side, const std::vector<double>& flux,
                                            std::vector<char>& has) {
  std::vector<double> fields(side.elementNodes.size(), 0.0);
  has.assign(side.elementNodes.size(), 0);
  for (std::size_t s = 0; s < side.elementNodes.size(); ++s) {
    const auto& nodes = side.elementNodes[s];
    if (nodes.empty()) continue;
    double sum = 0.0;
    for (const int k : nodes) {
      const double a = side.area[U(k)];
      // A node without area adds 0 but still counts in the divisor below.
      sum += a > 0.0 && U(k) < flux.size() ? flux[U(k)] / a : 0.0;
    }
    fields[s] = sum / static_cast<double>(nodes.size());
    has[s] = 1;
  }
  return fields;
}

double SurfaceElementValues(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                            const FemNodeFields& fields, int element, double& mean) {
  if (fields.fieldsOff || element < 0 || U(element) >= coupling.elementFemNodes.size()) return 0.0;
  const auto& listed = coupling.elementFemNodes[U(element)];
  if (listed.empty()) return 0.0;
  // A lit conductor keeps its base nodes: its photoelectrons leave from the surface itself.
  const bool mapLayers = !IsConductorElement(mesh, element) || !coupling.illuminationOn;
  // Starting at 0 clips inward fields: normal fields of -5, 2 and 1 give 2, while -5, -2 and -1
  // give 0.
  double largest = 0.0;
  double sum = 0.0;
  for (const int listedNode : listed) {
    const int node = mapLayers ? Mapped(mesh, listedNode) : listedNode;
    largest = std::max(largest, SurfaceNormalField(mesh, fields, node, element));
    sum += At(fields.potential, node);
  }
  // Surface elements are triangles; an element listing fewer nodes still counts three corners.
  mean = sum / 3.0;
  return largest;
}

void HandOverSurfacePotentials(const SurfaceMeshView& mesh, SurfaceFieldCoupling& coupling,
                               const FemNodeFields& fields, bool femSolver,
                               const std::vector<double>* vacuumFields,
                               const std::vector<char>* hasVacuumField) {
  // This branch returns early, so the histories, faceNormalField, inwardFieldOnly and
  // handedPotentials stay as they were.
  if (femSolver) {
    double low = 1e12, high = -1e12, sum = 0.0;
    long count = 0;
    for (std::size_t s = 0; s < mesh.surfaceTriangles.size(); ++s) {
      const int element = static_cast<int>(s);
      for (const int node :
           ElementFaceNodes(mesh, coupling, element, !IsConductorElement(mesh, element))) {
        const double v = At(fields.potential, node);
        high = std::max(high, v);
        low = std::min(low, v);
        // A node is counted once for each face that holds it, so the mean is weighted by the
        // number of faces around a node rather than taken over distinct nodes.
        sum += v;
        ++count;
      }
    }
    coupling.femPotentialMin = low;
    coupling.femPotentialMax = high;
    coupling.femPotentialMean = count > 0 ? sum / static_cast<double>(count) : 0.0;
    // The surface updates no potential of its own: each element takes the mean of its nodes.
    if (!coupling.surfaceOutputs.empty()) {
      auto& mean = coupling.surfaceOutputs.front();
      for (std::size_t s = 0; s < mesh.surfaceTriangles.size() && s < mean.size(); ++s) {
        const int element = static_cast<int>(s);
        const auto nodes =
            ElementFaceNodes(mesh, coupling, element, !IsConductorElement(mesh, element));
        if (nodes.empty()) continue;
        double v = 0.0;
        for (const int node : nodes) v += At(fields.potential, node);
        mean[s] = v / static_cast<double>(nodes.size());
      }
    }
    return;
  }
  auto& histories = coupling.surfaceHistories;
  const auto slot = [&](int k) -> std::vector<double>* {
    return k >= 0 && U(k) < histories.size() ? &histories[U(k)] : nullptr;
  };
  std::vector<double>* current = slot(coupling.currentHistorySlot);
  std::vector<double>* previous = slot(coupling.previousHistorySlot);
  const std::size_t count = histories.empty() ? 0 : histories.front().size();
  // The old values must move to the previous slot before the loop below overwrites the current
  // one.
  if (current != nullptr && previous != nullptr) {
    for (std::size_t i = 0; i < count && i < current->size() && i < previous->size(); ++i) {
      (*previous)[i] = (*current)[i];
    }
  }
  // Without a usable vacuum value the element falls back to the projected node field.
  const auto vacuum = [&](std::size_t i) {
    return !fields.fieldsOff && vacuumFields != nullptr && hasVacuumField != nullptr &&
           i < vacuumFields->size() && i < hasVacuumField->size() && (*hasVacuumField)[i] != 0;
  };
  coupling.inwardFieldOnly = 1;
  for (std::size_t i = 0; i < count; ++i) {
    double mean = 0.0;
    bool meanSet = false;
    double probe = 0.0;
    double f = SurfaceElementValues(mesh, coupling, fields, static_cast<int>(i), probe);
    // The history takes only the outward part, while faceNormalField below keeps the sign: a
    // vacuum field of -40 is stored as 0 here and as -40 there.
    if (vacuum(i)) f = std::max(0.0, (*vacuumFields)[i]);
    // The mean is only handed over when the element's values were computed.
    if (!fields.fieldsOff && i < coupling.elementFemNodes.size() &&
        !coupling.elementFemNodes[i].empty()) {
      mean = probe;
      meanSet = true;
    }
    if (current != nullptr && i < current->size()) (*current)[i] = f;
    if (meanSet && !coupling.surfaceOutputs.empty() && i < coupling.surfaceOutputs.front().size()) {
      coupling.surfaceOutputs.front()[i] = mean;
    }
    // An outward field at any element lets the field term of the current model act.
    if (f > 0.0) coupling.inwardFieldOnly = 0;
  }
  const std::size_t elements = coupling.elementFemNodes.size();
  // The resize keeps existing values, so an element skipped below holds its earlier field, and a
  // new one starts at 0.
  coupling.faceNormalField.resize(elements, 0.0);
  for (std::size_t i = 0; i < elements; ++i) {
    const auto& listed = coupling.elementFemNodes[i];
    if (vacuum(i)) {
      coupling.faceNormalField[i] = (*vacuumFields)[i];
      continue;
    }
    if (fields.fieldsOff || listed.empty()) continue;
    double sum = 0.0;
    // The signed fields are averaged over the nodes as listed, without moving them to their layer
    // nodes.
    for (const int node : listed)
      sum += SurfaceNormalField(mesh, fields, node, static_cast<int>(i));
    coupling.faceNormalField[i] = sum / static_cast<double>(listed.size());
  }
  // The field was solved with the surface held at these potentials.
  coupling.handedPotentials = coupling.heldPotentials;
}
