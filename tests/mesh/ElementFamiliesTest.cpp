/*
 * Checks the shape functions on the reference hexahedron and prism, then the geometry and
 * integrals that the volume and face classes work out from a node list and an element list. Most
 * cases build a family from the addresses of both lists and compare its accessors with values
 * found by hand on boxes and right-angled shapes. The free shape functions number nodes and
 * directions from 1, while the integral accessors take local nodes and directions from 0. Later
 * cases cover recomputing after the lists change and the agreement of the packed coefficient rows
 * with the accessors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MeshTestSupport.h"
#include "core/ElementFamilies.h"
#include "mesh/ShapeFunctions.h"

namespace {

// Absolute tolerance for results of order 1 or smaller that have gone through several roundings;
// the prism volume checks need a wider one.
constexpr double tight = 1e-14;

TEST(ShapeFunctions, PartitionOfUnityAndKroneckerAtCorners) {
  // Row a - 1 is the corner where shape function a equals 1, so the row order fixes the local node
  // numbering.
  const double hexCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  for (int a = 1; a <= 8; ++a) {
    for (int b = 1; b <= 8; ++b) {
      EXPECT_DOUBLE_EQ(
          HexShapeFunction(b, hexCorners[a - 1][0], hexCorners[a - 1][1], hexCorners[a - 1][2]),
          a == b ? 1.0 : 0.0);
    }
  }
  // The first two coordinates span the triangle with corners (0,0), (1,0) and (0,1); the third
  // runs from -1 to 1.
  const double prismCorners[6][3] = {{0, 0, -1}, {1, 0, -1}, {0, 1, -1},
                                     {0, 0, 1},  {1, 0, 1},  {0, 1, 1}};
  for (int a = 1; a <= 6; ++a) {
    for (int b = 1; b <= 6; ++b) {
      EXPECT_DOUBLE_EQ(PrismShapeFunction(b, prismCorners[a - 1][0], prismCorners[a - 1][1],
                                          prismCorners[a - 1][2]),
                       a == b ? 1.0 : 0.0);
    }
  }
  // Derivatives sum to zero at any point; out-of-range numbers give 0.
  for (int r = 1; r <= 3; ++r) {
    // The shape functions sum to 1 everywhere, so their derivatives in each direction must cancel,
    // here at a point without symmetry.
    double hex = 0.0, prism = 0.0;
    for (int a = 1; a <= 8; ++a) hex += HexShapeDerivative(a, r, 0.3, -0.2, 0.7);
    for (int a = 1; a <= 6; ++a) prism += PrismShapeDerivative(a, r, 0.2, 0.3, 0.4);
    EXPECT_NEAR(hex, 0.0, tight);
    EXPECT_NEAR(prism, 0.0, tight);
  }
  EXPECT_EQ(HexShapeFunction(9, 0, 0, 0), 0.0);
  EXPECT_EQ(PrismShapeFunction(0, 0, 0, 0), 0.0);
  EXPECT_EQ(HexShapeDerivative(1, 4, 0, 0, 0), 0.0);
  EXPECT_EQ(PrismShapeDerivative(7, 1, 0, 0, 0), 0.0);
}

struct UnitCube : ::testing::Test {
  NodeList nodes = UnitCubeNodes();
  ElementList elements{{0, 1, 2, 3, 4, 5, 6, 7, 0}};
};

TEST_F(UnitCube, DeterminantMassGradGradAndShapeGradTables) {
  HexahedronFamily hex(&nodes, &elements);
  // The reference cube has side 2 and volume 8, so mapping it to the unit cube gives 1/8 at each
  // Gauss point.
  for (int g = 0; g < 8; ++g) EXPECT_NEAR(hex.Determinant(0, g), 0.125, tight);
  // Node 0 shares an edge with 1, 3, 4, a face diagonal with 2, 5, 7, the body diagonal with 6.
  const double expectedMass[8] = {1.0 / 27, 1.0 / 54,  1.0 / 108, 1.0 / 54,
                                  1.0 / 54, 1.0 / 108, 1.0 / 216, 1.0 / 108};
  double rowSum = 0.0;
  for (int b = 0; b < 8; ++b) {
    EXPECT_NEAR(hex.MassIntegral(0, 0, b), expectedMass[b], tight) << "b = " << b;
    rowSum += hex.MassIntegral(0, 0, b);
  }
  // Summing over b leaves the integral of one shape function, an eighth of the unit volume.
  EXPECT_NEAR(rowSum, 0.125, tight);
  // The x slopes multiply to 1 for node 0 with itself and to -1 with the opposite node 6; the y
  // and z factors are 1/3 each in the first case and 1/6 each in the second.
  EXPECT_NEAR(hex.GradGradIntegral(0, 0, 0, 0, 0), 1.0 / 9, tight);
  EXPECT_NEAR(hex.GradGradIntegral(0, 0, 6, 0, 0), -1.0 / 36, tight);
  EXPECT_NEAR(hex.ShapeGradIntegral(0, 0, 0, 0), -1.0 / 18, tight);
  double sum = 0.0;
  for (int n = 0; n < 8; ++n) sum += hex.ShapeGradIntegral(0, n, 0, 0);
  // The second argument is the plain shape function and the third the differentiated one. Summing
  // over the plain one leaves the integral of node 0's x slope, -1 * 1/2 * 1/2.
  EXPECT_NEAR(sum, -0.25, tight);
  EXPECT_NEAR(hex.Jacobian(1, 1, 0.1, 0.2, 0.3, 0), 0.5, tight);
  EXPECT_NEAR(hex.Jacobian(1, 2, 0.1, 0.2, 0.3, 0), 0.0, tight);
  EXPECT_NEAR(hex.JacobianDeterminant(0.1, 0.2, 0.3, 0), 0.125, tight);
  EXPECT_NEAR(hex.Cofactor(1, 1, 0.0, 0.0, 0.0, 0), 0.25, tight);
}

TEST_F(UnitCube, MirroredNodeOrderFlipsTheDeterminantOnly) {
  // Bottom and top faces are swapped, so local node a here is local node (a + 4) % 8 of the
  // fixture's element. The integrals must still agree in sign, which requires them to use the
  // magnitude of the determinant.
  ElementList mirrored{{4, 5, 6, 7, 0, 1, 2, 3, 0}};
  HexahedronFamily hex(&nodes, &elements);
  HexahedronFamily flipped(&nodes, &mirrored);
  for (int g = 0; g < 8; ++g) EXPECT_NEAR(flipped.Determinant(0, g), -0.125, tight);
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      EXPECT_NEAR(flipped.MassIntegral(0, a, b), hex.MassIntegral(0, (a + 4) % 8, (b + 4) % 8),
                  tight);
      EXPECT_NEAR(flipped.GradGradIntegral(0, a, b, 2, 2),
                  hex.GradGradIntegral(0, (a + 4) % 8, (b + 4) % 8, 2, 2), tight);
    }
  }
}

TEST(TetrahedronFamily, DeterminantsGradientsAndIntegrals) {
  struct Case {
    NodeList nodes;
    double determinant;
    // Gradients multiplied by the determinant, which is six times the volume. For edges 2, 3 and 4
    // the determinant is 24, so node 1 has 24 / 2 = 12 in x; node 0 takes the negative sum of the
    // others.
    double gradients[4][3];
  };
  const Case cases[] = {
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       1.0,
       {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
       24.0,
       {{-12, -8, -6}, {12, 0, 0}, {0, 8, 0}, {0, 0, 6}}},
  };
  for (const Case& c : cases) {
    ElementList elements{{0, 1, 2, 3, 0}};
    TetrahedronFamily tets(&c.nodes, &elements);
    EXPECT_DOUBLE_EQ(tets.Determinant(0), c.determinant);
    for (int a = 0; a < 4; ++a) {
      for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(tets.ScaledGradient(0, a, i), c.gradients[a][i]);
    }
    const double volume = c.determinant / 6.0;
    double massRow = 0.0;
    for (int b = 0; b < 4; ++b) massRow += tets.MassIntegral(0, 1, b);
    // A row of the mass matrix sums to the integral of one shape function, a quarter of the
    // volume.
    EXPECT_NEAR(massRow, volume / 4.0, tight);
  }
  ElementList elements{{0, 1, 2, 3, 0}};
  TetrahedronFamily unit(&cases[0].nodes, &elements);
  // With volume 1/6 the mass entries are volume/10 on the diagonal and volume/20 off it.
  EXPECT_DOUBLE_EQ(unit.MassIntegral(0, 2, 2), 1.0 / 60);
  EXPECT_DOUBLE_EQ(unit.MassIntegral(0, 0, 3), 1.0 / 120);
  EXPECT_DOUBLE_EQ(unit.GradGradIntegral(0, 0, 0, 0, 0), 1.0 / 6);
  // Node 1 has x slope 1, so each entry is the integral of a shape function, 1/6 / 4.
  for (int n = 0; n < 4; ++n) EXPECT_DOUBLE_EQ(unit.ShapeGradIntegral(0, n, 1, 0), 1.0 / 24);
}

TEST(TetrahedronFamily, CoplanarElementIsReportedAndKept) {
  LogCapture log;
  NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}};
  ElementList elements{{0, 1, 2, 4, 0}, {0, 1, 2, 3, 0}};
  TetrahedronFamily tets(&nodes, &elements);
  // The whole log is compared, so the sound element 0 must add nothing; the reported index counts
  // from 0.
  EXPECT_EQ(log.str(), "Ill-defined element 1\n");
  EXPECT_EQ(tets.Size(), 2);
  // The flat element stays in the list with determinant 0, so element indices do not shift.
  EXPECT_EQ(tets.Determinant(1), 0.0);
  EXPECT_DOUBLE_EQ(tets.Determinant(0), 1.0);
}

TEST(PrismFamily, ReferencePrismUsesTheNineDigitRule) {
  NodeList nodes{{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  ElementList elements{{0, 1, 2, 3, 4, 5, 0}};
  PrismFamily prisms(&nodes, &elements);
  for (int g = 0; g < 6; ++g) EXPECT_NEAR(prisms.Determinant(0, g), 1.0, tight);
  // Six points of weight 0.166666667 sum to 1.000000002 rather than 1. The inequality below pins
  // the rounded weights, so switching to full-precision ones would fail here.
  EXPECT_DOUBLE_EQ(prisms.Volume(0), 6 * 0.166666667);
  EXPECT_NE(prisms.Volume(0), 1.0);
  EXPECT_DOUBLE_EQ(prisms.gaussXi[1], 0.666666667);
}

TEST(PrismFamily, RightPrismIntegralsMatchTheExactValues) {
  // Unit right triangle times height 2: volume 1; the rule is exact up to its 9-digit weights.
  NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
  ElementList elements{{0, 1, 2, 3, 4, 5, 0}};
  PrismFamily prisms(&nodes, &elements);
  EXPECT_NEAR(prisms.Volume(0), 1.0, 1e-8);
  double massTotal = 0.0;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) massTotal += prisms.MassIntegral(0, a, b);
  }
  EXPECT_NEAR(massTotal, 1.0, 1e-8);
  // integral of d(x)/dx = volume; x has node values 0, 1, 0, 0, 1, 0.
  const double x[6] = {0, 1, 0, 0, 1, 0};
  // Summing over n uses the fact that the shape functions add up to 1, and weighting by x[m]
  // rebuilds the field x, whose gradient is (1, 0, 0). Both sums therefore equal the volume.
  double dx = 0.0, gradSquared = 0.0;
  for (int n = 0; n < 6; ++n) {
    for (int m = 0; m < 6; ++m) {
      dx += prisms.ShapeGradIntegral(0, n, m, 0) * x[m];
      gradSquared += x[n] * prisms.GradGradIntegral(0, n, m, 0, 0) * x[m];
    }
  }
  EXPECT_NEAR(dx, 1.0, 1e-8);
  EXPECT_NEAR(gradSquared, 1.0, 1e-8);
}

TEST(ElementFamilies, RecomputeResizesAndComputesOnlyTheListedElements) {
  NodeList nodes = UnitCubeNodes();
  ElementList hexList{{0, 1, 2, 3, 4, 5, 6, 7, 0}};
  HexahedronFamily hex(&nodes, &hexList);
  hexList.push_back(hexList[0]);
  // An empty list computes nothing but still grows the tables to two elements; the new entry reads
  // 0.
  hex.Recompute(&nodes, &hexList, {});
  EXPECT_EQ(hex.Size(), 2);
  EXPECT_EQ(hex.Determinant(1, 0), 0.0);
  // Stretching x doubles the true determinant of both elements. Only element 1 is listed, so it
  // moves to 0.25 while element 0 keeps its earlier 0.125.
  for (auto& p : nodes) p[0] *= 2.0;
  hex.Recompute(&nodes, &hexList, {1});
  EXPECT_NEAR(hex.Determinant(0, 0), 0.125, tight);
  EXPECT_NEAR(hex.Determinant(1, 0), 0.25, tight);

  LogCapture log;
  ElementList tetList{{0, 1, 3, 4, 0}};
  TetrahedronFamily tets(&nodes, &tetList);
  // Nodes 0 to 3 all lie on one face of the box, so the added tetrahedron is flat and must be
  // reported during the recompute too.
  tetList.push_back({0, 1, 2, 3, 0});
  tets.Recompute(&nodes, &tetList, {1});
  EXPECT_EQ(log.str(), "Ill-defined element 1\n");
}

TEST(TriangleFamily, AreaAndFaceMass) {
  NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  ElementList faces{{0, 1, 2, 0}};
  TriangleFamily triangles(&nodes, &faces);
  EXPECT_DOUBLE_EQ(triangles.areas[0], 0.5);
  // Face mass entries are area/6 on the diagonal and area/12 off it, with area 1/2.
  EXPECT_DOUBLE_EQ(triangles.FaceMassIntegral(0, 1, 1), 1.0 / 12);
  EXPECT_DOUBLE_EQ(triangles.FaceMassIntegral(0, 0, 2), 1.0 / 24);
  // The corners must go round the perimeter, hence 3 before 2.
  ElementList quads{{0, 1, 3, 2, 0}};
  QuadFaceGauss quadFaces(&nodes, &quads);
  EXPECT_DOUBLE_EQ(quadFaces.areas[0], 1.0);
}

}  // namespace

namespace {

// The coefficient rows that the assembly lists are built from equal the accessors exactly, on
// distorted elements of each shape.
TEST(ElementFamilies, CoefficientRowsEqualTheAccessors) {
  const NodeList nodes{{0, 0, 0},   {1.2, 0.1, 0},  {1.1, 0.9, 0.2}, {-0.1, 1, 0},
                       {0.1, 0, 1}, {1, -0.1, 1.3}, {1.2, 1.1, 1},   {0, 1, 0.9}};
  const ElementList hexList{{0, 1, 2, 3, 4, 5, 6, 7, 0}};
  const ElementList prismList{{0, 1, 3, 4, 5, 7, 0}};
  const ElementList tetList{{0, 1, 3, 4, 0}};
  const HexahedronFamily hex(&nodes, &hexList);
  const PrismFamily prism(&nodes, &prismList);
  const TetrahedronFamily tet(&nodes, &tetList);
  auto check = [](const auto& family, int n) {
    for (int a = 0; a < n; ++a) {
      // Seven blocks of n values, with room for the largest n, 8: blocks 0 to 2 hold the xx, yy
      // and zz gradient products, block 3 the mass and blocks 4 to 6 the shape-gradient integrals.
      // The stride is n, so for a tetrahedron the mass with l = 2 sits at 3 * 4 + 2 = 14.
      double row[7 * 8];
      family.CoefficientRow(0, a, row);
      for (int l = 0; l < n; ++l) {
        for (int i = 0; i < 3; ++i) {
          // Equality is exact, so the row code has to round just as the accessors do; reordering
          // the arithmetic in one of them can break this.
          EXPECT_EQ(row[i * n + l], family.GradGradIntegral(0, a, l, i, i));
          EXPECT_EQ(row[(4 + i) * n + l], family.ShapeGradIntegral(0, a, l, i));
        }
        EXPECT_EQ(row[3 * n + l], family.MassIntegral(0, a, l));
      }
    }
  };
  check(hex, 8);
  check(prism, 6);
  check(tet, 4);
}

}  // namespace
