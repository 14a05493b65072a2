// The capacitance matrices over the unknowns of the potential update: the n dielectric potentials
// and the ground (row and column n). Entries are surface charge densities per volt [F/m^2]; the
// ground's row is the conductors' charge, their densities summed by area weight (AreaWeight).

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "surface/SurfacePotentials.h"

namespace {

void Progress(std::ostream& log, const char* label, int row, int size) {
  if (size < 50 || row % (size / 50) != 0) return;
  const auto flags = log.flags();
  const auto precision = log.precision();
  log << label << std::fixed << std::setprecision(0) << row * 100.0 / size << "%\n";
  log.flags(flags);
  log.precision(precision);
}

}  // namespace

double ReadNew::SurfacePotentials::AreaWeight(int p) const {
  const int w = dielectricCount + conductorCount;
  const double mean = w > 0 ? totalArea / w : 0.0;
  if (!(mean > 0.0 && std::isfinite(mean))) return 1.0;
  return ElementRecord(p).elementArea / mean;
}

void ReadNew::SurfacePotentials::BuildPhase1Matrix() {
  std::ostream& log = *logStream;
  const int n = dielectricCount;
  const int grounds = GroundCount();
  const auto size = static_cast<std::size_t>(n + grounds);
  // Each dielectric layer is a plate capacitor between the element's surface and the conductor
  // beneath it, which is at its chassis's ground potential.
  auto layer = [&](int i) {
    const auto& material = dielectricMaterials.at(static_cast<std::size_t>(i));
    return material ? material->dielectricCapacitance : 0.0;
  };
  if (sim.nearestNeighborOn) {
    if (phase1MatrixSparse.size != size || !phase1MatrixSparse.hashMode) {
      phase1MatrixSparse = SparseMatrix(static_cast<unsigned>(size), true);
    }
    std::vector<double> ground(static_cast<std::size_t>(grounds), 0.0);
    for (int i = 0; i < n; ++i) {
      Progress(log, "Phase 1 matrix build approximate: ", i, n + 1);
      const double c = layer(i);
      const double w = AreaWeight(i);
      const int g = GroundIndex(i);
      phase1MatrixSparse.Set(i, i, c);
      phase1MatrixSparse.Set(i, g, -c);
      phase1MatrixSparse.Set(g, i, -c * w);
      ground[static_cast<std::size_t>(g - n)] += c * w;
    }
    for (int m = 0; m < grounds; ++m) {
      phase1MatrixSparse.Set(n + m, n + m, ground[static_cast<std::size_t>(m)]);
    }
    return;
  }
  phase1Matrix.assign(size, std::vector<double>(size, 0.0));
  AddLayerCapacitance(phase1Matrix);
}

void ReadNew::SurfacePotentials::AddLayerCapacitance(DenseMatrix& M) const {
  const int n = dielectricCount;
  const auto size = static_cast<std::size_t>(n + GroundCount());
  if (M.size() < size) throw std::out_of_range("layer capacitance: matrix rows");
  for (const std::vector<double>& row : M) {
    if (row.size() < size) throw std::out_of_range("layer capacitance: matrix columns");
  }
  std::vector<double> ground(size - static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const auto g = static_cast<std::size_t>(GroundIndex(i));
    const auto& material = dielectricMaterials.at(ui);
    const double c = material ? material->dielectricCapacitance : 0.0;
    const double w = AreaWeight(i);
    M[ui][ui] += c;
    M[ui][g] += -c;
    // The conductor beneath the layer holds the opposite charge over the element's area.
    M[g][ui] += -c * w;
    ground[g - static_cast<std::size_t>(n)] += c * w;
  }
  for (std::size_t m = 0; m < ground.size(); ++m) M[n + m][n + m] += ground[m];
}

void ReadNew::SurfacePotentials::BuildPhase2Matrix() {
  std::ostream& log = *logStream;
  const int n = dielectricCount;
  const int w = dielectricCount + conductorCount;
  const int grounds = GroundCount();
  const auto un = static_cast<std::size_t>(n);
  const auto uk = static_cast<std::size_t>(grounds);
  const auto size = un + uk;
  const double eps0 = vacuumPermittivity;
  const std::vector<int> groundOf = GroundIndices();
  // The conductor columns lump into their chassis's ground column (every conductor is at its
  // ground's potential); the conductor rows add into their ground's row (their charges are the
  // ground's). Element i's entry of ground m at [i * grounds + m], ground m's of element j at
  // [m * n + j], ground m's of ground k at [m * grounds + k].
  std::vector<double> groundColumn(un * uk, 0.0);
  std::vector<double> groundRow(uk * un, 0.0);
  std::vector<double> groundGround(uk * uk, 0.0);
  auto chassis = [&](int p) {
    return static_cast<std::size_t>(groundOf[static_cast<std::size_t>(p)] - n);
  };

  if (sim.nearestNeighborOn) {
    phase2MatrixSparse = SparseMatrix(static_cast<unsigned>(size), true);
    std::vector<std::pair<int, double>> row;
    for (int i = 0; i < w && static_cast<std::size_t>(i) < eDotNMatrixSparse.hashRows.size(); ++i) {
      if (i <= n) Progress(log, "Phase 2 matrix build approximate: ", i, n + 1);
      // In column order, so the sums do not depend on the hash order of the row.
      row.assign(eDotNMatrixSparse.hashRows[static_cast<std::size_t>(i)].begin(),
                 eDotNMatrixSparse.hashRows[static_cast<std::size_t>(i)].end());
      std::sort(row.begin(), row.end());
      for (const auto& [j, stored] : row) {
        if (j < 0 || j >= w) continue;
        const double e = eDotNMatrixSparse.Get(i, j);
        if (i < n && j < n) {
          phase2MatrixSparse.Set(i, j, eps0 * e);
        } else if (i < n) {
          groundColumn[static_cast<std::size_t>(i) * uk + chassis(j)] += e;
        } else if (j < n) {
          groundRow[chassis(i) * un + static_cast<std::size_t>(j)] += AreaWeight(i) * e;
        } else {
          groundGround[chassis(i) * uk + chassis(j)] += AreaWeight(i) * e;
        }
      }
    }
    for (std::size_t m = 0; m < uk; ++m) {
      const int g = n + static_cast<int>(m);
      for (int i = 0; i < n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const double column = groundColumn[ui * uk + m];
        const double across = groundRow[m * un + ui];
        // Only what couples: another chassis's ground may not reach an element at all.
        if (column != 0.0 || m + n == static_cast<std::size_t>(groundOf[ui])) {
          phase2MatrixSparse.Set(i, g, eps0 * column);
        }
        if (across != 0.0 || m + n == static_cast<std::size_t>(groundOf[ui])) {
          phase2MatrixSparse.Set(g, i, eps0 * across);
        }
      }
      for (std::size_t k = 0; k < uk; ++k) {
        const double value = groundGround[m * uk + k];
        if (value != 0.0 || k == m)
          phase2MatrixSparse.Set(g, n + static_cast<int>(k), eps0 * value);
      }
    }
    return;
  }

  phase2Matrix.assign(size, std::vector<double>(size, 0.0));
  const auto uw = static_cast<std::size_t>(w);
  for (std::size_t i = 0; i < uw && i < eDotNMatrix.size(); ++i) {
    const std::vector<double>& E = eDotNMatrix[i];
    const double weight = i < un ? 1.0 : AreaWeight(static_cast<int>(i));
    if (i < un) {
      std::vector<double>& out = phase2Matrix[i];
      for (std::size_t j = 0; j < un && j < E.size(); ++j) out[j] = eps0 * E[j];
      double* column = groundColumn.data() + i * uk;
      if (uk == 1) {
        for (std::size_t j = un; j < uw && j < E.size(); ++j) column[0] += E[j];
      } else {
        for (std::size_t j = un; j < uw && j < E.size(); ++j)
          column[chassis(static_cast<int>(j))] += E[j];
      }
    } else {
      const std::size_t m = chassis(static_cast<int>(i));
      double* across = groundRow.data() + m * un;
      for (std::size_t j = 0; j < un && j < E.size(); ++j) across[j] += weight * E[j];
      for (std::size_t j = un; j < uw && j < E.size(); ++j) {
        groundGround[m * uk + chassis(static_cast<int>(j))] += weight * E[j];
      }
    }
  }
  for (std::size_t m = 0; m < uk; ++m) {
    for (std::size_t i = 0; i < un; ++i) {
      phase2Matrix[i][un + m] = eps0 * groundColumn[i * uk + m];
      phase2Matrix[un + m][i] = eps0 * groundRow[m * un + i];
    }
    for (std::size_t k = 0; k < uk; ++k)
      phase2Matrix[un + m][un + k] = eps0 * groundGround[m * uk + k];
  }
}
