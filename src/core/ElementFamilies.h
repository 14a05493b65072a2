#pragma once
// Element families: one object per element shape that precomputes, for every element of that
// shape in the mesh, the Gauss-point geometry of its finite-element integrals, and answers the
// integral questions of matrix assembly from the stored values:
//   MassIntegral(e, a, b)            = integral of N_a N_b dV
//   ShapeGradIntegral(e, n, m, k)    = integral of N_n dN_m/dx_k dV (sign of det J kept)
//   GradGradIntegral(e, a, b, i, j)  = integral of dN_a/dx_i dN_b/dx_j dV
// e is the element's position in its family list, a, b, n, m node positions in the element entry
// and i, j, k axes (0 = x, 1 = y, 2 = z), all 0-based.
//
// A family keeps non-owning pointers to the node coordinates and to its element list; the owner
// rebuilds it (or calls Recompute) whenever either changes.

#include <array>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <vector>

#include "core/MeshTypes.h"

// The Gauss rule and shape functions of an isoparametric shape, the parameter of GaussFamily.
// Natural points and weights are listed per Gauss point; shape functions take a 1-based node
// number and derivative direction.
struct HexahedronShape {
  static constexpr int nodeCount = 8;
  static constexpr int gaussCount = 8;
  // Every weight is 1, so the integrals leave the weight out.
  static constexpr bool unitWeights = true;
  static std::array<Point3, gaussCount> GaussPoints();
  static std::array<double, gaussCount> GaussWeights();
  static double ShapeFunction(int a, double xi, double eta, double zeta);
  static double ShapeDerivative(int a, int r, double xi, double eta, double zeta);
};

struct PrismShape {
  static constexpr int nodeCount = 6;
  static constexpr int gaussCount = 6;
  static constexpr bool unitWeights = false;
  static std::array<Point3, gaussCount> GaussPoints();
  static std::array<double, gaussCount> GaussWeights();
  static double ShapeFunction(int a, double xi, double eta, double zeta);
  static double ShapeDerivative(int a, int r, double xi, double eta, double zeta);
};

// The family of an isoparametric shape integrated by its Gauss rule: per element and Gauss point
// the signed det J and det J * dN_a/dx_i, and the integrals as weighted sums over the points.
template <typename Shape>
class GaussFamily {
public:
  static constexpr int nodeCount = Shape::nodeCount;
  static constexpr int gaussCount = Shape::gaussCount;

  void Compute();
  // Rebinds the pointers, sizes the per-element arrays to the list (existing entries keep their
  // values) and computes only the listed family indices, in the order given.
  void Recompute(const NodeList* nodes, const ElementList* elements,
                 const std::vector<int>& indices);

  double MassIntegral(int e, int a, int b) const;
  double ShapeGradIntegral(int e, int n, int m, int k) const;
  double GradGradIntegral(int e, int a, int b, int i, int j) const;
  // The seven coefficient integrals of node a against every node l of element e at once, equal
  // to the accessors term by term: out[q * nodeCount + l] for q = GradGrad xx, yy, zz, Mass,
  // ShapeGrad x, y, z (ShapeGrad with n = a, m = l).
  void CoefficientRow(int e, int a, double* out) const;

  // Geometry at a natural point; a node number and directions r, c, i are 1-based.
  static double ShapeDerivative(int a, int r, double xi, double eta, double zeta);
  double Jacobian(int r, int c, double xi, double eta, double zeta, int e) const;
  double JacobianDeterminant(double xi, double eta, double zeta, int e) const;
  double Cofactor(int i, int r, double xi, double eta, double zeta, int e) const;

  int Size() const { return static_cast<int>(jacobianDeterminants.size() / gaussCount); }
  // Gauss point g of element e: signed det J.
  double Determinant(int e, int g) const {
    return jacobianDeterminants[static_cast<std::size_t>(e) * gaussCount + g];
  }
  // Gauss point g of element e: det J * dN_a/dx_i.
  double ScaledGradient(int e, int g, int a, int i) const {
    return scaledGradients[((static_cast<std::size_t>(e) * gaussCount + g) * nodeCount + a) * 3 +
                           i];
  }

  std::vector<double> jacobianDeterminants;  // per element: one per Gauss point
  std::vector<double> scaledGradients;       // per element: Gauss points x nodes x 3 axes
  // N_a at Gauss point g, [g * nodeCount + a]: the same for every element, so held once.
  std::vector<double> shapeValues;

protected:
  GaussFamily(const NodeList* nodes, const ElementList* elements);

private:
  void ComputeElement(int e);
  // x times the weight of Gauss point g (x itself when every weight is 1).
  double Weighted(double x, int g) const {
    if constexpr (Shape::unitWeights) {
      return x;
    } else {
      return x * weights_[g];
    }
  }

  std::array<Point3, gaussCount> points_;
  std::array<double, gaussCount> weights_;
  const NodeList* nodes_;
  const ElementList* elements_;
};

extern template class GaussFamily<HexahedronShape>;
extern template class GaussFamily<PrismShape>;

// 8-node trilinear hexahedra, 2 x 2 x 2 Gauss points at +-1/sqrt(3) with weight 1. Gauss point
// g = 4i + 2j + k lies at (gaussPoints[i], gaussPoints[j], gaussPoints[k]).
class HexahedronFamily : public GaussFamily<HexahedronShape> {
public:
  HexahedronFamily(const NodeList* nodes, const ElementList* elements);

  std::vector<double> gaussPoints;   // -1/sqrt(3), +1/sqrt(3)
  std::vector<double> gaussWeights;  // 1, 1
};

// 6-node prisms with six Gauss points (the triangle rule at (1/6, 1/6), (2/6, 1/6), (1/6, 2/6)
// written as the nine-digit decimals 0.166666667 and 0.666666667, times +-1/sqrt(3) in zeta).
class PrismFamily : public GaussFamily<PrismShape> {
public:
  PrismFamily(const NodeList* nodes, const ElementList* elements);

  // Sum over the Gauss points of |det J| times the weight (6 x 0.166666667 for the reference
  // prism, that is 1.000000002).
  double Volume(int e) const;

  std::vector<double> gaussXi, gaussEta, gaussZeta, gaussWeights;
};

// 4-node linear tetrahedra in closed form: x = p0 + xi (p1 - p0) + eta (p2 - p0) + zeta (p3 - p0).
// A coplanar element (det J exactly 0) is reported on the log as "Ill-defined element " and its
// family index, and kept.
class TetrahedronFamily {
public:
  static constexpr int nodeCount = 4;

  TetrahedronFamily(const NodeList* nodes, const ElementList* elements);

  void Compute();
  void Recompute(const NodeList* nodes, const ElementList* elements,
                 const std::vector<int>& indices);

  // Inline: the coefficient lists work them out on every read.
  double MassIntegral(int e, int a, int b) const {
    const double d = std::fabs(determinants[static_cast<std::size_t>(e)]);
    return a == b ? d / 60.0 : d / 120.0;
  }
  double ShapeGradIntegral(int e, int /*n*/, int m, int k) const {
    return ScaledGradient(e, m, k) / 24.0;
  }
  double GradGradIntegral(int e, int a, int b, int i, int j) const {
    return ScaledGradient(e, a, i) * ScaledGradient(e, b, j) /
           (6.0 * std::fabs(determinants[static_cast<std::size_t>(e)]));
  }
  // The seven coefficient integrals of node a against every node l, as GaussFamily's.
  void CoefficientRow(int e, int a, double* out) const;

  // (p1 - p0) . ((p2 - p0) x (p3 - p0)) = 6 x signed volume.
  double Determinant(int e) const { return determinants[e]; }
  double Jacobian(int r, int c, int e) const;
  double Cofactor(int i, int r, int e) const;
  static double ShapeDerivative(int a, int r);

  int Size() const { return static_cast<int>(determinants.size()); }
  double ScaledGradient(int e, int a, int i) const {
    return scaledGradients[(static_cast<std::size_t>(e) * 4 + a) * 3 + i];
  }

  std::vector<double> determinants;     // per element: signed det J
  std::vector<double> scaledGradients;  // per element: 4 nodes x 3 axes, det J * dN_a/dx_i

private:
  double ComputeDeterminant(int e) const;
  void ComputeGradients(int e);

  const NodeList* nodes_;
  const ElementList* elements_;
};

// 3-node boundary triangles: area by Heron's formula and the face mass integral.
class TriangleFamily {
public:
  TriangleFamily(const NodeList* nodes, const ElementList* faces);

  double Area(int f) const;
  // Integral of N_a N_b over triangle f: area/6 when a = b, area/12 otherwise.
  double FaceMassIntegral(int f, int a, int b) const;

  std::vector<double> areas;  // one per triangle of the list, in list order

private:
  const NodeList* nodes_;
  const ElementList* faces_;
};

// 4-node boundary faces: the quadrilateral counterpart of TriangleFamily. Holds the area of each
// face as the two triangles (n1, n2, n3) and (n3, n4, n1).
class QuadFaceGauss {
public:
  QuadFaceGauss(const NodeList* nodes, const ElementList* faces);

  double Area(int f) const;

  std::vector<double> areas;

private:
  const NodeList* nodes_;
  const ElementList* faces_;
};
