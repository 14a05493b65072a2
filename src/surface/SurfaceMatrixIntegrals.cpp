// The capacitance and field matrices of a surface by collocation at the element centroids: the
// surface charge is uniform on each element, and each entry integrates one source element seen
// from the centroid of one test element.

#include "surface/SurfaceMatrixIntegrals.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <vector>

#include "core/Constants.h"
#include "core/ElementGeometry.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "numerics/DenseLinearAlgebra.h"
#include "surface/PanelIntegrals.h"
#include "surface/SurfacePotentials.h"

namespace {

// Elements below this area [m^2] (or whose area is not a number) are slivers.
constexpr double sliverArea = 1e-12;

struct PanelGeometry {
  std::array<PanelPoint, 3> corners;
  PanelPoint centroid;
  PanelPoint normal;  // NaN for a degenerate triangle
  double area;
};

std::vector<PanelGeometry> GeometryOf(const ReadNew::SurfacePotentials& s, int w) {
  std::vector<PanelGeometry> geometry(static_cast<std::size_t>(w));
  for (int p = 0; p < w; ++p) {
    PanelGeometry& g = geometry[static_cast<std::size_t>(p)];
    g.corners = {s.Corner(p, 0), s.Corner(p, 1), s.Corner(p, 2)};
    const auto& [a, b, c] = g.corners;
    g.centroid = {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0,
                  (a[2] + b[2] + c[2]) / 3.0};
    g.normal = TriangleUnitNormal(a, b, c);
    g.area = TriangleArea(a, b, c);
  }
  return geometry;
}

bool Sliver(double area) { return !(area >= sliverArea); }

void PointLine(std::ostream& log, const PanelPoint& p) {
  const auto flags = log.flags();
  const auto precision = log.precision();
  log << std::scientific << std::setprecision(6) << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  log.flags(flags);
  log.precision(precision);
}

void VertexBlock(std::ostream& log, const PanelGeometry& source) {
  for (const PanelPoint& corner : source.corners) PointLine(log, corner);
}

void TestPointBlock(std::ostream& log, const PanelPoint& point) {
  log << "Test Point:\n";
  PointLine(log, point);
}

void Progress(std::ostream& log, const char* label, int i, int w) {
  if (w <= 50 || i % (w / 50) != 0) return;
  const auto flags = log.flags();
  const auto precision = log.precision();
  log << label << std::fixed << std::setprecision(0) << i * 100.0 / w << "%\n";
  log.flags(flags);
  log.precision(precision);
}

void TimeLine(std::ostream& log, std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto precision = log.precision();
  log << "Time to build matrix: " << std::setprecision(3) << elapsed.count() << '\n';
  log.precision(precision);
}

// Rows first .. last - 1 of the w x w field and capacitance matrices from every process to the
// root: fieldBlock and capacitanceBlock hold a non-root process's rows, one after the other.
void GatherRowBlock(ReadNew::SurfacePotentials& s, int first, int last, std::size_t w,
                    const std::vector<double>& fieldBlock,
                    const std::vector<double>& capacitanceBlock) {
  // Each process sends the entries of its own columns (processItems) of rows first .. last - 1,
  // field rows then capacitance rows; the root's own entries are in place already.
  const int parts = std::max(s.partCount, 1);
  const int me = s.Me();
  const auto rows = static_cast<std::size_t>(last - first);
  auto itemsOf = [&](int p) -> const std::vector<int>& {
    static const std::vector<int> none;
    return static_cast<std::size_t>(p) < s.processItems.size()
               ? s.processItems[static_cast<std::size_t>(p)]
               : none;
  };
  std::vector<int> counts(static_cast<std::size_t>(parts), 0);
  std::vector<int> displacements(static_cast<std::size_t>(parts), 0);
  std::size_t total = 0;
  for (int p = 0; p < parts; ++p) {
    displacements[static_cast<std::size_t>(p)] = static_cast<int>(total);
    if (p != rootRank)
      counts[static_cast<std::size_t>(p)] = static_cast<int>(2 * rows * itemsOf(p).size());
    total += static_cast<std::size_t>(counts[static_cast<std::size_t>(p)]);
  }
  std::vector<double> mine;
  if (me != rootRank) {
    mine.reserve(2 * rows * itemsOf(me).size());
    for (const std::vector<double>* block : {&fieldBlock, &capacitanceBlock}) {
      for (std::size_t r = 0; r < rows; ++r) {
        for (const int k : itemsOf(me))
          mine.push_back((*block)[r * w + static_cast<std::size_t>(k)]);
      }
    }
  }
  std::vector<double> received(me == rootRank ? total : 0);
  MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, received.data(),
              counts.data(), displacements.data(), MPI_DOUBLE, rootRank, s.problemComm);
  if (me != rootRank) return;
  for (int p = 0; p < parts; ++p) {
    if (p == rootRank) continue;
    std::size_t at = static_cast<std::size_t>(displacements[static_cast<std::size_t>(p)]);
    for (DenseMatrix* M : {&s.fmatrix, &s.cmatrix}) {
      for (std::size_t r = 0; r < rows; ++r) {
        std::vector<double>& row = (*M)[static_cast<std::size_t>(first) + r];
        for (const int k : itemsOf(p)) {
          if (static_cast<std::size_t>(k) < row.size())
            row[static_cast<std::size_t>(k)] = received[at];
          ++at;
        }
      }
    }
  }
}

// The capacitance and field entries of test element i and source element m: 0 for a pair the
// build skips (not selected, or a sliver on either side, which is logged and sets matrixError).
std::array<double, 2> PairEntries(ReadNew::SurfacePotentials& s,
                                  const std::vector<PanelGeometry>& geometry, int i, int m,
                                  bool selected, std::ostream& log) {
  const PanelGeometry& test = geometry[static_cast<std::size_t>(i)];
  const PanelGeometry& source = geometry[static_cast<std::size_t>(m)];
  double area = source.area;
  if (Sliver(area)) {
    s.matrixError = true;
    log << "Sliver Element: " << i << '\n' << "Element Vertex Locations:\n";
    VertexBlock(log, source);
  }
  // A test element without a normal cannot take a field.
  if (!std::isfinite(test.normal[0])) area = 0.0;
  if (Sliver(area)) {
    s.matrixError = true;
    log << "Sliver Element: " << i << '\n';
  }
  if (!selected || Sliver(area)) return {0.0, 0.0};

  const PanelList panel{test.centroid, source.corners[0], source.corners[1], source.corners[2],
                        test.normal};
  if (i == m) {
    // Just above a uniformly charged flat element the normal field is sigma / (2 eps0).
    const double self = TriangleSelfPotential(panel);
    if (!std::isfinite(self) || self == 0.0) {
      s.matrixError = true;
      log << "NaN Element: Cij " << i << ' ' << m << ' ' << self << '\n'
          << "Integral Element Vertex Locations:\n";
      VertexBlock(log, source);
      TestPointBlock(log, test.centroid);
    }
    return {self, 2.0 * piValue};
  }
  const auto [potential, normalField] = TrianglePotentialAndField(panel);
  double field = normalField;
  if (!std::isfinite(normalField)) {
    const double estimate = TriangleFarField(panel);
    if (std::isfinite(estimate)) {
      field = estimate;
      log << "Warning: NaN Element: Fij " << i << ' ' << m << '\n';
    } else {
      s.matrixError = true;
      log << "Error: NaN Element: Fij " << i << ' ' << m << '\n';
    }
    log << "Element Vertex Locations:\n";
    VertexBlock(log, source);
    TestPointBlock(log, test.centroid);
  }
  if (!std::isfinite(potential)) {
    s.matrixError = true;
    log << "NaN Element: Cij " << i << ' ' << m << '\n' << "Integral Element Vertex Locations:\n";
    VertexBlock(log, source);
    TestPointBlock(log, test.centroid);
  }
  return {potential, field};
}

}  // namespace

void ReadNew::SurfacePotentials::BuildMatrices(int w) {
  const auto start = std::chrono::steady_clock::now();
  std::ostream& log = *logStream;
  const auto savedFlags = log.flags();
  const auto savedPrecision = log.precision();
  const int me = Me();
  const bool root = me == rootRank;
  const int parts = std::max(partCount, 1);
  const bool several = parts > 1 && problemComm != MPI_COMM_NULL;
  const auto n = static_cast<std::size_t>(std::max(w, 0));

  // The rows are gathered by element ownership: element m belongs to process m mod parts.
  if (distributedItemCount != w || processItems.size() != static_cast<std::size_t>(parts)) {
    distributedItemCount = w;
    AssignElementOwners(0);
  }
  if (root) {
    cmatrix.assign(n, std::vector<double>(n, 0.0));
    fmatrix.assign(n, std::vector<double>(n, 0.0));
  }
  const std::vector<PanelGeometry> geometry = GeometryOf(*this, w);
  // The rows reach the root in blocks, one gather per block: a gather per row made every process
  // wait for the slowest twice per row, and on a shared machine those waits were most of the
  // build. A block is at most 64 rows and about 2 M values per matrix.
  const int blockRows = several ? static_cast<int>(std::clamp<std::size_t>(
                                      (std::size_t{1} << 21) / std::max<std::size_t>(n, 1), 1, 64))
                                : 1;
  const std::size_t blockValues = root ? 0 : static_cast<std::size_t>(blockRows) * n;
  std::vector<double> fieldBlock(blockValues, 0.0);
  std::vector<double> capacitanceBlock(blockValues, 0.0);

  for (int first = 0; first < w; first += blockRows) {
    const int last = std::min(w, first + blockRows);
    std::fill(fieldBlock.begin(), fieldBlock.end(), 0.0);
    std::fill(capacitanceBlock.begin(), capacitanceBlock.end(), 0.0);
    for (int i = first; i < last; ++i) {
      if (root) Progress(log, "Initial matrix build approximate: ", i, w);
      const std::size_t offset = static_cast<std::size_t>(i - first) * n;
      double* field =
          root ? fmatrix[static_cast<std::size_t>(i)].data() : fieldBlock.data() + offset;
      double* capacitance =
          root ? cmatrix[static_cast<std::size_t>(i)].data() : capacitanceBlock.data() + offset;

      for (int m = me; m < w; m += parts) {
        // One draw per pair, whether it decides anything or not, so the sequence of draws does not
        // depend on the geometry.
        const double draw = sim.uniform01(sim.rng);
        const bool selected =
            sim.fullFieldMatrix >= draw || !sim.nearestNeighborOn || IsNeighbor(i, m);
        const auto [c, f] = PairEntries(*this, geometry, i, m, selected, log);
        capacitance[m] = c;
        field[m] = f;
      }
    }
    if (several) GatherRowBlock(*this, first, last, n, fieldBlock, capacitanceBlock);
  }

  log.flags(savedFlags);
  log.precision(savedPrecision);
  if (root) TimeLine(log, start);
}

void BuildSpreadMatrices(ReadNew::SurfacePotentials& s, int w, dense::SpreadSolve* system) {
  const auto start = std::chrono::steady_clock::now();
  std::ostream& log = *logStream;
  const auto savedFlags = log.flags();
  const auto savedPrecision = log.precision();
  const int me = s.Me();
  const bool root = me == rootRank;
  const int parts = std::max(s.partCount, 1);
  if (s.distributedItemCount != w || s.processItems.size() != static_cast<std::size_t>(parts)) {
    s.distributedItemCount = w;
    s.AssignElementOwners(0);
  }
  // The row build draws once per pair it computes, process me the pairs of every m = me mod
  // parts; in full storage the draws decide nothing, but the generator stays where that build
  // leaves it, so what draws from it later does not depend on how the matrices were built.
  const long long ownColumns = me < w ? (w - 1 - me) / parts + 1 : 0;
  for (long long k = 0; k < ownColumns * w; ++k) static_cast<void>(sim.uniform01(sim.rng));

  const std::vector<PanelGeometry> geometry = GeometryOf(s, w);
  // The root's progress follows the columns (test elements) it has passed.
  int reported = 0;
  auto progress = [&](int upTo) {
    if (!root) return;
    for (; reported < upTo; ++reported) {
      Progress(log, "Initial matrix build approximate: ", reported, w);
    }
  };
  if (system != nullptr) {
    // Column i of both blocks holds test element i: the capacitance and field matrices
    // transposed, which is what the solve of C^T X = F^T, X = (F C^-1)^T, reads.
    system->Fill([&](int firstRow, int rows, int firstColumn, int columns, double* capacitance,
                     double* field, int leading) {
      for (int c = 0; c < columns; ++c) {
        const int i = firstColumn + c;
        const std::size_t at = static_cast<std::size_t>(c) * static_cast<std::size_t>(leading);
        for (int r = 0; r < rows; ++r) {
          const auto [potential, normal] = PairEntries(s, geometry, i, firstRow + r, true, log);
          capacitance[at + static_cast<std::size_t>(r)] = potential;
          field[at + static_cast<std::size_t>(r)] = normal;
        }
      }
      progress(firstColumn + columns);
    });
  }
  progress(w);
  log.flags(savedFlags);
  log.precision(savedPrecision);
  // The build ends when the slowest process ends: a bad integral found anywhere is known to all.
  if (s.problemComm != MPI_COMM_NULL) {
    int error = s.matrixError ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &error, 1, MPI_INT, MPI_LOR, s.problemComm);
    s.matrixError = error != 0;
  }
  if (root) TimeLine(log, start);
}

void ReadNew::SurfacePotentials::BuildNeighborMatrices(int w) {
  std::ostream& log = *logStream;
  log << "Starting additional matrix operations\n";
  const auto start = std::chrono::steady_clock::now();
  const auto savedFlags = log.flags();
  const auto savedPrecision = log.precision();
  if (cmatrix_um.size != static_cast<std::uint32_t>(w) || !cmatrix_um.hashMode) {
    cmatrix_um.Init(static_cast<unsigned>(w), true);
  }
  if (fmatrix_um.size != static_cast<std::uint32_t>(w) || !fmatrix_um.hashMode) {
    fmatrix_um.Init(static_cast<unsigned>(w), true);
  }
  const std::vector<PanelGeometry> geometry = GeometryOf(*this, w);

  for (int i = 0; i < w; ++i) {
    Progress(log, "Additional matrix operations approximate: ", i, w);
    const PanelGeometry& test = geometry[static_cast<std::size_t>(i)];
    for (int m = 0; m < w; ++m) {
      const double draw = sim.uniform01(sim.rng);
      const bool near = IsNeighbor(i, m);
      if (!near && !(sim.fullFieldMatrix >= draw)) continue;

      const PanelGeometry& source = geometry[static_cast<std::size_t>(m)];
      double area = source.area;
      if (Sliver(area) || std::isnan(test.normal[0])) {
        // The mesh's own element number, which the user can find in the input.
        const int h = static_cast<std::size_t>(m) < elementOfLocalIndex.size()
                          ? elementOfLocalIndex[static_cast<std::size_t>(m)]
                          : m;
        log << "and j and " << m << ' ' << h << '\n';
        matrixError = true;
        fmatrix_um.Set(i, m, 1.0);
        cmatrix_um.Set(i, m, 1.0);
        log << "Sliver Element: " << h << '\n' << "Element Vertex Locations:\n";
        VertexBlock(log, source);
      }
      if (!std::isfinite(test.normal[0])) area = 0.0;
      if (Sliver(area)) {
        matrixError = true;
        fmatrix_um.Set(i, m, 1.0);
        cmatrix_um.Set(i, m, 1.0);
        log << "Sliver Element: " << i << '\n';
        continue;
      }

      const PanelList panel{test.centroid, source.corners[0], source.corners[1], source.corners[2],
                            test.normal};
      if (i == m) {
        fmatrix_um.Set(i, i, 2.0 * piValue);
        const double self = TriangleSelfPotential(panel);
        cmatrix_um.Set(i, i, self);
        if (!std::isfinite(self) || self == 0.0) {
          matrixError = true;
          log << "NaN Element: Cij " << i << ' ' << i << '\n'
              << "Integral Element Vertex Locations:\n";
          VertexBlock(log, source);
          TestPointBlock(log, test.centroid);
        }
        continue;
      }
      const auto [potential, normalField] = TrianglePotentialAndField(panel);
      cmatrix_um.Set(i, m, potential);
      if (!std::isfinite(normalField)) {
        const double estimate = TriangleFarField(panel);
        if (std::isfinite(estimate)) {
          fmatrix_um.Set(i, m, estimate);
          log << "Warning: NaN Element: Fij " << i << ' ' << m << '\n';
        } else {
          fmatrix_um.Set(i, m, normalField);
          matrixError = true;
          log << "Error: NaN Element: Fij " << i << ' ' << m << '\n';
        }
        log << "Element Vertex Locations:\n";
        VertexBlock(log, source);
        TestPointBlock(log, test.centroid);
      } else {
        fmatrix_um.Set(i, m, normalField);
      }
      if (!std::isfinite(potential)) {
        matrixError = true;
        log << "NaN Element: Cij " << i << ' ' << m << '\n' << "Element Vertex Locations:\n";
        VertexBlock(log, source);
        TestPointBlock(log, test.centroid);
      }
    }
  }

  log.flags(savedFlags);
  log.precision(savedPrecision);
  TimeLine(log, start);
}
