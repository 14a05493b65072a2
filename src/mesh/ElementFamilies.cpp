/*
 * Tabulates the geometry from which element integrals of shape functions and their gradients are
 * formed. Construction stores signed Jacobian determinants and gradients multiplied by the
 * determinant, per Gauss point for hexahedra and prisms and once per tetrahedron, whose Jacobian
 * is constant. The Gauss integrals read these tables, while Jacobian and Cofactor work from the
 * node coordinates at call time. Node and element lists are held as pointers and must outlive the
 * family; after nodes move, Recompute must run for the affected elements.
 */
#include "core/ElementFamilies.h"

#include <cmath>

#include "core/ElementGeometry.h"
#include "core/Log.h"
#include "mesh/ShapeFunctions.h"

namespace {

// Gauss-point geometry shared by the hexahedron and the prism: J(r, c) = sum over the element's
// nodes of dN_a/dxi_r * x_c(a), rows natural directions, columns physical axes (both 1-based).
template <int NodeCount, typename Derivative>
void FillJacobian(const NodeList& nodes, const std::vector<int>& entry, Derivative dN, double xi,
                  double eta, double zeta, double J[3][3]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) J[r][c] = 0.0;
  }
  // The loop stops after NodeCount entries, so a volume index stored behind the nodes is not taken
  // for a node. The derivative counts nodes and directions from 1.
  for (int a = 0; a < NodeCount; ++a) {
    const Point3& p = nodes[entry[a]];
    for (int r = 0; r < 3; ++r) {
      const double d = dN(a + 1, r + 1, xi, eta, zeta);
      for (int c = 0; c < 3; ++c) J[r][c] += d * p[c];
    }
  }
}

double Determinant3(const double J[3][3]) {
  return J[0][0] * (J[1][1] * J[2][2] - J[2][1] * J[1][2]) -
         J[0][1] * (J[1][0] * J[2][2] - J[2][0] * J[1][2]) +
         J[0][2] * (J[1][0] * J[2][1] - J[2][0] * J[1][1]);
}

// Cofactor of entry (r, i) of J (1-based): det J * dxi_r/dx_i.
double Cofactor3(const double J[3][3], int i, int r) {
  // The cyclic successors of r and i select the 2 x 2 minor with its sign included, so no factor
  // (-1)^(r+i) is needed. For i = 2, r = 1 they are r1 = 2, r2 = 3, i1 = 3, i2 = 1, giving J[2][0]
  // * J[1][2] - J[1][0] * J[2][2].
  const int r1 = r % 3 + 1, r2 = (r + 1) % 3 + 1;
  const int i1 = i % 3 + 1, i2 = (i + 1) % 3 + 1;
  return J[r2 - 1][i2 - 1] * J[r1 - 1][i1 - 1] - J[r1 - 1][i2 - 1] * J[r2 - 1][i1 - 1];
}

// Fills det J and det J * dN_a/dx_i of one element at one Gauss point.
template <int NodeCount, typename Derivative>
void GaussPointGeometry(const NodeList& nodes, const std::vector<int>& entry, Derivative dN,
                        double xi, double eta, double zeta, double& det, double* gradients) {
  double J[3][3];
  FillJacobian<NodeCount>(nodes, entry, dN, xi, eta, zeta, J);
  det = Determinant3(J);
  double C[3][3];  // C[i][r]
  for (int i = 0; i < 3; ++i) {
    for (int r = 0; r < 3; ++r) C[i][r] = Cofactor3(J, i + 1, r + 1);
  }
  // Chain rule with cofactors in place of the inverse Jacobian. Nothing is divided by det here, so
  // a flat element still gets finite gradients; the division is left to GradGradIntegral and
  // CoefficientRow.
  for (int a = 0; a < NodeCount; ++a) {
    const double d[3] = {dN(a + 1, 1, xi, eta, zeta), dN(a + 1, 2, xi, eta, zeta),
                         dN(a + 1, 3, xi, eta, zeta)};
    for (int i = 0; i < 3; ++i) {
      gradients[a * 3 + i] = C[i][0] * d[0] + C[i][1] * d[1] + C[i][2] * d[2];
    }
  }
}

const double inverseRoot3 = 1.0 / std::sqrt(3.0);

}  // namespace

// ---------------------------------------------------------------------------------------------
// The hexahedron and prism rules

std::array<Point3, 8> HexahedronShape::GaussPoints() {
  // g = 4i + 2j + k at (p[i], p[j], p[k]).
  const double p[2] = {-inverseRoot3, inverseRoot3};
  std::array<Point3, 8> points;
  // The last index runs fastest: g = 5 takes p[1], p[0], p[1], which is (+, -, +) times 1/sqrt(3).
  for (int g = 0; g < 8; ++g) points[g] = {p[g / 4], p[(g / 2) % 2], p[g % 2]};
  return points;
}

std::array<double, 8> HexahedronShape::GaussWeights() {
  std::array<double, 8> weights;
  weights.fill(1.0);
  return weights;
}

double HexahedronShape::ShapeFunction(int a, double xi, double eta, double zeta) {
  return HexShapeFunction(a, xi, eta, zeta);
}

double HexahedronShape::ShapeDerivative(int a, int r, double xi, double eta, double zeta) {
  return HexShapeDerivative(a, r, xi, eta, zeta);
}

std::array<Point3, 6> PrismShape::GaussPoints() {
  const double xi[6] = {0.166666667, 0.666666667, 0.166666667,
                        0.166666667, 0.666666667, 0.166666667};
  const double eta[6] = {0.166666667, 0.166666667, 0.666666667,
                         0.166666667, 0.166666667, 0.666666667};
  std::array<Point3, 6> points;
  for (int g = 0; g < 6; ++g) points[g] = {xi[g], eta[g], g < 3 ? -inverseRoot3 : inverseRoot3};
  return points;
}

std::array<double, 6> PrismShape::GaussWeights() {
  std::array<double, 6> weights;
  // 1/6 to nine digits: the six weights add up to 1.000000002, against a reference volume of 1
  // (triangle area 1/2, height 2), so comparisons with exact values need a tolerance.
  weights.fill(0.166666667);
  return weights;
}

double PrismShape::ShapeFunction(int a, double xi, double eta, double zeta) {
  return PrismShapeFunction(a, xi, eta, zeta);
}

double PrismShape::ShapeDerivative(int a, int r, double xi, double eta, double zeta) {
  return PrismShapeDerivative(a, r, xi, eta, zeta);
}

// ---------------------------------------------------------------------------------------------
// GaussFamily

template <typename Shape>
GaussFamily<Shape>::GaussFamily(const NodeList* nodes, const ElementList* elements)
    : points_(Shape::GaussPoints()),
      weights_(Shape::GaussWeights()),
      nodes_(nodes),
      elements_(elements) {
  // Shape values depend on the Gauss point and not on the element, so one table serves the whole
  // family. Its node index starts at 0, that of the shape functions at 1.
  shapeValues.resize(gaussCount * nodeCount);
  for (int g = 0; g < gaussCount; ++g) {
    const Point3& p = points_[g];
    for (int a = 0; a < nodeCount; ++a) {
      shapeValues[g * nodeCount + a] = Shape::ShapeFunction(a + 1, p[0], p[1], p[2]);
    }
  }
  Compute();
}

// Overwrites the slots of element e alone, so both tables must already be sized to include it.
// Indices are widened before multiplying: a hexahedron has 8 * 8 * 3 = 192 gradient values, which
// would overflow a 32-bit int beyond about 11.1 million elements.
template <typename Shape>
void GaussFamily<Shape>::ComputeElement(int e) {
  const std::vector<int>& entry = (*elements_)[e];
  for (int g = 0; g < gaussCount; ++g) {
    const Point3& p = points_[g];
    GaussPointGeometry<nodeCount>(
        *nodes_, entry, Shape::ShapeDerivative, p[0], p[1], p[2],
        jacobianDeterminants[static_cast<std::size_t>(e) * gaussCount + g],
        &scaledGradients[(static_cast<std::size_t>(e) * gaussCount + g) * nodeCount * 3]);
  }
}

template <typename Shape>
void GaussFamily<Shape>::Compute() {
  const std::size_t n = elements_->size();
  jacobianDeterminants.assign(n * gaussCount, 0.0);
  scaledGradients.assign(n * gaussCount * nodeCount * 3, 0.0);
  for (std::size_t e = 0; e < n; ++e) ComputeElement(static_cast<int>(e));
}

// Refreshes the listed elements and keeps the stored values of the others, so the list must name
// each element whose nodes moved. Appended elements start as zeros and must be listed too, or
// GradGradIntegral would divide zero by zero.
template <typename Shape>
void GaussFamily<Shape>::Recompute(const NodeList* nodes, const ElementList* elements,
                                   const std::vector<int>& indices) {
  nodes_ = nodes;
  elements_ = elements;
  const std::size_t n = elements_->size();
  jacobianDeterminants.resize(n * gaussCount, 0.0);
  scaledGradients.resize(n * gaussCount * nodeCount * 3, 0.0);
  for (int e : indices) ComputeElement(e);
}

// The weight multiplies the first factor of every product, so that a rule with weights 1 sums
// exactly the unweighted products.
template <typename Shape>
double GaussFamily<Shape>::MassIntegral(int e, int a, int b) const {
  double sum = 0.0;
  for (int g = 0; g < gaussCount; ++g) {
    sum += Weighted(std::fabs(Determinant(e, g)), g) * shapeValues[g * nodeCount + a] *
           shapeValues[g * nodeCount + b];
  }
  return sum;
}

// The scaled gradient already contains the determinant, so no volume factor is added. Its sign
// comes along: reversing the element's orientation flips this integral, but not the mass.
template <typename Shape>
double GaussFamily<Shape>::ShapeGradIntegral(int e, int n, int m, int k) const {
  double sum = 0.0;
  for (int g = 0; g < gaussCount; ++g) {
    sum += Weighted(shapeValues[g * nodeCount + n], g) * ScaledGradient(e, g, m, k);
  }
  return sum;
}

// Both gradients carry a factor det, so one division by |det| leaves |det| times the true product,
// whichever sign det has. It must be nonzero at each Gauss point.
template <typename Shape>
double GaussFamily<Shape>::GradGradIntegral(int e, int a, int b, int i, int j) const {
  double sum = 0.0;
  for (int g = 0; g < gaussCount; ++g) {
    sum += Weighted(ScaledGradient(e, g, a, i), g) * ScaledGradient(e, g, b, j) /
           std::fabs(Determinant(e, g));
  }
  return sum;
}

// Fills seven blocks of nodeCount values for node a (from 0): gradient products in x, y and z, the
// mass, then shape-gradient integrals in x, y and z. A hexahedron needs room for 56 values, with
// the mass at 24 to 31. Factors are multiplied in the order of the single-entry integrals, so both
// form the same products.
template <typename Shape>
void GaussFamily<Shape>::CoefficientRow(int e, int a, double* out) const {
  for (int q = 0; q < 7 * nodeCount; ++q) out[q] = 0.0;
  for (int g = 0; g < gaussCount; ++g) {
    const double det = std::fabs(Determinant(e, g));
    const double* N = &shapeValues[g * nodeCount];
    const double* G =
        &scaledGradients[(static_cast<std::size_t>(e) * gaussCount + g) * nodeCount * 3];
    const double* Ga = G + a * 3;
    const double detW = Weighted(det, g);
    const double NaW = Weighted(N[a], g);
    double GaW[3];
    for (int i = 0; i < 3; ++i) GaW[i] = Weighted(Ga[i], g);
    for (int l = 0; l < nodeCount; ++l) {
      const double* Gl = G + l * 3;
      for (int i = 0; i < 3; ++i) out[i * nodeCount + l] += GaW[i] * Gl[i] / det;
      out[3 * nodeCount + l] += detW * N[a] * N[l];
      for (int k = 0; k < 3; ++k) out[(4 + k) * nodeCount + l] += NaW * Gl[k];
    }
  }
}

template <typename Shape>
double GaussFamily<Shape>::ShapeDerivative(int a, int r, double xi, double eta, double zeta) {
  return Shape::ShapeDerivative(a, r, xi, eta, zeta);
}

// Works at any natural point from the current coordinates, so after nodes change in place it can
// differ from the stored tables until Recompute runs. r and c count from 1, e from 0.
template <typename Shape>
double GaussFamily<Shape>::Jacobian(int r, int c, double xi, double eta, double zeta, int e) const {
  double J[3][3];
  FillJacobian<nodeCount>(*nodes_, (*elements_)[e], Shape::ShapeDerivative, xi, eta, zeta, J);
  return J[r - 1][c - 1];
}

template <typename Shape>
double GaussFamily<Shape>::JacobianDeterminant(double xi, double eta, double zeta, int e) const {
  double J[3][3];
  FillJacobian<nodeCount>(*nodes_, (*elements_)[e], Shape::ShapeDerivative, xi, eta, zeta, J);
  return Determinant3(J);
}

template <typename Shape>
double GaussFamily<Shape>::Cofactor(int i, int r, double xi, double eta, double zeta, int e) const {
  double J[3][3];
  FillJacobian<nodeCount>(*nodes_, (*elements_)[e], Shape::ShapeDerivative, xi, eta, zeta, J);
  return Cofactor3(J, i, r);
}

// The member templates are defined in this source file, so a further shape needs its own
// instantiation here to link elsewhere.
template class GaussFamily<HexahedronShape>;
template class GaussFamily<PrismShape>;

// ---------------------------------------------------------------------------------------------
// HexahedronFamily and PrismFamily

HexahedronFamily::HexahedronFamily(const NodeList* nodes, const ElementList* elements)
    : GaussFamily(nodes, elements),
      gaussPoints{-inverseRoot3, inverseRoot3},
      gaussWeights{1.0, 1.0} {}

PrismFamily::PrismFamily(const NodeList* nodes, const ElementList* elements)
    : GaussFamily(nodes, elements) {
  const auto weights = PrismShape::GaussWeights();
  gaussWeights.assign(weights.begin(), weights.end());
  for (const Point3& p : PrismShape::GaussPoints()) {
    gaussXi.push_back(p[0]);
    gaussEta.push_back(p[1]);
    gaussZeta.push_back(p[2]);
  }
}

double PrismFamily::Volume(int e) const {
  double sum = 0.0;
  for (int g = 0; g < gaussCount; ++g) sum += std::fabs(Determinant(e, g)) * gaussWeights[g];
  return sum;
}

// ---------------------------------------------------------------------------------------------
// TetrahedronFamily

TetrahedronFamily::TetrahedronFamily(const NodeList* nodes, const ElementList* elements)
    : nodes_(nodes), elements_(elements) {
  Compute();
}

// Row r is the edge from node 0 to node r; r and c count from 1.
double TetrahedronFamily::Jacobian(int r, int c, int e) const {
  const std::vector<int>& entry = (*elements_)[e];
  return (*nodes_)[entry[r]][c - 1] - (*nodes_)[entry[0]][c - 1];
}

// Node a counts from 0 here, unlike in the hexahedron and prism derivatives: N_0 = 1 - xi_1 - xi_2
// - xi_3, and N_a = xi_a for nodes 1 to 3.
double TetrahedronFamily::ShapeDerivative(int a, int r) {
  if (r < 1 || r > 3) return 0.0;
  switch (a) {
    case 0:
      return -1.0;
    case 1:
    case 2:
    case 3:
      return a == r ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

double TetrahedronFamily::Cofactor(int i, int r, int e) const {
  double J[3][3];
  for (int rr = 0; rr < 3; ++rr) {
    for (int c = 0; c < 3; ++c) J[rr][c] = Jacobian(rr + 1, c + 1, e);
  }
  return Cofactor3(J, i, r);
}

double TetrahedronFamily::ComputeDeterminant(int e) const {
  double J[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) J[r][c] = Jacobian(r + 1, c + 1, e);
  }
  return Determinant3(J);
}

// The natural derivatives are 0, 1 or -1, so the chain rule reduces to cofactors: nodes 1 to 3
// take one per axis and node 0 the negated sum, which makes the four gradients cancel apart from
// rounding. With unit edges along the axes, node 1 gets (1, 0, 0) and node 0 gets (-1, -1, -1).
void TetrahedronFamily::ComputeGradients(int e) {
  double J[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) J[r][c] = Jacobian(r + 1, c + 1, e);
  }
  double* G = &scaledGradients[static_cast<std::size_t>(e) * 12];
  for (int i = 0; i < 3; ++i) {
    const double c1 = Cofactor3(J, i + 1, 1), c2 = Cofactor3(J, i + 1, 2),
                 c3 = Cofactor3(J, i + 1, 3);
    G[0 * 3 + i] = -(c1 + c2 + c3);
    G[1 * 3 + i] = c1;
    G[2 * 3 + i] = c2;
    G[3 * 3 + i] = c3;
  }
}

void TetrahedronFamily::Compute() {
  const std::size_t n = elements_->size();
  determinants.assign(n, 0.0);
  for (std::size_t e = 0; e < n; ++e) {
    determinants[e] = ComputeDeterminant(static_cast<int>(e));
    // The test is for exact zero and only logs; the element keeps its slot, so table indices go on
    // matching the element list.
    if (determinants[e] == 0.0) *logStream << "Ill-defined element " << e << '\n';
  }
  scaledGradients.assign(n * 12, 0.0);
  for (std::size_t e = 0; e < n; ++e) ComputeGradients(static_cast<int>(e));
}

void TetrahedronFamily::Recompute(const NodeList* nodes, const ElementList* elements,
                                  const std::vector<int>& indices) {
  nodes_ = nodes;
  elements_ = elements;
  const std::size_t n = elements_->size();
  determinants.resize(n, 0.0);
  scaledGradients.resize(n * 12, 0.0);
  for (int e : indices) {
    determinants[e] = ComputeDeterminant(e);
    if (determinants[e] == 0.0) *logStream << "Ill-defined element " << e << '\n';
  }
  for (int e : indices) ComputeGradients(e);
}

// Same block layout as GaussFamily::CoefficientRow, here with 28 values and the mass at 12 to 15.
void TetrahedronFamily::CoefficientRow(int e, int a, double* out) const {
  for (int l = 0; l < nodeCount; ++l) {
    for (int i = 0; i < 3; ++i) out[i * nodeCount + l] = GradGradIntegral(e, a, l, i, i);
    out[3 * nodeCount + l] = MassIntegral(e, a, l);
    for (int k = 0; k < 3; ++k) out[(4 + k) * nodeCount + l] = ShapeGradIntegral(e, a, l, k);
  }
}

// ---------------------------------------------------------------------------------------------
// Boundary faces

TriangleFamily::TriangleFamily(const NodeList* nodes, const ElementList* faces)
    : nodes_(nodes), faces_(faces) {
  // FaceMassIntegral reads these stored areas, whereas Area measures the face from the current
  // coordinates.
  areas.resize(faces_->size());
  for (std::size_t f = 0; f < faces_->size(); ++f) areas[f] = Area(static_cast<int>(f));
}

double TriangleFamily::Area(int f) const {
  const std::vector<int>& face = (*faces_)[f];
  return TriangleArea((*nodes_)[face[0]], (*nodes_)[face[1]], (*nodes_)[face[2]]);
}

// Exact integral of N_a * N_b over the triangle; the nine entries add up to the area, as 3/6 +
// 6/12 = 1.
double TriangleFamily::FaceMassIntegral(int f, int a, int b) const {
  return a == b ? areas[f] / 6.0 : areas[f] / 12.0;
}

QuadFaceGauss::QuadFaceGauss(const NodeList* nodes, const ElementList* faces)
    : nodes_(nodes), faces_(faces) {
  areas.resize(faces_->size());
  for (std::size_t f = 0; f < faces_->size(); ++f) areas[f] = Area(static_cast<int>(f));
}

double QuadFaceGauss::Area(int f) const {
  const std::vector<int>& face = (*faces_)[f];
  const NodeList& p = *nodes_;
  // Cuts along the diagonal from node 0 to node 2, so the nodes must run around the face. A unit
  // square gives 1/2 + 1/2; for a warped face the result depends on this diagonal.
  return TriangleArea(p[face[0]], p[face[1]], p[face[2]]) +
         TriangleArea(p[face[2]], p[face[3]], p[face[0]]);
}
