#pragma once
// A surface solution made ready to step without the set-up: the boundary-element matrices of its
// mesh, the E dot n matrix and the system capacitance over the unknowns built here from them, the
// state lists sized and the elements dealt to the processes. The settings the step reads are
// restored when the scope ends.

#include <mpi.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceRunSettings.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfaceSolutionFixture.h"

// The run settings and the surface clock the step reads, restored when the test ends.
class StepSettingsScope {
public:
  StepSettingsScope()
      : settings_(sim.surfaceRunSettings),
        clock_(*sim.environmentClock),
        femFieldCoupling_(sim.femFieldCoupling),
        electronEnvironment_(sim.electronEnvironment) {
    sim.surfaceRunSettings.stabilityLevel = 1;
    sim.surfaceRunSettings.adaptiveTimeStepping = false;
    sim.surfaceRunSettings.firstTimeStep = 0.0;
    sim.surfaceRunSettings.growthStepCount = 0;
    sim.femFieldCoupling = false;
    *sim.environmentClock = EnvironmentClock{};
  }
  ~StepSettingsScope() {
    sim.surfaceRunSettings = settings_;
    *sim.environmentClock = clock_;
    sim.femFieldCoupling = femFieldCoupling_;
    sim.electronEnvironment = electronEnvironment_;
  }
  StepSettingsScope(const StepSettingsScope&) = delete;
  StepSettingsScope& operator=(const StepSettingsScope&) = delete;

private:
  SurfaceRunSettings settings_;
  EnvironmentClock clock_;
  bool femFieldCoupling_;
  int electronEnvironment_;
};

namespace stepfixture {

inline double TriangleArea(const Point3& a, const Point3& b, const Point3& c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1];
  const double y = u[2] * v[0] - u[0] * v[2];
  const double z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// The inverse of a small dense matrix by Gauss-Jordan elimination with partial pivoting.
inline DenseMatrix Inverse(DenseMatrix A) {
  const std::size_t n = A.size();
  DenseMatrix X(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) X[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(A[r][c]) > std::abs(A[p][c])) p = r;
    }
    std::swap(A[c], A[p]);
    std::swap(X[c], X[p]);
    const double d = A[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      A[c][j] /= d;
      X[c][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || A[r][c] == 0.0) continue;
      const double f = A[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        A[r][j] -= f * A[c][j];
        X[r][j] -= f * X[c][j];
      }
    }
  }
  return X;
}

}  // namespace stepfixture

// Readies `b` to step. Collective over the solution's communicator (the matrix fill is); the
// matrices live on its root. The storage follows sim.nearestNeighborOn; in nearest-neighbour
// storage every pair counts as near, so both storages describe the same system. The unknowns
// end with a ground per chassis when the chassis share the matrix (sim.surfaceTables'
// elementChassis by element, in solution order here).
inline void PrepareStep(BoundSolution& b) {
  ReadNew::SurfacePotentials& s = b.solution;
  const int w = s.elementCount;
  const int n = s.dielectricCount;
  const auto W = static_cast<std::size_t>(w);
  const auto N = static_cast<std::size_t>(n);
  s.elementOfLocalIndex.resize(W);
  for (int p = 0; p < w; ++p) s.elementOfLocalIndex[static_cast<std::size_t>(p)] = p;
  // The unknowns: the dielectric potentials and the grounds.
  const auto unknowns = N + static_cast<std::size_t>(s.GroundCount());

  s.totalArea = 0.0;
  for (int p = 0; p < w; ++p) {
    const auto& t = b.mesh.triangles[static_cast<std::size_t>(p)];
    const double area = stepfixture::TriangleArea(b.mesh.nodes[static_cast<std::size_t>(t[0] - 1)],
                                                  b.mesh.nodes[static_cast<std::size_t>(t[1] - 1)],
                                                  b.mesh.nodes[static_cast<std::size_t>(t[2] - 1)]);
    b.elements[static_cast<std::size_t>(p)].elementArea = area;
    s.ElementRecord(p).elementArea = area;
    s.totalArea += area;
  }
  s.sphereRadius = std::sqrt(s.totalArea / (4.0 * piValue));
  s.dielectricMaterials.assign(b.materials.begin(), b.materials.begin() + n);
  s.conductorMaterials.assign(b.materials.begin() + n, b.materials.end());

  int rank = 0;
  MPI_Comm_rank(s.problemComm, &rank);
  const bool root = rank == 0;
  s.MatchElementNeighbors();
  const bool nearest = sim.nearestNeighborOn;
  sim.nearestNeighborOn = false;  // the dense fill, whatever the storage kept afterwards
  s.BuildMatrices(w);
  sim.nearestNeighborOn = nearest;

  if (root) {
    // Normal field per volt: F C^-1 (the 1/(4 pi eps0) of both integrals cancels).
    const DenseMatrix inverse = stepfixture::Inverse(s.cmatrix);
    s.eDotNMatrix.assign(W, std::vector<double>(W, 0.0));
    for (std::size_t i = 0; i < W; ++i) {
      for (std::size_t m = 0; m < W; ++m) {
        double sum = 0.0;
        for (std::size_t k = 0; k < W; ++k) sum += s.fmatrix[i][k] * inverse[k][m];
        s.eDotNMatrix[i][m] = sum;
      }
    }
    // Layers to the ground, and the exterior field with the conductors lumped into the ground, as
    // the set-up builds them.
    for (std::size_t i = 0; i < N; ++i) {
      SurfaceMaterial& m = *b.materials[i];
      m.dielectricCapacitance = vacuumPermittivity * m.dielectricConstant / m.thickness;
    }
    sim.nearestNeighborOn = false;
    s.BuildPhase2Matrix();
    sim.nearestNeighborOn = nearest;
    DenseMatrix M = std::move(s.phase2Matrix);
    s.phase2Matrix.clear();
    s.AddLayerCapacitance(M);
    s.systemCapacitance = M;
    s.systemCapacitanceSparse = SparseMatrix(static_cast<unsigned>(unknowns), true);
    s.eDotNMatrixSparse = SparseMatrix(static_cast<unsigned>(W), true);
    for (std::size_t i = 0; i < unknowns; ++i) {
      for (std::size_t j = 0; j < unknowns; ++j) {
        s.systemCapacitanceSparse.Set(static_cast<int>(i), static_cast<int>(j), M[i][j]);
      }
    }
    for (std::size_t i = 0; i < W; ++i) {
      for (std::size_t j = 0; j < W; ++j) {
        s.eDotNMatrixSparse.Set(static_cast<int>(i), static_cast<int>(j), s.eDotNMatrix[i][j]);
      }
    }
    s.capacitanceDiagonal.resize(unknowns);
    s.capacitanceGroundColumn.resize(unknowns);
    s.capacitanceGroundRow.resize(unknowns);
    for (std::size_t i = 0; i < unknowns; ++i) {
      const auto g = i < N ? static_cast<std::size_t>(s.GroundIndex(static_cast<int>(i))) : i;
      s.capacitanceDiagonal[i] = M[i][i];
      s.capacitanceGroundColumn[i] = M[i][g];
      s.capacitanceGroundRow[i] = M[g][i];
    }
    s.elementPotential.assign(W, 0.0);
    s.ComputeFieldLengths();
  }
  s.fieldDistance.resize(W, 0.0);
  s.limitLength.resize(W, 0.0);
  MPI_Bcast(s.fieldDistance.data(), w, MPI_DOUBLE, 0, s.problemComm);
  MPI_Bcast(s.limitLength.data(), w, MPI_DOUBLE, 0, s.problemComm);

  for (auto* v : {&s.potentials, &s.previousPotentials, &s.secondPreviousPotentials,
                  &s.thirdPreviousPotentials, &s.currents, &s.previousCurrents,
                  &s.secondPreviousCurrents, &s.jacobianDiagonal}) {
    v->assign(unknowns, 0.0);
  }
  s.elementPotential.assign(W, 0.0);
  s.elementPotentialCopy.assign(W, 0.0);
  s.normalFieldLevels.assign(2, std::vector<double>(W, 0.0));
  s.chassisGroundPotentials.assign(unknowns - N, 0.0);

  s.distributedItemCount = w;
  s.AssignElementOwners(0);
  s.firstItemCount = n;
  s.secondItemCount = w - n;
  s.ownFirstItems.clear();
  s.ownSecondItems.clear();
  s.AssignElementOwners(1);
}
