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
  const auto size = static_cast<std::size_t>(n + 1);
  // Each dielectric layer is a plate capacitor between the element's surface and the conductor
  // beneath it, which is at the ground potential.
  auto layer = [&](int i) {
    const auto& material = dielectricMaterials.at(static_cast<std::size_t>(i));
    return material ? material->dielectricCapacitance : 0.0;
  };
  if (sim.nearestNeighborOn) {
    if (phase1MatrixSparse.size != size || !phase1MatrixSparse.hashMode) {
      phase1MatrixSparse = SparseMatrix(static_cast<unsigned>(size), true);
    }
    double ground = 0.0;
    for (int i = 0; i < n; ++i) {
      Progress(log, "Phase 1 matrix build approximate: ", i, n + 1);
      const double c = layer(i);
      const double w = AreaWeight(i);
      phase1MatrixSparse.Set(i, i, c);
      phase1MatrixSparse.Set(i, n, -c);
      phase1MatrixSparse.Set(n, i, -c * w);
      ground += c * w;
    }
    phase1MatrixSparse.Set(n, n, ground);
    return;
  }
  phase1Matrix.assign(size, std::vector<double>(size, 0.0));
  AddLayerCapacitance(phase1Matrix);
}

void ReadNew::SurfacePotentials::AddLayerCapacitance(DenseMatrix& M) const {
  const int n = dielectricCount;
  const auto un = static_cast<std::size_t>(n);
  if (M.size() <= un) throw std::out_of_range("layer capacitance: matrix rows");
  for (const std::vector<double>& row : M) {
    if (row.size() <= un) throw std::out_of_range("layer capacitance: matrix columns");
  }
  double ground = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const auto& material = dielectricMaterials.at(ui);
    const double c = material ? material->dielectricCapacitance : 0.0;
    const double w = AreaWeight(i);
    M[ui][ui] += c;
    M[ui][un] += -c;
    // The conductor beneath the layer holds the opposite charge over the element's area.
    M[un][ui] += -c * w;
    ground += c * w;
  }
  M[un][un] += ground;
}

void ReadNew::SurfacePotentials::BuildPhase2Matrix() {
  std::ostream& log = *logStream;
  const int n = dielectricCount;
  const int w = dielectricCount + conductorCount;
  const auto un = static_cast<std::size_t>(n);
  const auto size = un + 1;
  const double eps0 = vacuumPermittivity;
  // The conductor columns lump into the ground column (every conductor is at the ground
  // potential); the conductor rows add into the ground row (their charges are the ground's).
  std::vector<double> groundColumn(un, 0.0);
  std::vector<double> groundRow(un, 0.0);
  double groundGround = 0.0;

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
          groundColumn[static_cast<std::size_t>(i)] += e;
        } else if (j < n) {
          groundRow[static_cast<std::size_t>(j)] += AreaWeight(i) * e;
        } else {
          groundGround += AreaWeight(i) * e;
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      phase2MatrixSparse.Set(i, n, eps0 * groundColumn[static_cast<std::size_t>(i)]);
      phase2MatrixSparse.Set(n, i, eps0 * groundRow[static_cast<std::size_t>(i)]);
    }
    phase2MatrixSparse.Set(n, n, eps0 * groundGround);
    return;
  }

  phase2Matrix.assign(size, std::vector<double>(size, 0.0));
  const auto uw = static_cast<std::size_t>(w);
  for (std::size_t i = 0; i < uw && i < eDotNMatrix.size(); ++i) {
    const std::vector<double>& E = eDotNMatrix[i];
    const double weight = i < un ? 1.0 : AreaWeight(static_cast<int>(i));
    for (std::size_t j = 0; j < uw && j < E.size(); ++j) {
      if (i < un && j < un) {
        phase2Matrix[i][j] = eps0 * E[j];
      } else if (i < un) {
        groundColumn[i] += E[j];
      } else if (j < un) {
        groundRow[j] += weight * E[j];
      } else {
        groundGround += weight * E[j];
      }
    }
  }
  for (std::size_t i = 0; i < un; ++i) {
    phase2Matrix[i][un] = eps0 * groundColumn[i];
    phase2Matrix[un][i] = eps0 * groundRow[i];
  }
  phase2Matrix[un][un] = eps0 * groundGround;
}
