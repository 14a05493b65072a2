// The capacitance and field matrices of a surface by collocation at the element centroids: the
// surface charge is uniform on each element, and each entry integrates one source element seen
// from the centroid of one test element.

#include <chrono>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <vector>

#include "driver/Constants.h"
#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "mesh/ElementGeometry.h"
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
  std::vector<double> fieldRow(n, 0.0);
  std::vector<double> capacitanceRow(n, 0.0);

  for (int i = 0; i < w; ++i) {
    if (root) Progress(log, "Initial matrix build approximate: ", i, w);
    const PanelGeometry& test = geometry[static_cast<std::size_t>(i)];
    std::fill(fieldRow.begin(), fieldRow.end(), 0.0);
    std::fill(capacitanceRow.begin(), capacitanceRow.end(), 0.0);
    double* field = root ? fmatrix[static_cast<std::size_t>(i)].data() : fieldRow.data();
    double* capacitance =
        root ? cmatrix[static_cast<std::size_t>(i)].data() : capacitanceRow.data();

    for (int m = me; m < w; m += parts) {
      const PanelGeometry& source = geometry[static_cast<std::size_t>(m)];
      double area = source.area;
      if (Sliver(area)) {
        field[m] = 0.0;
        capacitance[m] = 0.0;
        matrixError = true;
        log << "Sliver Element: " << i << '\n' << "Element Vertex Locations:\n";
        VertexBlock(log, source);
      }
      // A test element without a normal cannot take a field.
      if (!std::isfinite(test.normal[0])) area = 0.0;
      if (Sliver(area)) {
        field[m] = 0.0;
        capacitance[m] = 0.0;
        matrixError = true;
        log << "Sliver Element: " << i << '\n';
      }
      // One draw per pair, whether it decides anything or not, so the sequence of draws does not
      // depend on the geometry.
      const double draw = sim.uniform01(sim.rng);
      const bool selected =
          sim.fullFieldMatrix >= draw || !sim.nearestNeighborOn || IsNeighbor(i, m);
      if (!selected || Sliver(area)) continue;

      const PanelList panel{test.centroid, source.corners[0], source.corners[1], source.corners[2],
                            test.normal};
      if (i == m) {
        // Just above a uniformly charged flat element the normal field is sigma / (2 eps0).
        field[m] = 2.0 * piValue;
        const double self = TriangleSelfPotential(panel);
        capacitance[m] = self;
        if (!std::isfinite(self) || self == 0.0) {
          matrixError = true;
          log << "NaN Element: Cij " << i << ' ' << m << ' ' << self << '\n'
              << "Integral Element Vertex Locations:\n";
          VertexBlock(log, source);
          TestPointBlock(log, test.centroid);
        }
        continue;
      }
      const auto [potential, normalField] = TrianglePotentialAndField(panel);
      capacitance[m] = potential;
      if (!std::isfinite(normalField)) {
        const double estimate = TriangleFarField(panel);
        if (std::isfinite(estimate)) {
          field[m] = estimate;
          log << "Warning: NaN Element: Fij " << i << ' ' << m << '\n';
        } else {
          field[m] = normalField;
          matrixError = true;
          log << "Error: NaN Element: Fij " << i << ' ' << m << '\n';
        }
        log << "Element Vertex Locations:\n";
        VertexBlock(log, source);
        TestPointBlock(log, test.centroid);
      } else {
        field[m] = normalField;
      }
      if (!std::isfinite(potential)) {
        matrixError = true;
        log << "NaN Element: Cij " << i << ' ' << m << '\n'
            << "Integral Element Vertex Locations:\n";
        VertexBlock(log, source);
        TestPointBlock(log, test.centroid);
      }
    }

    // The gathers pair up by themselves: a barrier beside each would make every row wait for
    // the slowest process twice more.
    if (several) {
      GatherToRoot(fieldRow, root ? fmatrix[static_cast<std::size_t>(i)] : fieldRow, 0);
      GatherToRoot(capacitanceRow, root ? cmatrix[static_cast<std::size_t>(i)] : capacitanceRow, 0);
    }
  }

  log.flags(savedFlags);
  log.precision(savedPrecision);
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
