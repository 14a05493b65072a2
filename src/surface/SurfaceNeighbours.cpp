// Edge neighbours of the surface elements and the surface conduction between them.

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "surface/SurfacePotentials.h"

namespace {

// The edges of a node triple, in the order every report follows.
std::array<std::array<int, 2>, 3> EdgesOf(const std::array<int, 3>& t) {
  return {{{t[0], t[1]}, {t[1], t[2]}, {t[0], t[2]}}};
}

double Distance(const Point3& a, const Point3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

Point3 Mean(const Point3& a, const Point3& b, const Point3& c) {
  return {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, (a[2] + b[2] + c[2]) / 3.0};
}

// A negative surface resistivity means none.
double Resistivity(const std::shared_ptr<SurfaceMaterial>& material) {
  return material ? std::max(material->surfaceResistivity, 0.0) : 0.0;
}

}  // namespace

std::uint64_t ReadNew::SurfacePotentials::EdgeKey(int x, int y) {
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  const std::uint64_t s = ux + uy;
  return s * (s + 1) / 2 + std::max(ux, uy);
}

void ReadNew::SurfacePotentials::MatchElementNeighbors() {
  std::ostream& log = *logStream;
  const bool fullForm = !sim.nearestNeighborOn;
  log << "Matching element neighbors..." << '\n';
  if (fullForm) log << '\n';

  const int w = TableSize();
  edgeElements.clear();
  for (int p = 0; p < w; ++p) {
    for (const auto& edge : EdgesOf((*triangleTable)[static_cast<std::size_t>(p)])) {
      edgeElements[EdgeKey(edge[0], edge[1])].push_back(p);
    }
  }

  // Independent chassis solutions would report every chassis rim; only the whole vehicle speaks.
  const bool report = sim.wholeVehicleSetup || !sim.sharedSurfaceGeometry;
  for (int i = 0; i < w; ++i) {
    for (const auto& edge : EdgesOf((*triangleTable)[static_cast<std::size_t>(i)])) {
      const std::vector<int>& sharing = edgeElements[EdgeKey(edge[0], edge[1])];
      if (sharing.size() != 2 && report) {
        const Point3& x = nodeTable->at(static_cast<std::size_t>(edge[0] - 1));
        const Point3& y = nodeTable->at(static_cast<std::size_t>(edge[1] - 1));
        log << "Poorly Connected Element: " << i << '\n'
            << "Number of connections: " << sharing.size() << '\n'
            << x[0] << ' ' << x[1] << ' ' << x[2] << ' ' << y[0] << ' ' << y[1] << ' ' << y[2]
            << '\n';
      }
      for (const int m : sharing) {
        if (m != i && !LinkEdgeNeighbor(i, m) && report) log << "issue in matching: code 309\n";
      }
    }
    // The field solver carries the surface: the neighbour lists are not needed.
    if (fullForm && femSolverSurface) return;
  }

  if (Me() == rootRank) {
    ownRowsSent = false;
    const int n = dielectricCount;
    const auto size = static_cast<std::size_t>(n + GroundCount());
    if (neighborConductionSparse.size != size) {
      // Rows per element, not per mesh node: always the hash layout.
      neighborConductionSparse.Init(static_cast<unsigned>(size), true);
    }
    auto add = [&](int row, int column, double g) {
      neighborConductionSparse.Set(row, column, neighborConductionSparse.Get(row, column) + g);
    };
    // The current g (V_m - V_i) that reaches i from m: +g in V_m, -g in V_i. Conductor elements
    // sit at their ground, whose row and column stand for them.
    for (int i = 0; i < w; ++i) {
      const int row = i < n ? i : GroundIndex(i);
      for (const auto& [m, g] : ElementRecord(i).neighbours) {
        const int column = m < n ? m : GroundIndex(m);
        if (g == 0.0 || row == column) continue;
        add(row, column, g);
        add(row, row, -g);
      }
    }
  }

  if (!fullForm) log << "Finished matching element neighbors..." << '\n' << '\n';
}

bool ReadNew::SurfacePotentials::LinkEdgeNeighbor(int a, int b) {
  const std::array<int, 3>& ta = triangleTable->at(static_cast<std::size_t>(a));
  const std::array<int, 3>& tb = triangleTable->at(static_cast<std::size_t>(b));
  auto inB = [&](int node) { return std::find(tb.begin(), tb.end(), node) != tb.end(); };
  const std::array<int, 2>* shared = nullptr;
  const auto edges = EdgesOf(ta);
  for (const auto& edge : edges) {
    if (inB(edge[0]) && inB(edge[1])) {
      shared = &edge;
      break;
    }
  }
  if (shared == nullptr) return false;

  const Point3& X = nodeTable->at(static_cast<std::size_t>((*shared)[0] - 1));
  const Point3& Y = nodeTable->at(static_cast<std::size_t>((*shared)[1] - 1));
  const double length = Distance(X, Y);
  const Point3 midpoint{(X[0] + Y[0]) / 2.0, (X[1] + Y[1]) / 2.0, (X[2] + Y[2]) / 2.0};
  const double da = Distance(midpoint, Mean(Corner(a, 0), Corner(a, 1), Corner(a, 2)));
  const double db = Distance(midpoint, Mean(Corner(b, 0), Corner(b, 1), Corner(b, 2)));
  const double rhoA = Resistivity(materialTable->at(static_cast<std::size_t>(a)));
  const double rhoB = Resistivity(materialTable->at(static_cast<std::size_t>(b)));
  // Two resistive strips, from each centroid to the shared edge, in series.
  const double resistance = (rhoB * db + rhoA * da) / length;
  const bool bothDielectric = a < dielectricCount && b < dielectricCount;
  // Materials without surface resistivity do not couple (no infinite conductance); a zero-length
  // edge gives an infinite resistance, hence no coupling either.
  ElementRecord(a).neighbours[b] = bothDielectric && resistance > 0.0 ? 1.0 / resistance : 0.0;
  return true;
}

bool ReadNew::SurfacePotentials::IsNeighbor(int a, int b) const {
  if (nearestNeighborOrder < 1 || nearestNeighborOrder > 3) return false;
  if (a == b) return true;
  if (nearestNeighborOrder == 1) return false;
  const auto& near = ElementRecord(a).neighbours;
  if (near.contains(b)) return true;
  if (nearestNeighborOrder == 2) return false;
  for (const auto& entry : near) {
    if (ElementRecord(entry.first).neighbours.contains(b)) return true;
  }
  return false;
}
