// The fluid transport matrices and the diagonal scaling on generated boxes, checked against
// calculus on fields the elements represent exactly (uniform and linear fields), with the rows
// split over the processes of the job.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <vector>

#include "fem/FemAssembly.h"
#include "fem/FemTestSupport.h"
#include "fem/OwnedWalk.h"
#include "fluid/FluidAssembly.h"
#include "numerics/DistributedLayout.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

struct KindCase {
  const char* name;
  BoxElementKind kind;
};

const KindCase kKinds[] = {{"hexahedra", BoxElementKind::hexahedra},
                           {"tetrahedra", BoxElementKind::tetrahedra},
                           {"prisms", BoxElementKind::prisms},
                           {"mixed", BoxElementKind::mixed}};

// A box of 3 x 2 x 3 cells over 2 x 1 x 1.5 m whose elements below z = 0.75 m are volume 0 and the
// others volume 1.
void BuildTwoVolumeBox(FemTestProblem& m, BoxElementKind kind) {
  BoxMeshSpec spec;
  spec.cells = {3, 2, 3};
  spec.size = {2.0, 1.0, 1.5};
  spec.kind = kind;
  BuildPartitionedBox(m, spec);
  for (std::size_t e = 0; e < m.elements.size(); ++e) {
    m.elements[e].back() = m.ElementCentroid(static_cast<int>(e))[2] < 0.75 ? 0 : 1;
  }
}

SparseMatrix DistributedMatrix(const FemTestProblem& m) {
  SparseMatrix a;
  a.Init(static_cast<unsigned>(m.nodeCount), false);
  a.ResetDistributed();
  return a;
}

// (A phi) on the owned rows, 0 elsewhere.
std::vector<double> Apply(const FemTestProblem& m, const SparseMatrix& a,
                          const std::vector<double>& phi) {
  std::vector<double> y(phi.size(), 0.0);
  for (const int j : OwnedNodesOf(m, worldRank)) {
    for (const int c : m.RowColumns(j)) y[U(j)] += a.Get(j, c) * phi[U(c)];
  }
  return y;
}

std::vector<double> NodeField(const FemTestProblem& m, double cx, double cy, double cz) {
  std::vector<double> phi(U(m.nodeCount));
  for (std::size_t n = 0; n < phi.size(); ++n) {
    phi[n] = cx * m.nodes[n][0] + cy * m.nodes[n][1] + cz * m.nodes[n][2];
  }
  return phi;
}

// The integral of each owned node's shape function.
std::vector<double> ShapeIntegrals(const FemTestProblem& m, int me) {
  std::vector<double> mass(U(m.nodeCount), 0.0);
  AccumulateLumpedMass(m, m, me, mass);
  return mass;
}

TEST(FluidTransportMatrix, ConvectionOfALinearFieldIsItsDerivativeAlongTheFlow) {
  ComputeLayoutScope layout;
  const int me = worldRank;
  // u . grad(phi) = 1 + 10 + 100 for phi = x + y + z; each axis alone for the biased forms.
  struct AxisCase {
    const char* name;
    std::array<bool, 3> axes;
    double derivative;
  };
  const AxisCase axisCases[] = {
      {"every axis", BiasedAxes(false, 1), 111.0}, {"bias 1: x", BiasedAxes(true, 1), 1.0},
      {"bias 2: y", BiasedAxes(true, 2), 10.0},    {"bias 3: z", BiasedAxes(true, 3), 100.0},
      {"bias 0: z", BiasedAxes(true, 0), 100.0},   {"bias -1: z", BiasedAxes(true, -1), 100.0}};
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    FemTestProblem m;
    BuildTwoVolumeBox(m, k.kind);
    const auto n = U(m.nodeCount);
    const AxisVectors u{std::vector<double>(n, 1.0), std::vector<double>(n, 10.0),
                        std::vector<double>(n, 100.0)};
    const std::vector<double> phi = NodeField(m, 1.0, 1.0, 1.0);
    const std::vector<double> mass = ShapeIntegrals(m, me);
    for (const AxisCase& c : axisCases) {
      SCOPED_TRACE(c.name);
      SparseMatrix T = DistributedMatrix(m);
      TransportForm form;
      form.axes = c.axes;
      AssembleTransportRows(m, m, me, u, form, T);
      const std::vector<double> Tphi = Apply(m, T, phi);
      for (const int j : OwnedNodesOf(m, me)) {
        EXPECT_NEAR(Tphi[U(j)], c.derivative * mass[U(j)], 1e-11 * c.derivative) << "node " << j;
      }
    }
  }
}

TEST(FluidTransportMatrix, ConvectionFreeRowsKeepOnlyTheirDiffusion) {
  ComputeLayoutScope layout;
  const int me = worldRank;
  FemTestProblem m;
  BuildTwoVolumeBox(m, BoxElementKind::tetrahedra);
  const auto n = U(m.nodeCount);
  const AxisVectors u{std::vector<double>(n, 2.0), std::vector<double>(n, 0.0),
                      std::vector<double>(n, 0.0)};
  // Every fourth node is in the adaptive layer.
  std::unordered_set<int> layer;
  for (int i = 0; i < m.nodeCount; i += 4) layer.insert(i);
  const std::vector<double> diffusion(m.elements.size(), 0.3);
  TransportForm form;
  form.convectionFreeRows = &layer;
  form.elementDiffusion = &diffusion;
  SparseMatrix biased = DistributedMatrix(m);
  AssembleTransportRows(m, m, me, u, form, biased);
  SparseMatrix plain = DistributedMatrix(m);
  AssembleTransportRows(m, m, me, u, TransportForm{}, plain);
  SparseMatrix diffusionOnly = DistributedMatrix(m);
  AssembleDiffusionRows(m, m, me, diffusion, diffusionOnly);
  for (const int j : OwnedNodesOf(m, me)) {
    for (const int c : m.RowColumns(j)) {
      const double expected =
          layer.contains(j) ? diffusionOnly.Get(j, c) : plain.Get(j, c) + diffusionOnly.Get(j, c);
      EXPECT_NEAR(biased.Get(j, c), expected, 1e-14) << j << ", " << c;
    }
  }
}

TEST(FluidTransportMatrix, DiffusionEnergyOfAUniformGradientIsTheMaterialWeightedVolume) {
  ComputeLayoutScope layout;
  const int me = worldRank;
  // Body k uses material k + 1; the pairs are (kinematic, thermal).
  const std::vector<std::vector<int>> bodies{{1, 1}, {1, 2}};
  const std::vector<FluidMaterial> materials{{1e-5, 0.2}, {3e-5, 0.7}};
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    FemTestProblem m;
    BuildTwoVolumeBox(m, k.kind);
    double volume[2] = {0.0, 0.0};
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      volume[m.elements[e].back()] += m.elementVolumes[e];
    }
    // phi = x: the integral of d |grad phi|^2 is sum d_k V_k.
    const std::vector<double> phi = NodeField(m, 1.0, 0.0, 0.0);
    for (const bool kinematic : {false, true}) {
      const std::vector<double> d = ElementMaterialValues(m, bodies, materials, kinematic);
      SparseMatrix K = DistributedMatrix(m);
      AssembleDiffusionRows(m, m, me, d, K);
      const std::vector<double> Kphi = Apply(m, K, phi);
      double energy = 0.0;
      for (const int j : OwnedNodesOf(m, me)) energy += phi[U(j)] * Kphi[U(j)];
      const double expected =
          kinematic ? 1e-5 * volume[0] + 3e-5 * volume[1] : 0.2 * volume[0] + 0.7 * volume[1];
      EXPECT_NEAR(SumOverProcesses(energy), expected, 1e-12 * expected / 1e-5);
    }
  }
  // Volumes or materials the deck does not cover take the defaults of a "Fluid Material" line.
  FemTestProblem m;
  BuildTwoVolumeBox(m, BoxElementKind::hexahedra);
  for (const double d : ElementMaterialValues(m, {{1, 1}}, {}, false)) EXPECT_EQ(d, 1e-6);
  for (const double d : ElementMaterialValues(m, {}, materials, true)) EXPECT_EQ(d, 1e-5);
}

TEST(FluidTransportMatrix, AdvectionDiagonalIsTheLumpedDerivativeOfTheVelocity) {
  ComputeLayoutScope layout;
  const int me = worldRank;
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    FemTestProblem m;
    BuildTwoVolumeBox(m, k.kind);
    const std::vector<double> mass = ShapeIntegrals(m, me);
    // d(3x + 2)/dx = 3 along x, d(-5y)/dy = -5 along y, and 0 along z.
    struct Case {
      std::vector<double> v;
      int axis;
      double derivative;
    };
    std::vector<double> vx = NodeField(m, 3.0, 0.0, 0.0);
    for (double& value : vx) value += 2.0;
    const Case cases[] = {{vx, 0, 3.0},
                          {NodeField(m, 0.0, -5.0, 0.0), 1, -5.0},
                          {NodeField(m, 7.0, 7.0, 0.0), 2, 0.0}};
    for (const Case& c : cases) {
      SparseMatrix C = DistributedMatrix(m);
      // A leftover off-diagonal value must not survive the assembly.
      const int first = OwnedNodesOf(m, me).empty() ? -1 : OwnedNodesOf(m, me).front();
      if (first >= 0) C.Set(first, m.RowColumns(first).back(), 9.0);
      AssembleAdvectionDiagonal(m, m, me, c.v, c.axis, C);
      for (const int j : OwnedNodesOf(m, me)) {
        EXPECT_NEAR(C.Get(j, j), c.derivative * mass[U(j)], 1e-12) << "axis " << c.axis;
        for (const int col : m.RowColumns(j)) {
          if (col != j) {
            EXPECT_EQ(C.Get(j, col), 0.0);
          }
        }
      }
    }
  }
}

// Two nodes, one row each: [[-2, 1], [1, 3]] x = b with x = (1, 1). With two processes each owns
// one node and reads the other's column scale at its halo.
TEST(FluidDiagonalScaling, MixedSignDiagonalsSolveToTheUnscaledSolution) {
  ComputeLayoutScope layout;
  const int me = worldRank;
  ParallelProblem p;
  p.problemComm = MPI_COMM_WORLD;
  p.partCount = worldSize;
  BuildDistributedLayout(p, {{0, 1}, {0, 1}}, {0, std::min(1, worldSize - 1)});
  SetSparseLayout(p);
  SparseMatrix A;
  A.Init(2, false);
  A.ResetDistributed();
  const double entries[2][2] = {{-2.0, 1.0}, {1.0, 3.0}};
  for (const int i : OwnedNodesOf(p, me)) {
    for (int j = 0; j < 2; ++j) A.Set(i, j, entries[i][j]);
  }
  std::vector<double> b{-1.0, 4.0};
  std::vector<double> x{0.0, 0.0};
  std::vector<double> s, c, r;
  EXPECT_TRUE(ScaleByDiagonalRows(A, p, me, x, b, true, s, c, r).empty());
  for (const int i : OwnedNodesOf(p, me)) EXPECT_DOUBLE_EQ(A.Get(i, i), 1.0);
  A.distributedRows = p.BuildRowStructure(A);
  const SolveResult result = p.BiCGstabDistributed(A, x, b);
  for (const int i : OwnedNodesOf(p, me)) x[U(i)] = result.x[U(i)];
  UndoDiagonalScaling(A, p, me, s, x);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);
  for (const int i : OwnedNodesOf(p, me)) EXPECT_EQ(A.Get(i, i), entries[i][i]);

  // A zero diagonal is reported and left unscaled.
  A.ResetDistributed();
  std::vector<double> none{0.0, 0.0};
  const std::vector<int> zero = ScaleByDiagonalRows(A, p, me, x, none, false, s, c, r);
  EXPECT_EQ(zero, OwnedNodesOf(p, me));
}

}  // namespace
