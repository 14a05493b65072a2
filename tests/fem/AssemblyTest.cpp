/*
 * Checks finite element assembly on a small partitioned box, once per element kind: the mass
 * matrix against its lumped form, the potential matrix after its held rows and diagonal scaling,
 * and the report of zero diagonals. SetUp builds the mesh first; each process then checks the
 * matrix rows it owns, and totals are summed over processes. The pair conductivity is checked
 * separately, without a mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "FemTestSupport.h"
#include "fem/FemAssembly.h"

namespace {

class AssemblyTest : public ::testing::TestWithParam<BoxElementKind> {
protected:
  void SetUp() override {
    BuildPartitionedBox(m, {.cells = {3, 2, 2}, .size = {1.5, 1.0, 0.5}, .kind = GetParam()});
    me = ParallelProblem::Me();
    n = static_cast<unsigned>(m.nodeCount);
  }

  // Uses the node count stored in n, so SetUp must have run.
  SparseMatrix NewMatrix() const {
    SparseMatrix a;
    a.Init(n, false);
    a.ResetDistributed();
    return a;
  }

  ComputeLayoutScope layout;
  FemTestProblem m;
  int me = 0;
  unsigned n = 0;
  static constexpr double boxVolume = 1.5 * 1.0 * 0.5;
};

// An element's shape functions sum to one, so a mass row adds up to the integral of its node's own
// function, the lumped mass. Over all nodes that gives the volume, 1.5 x 1.0 x 0.5 = 0.75.
TEST_P(AssemblyTest, LumpedMassIsTheMassRowSumAndFillsTheBox) {
  SparseMatrix mass = NewMatrix();
  AssembleMassRows(m, m, me, mass);
  std::vector<double> nodeMass(n, 0.0);
  AccumulateLumpedMass(m, m, me, nodeMass);
  m.SyncNodeVector(nodeMass, 0);
  double ownedSum = 0.0;
  for (const int i : m.ownedNodes[me]) {
    double rowSum = 0.0;
    for (const int j : m.RowColumns(i)) rowSum += mass.Get(i, j);
    EXPECT_NEAR(nodeMass[i], rowSum, 1e-12) << i;
    EXPECT_GT(nodeMass[i], 0.0);
    ownedSum += nodeMass[i];
  }
  EXPECT_NEAR(SumOverProcesses(ownedSum), boxVolume, 1e-7);
  // Every process holds the whole vector after the exchange.
  EXPECT_NEAR(std::accumulate(nodeMass.begin(), nodeMass.end(), 0.0), boxVolume, 1e-7);
}

TEST_P(AssemblyTest, DirichletRowsAreIdentityColumnsStayAndScaledDiagonalIsOne) {
  std::vector<double> sigma(m.elements.size(), 2.0), eps(m.elements.size(), 1e-11);
  std::vector<double> nodeSigma(n, 0.0), arc(n, 0.0);
  const PotentialMaterials materials{sigma, nodeSigma, arc, eps};
  SparseMatrix a = NewMatrix();
  AssemblePotentialRows(m, m, me, materials, 1e-3, a);
  // Node 0 (a box corner) is held; its neighbours' rows keep their column 0.
  std::vector<int> dirichlet;
  if (m.OwnerOf(0) == me) dirichlet.push_back(0);
  const SparseMatrix assembled = a;
  SetDirichletRows(a, dirichlet);
  // If column 0 held only zeros, the equality below would prove nothing, so the owner of node 0
  // must find a nonzero entry. Other processes may own no neighbour of it.
  int keptColumns = 0;
  for (const int i : m.ownedNodes[me]) {
    if (i == 0) {
      for (const int j : m.RowColumns(0)) EXPECT_EQ(a.Get(0, j), j == 0 ? 1.0 : 0.0);
    } else if (m.ColumnSlot(i, 0) >= 0) {
      EXPECT_EQ(a.Get(i, 0), assembled.Get(i, 0)) << "column of the held node in row " << i;
      if (a.Get(i, 0) != 0.0) ++keptColumns;
    }
  }
  if (m.OwnerOf(0) == me) {
    EXPECT_GT(keptColumns, 0);
  }
  std::vector<double> root, column, row;
  // A row structure taken before the scaling would hold the unscaled values: the scaling drops it.
  a.distributedRows = m.BuildRowStructure(a);
  EXPECT_TRUE(ScaleSymmetricDiagonal(a, m, me, root, column, row).empty());
  EXPECT_TRUE(a.distributedRows.empty());
  EXPECT_TRUE(a.distributedRows.values.empty());
  for (const int i : m.ownedNodes[me]) {
    EXPECT_NEAR(a.Get(i, i), 1.0, 1e-12) << i;
    // These two checks make row 1 / root and column 1 / |root|, so only the row factor carries a
    // sign. A diagonal of -4 would give root -2, row -0.5 and column 0.5, and -4 x -0.5 x 0.5 = 1.
    EXPECT_NEAR(root[i] * row[i], 1.0, 1e-12);
    EXPECT_NEAR(root[i] * column[i], root[i] > 0 ? 1.0 : -1.0, 1e-12);
    // The stiffness row is symmetric in value before the Dirichlet rows: off-diagonal scaled
    // entries are a_ij / sqrt(a_ii a_jj) and hence symmetric where both rows are owned and free.
    for (const int j : m.RowColumns(i)) {
      // Row 0 is an identity row while column 0 kept its entries, so pairs with node 0 are not
      // symmetric.
      if (j != i && i != 0 && j != 0 && m.OwnerOf(j) == me) {
        EXPECT_NEAR(a.Get(i, j), a.Get(j, i), 1e-12);
      }
    }
  }
}

TEST_P(AssemblyTest, AZeroDiagonalIsReportedNotDividedBy) {
  SparseMatrix a = NewMatrix();  // nothing assembled
  std::vector<double> root, column, row;
  // Every owned diagonal is still zero here, so each owned node must be listed; dividing by it
  // would leave a value that is not finite.
  const std::vector<int> zero = ScaleSymmetricDiagonal(a, m, me, root, column, row);
  EXPECT_EQ(zero.size(), m.ownedNodes[me].size());
  for (const int i : m.ownedNodes[me]) EXPECT_TRUE(std::isfinite(a.Get(i, i)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AssemblyTest,
                         ::testing::Values(BoxElementKind::hexahedra, BoxElementKind::tetrahedra,
                                           BoxElementKind::prisms, BoxElementKind::mixed));

TEST(PairConductivity, DischargeBlendAndConductiveScaling) {
  struct Case {
    double sigma;
    double scale;
    bool scaling;
    double expected;
  };
  // The scale multiplies 0.5 to 5e5 but leaves 2.0 alone. With 1e8 the product would be 5e7, yet
  // 1e7 is expected.
  const Case cases[] = {{0.5, 1e6, true, 5e5},
                        {1e-2, 1e6, true, 1e4},
                        {2.0, 1e6, true, 2.0},
                        {0.5, 1e8, true, 1e7},
                        {0.5, 1e8, false, 0.5}};
  const std::vector<double> nodeSigma{7.0}, noArc{0.0}, eps{0.0};
  for (const Case& c : cases) {
    const std::vector<double> sigma{c.sigma};
    const PotentialMaterials materials{sigma, nodeSigma, noArc, eps, c.scaling, c.scale};
    EXPECT_DOUBLE_EQ(PairConductivity(materials, 0, 0), c.expected) << c.sigma << " " << c.scale;
  }
  // With arc at 1 the node's 7 replaces the element's 3; with arc at 0 above, the 7 had no effect.
  const std::vector<double> sigma{3.0}, arc{1.0};
  EXPECT_DOUBLE_EQ(PairConductivity({sigma, nodeSigma, arc, eps}, 0, 0), 7.0);
}

}  // namespace
