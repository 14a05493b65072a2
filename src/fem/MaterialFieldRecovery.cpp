#include "fem/MaterialFieldRecovery.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "fem/ConductionStep.h"
#include "fem/FemAssembly.h"
#include "fem/OwnedWalk.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The material number of element `entry` (its nodes, then its volume index): the one its volume's
// Body line names, or with no Body lines at all the volume itself.
int MaterialNumber(const std::vector<int>& entry, const std::vector<std::vector<int>>* bodies) {
  const int volume = entry.empty() ? -1 : entry.back();
  if (bodies == nullptr) return volume;
  if (volume < 0 || U(volume) >= bodies->size() || (*bodies)[U(volume)].size() < 2) return -1;
  return (*bodies)[U(volume)][1];
}

// Whether every element is of the first element's material and permittivity.
bool OneMaterial(const MeshArrays& mesh, const std::vector<std::vector<int>>* bodies,
                 const std::vector<double>& elementPermittivity) {
  if (mesh.elements.empty()) return true;
  const int number = MaterialNumber(mesh.elements[0], bodies);
  const double eps = elementPermittivity.empty() ? 0.0 : elementPermittivity[0];
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const double other = e < elementPermittivity.size() ? elementPermittivity[e] : 0.0;
    if (MaterialNumber(mesh.elements[e], bodies) != number ||
        std::memcmp(&other, &eps, sizeof(double)) != 0) {
      return false;
    }
  }
  return true;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// One side of an interface node: a material, the sum over its elements at the node of the
// integral of the node's shape function times -grad phi, and of the shape function alone.
struct Side {
  int material = -1;
  std::array<double, 3> field{};
  double weight = 0.0;
};

}  // namespace

bool MaterialFieldRecovery::Current(const MeshArrays& mesh,
                                    const std::vector<std::vector<int>>* bodies,
                                    const std::vector<double>& elementPermittivity,
                                    std::uint32_t size) const {
  if (materialCount_ == 0 || elementCount_ != mesh.elements.size() || size_ != size) return false;
  if (materialCount_ > 1) {
    return withBodies_ == (bodies != nullptr) && (bodies == nullptr || bodies_ == *bodies) &&
           SameBits(permittivity_, elementPermittivity);
  }
  // One material keeps nothing per element: it still is one when every element has the first's.
  return OneMaterial(mesh, bodies, elementPermittivity);
}

void MaterialFieldRecovery::Build(const MeshArrays& mesh, ParallelProblem& problem, int me,
                                  const std::vector<std::vector<int>>* bodies,
                                  const std::vector<double>& elementPermittivity,
                                  const SparseMatrix& massMatrix) {
  *this = MaterialFieldRecovery{};
  elementCount_ = mesh.elements.size();
  size_ = massMatrix.size;
  // The projection over the whole mesh of one material needs nothing more.
  materialCount_ = 1;
  if (OneMaterial(mesh, bodies, elementPermittivity)) return;
  permittivity_ = elementPermittivity;
  withBodies_ = bodies != nullptr;
  if (bodies != nullptr) bodies_ = *bodies;

  // Materials: distinct (material number, permittivity) pairs, numbered as met. Every process
  // holds every element, so all number them alike.
  std::vector<std::pair<int, double>> keys;
  material_.assign(mesh.elements.size(), 0);
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const double eps = e < elementPermittivity.size() ? elementPermittivity[e] : 0.0;
    const std::pair<int, double> key{MaterialNumber(mesh.elements[e], bodies), eps};
    auto found = std::find_if(keys.begin(), keys.end(), [&](const auto& k) {
      return k.first == key.first && std::memcmp(&k.second, &key.second, sizeof(double)) == 0;
    });
    if (found == keys.end()) found = keys.insert(keys.end(), key);
    material_[e] = static_cast<int>(found - keys.begin());
  }
  materialCount_ = static_cast<int>(keys.size());
  const std::size_t n = massMatrix.size;
  interfaceIndex_.assign(n, -1);

  // Interface nodes: their elements are of more than one material.
  std::vector<int> first(n, -1);
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const auto& entry = mesh.elements[e];
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const auto j = U(entry[l]);
      if (j >= n) continue;
      if (first[j] < 0) {
        first[j] = material_[e];
      } else if (first[j] != material_[e] && interfaceIndex_[j] < 0) {
        interfaceIndex_[j] = static_cast<int>(interfaceMaterials_.size());
        interfaceMaterials_.push_back({first[j]});
      }
    }
  }
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const auto& entry = mesh.elements[e];
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const auto j = U(entry[l]);
      if (j >= n || interfaceIndex_[j] < 0) continue;
      auto& list = interfaceMaterials_[U(interfaceIndex_[j])];
      const auto at = std::lower_bound(list.begin(), list.end(), material_[e]);
      if (at == list.end() || *at != material_[e]) list.insert(at, material_[e]);
    }
  }
  for (const auto& list : interfaceMaterials_) sidesPerNode_ = std::max(sidesPerNode_, list.size());

  // The projection's matrix: the interface nodes are held, so their rows and columns are those of
  // the identity (what a column carried goes to the right-hand side).
  matrix_ = massMatrix;
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  for (std::size_t k = 0; k < owned.size() && k < matrix_.RowCount(); ++k) {
    const int i = owned[k];
    auto row = matrix_.Row(k);
    const auto columns = problem.RowColumns(i);
    const bool held = interfaceIndex_[U(i)] >= 0;
    for (std::size_t s = 0; s < row.size() && s < columns.size(); ++s) {
      if (held) {
        row[s] = columns[s] == i ? 1.0 : 0.0;
      } else if (U(columns[s]) < n && interfaceIndex_[U(columns[s])] >= 0) {
        row[s] = 0.0;
      }
    }
  }
  ScaleSymmetricDiagonal(matrix_, problem, me, root_, column_, row_);
}

GradientSystem MaterialFieldRecovery::Prepare(
    const MeshArrays& mesh, ParallelProblem& problem, int me,
    const std::vector<std::vector<int>>* bodies, const std::vector<double>& elementPermittivity,
    SparseMatrix& massMatrix, const std::vector<double>& massColumnScale,
    const std::vector<double>& massRowScale, const std::vector<double>& nodeMass,
    const std::vector<double>& phi, std::vector<std::vector<double>>& g, std::vector<double>& L) {
  if (!Current(mesh, bodies, elementPermittivity, massMatrix.size)) {
    Build(mesh, problem, me, bodies, elementPermittivity, massMatrix);
  }
  if (materialCount_ < 2) {
    AddGradientRows(mesh, problem, me, phi, massColumnScale, nodeMass, g, L);
    return {massMatrix, massRowScale};
  }
  AddGradientRows(mesh, problem, me, phi, column_, nodeMass, g, L);

  // Each side's value at this process's interface nodes, in slots: slot s of a node is the s-th of
  // its materials in ascending order. The nodes' rows are held at the mean of their sides.
  const std::size_t n = g[0].size();
  std::vector<std::array<std::vector<double>, 3>> slots(sidesPerNode_);
  for (auto& slot : slots) {
    for (auto& d : slot) d.assign(n, 0.0);
  }
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  std::vector<Side> sides;
  std::size_t k = 0;
  for (std::size_t o = 0; o < owned.size() && o < mesh.ownedNodeElements.size(); ++o) {
    const int i = owned[o];
    const int index = interfaceIndex_[U(i)];
    if (index < 0) {
      for (const int e : mesh.ownedNodeElements[o]) k += mesh.elements[U(e)].size() - 1;
      continue;
    }
    const auto& materials = interfaceMaterials_[U(index)];
    sides.assign(materials.size(), Side{});
    for (std::size_t s = 0; s < materials.size(); ++s) sides[s].material = materials[s];
    for (const int e : mesh.ownedNodeElements[o]) {
      const auto s = static_cast<std::size_t>(
          std::lower_bound(materials.begin(), materials.end(), material_[U(e)]) -
          materials.begin());
      Side& side = sides[std::min(s, sides.size() - 1)];
      const auto& entry = mesh.elements[U(e)];
      for (std::size_t l = 0; l + 1 < entry.size(); ++l, ++k) {
        const double p = phi[U(entry[l])];
        side.field[0] -= mesh.coefficients.ShapeGradX(k) * p;
        side.field[1] -= mesh.coefficients.ShapeGradY(k) * p;
        side.field[2] -= mesh.coefficients.ShapeGradZ(k) * p;
        side.weight += mesh.coefficients.Mass(k);
      }
    }
    std::array<double, 3> total{};
    double weight = 0.0;
    for (std::size_t s = 0; s < sides.size(); ++s) {
      for (std::size_t d = 0; d < 3; ++d) {
        total[d] += sides[s].field[d];
        if (sides[s].weight > 0.0) slots[s][d][U(i)] = sides[s].field[d] / sides[s].weight;
      }
      weight += sides[s].weight;
    }
    for (std::size_t d = 0; d < 3; ++d) {
      g[d][U(i)] = weight > 0.0 ? column_[U(i)] * total[d] / weight : 0.0;
    }
  }
  for (auto& slot : slots) {
    for (auto& d : slot) problem.SyncNodeVector(d, 1);
  }

  // A row inside a material meets the interface nodes of its elements at its own side's value.
  WalkOwnedEntries(mesh, problem, me, [&](int i, int e, int j, std::size_t entry) {
    const int index = interfaceIndex_[U(j)];
    if (index < 0 || interfaceIndex_[U(i)] >= 0) return;
    const auto& materials = interfaceMaterials_[U(index)];
    const auto at = std::lower_bound(materials.begin(), materials.end(), material_[U(e)]);
    if (at == materials.end() || *at != material_[U(e)]) return;
    const auto s = static_cast<std::size_t>(at - materials.begin());
    const double m = column_[U(i)] * mesh.coefficients.Mass(entry);
    for (std::size_t d = 0; d < 3; ++d) g[d][U(i)] -= m * slots[s][d][U(j)];
  });
  return {matrix_, row_};
}
