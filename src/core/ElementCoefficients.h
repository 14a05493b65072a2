#pragma once
// The element coefficient lists of this process's rows: for every owned node i (owned-node list
// order), every element e of its ownedNodeElements entry and every node l of e, in this nesting
// with one running index k, the integrals GradGrad x, y, z (i, l), Mass (i, l) and ShapeGrad x,
// y, z (i, l) (ShapeGrad with n = i's vertex, m = l).
//
// On a mesh of linear tetrahedra every integral is a closed form of the element's det J and scaled
// gradients, which the tetrahedron family holds anyway; the lists then keep only the family index
// and local vertex of each (node, element) pair and work a value out when it is read, with the
// family's own expressions, so a read gives the bits a stored list would. That is 5 bytes per
// pair instead of 7 x 4 doubles: most of the memory of a large run. Any other shape (a Gauss sum
// per value) is computed once and stored.
//
// The tetrahedral form reads the family at read time: whoever rebuilds or recomputes the family
// builds the lists again (BuildElementCoefficients) before the next read. The mesh builds and
// reads them through the members below (mesh/ElementCoefficients.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ElementFamilies.h"

class ElementCoefficients {
public:
  enum Quantity : int {
    gradGradX = 0,
    gradGradY,
    gradGradZ,
    mass,
    shapeGradX,
    shapeGradY,
    shapeGradZ,
    quantityCount
  };

  // Empty lists in the stored form.
  void Clear();
  // The tetrahedral form: pair p (in walk order) is vertex pairVertex[p] of family element
  // pairElement[p]; entries 4p ... 4p + 3 are its four nodes l, corners[pairElement[p]] (the
  // family's element lists, kept flat so that a walk finds an entry's node in one read).
  void UseTetrahedra(const TetrahedronFamily* family, std::vector<std::int32_t> pairElement,
                     std::vector<std::uint8_t> pairVertex,
                     std::vector<std::array<std::int32_t, 4>> corners);
  // The stored form: room for `count` entries, then one Append per entry in walk order.
  void Reserve(std::size_t count);
  void Append(const std::array<double, quantityCount>& values);

  std::size_t size() const { return tetrahedra_ ? 4 * pairVertex_.size() : stored_[0].size(); }
  bool empty() const { return size() == 0; }
  bool Computed() const { return tetrahedra_ != nullptr; }
  // The tetrahedral form's nodes of pair p's element: the nodes of entries 4p ... 4p + 3.
  const std::array<std::int32_t, 4>& PairNodes(std::size_t p) const {
    return corners_[static_cast<std::size_t>(pairElement_[p])];
  }

  double Get(Quantity q, std::size_t k) const {
    switch (q) {
      case gradGradX:
      case gradGradY:
      case gradGradZ:
        return GradGrad(q - gradGradX, k);
      case mass:
        return Mass(k);
      case shapeGradX:
      case shapeGradY:
      case shapeGradZ:
        return ShapeGrad(q - shapeGradX, k);
      default:
        return 0.0;
    }
  }
  // GradGrad (i, i) along axis 0, 1, 2.
  double GradGrad(int axis, std::size_t k) const {
    if (!tetrahedra_) return stored_[static_cast<std::size_t>(gradGradX + axis)][k];
    const std::size_t p = k / 4;
    return tetrahedra_->GradGradIntegral(pairElement_[p], pairVertex_[p], static_cast<int>(k % 4),
                                         axis, axis);
  }
  double Mass(std::size_t k) const {
    if (!tetrahedra_) return stored_[mass][k];
    const std::size_t p = k / 4;
    return tetrahedra_->MassIntegral(pairElement_[p], pairVertex_[p], static_cast<int>(k % 4));
  }
  double ShapeGrad(int axis, std::size_t k) const {
    if (!tetrahedra_) return stored_[static_cast<std::size_t>(shapeGradX + axis)][k];
    const std::size_t p = k / 4;
    return tetrahedra_->ShapeGradIntegral(pairElement_[p], pairVertex_[p], static_cast<int>(k % 4),
                                          axis);
  }
  double GradGradX(std::size_t k) const { return GradGrad(0, k); }
  double GradGradY(std::size_t k) const { return GradGrad(1, k); }
  double GradGradZ(std::size_t k) const { return GradGrad(2, k); }
  double ShapeGradX(std::size_t k) const { return ShapeGrad(0, k); }
  double ShapeGradY(std::size_t k) const { return ShapeGrad(1, k); }
  double ShapeGradZ(std::size_t k) const { return ShapeGrad(2, k); }
  // GradGrad x + y + z, added in that order: the stiffness of the Laplacian.
  double Stiffness(std::size_t k) const {
    if (!tetrahedra_) return stored_[gradGradX][k] + stored_[gradGradY][k] + stored_[gradGradZ][k];
    const std::size_t p = k / 4;
    const int e = pairElement_[p], a = pairVertex_[p], l = static_cast<int>(k % 4);
    return tetrahedra_->GradGradIntegral(e, a, l, 0, 0) +
           tetrahedra_->GradGradIntegral(e, a, l, 1, 1) +
           tetrahedra_->GradGradIntegral(e, a, l, 2, 2);
  }

  // One quantity as a whole list (tests and diagnostics).
  std::vector<double> List(Quantity q) const;

  // Where ReadRange puts the values of entry first + t: at [t] of each list given (a null list is
  // not worked out).
  struct RangeLists {
    double* mass = nullptr;
    double* stiffness = nullptr;
    std::array<double*, 3> shapeGrad{};
  };
  // Mass, Stiffness and ShapeGrad x, y, z of entries first ... first + count - 1, each the bits
  // the single reads give. A walk reads a row's entries this way once and uses them in every pass:
  // the tetrahedral form works the entries of two pairs out together, eight wide.
  void ReadRange(std::size_t first, std::size_t count, const RangeLists& out) const;

private:
  const TetrahedronFamily* tetrahedra_ = nullptr;
  std::vector<std::int32_t> pairElement_;
  std::vector<std::uint8_t> pairVertex_;
  std::vector<std::array<std::int32_t, 4>> corners_;
  std::array<std::vector<double>, quantityCount> stored_;
};
