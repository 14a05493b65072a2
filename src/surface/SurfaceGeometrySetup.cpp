// From the surface mesh to the matrices of the time step: the solution order (dielectric elements
// first, then conductor elements, which all sit at the ground potential), the capacitance and
// field matrices, their product E dot n (normal field per volt on each element), and the system
// capacitance over the dielectric potentials and the ground, with the couplings that bad mesh
// elements spoil repaired.

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "numerics/DenseLinearAlgebra.h"
#include "numerics/SpreadTimesInverse.h"
#include "surface/SurfaceMatrixIntegrals.h"
#include "surface/SurfacePotentials.h"

namespace {

constexpr std::string_view geometryFrame = "**************************";

bool IsConductor(const std::shared_ptr<SurfaceMaterial>& material) {
  return material && material->isConductor;
}

void TimeLine(std::ostream& log, std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto precision = log.precision();
  log << "Time to invert matrix: " << std::setprecision(3) << elapsed.count() << '\n';
  log.precision(precision);
}

// Every NaN entry of a hash-row matrix, row by row and column by column.
void ReportNaN(std::ostream& log, const SparseMatrix& M, const char* label) {
  std::vector<int> columns;
  for (std::size_t i = 0; i < M.hashRows.size(); ++i) {
    columns.clear();
    for (const auto& [j, v] : M.hashRows[i]) {
      if (std::isnan(M.Get(static_cast<int>(i), j))) columns.push_back(j);
    }
    std::sort(columns.begin(), columns.end());
    for (const int j : columns) log << label << i << ' ' << j << '\n';
  }
}

// Nearest-neighbour storage keeps each panel's field from its own charge and its near
// neighbours' only: the shielding of the far panels is lost, so the vehicle holds more charge per
// volt against space than it does (several times more on a closed body) and its charge lifts it
// that much less. Said once, with the figure: the charge at one volt on every element, against
// the capacitance of the sphere of the same area.
void ReportNeighbourCapacitance(std::ostream& log, const ReadNew::SurfacePotentials& s) {
  const SparseMatrix& E = s.eDotNMatrixSparse;
  const int w = s.dielectricCount + s.conductorCount;
  double charge = 0.0;
  for (int p = 0; p < w && static_cast<std::size_t>(p) < E.hashRows.size(); ++p) {
    std::vector<int> columns;
    for (const auto& entry : E.hashRows[static_cast<std::size_t>(p)])
      columns.push_back(entry.first);
    std::sort(columns.begin(), columns.end());
    double field = 0.0;
    for (const int j : columns) field += E.Get(p, j);
    charge += vacuumPermittivity * field * s.ElementRecord(p).elementArea;
  }
  const double sphere = 4.0 * piValue * vacuumPermittivity * s.sphereRadius;
  const auto flags = log.flags();
  const auto precision = log.precision();
  log << "Nearest-neighbour storage: the near-pair matrices hold " << std::scientific
      << std::setprecision(4) << charge << " C per volt against space, " << std::defaultfloat
      << std::setprecision(3) << (sphere > 0.0 ? charge / sphere : 0.0)
      << " times the capacitance of a sphere of the same area (" << std::scientific
      << std::setprecision(4) << sphere
      << " F): charge lifts the potentials that much less than with full storage\n";
  log.flags(flags);
  log.precision(precision);
}

void ReleaseRows(DenseMatrix& M) {
  for (auto& row : M) std::vector<double>().swap(row);
}

}  // namespace

void ReadNew::SurfacePotentials::AllocateElementState() {
  const int w = TableSize();
  int n = 0;
  for (int e = 0; e < w; ++e) {
    if (!IsConductor(materialTable->at(static_cast<std::size_t>(e)))) ++n;
  }
  const auto uw = static_cast<std::size_t>(w);
  const auto unknowns = static_cast<std::size_t>(n + GroundCount());
  normalFieldLevels.assign(2, std::vector<double>(uw, 0.0));
  for (std::vector<double>* list :
       {&potentials, &previousPotentials, &secondPreviousPotentials, &thirdPreviousPotentials,
        &currents, &previousCurrents, &secondPreviousCurrents, &capacitanceDiagonal,
        &capacitanceGroundColumn, &capacitanceGroundRow, &jacobianDiagonal}) {
    list->assign(unknowns, 0.0);
  }
  heldCharge.clear();
  groundResponses.clear();
  if (femSolverSurface || Me() != rootRank) return;
  if (sim.nearestNeighborOn) {
    for (SparseMatrix* M :
         {&phase1MatrixSparse, &phase2MatrixSparse, &jacobianSparse, &neighborConductionSparse}) {
      *M = SparseMatrix(static_cast<unsigned>(unknowns), true);
    }
    for (SparseMatrix* M : {&cmatrix_um, &fmatrix_um, &cimatrix_um, &eDotNMatrixSparse}) {
      *M = SparseMatrix(static_cast<unsigned>(w), true);
    }
  } else {
    // Every dense matrix is sized by the step that fills it (the w x w ones by the build and the
    // inversion, the reduced ones by their builds, the Jacobian by every time step): zeros here
    // would only add three (n + 1)^2 matrices to the peak memory of the set-up. An old one goes,
    // so that nothing of a previous geometry is added to; the conduction matrix too.
    for (DenseMatrix* M : {&phase1Matrix, &phase2Matrix, &jacobian}) DenseMatrix().swap(*M);
    neighborConductionSparse = SparseMatrix(static_cast<unsigned>(unknowns), true);
  }
}

void ReadNew::SurfacePotentials::ProcessGeometry() {
  std::ostream& log = *logStream;
  const bool root = Me() == rootRank;
  const bool shared = problemComm != MPI_COMM_NULL;
  auto sync = [&] {
    if (shared) MPI_Barrier(problemComm);
  };
  const bool nearest = sim.nearestNeighborOn;
  // The full matrices, spread over the matrix-inversion processes.
  std::optional<dense::SpreadSolve> system;

  if (root)
    log << geometryFrame << '\n'
        << "Geometry Processing: " << setupCount << '\n'
        << geometryFrame << '\n';
  // The first build integrates the near pairs only; a share of the far pairs, when asked for,
  // enters the dense field matrix refilled at the end.
  const double fullFieldShare = sim.fullFieldMatrix;
  sim.fullFieldMatrix = 0.0;

  AllocateElementState();

  // Solution order: dielectric elements, then conductor elements, each in table order.
  const int w = TableSize();
  elementTable->resize(static_cast<std::size_t>(w));
  dielectricTriangles.clear();
  conductorTriangles.clear();
  dielectricMaterials.clear();
  conductorMaterials.clear();
  dielectricElements.clear();
  conductorElements.clear();
  int n = 0;
  for (int e = 0; e < w; ++e) {
    if (!IsConductor((*materialTable)[static_cast<std::size_t>(e)])) ++n;
  }
  localIndexOfElement.assign(static_cast<std::size_t>(w), -1);
  elementOfLocalIndex.assign(static_cast<std::size_t>(w), -1);
  for (int e = 0; e < w; ++e) {
    const auto ue = static_cast<std::size_t>(e);
    SurfaceElement& record = (*elementTable)[ue];
    record.hitEnergyLimit = sim.energyThreshold;
    int position = 0;
    if (IsConductor((*materialTable)[ue])) {
      position = n + static_cast<int>(conductorTriangles.size());
      conductorTriangles.push_back((*triangleTable)[ue]);
      conductorMaterials.push_back((*materialTable)[ue]);
      conductorElements.push_back(record);
    } else {
      position = static_cast<int>(dielectricTriangles.size());
      dielectricTriangles.push_back((*triangleTable)[ue]);
      dielectricMaterials.push_back((*materialTable)[ue]);
      dielectricElements.push_back(record);
    }
    localIndexOfElement[ue] = position;
    elementOfLocalIndex[static_cast<std::size_t>(position)] = e;
  }
  triangleTable->assign(dielectricTriangles.begin(), dielectricTriangles.end());
  triangleTable->insert(triangleTable->end(), conductorTriangles.begin(), conductorTriangles.end());
  materialTable->assign(dielectricMaterials.begin(), dielectricMaterials.end());
  materialTable->insert(materialTable->end(), conductorMaterials.begin(), conductorMaterials.end());
  elementTable->assign(dielectricElements.begin(), dielectricElements.end());
  elementTable->insert(elementTable->end(), conductorElements.begin(), conductorElements.end());
  dielectricCount = static_cast<int>(dielectricTriangles.size());
  conductorCount = static_cast<int>(conductorTriangles.size());

  // Independent chassis matrices: the whole vehicle is only put in order, each chassis builds
  // its own.
  const bool build = !(sim.wholeVehicleSetup && !sim.sharedSurfaceGeometry);
  if (!build) {
    sim.fullFieldMatrix = fullFieldShare;
    return;
  }

  sync();
  MatchElementNeighbors();
  // The field solver carries the surface potentials: no matrices.
  if (femSolverSurface) return;
  if (nearest) {
    if (root) BuildNeighborMatrices(w);
  } else {
    // Every process computes its own blocks of the capacitance and field matrices where the solve
    // reads them (no whole copy on the root), and reports its own share of the integrals.
    if (matrixInversionComm != MPI_COMM_NULL) {
      system.emplace(matrixInversionComm, rootRank, w, denseBlock);
    }
    std::streambuf* silenced = nullptr;
    const bool speak = !root && savedLogBuffer != nullptr;
    if (speak) silenced = log.rdbuf(savedLogBuffer);
    BuildSpreadMatrices(*this, w, system ? &*system : nullptr);
    if (speak) log.rdbuf(silenced);
  }
  // A bad integral found by one process stops the run on all of them.
  if (shared) {
    int error = matrixError ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &error, 1, MPI_INT, MPI_LOR, problemComm);
    matrixError = error != 0;
  }

  sync();
  const auto start = std::chrono::steady_clock::now();
  if (root) log << "starting matrix inversion\n";
  if (nearest) {
    if (nearestNeighborOrder > 1) {
      sync();
      cimatrix_um = SparseInvertApproximate(cmatrix_um);
      sync();
    } else if (root) {
      // Each element its own only neighbour: the inverse is the reciprocal diagonal.
      cimatrix_um = SparseMatrix(static_cast<unsigned>(w), true);
      for (int i = 0; i < w; ++i) cimatrix_um.Set(i, i, 1.0 / cmatrix_um.Get(i, i));
    }
    if (root) {
      TimeLine(log, start);
      log << "finished matrix inversion\n";
      ReportNaN(log, cmatrix_um, "cmatrix_um is nan ");
      ReportNaN(log, cimatrix_um, "cimatrix_um is nan ");
      ReportNaN(log, fmatrix_um, "fmatrix_um is nan ");
      eDotNMatrixSparse = SparseMultiply(fmatrix_um, cimatrix_um);
    }
  } else {
    sync();
    // fmatrix times the inverse of cmatrix, by factorising cmatrix: the inverse itself is never
    // needed. Both are used up.
    eDotNMatrix = SpreadTimesInverse(*this, system ? &*system : nullptr);
    ownRowsSent = false;
    system.reset();
    if (root) {
      TimeLine(log, start);
      log << "finished matrix inversion\n";
    }
    sync();
  }

  sync();
  elementPotential.assign(static_cast<std::size_t>(w), 0.0);

  sync();
  if (root) {
    if (nearest) {
      BuildPhase1Matrix();
      BuildPhase2Matrix();
      systemCapacitanceSparse = SparseAdd(phase2MatrixSparse, phase1MatrixSparse);
    } else {
      // The system capacitance is the exterior matrix with the layers added in place: one
      // (n + 1)^2 matrix, unless the two parts are kept to be looked at.
      BuildPhase2Matrix();
      if (keepPhaseMatrices) {
        BuildPhase1Matrix();
        systemCapacitance = phase2Matrix;
      } else {
        systemCapacitance = std::move(phase2Matrix);
        DenseMatrix().swap(phase2Matrix);
      }
      AddLayerCapacitance(systemCapacitance);
      ownRowsSent = false;
    }
  }

  sync();
  if (root) {
    const auto un = static_cast<std::size_t>(n);
    const auto unknowns = un + static_cast<std::size_t>(GroundCount());
    // The ground unknown of each unknown: an element's chassis's, a ground's itself.
    std::vector<std::size_t> groundOf(unknowns);
    for (std::size_t i = 0; i < unknowns; ++i) {
      groundOf[i] = i < un ? static_cast<std::size_t>(GroundIndex(static_cast<int>(i))) : i;
    }
    if (nearest) ReportNeighbourCapacitance(log, *this);
    // M[i][j] of the system capacitance in either storage.
    auto get = [&](std::size_t i, std::size_t j) {
      return nearest ? systemCapacitanceSparse.Get(static_cast<int>(i), static_cast<int>(j))
                     : systemCapacitance[i][j];
    };
    auto set = [&](std::size_t i, std::size_t j, double v) {
      if (nearest) {
        systemCapacitanceSparse.Set(static_cast<int>(i), static_cast<int>(j), v);
      } else {
        systemCapacitance[i][j] = v;
      }
    };
    for (std::size_t i = 0; i < unknowns; ++i) {
      capacitanceDiagonal[i] = get(i, i);
      capacitanceGroundColumn[i] = get(i, groundOf[i]);
      capacitanceGroundRow[i] = get(groundOf[i], i);
    }

    // A dielectric element couples to the ground with a negative entry; one that does not is a
    // bad mesh element and takes the mean of its material's sound entries (per area weight in the
    // ground's row, whose entries carry the elements' areas).
    auto repair = [&](std::vector<double>& list, const char* label, bool column) {
      auto weight = [&](std::size_t i) {
        const double w = column ? 1.0 : AreaWeight(static_cast<int>(i));
        return w > 0.0 ? w : 1.0;
      };
      std::map<const SurfaceMaterial*, std::pair<double, int>> sums;
      for (std::size_t i = 0; i < un; ++i) {
        auto& [sum, count] = sums[dielectricMaterials[i].get()];
        if (list[i] < 0.0) {
          sum += list[i] / weight(i);
          ++count;
        }
      }
      const auto flags = log.flags();
      const auto precision = log.precision();
      for (std::size_t i = 0; i < un; ++i) {
        if (!(list[i] >= 0.0)) continue;
        const auto& [sum, count] = sums[dielectricMaterials[i].get()];
        const double mean = sum / std::max(count, 1) * weight(i);
        log << label << i << " interpreted\n"
            << std::scientific << std::setprecision(6) << list[i] << ' ' << mean << '\n';
        log.flags(flags);
        log.precision(precision);
        list[i] = mean;
        if (column) {
          set(i, groundOf[i], mean);
        } else {
          set(groundOf[i], i, mean);
        }
      }
    };
    repair(capacitanceGroundColumn, "Case 2 Bad Mesh Element ", true);
    repair(capacitanceGroundRow, "Case 3 Bad Mesh Element ", false);

    // A chassis number that no element carries has a ground with neither row nor column: it
    // stays where it is (a unit diagonal), holding no charge.
    std::vector<bool> carried(unknowns - un, false);
    for (int p = 0; p < w; ++p) {
      carried[static_cast<std::size_t>(GroundIndex(p)) - un] = true;
    }
    for (std::size_t m = 0; m < carried.size(); ++m) {
      if (carried[m]) continue;
      // A chassis's own solution has its one ground; the whole vehicle's, one per chassis.
      log << "Chassis " << chassisIndex + static_cast<int>(m) + 1
          << " has no surface element: its ground takes no part in surface charging\n";
      capacitanceDiagonal[un + m] = capacitanceGroundColumn[un + m] = capacitanceGroundRow[un + m] =
          1.0;
      set(un + m, un + m, 1.0);
    }

    if (nearest) {
      // The near-pair exterior matrix can leave the diagonal too weak against the ground
      // coupling; keep it dominant. What the floor adds is a capacitance between the element and
      // its own ground, as its layer is: it holds charge by the element's potential over the
      // ground, not by its potential against space, so a vehicle charged as a whole, or a layer
      // charged across, keeps the voltages the matrices give. The ground's row and diagonal take
      // its part: what the element holds the ground gives, and every charge the currents bring
      // stays on the vehicle.
      for (std::size_t i = 0; i < un; ++i) {
        const std::size_t g = groundOf[i];
        const double floor = -1.01 * get(i, g);
        if (capacitanceDiagonal[i] <= floor) {
          const double added = floor - capacitanceDiagonal[i];
          const double weighted = added * AreaWeight(static_cast<int>(i));
          capacitanceDiagonal[i] = floor;
          set(i, i, floor);
          capacitanceGroundColumn[i] -= added;
          set(i, g, capacitanceGroundColumn[i]);
          capacitanceGroundRow[i] -= weighted;
          set(g, i, capacitanceGroundRow[i]);
          capacitanceDiagonal[g] += weighted;
          set(g, g, capacitanceDiagonal[g]);
        }
      }
    }
  }

  sync();
  if (nearest) {
    if (root) {
      for (SparseMatrix* M : {&cimatrix_um, &fmatrix_um, &cmatrix_um}) {
        M->Clear();
        M->ReleaseStorage();
      }
    }
  } else {
    // Non-root inversion processes hold copies of the inputs; those go too.
    for (DenseMatrix* M : {&cmatrix, &cimatrix, &fmatrix}) {
      if (root) {
        ReleaseRows(*M);
        M->resize(static_cast<std::size_t>(w));
      } else {
        DenseMatrix().swap(*M);
      }
    }
  }
  sync();

  sim.fullFieldMatrix = fullFieldShare;
  if (!(fullFieldShare > 0.0 && nearest)) return;
  // A dense E dot n matrix over the near pairs and the asked share of the far pairs, for the
  // normal fields of the time step (the system capacitance keeps the near-pair matrix).
  if (root) {
    eDotNMatrixSparse.Clear();
    eDotNMatrixSparse.ReleaseStorage();
  }
  // The build sizes cmatrix and fmatrix on the root; the product replaces eDotNMatrix.
  const auto uw = static_cast<std::size_t>(w);
  DenseMatrix().swap(eDotNMatrix);
  for (DenseMatrix* M : {&cmatrix, &fmatrix}) M->resize(uw);
  log << "Refilling the matrices " << worldRank << '\n';
  sync();
  BuildMatrices(w);
  if (shared) {
    int error = matrixError ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &error, 1, MPI_INT, MPI_LOR, problemComm);
    matrixError = error != 0;
  }
  log << "Recalculating the inverse matrix\n";
  sync();
  eDotNMatrix = DenseTimesInverse(fmatrix, cmatrix);
  ownRowsSent = false;
  sync();
  for (DenseMatrix* M : {&cmatrix, &cimatrix, &fmatrix}) {
    if (root) {
      ReleaseRows(*M);
    } else {
      DenseMatrix().swap(*M);
    }
  }
}
