#include "fem/SurfaceHandOver.h"

#include <algorithm>
#include <cstddef>

#include "numerics/VectorGeometry.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

double At(const std::vector<double>& v, int i) { return i >= 0 && U(i) < v.size() ? v[U(i)] : 0.0; }

int Mapped(const SurfaceMeshView& mesh, int node) {
  const auto found = mesh.layerNodeMap.find(node);
  return found == mesh.layerNodeMap.end() ? node : found->second;
}

}  // namespace

bool IsConductorElement(const SurfaceMeshView& mesh, int element) {
  return element >= 0 && U(element) < mesh.materials.size() && mesh.materials[U(element)] &&
         mesh.materials[U(element)]->isConductor;
}

std::array<double, 3> SurfaceElementNormal(const SurfaceMeshView& mesh, int element) {
  if (element < 0 || U(element) >= mesh.surfaceTriangles.size()) return {0.0, 0.0, 0.0};
  std::array<Vector, 3> corners;
  for (std::size_t c = 0; c < 3; ++c) {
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
  for (std::size_t l = 0; l < 3 && l + 1 < entry.size(); ++l) {
    nodes.push_back(mapLayers ? Mapped(mesh, entry[l]) : entry[l]);
  }
  return nodes;
}

double SurfaceElementValues(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                            const FemNodeFields& fields, int element, double& mean) {
  if (fields.fieldsOff || element < 0 || U(element) >= coupling.elementFemNodes.size()) return 0.0;
  const auto& listed = coupling.elementFemNodes[U(element)];
  if (listed.empty()) return 0.0;
  // A lit conductor keeps its base nodes: its photoelectrons leave from the surface itself.
  const bool mapLayers = !IsConductorElement(mesh, element) || !coupling.illuminationOn;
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
                               const FemNodeFields& fields, bool femSolver) {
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
  if (current != nullptr && previous != nullptr) {
    for (std::size_t i = 0; i < count && i < current->size() && i < previous->size(); ++i) {
      (*previous)[i] = (*current)[i];
    }
  }
  coupling.inwardFieldOnly = 1;
  for (std::size_t i = 0; i < count; ++i) {
    double mean = 0.0;
    bool meanSet = false;
    double probe = 0.0;
    const double f = SurfaceElementValues(mesh, coupling, fields, static_cast<int>(i), probe);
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
  coupling.faceNormalField.resize(elements, 0.0);
  for (std::size_t i = 0; i < elements; ++i) {
    const auto& listed = coupling.elementFemNodes[i];
    if (fields.fieldsOff || listed.empty()) continue;
    double sum = 0.0;
    for (const int node : listed)
      sum += SurfaceNormalField(mesh, fields, node, static_cast<int>(i));
    coupling.faceNormalField[i] = sum / static_cast<double>(listed.size());
  }
}
