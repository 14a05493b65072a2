/*
 * Checks what the mesh preparation derives from raw node, element and face lists: element volumes,
 * node neighbours, family positions, integral coefficients, face parents and normals, and the
 * sub-tetrahedra of listed elements. A test loads small hand-made arrays or a generated box into a
 * TestProblem, runs a build step, then reads the filled arrays back from that same object, so
 * later checks depend on the earlier calls. Expected values come from exact geometry or from
 * integrals of a linear function. Two helpers repeat the walk over owned node, its elements and
 * their nodes that gives the coefficient lists their order. Since the tests run without a compute
 * communicator, coefficient rows are expected on process 0 only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "MeshTestSupport.h"
#include "core/ProcessLayout.h"
#include "mesh/AdaptMeshFinalStep.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshFiles.h"
#include "mesh/NodeTopology.h"

namespace {

// Loads generated or hand-made arrays into a problem as the readers would leave them.
void Load(TestProblem& m, const NodeList& nodes, const ElementList& elements,
          const ElementList& faces = {}) {
  // An element or face list ends with one extra number, the volume or boundary it belongs to. A
  // hexahedron therefore has nine entries, and its node count is size() - 1.
  LoadMeshArrays(m, nodes, elements);
  m.boundaryFaces = faces;
}

TEST(NodeNeighbors, SingleUnitCube) {
  TestProblem m;
  Load(m, UnitCubeNodes(), {{0, 1, 2, 3, 4, 5, 6, 7, 0}});
  std::ostringstream log;
  RunNodeNeighbors(m, m, Rank(), Size(), log);
  EXPECT_EQ(log.str(),
            "Step 1/7\nStep 2/7\nStep 3/7\nStep 4/7\nStep 5/7\nStep 6/7\nStep 7/7\n"
            "Leaving femCharge::NodeNeighbors()\n");
  // familyIndex gives the position of an element among those of its own kind, and -1 under a kind
  // it does not belong to.
  EXPECT_EQ(m.familyIndex[hexahedronKind][0], 0);
  EXPECT_EQ(m.familyIndex[tetrahedronKind][0], -1);
  ASSERT_EQ(m.elementVolumes.size(), 1u);
  EXPECT_NEAR(m.elementVolumes[0], 1.0, 1e-14);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(m.nodeVolume[i], 1.0, 1e-14);
    // A node counts as its own neighbour, so a single hexahedron gives 8 and not 7.
    EXPECT_EQ(m.nodeNeighbours[i].size(), 8u);
    EXPECT_DOUBLE_EQ(m.nodeSpacing[i], 1.0);
  }
  // Without a compute communicator there is one part: it owns every node and element.
  EXPECT_EQ(m.nodeOwner, std::vector<int>(8, 0));
  if (Rank() == 0) {
    ASSERT_EQ(m.ownedNodeElements.size(), 8u);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(m.ownedNodeElements[k], (std::vector<int>{0}));
      EXPECT_EQ(m.ownedNodeVertices[k], (std::vector<int>{k}));
    }
    // 8 owned nodes x 1 element each x 8 nodes of that element = 64 entries.
    EXPECT_EQ(m.coefficients.size(), 64u);
    // Node 0 with itself: the integral of (1 - x)^2 over the unit interval is 1/3, and three axes
    // give 1/27.
    EXPECT_NEAR(m.coefficients.Mass(0), 1.0 / 27, 1e-14);
    // Entry 6 pairs node 0 with the opposite corner 6. The x derivatives give -1, and y and z each
    // give the integral of t(1 - t) = 1/6, hence -1/36.
    EXPECT_NEAR(m.coefficients.GradGradX(6), -1.0 / 36, 1e-14);
  } else {
    EXPECT_TRUE(m.ownedNodeElements.empty());
    EXPECT_TRUE(m.coefficients.empty());
  }
  EXPECT_EQ(m.elementNodeWeights, (std::vector<std::vector<double>>{std::vector<double>(8, 0.0)}));
}

TEST(FaceMassAndCentroid, DispatchByFaceLengthAndElementMean) {
  TestProblem m;
  Load(m, UnitCubeNodes(), {{0, 1, 2, 3, 4, 5, 6, 7, 0}, {0, 1, 3, 4, 2}},
       {{0, 1, 3, 0}, {0, 1, 2, 3, 1}, {0, 1, 0}});
  std::ostringstream log;
  BuildBoundaryFaceLists(m, log);
  BuildFaceObjects(m);
  // Areas are set by hand, so the results below depend only on these numbers and on the face
  // length. Face 0 is a triangle of area 0.5: area/6 on the diagonal, area/12 off it. Face 2 has
  // two nodes and yields 0 in spite of its area of 7.
  m.faceAreas = {0.5, 2.0, 7.0};
  EXPECT_DOUBLE_EQ(m.FaceMass(0, 0, 0), 0.5 / 6);
  EXPECT_DOUBLE_EQ(m.FaceMass(1, 2, 0), 0.5 / 12);
  EXPECT_DOUBLE_EQ(m.FaceMass(3, 3, 1), 0.5);
  EXPECT_DOUBLE_EQ(m.FaceMass(0, 3, 1), 0.25);
  EXPECT_EQ(m.FaceMass(0, 0, 2), 0.0);
  EXPECT_EQ(m.ElementCentroid(0), (Point3{0.5, 0.5, 0.5}));
  // The mean of corners 0, 1, 3 and 4. The trailing 2 is the volume number and must not enter the
  // mean as a node.
  EXPECT_EQ(m.ElementCentroid(1), (Point3{0.25, 0.25, 0.25}));
}

TEST(NodeNeighbors, TwoTetrahedraSharingAFace) {
  TestProblem m;
  // Shared face 0 1 2; apex 3 gives volume 1, apex 4 volume 3.
  Load(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 6}, {0, 0, -18}},
       {{0, 1, 2, 3, 0}, {0, 2, 1, 4, 0}});
  std::ostringstream log;
  RunNodeNeighbors(m, m, Rank(), Size(), log);
  EXPECT_NEAR(m.elementVolumes[0], 1.0, 1e-14);
  EXPECT_NEAR(m.elementVolumes[1], 3.0, 1e-14);
  // A node volume is the mean over the elements at the node: (1 + 3) / 2 = 2 for a shared node, 1
  // for apex 3, which lies in the first element only.
  EXPECT_NEAR(m.nodeVolume[0], 2.0, 1e-14);
  EXPECT_NEAR(m.nodeVolume[3], 1.0, 1e-14);
  // Node 1 is in both elements, yet the shared nodes appear once each and in ascending order.
  EXPECT_EQ(m.nodeNeighbours[1], (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(m.nodeNeighbours[3], (std::vector<int>{0, 1, 2, 3}));
  // The spacing is the distance to the nearest other neighbour. Apex 3 is 6 above node 0 and
  // sqrt(37) from nodes 1 and 2; node 1 is 1 from node 0 and sqrt(2) from node 2.
  EXPECT_DOUBLE_EQ(m.nodeSpacing[3], 6.0);
  EXPECT_DOUBLE_EQ(m.nodeSpacing[1], 1.0);
}

TEST(NodeNeighbors, UnknownElementLengthsAreReported) {
  TestProblem m;
  // Neither the five-node element nor the two-node face has a known length. The run must log this
  // and still finish, handling the valid tetrahedron as usual.
  Load(m, UnitCubeNodes(), {{0, 1, 2, 3, 4, 0}, {0, 1, 3, 4, 0}}, {{0, 1, 0}});
  LogCapture capture;
  std::ostringstream log;
  RunNodeNeighbors(m, m, Rank(), Size(), log);
  EXPECT_NE(log.str().find("problem in element (code 51d)\n"), std::string::npos);
  EXPECT_NE(log.str().find("problem in element (code 52d)\n"), std::string::npos);
  EXPECT_EQ(m.familyIndex[tetrahedronKind], (std::vector<int>{-1, 0}));
  if (Rank() == 0) {
    // Five owned nodes lie in the unknown element: five calls each. Node 0 is in both elements:
    // five zeros from the unknown one, then the tetrahedron's four.
    EXPECT_EQ(capture.Count("volume element not recognized (code 18l)"), 5 * 5);
    EXPECT_EQ(m.coefficients.size(), m.coefficients.List(ElementCoefficients::shapeGradZ).size());
    EXPECT_EQ(m.coefficients.Mass(0), 0.0);
    // Entry 5 is the first one after the five zeros: node 0 with itself in a tetrahedron of volume
    // 1/6, which is V/10 = 1/60. Unrecognized elements thus keep their slots, and the index of
    // later entries stays in step with the walk.
    EXPECT_NEAR(m.coefficients.Mass(5), 1.0 / 60, 1e-14);
  }
}

// Sums of the element integrals over a mesh against the exact integrals of a linear function
// f = c + g . x, through the dispatchers and through the coefficient walk.
void CheckLinearIntegrals(TestProblem& m, double boxVolume, const Point3& boxCentre,
                          double tolerance) {
  const double c = 0.7;
  // The three components differ in size and sign, so a mix-up of axes changes the sums.
  const Point3 g{1.5, -2.0, 0.25};
  std::vector<double> f(m.nodeCount);
  for (int i = 0; i < m.nodeCount; ++i) {
    f[i] = c + g[0] * m.nodes[i][0] + g[1] * m.nodes[i][1] + g[2] * m.nodes[i][2];
  }
  // The integral of a linear function over a box is the volume times its value at the centre.
  const double exactF =
      boxVolume * (c + g[0] * boxCentre[0] + g[1] * boxCentre[1] + g[2] * boxCentre[2]);
  double volume = 0.0, integralF = 0.0;
  Point3 integralGrad{0, 0, 0}, gradSquared{0, 0, 0};
  for (int e = 0; e < static_cast<int>(m.elements.size()); ++e) {
    volume += m.elementVolumes[e];
    const std::vector<int>& n = m.elements[e];
    const int count = static_cast<int>(n.size()) - 1;
    for (int a = 0; a < count; ++a) {
      for (int b = 0; b < count; ++b) {
        // Shape functions sum to one, so summing over a removes the test function and leaves the
        // integral of f.
        integralF += m.ElementMass(a, b, e) * f[n[b]];
        for (int k = 0; k < 3; ++k) {
          // The derivative falls on shape function b; summed over a and weighted with f, this
          // leaves the integral of the k-th derivative of f, which is g[k] times the volume.
          integralGrad[k] += m.ElementShapeGrad(a, b, k, e) * f[n[b]];
          // Weighted with f on both sides, the sum is the integral of the squared derivative:
          // g[k]^2 times the volume.
          gradSquared[k] += f[n[a]] * m.ElementGradGrad(a, b, k, k, e) * f[n[b]];
        }
      }
    }
  }
  EXPECT_NEAR(volume, boxVolume, tolerance);
  EXPECT_NEAR(integralF, exactF, tolerance);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(integralGrad[k], g[k] * boxVolume, tolerance) << k;
    EXPECT_NEAR(gradSquared[k], g[k] * g[k] * boxVolume, tolerance) << k;
  }
  // The coefficient walk: owned node i, its elements, their nodes l.
  if (Rank() != 0) return;
  double walkF = 0.0;
  Point3 walkGrad{0, 0, 0}, walkGradSquared{0, 0, 0};
  // Runs on across nodes and elements without a reset: the position of an entry follows from the
  // loop order alone, so changing the order of these loops would pair coefficients with the wrong
  // nodes.
  std::size_t index = 0;
  const std::vector<int>& owned = m.ownedNodes[0];
  for (std::size_t k = 0; k < owned.size(); ++k) {
    for (int e : m.ownedNodeElements[k]) {
      const std::vector<int>& n = m.elements[e];
      // Writing l + 1 < size() skips the trailing volume number without subtracting from an
      // unsigned size.
      for (std::size_t l = 0; l + 1 < n.size(); ++l, ++index) {
        walkF += m.coefficients.Mass(index) * f[n[l]];
        walkGrad[0] += m.coefficients.ShapeGradX(index) * f[n[l]];
        walkGradSquared[0] += f[owned[k]] * m.coefficients.GradGradX(index) * f[n[l]];
        walkGradSquared[2] += f[owned[k]] * m.coefficients.GradGradZ(index) * f[n[l]];
      }
    }
  }
  // The walk must use up the lists exactly; a remainder would mean that the layout and the loops
  // disagree.
  EXPECT_EQ(index, m.coefficients.size());
  EXPECT_NEAR(walkF, exactF, tolerance);
  EXPECT_NEAR(walkGrad[0], g[0] * boxVolume, tolerance);
  EXPECT_NEAR(walkGradSquared[0], g[0] * g[0] * boxVolume, tolerance);
  EXPECT_NEAR(walkGradSquared[2], g[2] * g[2] * boxVolume, tolerance);
}

TEST(BoxMesh, EveryKindFillsTheBoxAndIntegratesLinearFunctionsExactly) {
  struct Case {
    BoxElementKind kind;
    std::size_t elementsPerCell;
    double tolerance;  // prisms carry the 9-digit Gauss weights
  };
  // The mixed kind has no fixed number of elements per cell; its 0 switches off the count check
  // below.
  const Case cases[] = {{BoxElementKind::hexahedra, 1, 1e-12},
                        {BoxElementKind::tetrahedra, 6, 1e-12},
                        {BoxElementKind::prisms, 2, 1e-7},
                        {BoxElementKind::mixed, 0, 1e-7}};
  for (const Case& c : cases) {
    // 2 x 3 x 3 cells make the 18 in the count check. The centre passed on below is origin plus
    // half the size: (-1 + 1, 0.5 + 0.75, 2 + 0.375) = (0, 1.25, 2.375).
    const BoxMesh box = GenerateBoxMesh(
        {.cells = {2, 3, 3}, .origin = {-1.0, 0.5, 2.0}, .size = {2.0, 1.5, 0.75}, .kind = c.kind});
    if (c.elementsPerCell > 0) {
      EXPECT_EQ(box.elements.size(), 18 * c.elementsPerCell);
    }
    TestProblem m;
    Load(m, box.nodes, box.elements, {});
    std::ostringstream log;
    RunNodeNeighbors(m, m, Rank(), Size(), log);
    for (int e = 0; e < static_cast<int>(m.elements.size()); ++e) {
      const std::size_t n = m.elements[e].size() - 1;
      // Starting from 0 makes an element with any other node count fail the check after the
      // branches.
      double det = 0.0;
      if (n == 4) det = m.tetrahedra->Determinant(m.familyIndex[tetrahedronKind][e]);
      if (n == 8) det = m.hexahedra->Determinant(m.familyIndex[hexahedronKind][e], 0);
      if (n == 6) det = m.prisms->Determinant(m.familyIndex[prismKind][e], 0);
      EXPECT_GT(det, 0.0) << e;
    }
    CheckLinearIntegrals(m, 2.0 * 1.5 * 0.75, {0.0, 1.25, 2.375}, c.tolerance);
  }
}

// The coefficient lists of this process's walk (owned node, its elements, their nodes) against the
// families, entry for entry and bit for bit: the single reads give the family's coefficient rows,
// a range read (any start, any length, lists left out) the single reads, and on tetrahedra the
// nodes of each pair those of its element.
void ExpectCoefficientsOfTheWalk(const TestProblem& m) {
  const ElementCoefficients& c = m.coefficients;
  const auto me = static_cast<std::size_t>(Rank());
  // A named empty list, because owned is a reference and needs an object that outlives the
  // expression. It serves processes whose rank lies beyond the list of parts.
  const std::vector<int> none;
  const std::vector<int>& owned = me < m.ownedNodes.size() ? m.ownedNodes[me] : none;
  std::size_t k = 0;
  for (std::size_t n = 0; n < owned.size() && n < m.ownedNodeElements.size(); ++n) {
    for (std::size_t p = 0; p < m.ownedNodeElements[n].size(); ++p) {
      const int e = m.ownedNodeElements[n][p];
      const int a = m.ownedNodeVertices[n][p];
      const int count = static_cast<int>(m.elements[e].size()) - 1;
      // Room for seven quantities of up to eight nodes. A row is packed by the real node count:
      // quantity q of node l is at q * count + l, so in a tetrahedron the second quantity starts
      // at 4 and not at 8.
      double row[7 * 8];
      if (count == 4) m.tetrahedra->CoefficientRow(m.familyIndex[tetrahedronKind][e], a, row);
      if (count == 6) m.prisms->CoefficientRow(m.familyIndex[prismKind][e], a, row);
      if (count == 8) m.hexahedra->CoefficientRow(m.familyIndex[hexahedronKind][e], a, row);
      if (c.Computed()) {
        // In the computed form each pair of node and element has four entries, so a pair has to
        // start at a multiple of 4 for k / 4 to be its number.
        ASSERT_EQ(k % 4, 0u);
        const auto& nodes = c.PairNodes(k / 4);
        EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), m.elements[e].begin())) << e;
      }
      for (int l = 0; l < count; ++l, ++k) {
        // Stops the helper before an entry past the end of the lists is read.
        ASSERT_LT(k, c.size());
        for (int q = 0; q < ElementCoefficients::quantityCount; ++q) {
          EXPECT_EQ(c.Get(static_cast<ElementCoefficients::Quantity>(q), k), row[q * count + l])
              << "quantity " << q << " entry " << k;
        }
        // Stiffness is the sum of the first three blocks of the row. The comparison is exact, so
        // the terms are added in this order.
        EXPECT_EQ(c.Stiffness(k), row[l] + row[count + l] + row[2 * count + l]) << k;
      }
    }
  }
  EXPECT_EQ(k, c.size());

  const std::size_t size = c.size();
  // The ranges below subtract up to 6 from an unsigned size, which would wrap around for very
  // short lists.
  if (size < 16) return;  // a process without rows (no compute communicator here)
  // Holds a start and a length, not a start and an end. For tetrahedra {6, 5} covers entries 6 to
  // 10: the last two of pair 1 and the first three of pair 2.
  struct Range {
    std::size_t first, count;
  };
  // Whole pairs, a start and an end inside a pair, more than one chunk of the tetrahedral form,
  // nothing.
  for (const Range r :
       {Range{0, size}, Range{4, std::min<std::size_t>(size - 4, 12)}, Range{1, size - 3},
        Range{6, std::min<std::size_t>(size - 6, 5)}, Range{size / 2, 0}}) {
    std::array<std::vector<double>, 5> lists;
    // The fill value makes entries that a read failed to write stand out.
    for (auto& list : lists) list.assign(r.count, -1.0);
    // The targets are mass, stiffness and the three shape gradients in that order; a null pointer
    // leaves a quantity out.
    c.ReadRange(r.first, r.count,
                {lists[0].data(), lists[1].data(), {lists[2].data(), lists[3].data(), nullptr}});
    for (std::size_t t = 0; t < r.count; ++t) {
      const std::size_t k = r.first + t;
      EXPECT_EQ(lists[0][t], c.Mass(k)) << k;
      EXPECT_EQ(lists[1][t], c.Stiffness(k)) << k;
      EXPECT_EQ(lists[2][t], c.ShapeGradX(k)) << k;
      EXPECT_EQ(lists[3][t], c.ShapeGradY(k)) << k;
      EXPECT_EQ(lists[4][t], -1.0) << "a list not asked for is left alone";
    }
    // Reads the gradient left out above on its own, so a single list must come out right without
    // the others.
    std::vector<double> z(r.count, -1.0);
    c.ReadRange(r.first, r.count, {nullptr, nullptr, {nullptr, nullptr, z.data()}});
    for (std::size_t t = 0; t < r.count; ++t) EXPECT_EQ(z[t], c.ShapeGradZ(r.first + t));
  }
}

TEST(ElementCoefficients, EveryEntryIsTheFamilysCoefficientRowValue) {
  for (const BoxElementKind kind : {BoxElementKind::tetrahedra, BoxElementKind::mixed,
                                    BoxElementKind::hexahedra, BoxElementKind::prisms}) {
    const BoxMesh box =
        GenerateBoxMesh({.cells = {3, 2, 2}, .size = {1.5, 0.5, 0.25}, .kind = kind});
    TestProblem m;
    Load(m, box.nodes, box.elements, {});
    std::ostringstream log;
    RunNodeNeighbors(m, m, Rank(), Size(), log);
    // Without a compute communicator every node belongs to process 0: the others have no rows.
    const auto me = static_cast<std::size_t>(Rank());
    if (me < m.ownedNodes.size() && !m.ownedNodes[me].empty()) {
      // Only a mesh made purely of tetrahedra uses the computed form; the mixed mesh does not.
      EXPECT_EQ(m.coefficients.Computed(), kind == BoxElementKind::tetrahedra);
    }
    SCOPED_TRACE(static_cast<int>(kind));
    ExpectCoefficientsOfTheWalk(m);
  }
}

// Elements of either orientation side by side (every other tetrahedron mirrored, its det J
// negative): the range reads work two elements out together and take the size of each.
TEST(ElementCoefficients, TetrahedraOfBothOrientations) {
  BoxMesh box = GenerateBoxMesh({.cells = {3, 2, 2}, .kind = BoxElementKind::tetrahedra});
  // Swapping two corners flips the sign of the determinant and leaves the shape unchanged. Only
  // odd elements are swapped, so neighbours in the list differ in sign.
  for (std::size_t e = 1; e < box.elements.size(); e += 2) {
    std::swap(box.elements[e][0], box.elements[e][1]);
  }
  TestProblem m;
  Load(m, box.nodes, box.elements, {});
  std::ostringstream log;
  RunNodeNeighbors(m, m, Rank(), Size(), log);
  // Confirms that both signs are really present; otherwise the walk below would not exercise the
  // mixed case.
  const auto& d = m.tetrahedra->determinants;
  EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](double x) { return x < 0.0; }));
  EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](double x) { return x > 0.0; }));
  ExpectCoefficientsOfTheWalk(m);
}

// A remesh rewrites an element and appends others: the lists, the nodes they keep for each pair
// included, follow the new elements.
TEST(ElementCoefficients, FollowTheElementsOfARemesh) {
  const BoxMesh box = GenerateBoxMesh({.cells = {2, 1, 1}, .kind = BoxElementKind::tetrahedra});
  TestProblem m;
  Load(m, box.nodes, box.elements, {});
  std::ostringstream log;
  RunNodeNeighbors(m, m, Rank(), Size(), log);
  // Element 0 split at its centroid into four.
  const std::vector<int> corners(m.elements[0].begin(), m.elements[0].end() - 1);
  const int volume = m.elements[0].back();
  Point3 centre{0.0, 0.0, 0.0};
  for (const int i : corners) {
    for (std::size_t d = 0; d < 3; ++d) centre[d] += m.nodes[i][d] / 4.0;
  }
  // Taken before push_back, so it is the index of the new node.
  const int added = static_cast<int>(m.nodes.size());
  m.nodes.push_back(centre);
  // Each new tetrahedron joins one old face to the centre. The second and fourth come out with the
  // opposite orientation to the split element, so the remesh also leaves determinants of both
  // signs.
  const std::array<std::array<int, 3>, 4> faces{{{corners[0], corners[1], corners[2]},
                                                 {corners[0], corners[1], corners[3]},
                                                 {corners[0], corners[2], corners[3]},
                                                 {corners[1], corners[2], corners[3]}}};
  std::vector<int> appended;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    std::vector<int> element{faces[f][0], faces[f][1], faces[f][2], added, volume};
    // The first piece takes over slot 0 and the other three go to the end. Two cells of six
    // tetrahedra make 12 elements, so the appended ones are 12, 13 and 14.
    if (f == 0) {
      m.elements[0] = element;
    } else {
      appended.push_back(static_cast<int>(m.elements.size()));
      m.elements.push_back(element);
    }
  }
  // Bodies are looked up by volume number, so the list needs volume + 1 entries.
  const std::vector<std::vector<int>> bodies(static_cast<std::size_t>(volume) + 1, {1, 1});
  ASSERT_TRUE(AdaptMeshFinalStep(m, m, Rank(), Size(), {0}, appended, bodies, log));
  // Empty lists are allowed for processes that own no rows.
  ASSERT_TRUE(m.coefficients.Computed() || m.coefficients.empty());
  ExpectCoefficientsOfTheWalk(m);
}

// The tetrahedral form takes only pairs within the family.
TEST(ElementCoefficients, TetrahedralPairsOutsideTheFamilyAreRefused) {
  const NodeList nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const ElementList elements = {{0, 1, 2, 3, 1}};
  TetrahedronFamily family(&nodes, &elements);
  family.Compute();
  const std::vector<std::array<std::int32_t, 4>> corners{{0, 1, 2, 3}};
  // With one element in the family, element 1 is just past the end and -1 before the start; vertex
  // 4 is just past the valid 0 to 3.
  for (const auto& [element, vertex] :
       std::vector<std::pair<std::int32_t, std::uint8_t>>{{1, 0}, {-1, 0}, {0, 4}}) {
    ElementCoefficients c;
    EXPECT_THROW(c.UseTetrahedra(&family, {element}, {vertex}, corners), std::invalid_argument);
  }
  ElementCoefficients c;
  c.UseTetrahedra(&family, {0}, {2}, corners);
  EXPECT_EQ(c.PairNodes(0), corners[0]);
  // The pair is for vertex 2, so entry 2 is the diagonal one: V/10 with V = |det J|/6 gives |det
  // J|/60.
  EXPECT_EQ(c.Mass(2), std::fabs(family.Determinant(0)) / 60.0);
}

TEST(BoxMesh, BoundaryFacesCoverTheSidesAndFindTheirParents) {
  for (BoxElementKind kind : {BoxElementKind::hexahedra, BoxElementKind::tetrahedra,
                              BoxElementKind::prisms, BoxElementKind::mixed}) {
    const BoxMesh box = GenerateBoxMesh({.cells = {2, 2, 3}, .kind = kind});
    // Split quadrilaterals as the reader does, then match every face to its element.
    ElementList faces;
    // A quadrilateral has five entries with its boundary number. It becomes triangles 0 1 2 and 2
    // 3 0, which keep the turning direction and the number of the original.
    for (const auto& f : box.boundaryFaces) {
      faces.push_back({f[0], f[1], f[2], f.back()});
      if (f.size() == 5) faces.push_back({f[2], f[3], f[0], f.back()});
    }
    TestProblem m;
    Load(m, box.nodes, box.elements, faces);
    LogCapture log;
    MatchSurfIChargeFaces(m, nullptr, 0, *logStream);
    // A face without a parent is logged, so an empty log means that every face was matched.
    EXPECT_EQ(log.str(), "");
    double area = 0.0;
    for (double a : m.faceAreas) area += a;
    // Six sides of the unit box, each of area 1.
    EXPECT_NEAR(area, 6.0, 1e-12);
    // Every face normal points into its parent: towards the box centre.
    for (std::size_t i = 0; i < faces.size(); ++i) {
      // One corner is enough, as each face lies flat on a side of the box. On the side x = 0 an
      // inward unit normal gives 1 x (0.5 - 0) = 0.5.
      const Point3& p = m.nodes[faces[i][0]];
      double towardsCentre = 0.0;
      for (int d = 0; d < 3; ++d) towardsCentre += m.faceNormals[i][d] * (0.5 - p[d]);
      EXPECT_GT(towardsCentre, 0.0);
    }
  }
  // The tetrahedra conform: every tetrahedron face is shared by two tetrahedra or lies on the
  // boundary.
  const BoxMesh box = GenerateBoxMesh({.cells = {3, 2, 2}, .kind = BoxElementKind::tetrahedra});
  std::map<std::array<int, 3>, int> faceUse;
  for (const auto& e : box.elements) {
    for (const auto& t : std::vector<std::array<int, 3>>{
             {e[0], e[1], e[2]}, {e[0], e[1], e[3]}, {e[1], e[2], e[3]}, {e[0], e[2], e[3]}}) {
      std::array<int, 3> key = t;
      // Two tetrahedra list a shared face in different orders; sorting gives both the same key.
      std::sort(key.begin(), key.end());
      ++faceUse[key];
    }
  }
  std::size_t single = 0;
  for (const auto& [key, uses] : faceUse) {
    EXPECT_LE(uses, 2);
    if (uses == 1) ++single;
  }
  // For 3 x 2 x 2 cells the surface has 32 cell sides, or 64 triangles. The 72 tetrahedra have 288
  // faces: 64 used once and 112 used twice.
  EXPECT_EQ(single, box.boundaryFaces.size());
}

TEST(FindFaceParent, MatchesByNodesAndRecordsTheElementFaceNormal) {
  TestProblem m;
  Load(m, UnitCubeNodes(), {{0, 1, 2, 3, 4, 5, 6, 7, 3}}, {{6, 2, 5, 1}, {5, 1, 2, 0}});
  m.faceNormals.resize(2);
  // FindFaceParent writes into existing slots, so the arrays are sized first. The -7 is a marker
  // that shows whether a failed search left its slot alone.
  m.faceParents.resize(2, -7);
  // A volume of -1 accepts elements of any volume; other values restrict the search, as the next
  // two calls show.
  EXPECT_TRUE(m.FindFaceParent(0, -1));
  EXPECT_EQ(m.faceParents[0], 0);
  // Face 1 2 6 5: unit of (P5 - P1) x (P2 - P1) = (0,0,1) x (0,1,0) = (-1, 0, 0), inwards.
  EXPECT_EQ(m.faceNormals[0], (Point3{-1, 0, 0}));
  EXPECT_EQ(m.layerElementBoundary.at(0), 1);
  EXPECT_FALSE(m.FindFaceParent(1, 2));  // the element is in volume 3
  EXPECT_EQ(m.faceParents[1], -7);
  EXPECT_TRUE(m.FindFaceParent(1, 3));
  // A first corner without elements.
  m.nodes.push_back({5, 5, 5});
  m.nodeCount = 9;
  // The per-node lists have to grow with the nodes, as the search looks up the elements of a
  // face's first corner. Node 8 gets an empty list and so offers no candidates.
  m.nodeElements.resize(9);
  m.boundaryFaces.push_back({8, 1, 2, 0});
  m.faceNormals.resize(3);
  m.faceParents.resize(3, -7);
  EXPECT_FALSE(m.FindFaceParent(2, -1));
  EXPECT_EQ(m.faceParents[2], -7);
}

TEST(MatchSurfIChargeFaces, SurfIChargeFacesSearchTheVacuumVolumeOnly) {
  TestProblem m;
  Load(m, UnitCubeNodes(), {{0, 1, 2, 3, 4, 5, 6, 7, 1}},
       {{0, 1, 2, 0}, {0, 1, 2, 1}, {4, 5, 6, 0}});
  // The old entry shifts the new ones by one: the area of face i ends up at index i + 1.
  m.faceAreas = {9.0};  // appended to, not cleared
  std::ostringstream log;
  const auto surfICharge = [](int boundary) { return boundary == 1; };
  MatchSurfIChargeFaces(m, surfICharge, 0, log);
  // Face 1 is on the boundary the predicate picks out, so only volume 0 is searched for it, while
  // the sole element is in volume 1. Faces 0 and 2 are not restricted and find it.
  EXPECT_EQ(log.str(), "problem in boundary (code 230325a) 1\n");
  ASSERT_EQ(m.faceAreas.size(), 4u);
  EXPECT_EQ(m.faceAreas[0], 9.0);
  // Areas are recorded for the unmatched face as well, which keeps the list aligned with the
  // faces.
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(m.faceAreas[i], 0.5, 1e-15);
  EXPECT_EQ(m.faceParents[0], 0);
  EXPECT_EQ(m.faceParents[2], 0);
  EXPECT_EQ(m.faceNormals[2], (Point3{0, 0, -1}));
}

TEST(ParticleElementFaces, SheathFacesAndSubTetrahedraOfTheListedElements) {
  TestProblem m;
  Load(m, UnitCubeNodes(),
       {{0, 1, 2, 3, 4, 5, 6, 7, 0}, {0, 1, 3, 4, 0}, {0, 1, 3, 4, 5, 7, 0}, {0, 1, 2, 3, 4, 0}});
  // Results follow the order of the given list, not the element numbers: entry 0 is the
  // tetrahedron, entry 1 the hexahedron with six sides of two triangles each, and entry 2 the
  // five-node element, which gets no faces.
  BuildSheathFaces(m, {1, 0, 3});
  ASSERT_EQ(m.picElementFaces.size(), 3u);
  EXPECT_EQ(m.picElementFaces[0],
            (std::vector<std::array<int, 3>>{{0, 1, 3}, {0, 1, 4}, {1, 3, 4}, {0, 3, 4}}));
  EXPECT_EQ(m.picElementFaces[1].size(), 12u);
  EXPECT_TRUE(m.picElementFaces[2].empty());
  BuildSheathFaces(m, {});
  EXPECT_TRUE(m.picElementFaces.empty());

  ComputeFaceAreas(m, {0, 2, 3});
  ASSERT_EQ(m.elementSubTetrahedra.size(), 3u);
  EXPECT_EQ(m.elementSubTetrahedra[0].size(), 6u);
  EXPECT_EQ(m.elementSubTetrahedra[1].size(), 3u);
  EXPECT_TRUE(m.elementSubTetrahedra[2].empty());
  double prismVolume = 0.0;
  // tripleVolume is three times the volume. The three parts of the prism must add up to half the
  // unit cube.
  for (const auto& t : m.elementSubTetrahedra[1]) prismVolume += t.tripleVolume / 3.0;
  EXPECT_NEAR(prismVolume, 0.5, 1e-14);
  EXPECT_EQ(m.elementSubTetrahedra[1][0].localVertices, (std::array<int, 4>{0, 5, 1, 2}));
  // Local vertices 0 5 1 2 looked up in the element's node list 0 1 3 4 5 7 give 0 7 1 3.
  EXPECT_EQ(m.elementSubTetrahedra[1][0].vertices, (std::array<int, 4>{0, 7, 1, 3}));
  // A second call keeps the stale positions of elements that left the list.
  ComputeFaceAreas(m, {1});
  EXPECT_EQ(m.elementSubTetrahedra.size(), 1u);
  // Element 1 now has position 0, while elements 0, 2 and 3 still show 0, 1 and 2 from the first
  // call. An entry therefore means something only for elements in the current list.
  EXPECT_EQ(m.elementLocalIndex, (std::vector<int>{0, 0, 1, 2}));
  ComputeFaceAreas(m, {});
  EXPECT_TRUE(m.elementSubTetrahedra.empty());
  EXPECT_EQ(m.elementLocalIndex.size(), 4u);
}

// A refused body line leaves every pairing of its volume without a body: the first ten are named
// and the rest counted, so that a large mesh does not bury the reason under one line per pairing.
TEST(NodeMatForceAndNodeAreas, MissingBodyIsNamedTenTimesThenCounted) {
  TestProblem m;
  Load(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
       {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}, {0, 1, 2, 4, 0}, {0, 2, 3, 4, 0}});
  std::ostringstream log;
  // No bodies at all: 4 elements x 4 nodes = 16 pairings fail, 10 of them named and 6 counted.
  NodeMatForce(m, {}, log);
  std::string expected;
  for (int k = 0; k < 10; ++k) expected += "Error in Volume Numbers (code 6a)\n";
  expected += "Error in Volume Numbers (code 6a): 6 more like this not shown\n";
  EXPECT_EQ(log.str(), expected);
}

TEST(NodeMatForceAndNodeAreas, BodiesAndAreaMeansPerNode) {
  TestProblem m;
  Load(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
       {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}});
  m.elementAreaX = {1.0, 3.0};
  m.elementAreaY = {2.0, 4.0};
  m.elementAreaZ = {0.0, 0.0};
  std::ostringstream log;
  // In a body line the middle number is the material and the outer two are the sources, so volume
  // 0 has material 5 and sources 2 and 7.
  NodeMatForce(m, {{2, 5, 7}}, log);
  EXPECT_EQ(m.nodeMaterials[0], (std::set<int>{5}));
  EXPECT_EQ(m.nodeSources[0], (std::set<int>{2, 7}));
  EXPECT_TRUE(m.nodeMaterials[4].empty());
  // Volume index 1 has no Body entry: once per pairing (nodes 1, 2, 3, 4).
  EXPECT_EQ(log.str().size(), 4 * std::string("Error in Volume Numbers (code 6a)\n").size());
  NodeAreas(m);
  // A plain mean over the elements at a node: nodes 1 to 3 are in both, giving (1 + 3) / 2 = 2,
  // while nodes 0 and 4 keep the value of their only element.
  EXPECT_EQ(m.nodeAreaX, (std::vector<double>{1.0, 2.0, 2.0, 2.0, 3.0}));
  EXPECT_EQ(m.nodeAreaY, (std::vector<double>{2.0, 3.0, 3.0, 3.0, 4.0}));
}

TEST(RebuildNodeNeighbors, GeometryFollowsMovedNodesTopologyStays) {
  const BoxMesh box = GenerateBoxMesh({.cells = {2, 1, 1}, .kind = BoxElementKind::mixed});
  TestProblem m;
  Load(m, box.nodes, box.elements);
  std::ostringstream log;
  RunNodeNeighbors(m, m, Rank(), Size(), log);
  // Copies, not references, as the rebuild works on the same problem object.
  const auto neighbours = m.nodeNeighbours;
  const auto familyIndex = m.familyIndex;
  const std::size_t coefficients = m.coefficients.size();
  for (auto& p : m.nodes) {
    p[0] *= 2.0;
    p[2] *= 3.0;
  }
  std::ostringstream rebuildLog;
  RunRebuildNodeNeighbors(m, m, Rank(), rebuildLog);
  // The rebuild reports four steps where the full build reports seven.
  EXPECT_EQ(rebuildLog.str(), "Step 1/4\nStep 2/4\nStep 3/4\nStep 4/4\n");
  EXPECT_EQ(m.nodeNeighbours, neighbours);
  EXPECT_EQ(m.familyIndex, familyIndex);
  // Element 0 is a whole cell, 0.5 x 1 x 1 before the move, and its volume grows from 0.5 to 1 x 1
  // x 3 = 3. The shortest edge at node 0 grows from 0.5 to 1, which the spacing has to follow.
  EXPECT_NEAR(m.elementVolumes[0], 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(m.nodeSpacing[0], 1.0);
  // Cells of 0.5 x 1 x 1 stretched to 1 x 1 x 3: det J = 0.5 x 0.5 x 1.5.
  EXPECT_NEAR(m.hexahedra->Determinant(0, 0), 0.5 * 0.5 * 1.5, 1e-14);
  EXPECT_EQ(m.coefficients.size(), coefficients);
}

}  // namespace
