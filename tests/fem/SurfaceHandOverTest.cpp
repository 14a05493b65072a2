// What the field solver hands surface charging: per element the largest outward normal field and
// the mean potential of its nodes (layer nodes above dielectrics), and in FEMSOLVER mode the range
// of the surface potentials.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fem/SurfaceHandOver.h"

namespace {

// Two triangles in the plane z = 0, both with the outward normal +z, and a third element that
// lists no FEM nodes. FEM node 0 has the layer node 4 above it, node 3 the layer node 5.
struct Surface {
  NodeList surfaceNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  std::vector<std::array<int, 3>> triangles = {{1, 2, 3}, {2, 4, 3}, {1, 2, 3}};
  std::vector<std::shared_ptr<SurfaceMaterial>> materials;
  std::unordered_map<int, int> layers = {{0, 4}, {3, 5}};
  ElementList faces = {{0, 1, 2, 7}, {1, 3, 2, 7}};
  SurfaceFieldCoupling coupling;
  std::vector<std::vector<double>> E = {
      std::vector<double>(6, 0.0), std::vector<double>(6, 0.0), {-1.0, 3.0, -2.0, 8.0, 5.0, -4.0}};
  std::vector<double> phi = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0};

  Surface() {
    auto dielectric = std::make_shared<SurfaceMaterial>();
    auto conductor = std::make_shared<SurfaceMaterial>();
    conductor->isConductor = true;
    materials = {dielectric, conductor, dielectric};
    coupling.elementFemNodes = {{0, 1, 2}, {1, 3}, {}};
    coupling.elementBoundaryFace = {0, 1, -1};
    coupling.surfaceHistories = {{7.0, 7.0, 7.0}, {0.0, 0.0, 0.0}};
    coupling.surfaceOutputs = {{42.0, 42.0, 42.0}};
  }
  SurfaceMeshView Mesh() const { return {surfaceNodes, triangles, materials, layers, faces}; }
  FemNodeFields Fields(bool off = false) const { return {E, phi, off}; }
};

TEST(SurfaceHandOver, NormalFieldAndMeanPotentialPerElement) {
  Surface s;
  HandOverSurfacePotentials(s.Mesh(), s.coupling, s.Fields(), false);
  const auto& now = s.coupling.surfaceHistories[0];
  const auto& before = s.coupling.surfaceHistories[1];
  EXPECT_EQ(before, (std::vector<double>{7.0, 7.0, 7.0}));  // the hand-over before
  // Dielectric: node 0 stands for its layer node 4 (Ez 5, 16 V).
  EXPECT_DOUBLE_EQ(now[0], 5.0);
  EXPECT_DOUBLE_EQ(s.coupling.surfaceOutputs[0][0], (16.0 + 2.0 + 4.0) / 3);
  // Conductor in the dark: its nodes move up as well; two nodes still divide by three.
  EXPECT_DOUBLE_EQ(now[1], 3.0);  // max(Ez[1] = 3, Ez[5] = -4)
  EXPECT_DOUBLE_EQ(s.coupling.surfaceOutputs[0][1], (2.0 + 32.0) / 3);
  // No nodes: no field, and the mean it had is kept.
  EXPECT_DOUBLE_EQ(now[2], 0.0);
  EXPECT_DOUBLE_EQ(s.coupling.surfaceOutputs[0][2], 42.0);
  EXPECT_EQ(s.coupling.inwardFieldOnly, 0);

  // A lit conductor keeps its own nodes: node 3 sees Ez 8.
  Surface lit;
  lit.coupling.illuminationOn = true;
  HandOverSurfacePotentials(lit.Mesh(), lit.coupling, lit.Fields(), false);
  EXPECT_DOUBLE_EQ(lit.coupling.surfaceHistories[0][1], 8.0);
  EXPECT_DOUBLE_EQ(lit.coupling.surfaceOutputs[0][1], (2.0 + 8.0) / 3);
}

// The field at each element's face, signed: a surface charged negative sees its field point in
// (E = -5 V/m along the outward normal +z), which the surface step takes as its element field;
// the largest outward field of the current model is 0 there.
TEST(SurfaceHandOver, SignedFieldAtEachFace) {
  Surface s;
  s.E[2].assign(6, -5.0);
  s.coupling.faceNormalField = {9.0, 9.0, 9.0};
  HandOverSurfacePotentials(s.Mesh(), s.coupling, s.Fields(), false);
  EXPECT_EQ(s.coupling.faceNormalField, (std::vector<double>{-5.0, -5.0, 9.0}));
  EXPECT_EQ(s.coupling.surfaceHistories[0], (std::vector<double>{0.0, 0.0, 0.0}));
  // Seen from an element turned the other way the same field points out.
  Surface turned;
  turned.E[2].assign(6, -5.0);
  turned.triangles[1] = {2, 3, 4};
  HandOverSurfacePotentials(turned.Mesh(), turned.coupling, turned.Fields(), false);
  EXPECT_DOUBLE_EQ(turned.coupling.faceNormalField[1], 5.0);
  // With the fields off nothing is handed over.
  Surface off;
  off.coupling.faceNormalField = {9.0, 9.0, 9.0};
  HandOverSurfacePotentials(off.Mesh(), off.coupling, off.Fields(true), false);
  EXPECT_EQ(off.coupling.faceNormalField, (std::vector<double>{9.0, 9.0, 9.0}));
}

TEST(SurfaceHandOver, InwardFieldsOnlyKeepTheFlag) {
  // Every node's field points into the surface: the clamped values are all 0, and the flag says
  // that no element sees an outward field.
  Surface s;
  s.E[2] = {-1.0, -3.0, -2.0, -8.0, -5.0, -4.0};
  HandOverSurfacePotentials(s.Mesh(), s.coupling, s.Fields(), false);
  EXPECT_EQ(s.coupling.surfaceHistories[0], (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(s.coupling.inwardFieldOnly, 1);
  // With the fields off nothing is computed: no field, the means kept, the flag 1.
  Surface off;
  HandOverSurfacePotentials(off.Mesh(), off.coupling, off.Fields(true), false);
  EXPECT_EQ(off.coupling.surfaceHistories[0], (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(off.coupling.surfaceOutputs[0], (std::vector<double>{42.0, 42.0, 42.0}));
  EXPECT_EQ(off.coupling.inwardFieldOnly, 1);
}

TEST(SurfaceHandOver, FemSolverRangeOverTheSurfaceFaceNodes) {
  Surface s;
  HandOverSurfacePotentials(s.Mesh(), s.coupling, s.Fields(), true);
  // Face 0 (dielectric): nodes 0 -> 4, 1, 2: 16, 2, 4. Face 1 (conductor, not mapped): 1, 3, 2:
  // 2, 8, 4. The element without a face adds nothing.
  EXPECT_DOUBLE_EQ(s.coupling.femPotentialMin, 2.0);
  EXPECT_DOUBLE_EQ(s.coupling.femPotentialMax, 16.0);
  EXPECT_DOUBLE_EQ(s.coupling.femPotentialMean, (16.0 + 2 + 4 + 2 + 8 + 4) / 6);
  // The histories are not touched in this mode.
  EXPECT_EQ(s.coupling.surfaceHistories[1], (std::vector<double>{0.0, 0.0, 0.0}));

  Surface none;
  none.triangles.clear();
  HandOverSurfacePotentials(none.Mesh(), none.coupling, none.Fields(), true);
  EXPECT_EQ(none.coupling.femPotentialMin, 1e12);
  EXPECT_EQ(none.coupling.femPotentialMax, -1e12);
  EXPECT_EQ(none.coupling.femPotentialMean, 0.0);
}

}  // namespace
