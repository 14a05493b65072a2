#pragma once
// A surface solution bound to small tables of its own, with the run settings it reads restored
// afterwards, and closed test surfaces: icospheres and cubes of triangles.

#include <mpi.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "surface/SurfacePotentials.h"

// Node list and triangles (node numbers from 1) of a closed surface.
struct TestMesh {
  NodeList nodes;
  std::vector<std::array<int, 3>> triangles;

  // The icosahedron refined `levels` times (each triangle into four), projected onto the sphere
  // of radius r: 20 * 4^levels outward-facing triangles.
  static TestMesh Icosphere(double r, int levels) {
    TestMesh m;
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const double base[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (const auto& v : base) m.nodes.push_back(m.OnSphere({v[0], v[1], v[2]}, r));
    std::vector<std::array<int, 3>> faces = {
        {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
      std::map<std::pair<int, int>, int> middle;
      auto mid = [&](int a, int b) {
        const auto key = std::minmax(a, b);
        const auto found = middle.find(key);
        if (found != middle.end()) return found->second;
        const Point3& p = m.nodes[static_cast<std::size_t>(a)];
        const Point3& q = m.nodes[static_cast<std::size_t>(b)];
        m.nodes.push_back(m.OnSphere({p[0] + q[0], p[1] + q[1], p[2] + q[2]}, r));
        const int k = static_cast<int>(m.nodes.size()) - 1;
        middle[key] = k;
        return k;
      };
      std::vector<std::array<int, 3>> finer;
      for (const auto& f : faces) {
        const int a = mid(f[0], f[1]), b = mid(f[1], f[2]), c = mid(f[2], f[0]);
        finer.push_back({f[0], a, c});
        finer.push_back({f[1], b, a});
        finer.push_back({f[2], c, b});
        finer.push_back({a, b, c});
      }
      faces = std::move(finer);
    }
    for (const auto& f : faces) m.triangles.push_back({f[0] + 1, f[1] + 1, f[2] + 1});
    return m;
  }

  // The cube [0, a]^3, each face cut into k x k squares of two triangles: 12 k^2 triangles with
  // outward normals.
  static TestMesh Cube(double a, int k) {
    std::vector<double> ticks;
    for (int g = 0; g <= k; ++g) ticks.push_back(a * g / k);
    return GradedCube(ticks);
  }

  // The cube with the same grid lines `ticks` (ascending, from one corner to the other) on every
  // axis: faces cut into rectangles of two triangles, of unequal areas when the ticks are unevenly
  // spaced.
  static TestMesh GradedCube(const std::vector<double>& ticks) {
    TestMesh m;
    const int k = static_cast<int>(ticks.size()) - 1;
    std::map<std::array<int, 3>, int> index;
    auto node = [&](std::array<int, 3> g) {
      const auto found = index.find(g);
      if (found != index.end()) return found->second;
      m.nodes.push_back({ticks[static_cast<std::size_t>(g[0])],
                         ticks[static_cast<std::size_t>(g[1])],
                         ticks[static_cast<std::size_t>(g[2])]});
      const int n = static_cast<int>(m.nodes.size());
      index[g] = n;
      return n;
    };
    // Each face: the fixed axis and its value, and two in-face axes ordered so that u x v points
    // outward.
    struct Face {
      int fixed, at, u, v;
    };
    const Face faces[6] = {{0, 0, 2, 1}, {0, 1, 1, 2}, {1, 0, 0, 2},
                           {1, 1, 2, 0}, {2, 0, 1, 0}, {2, 1, 0, 1}};
    for (const Face& f : faces) {
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
          auto g = [&](int di, int dj) {
            std::array<int, 3> p{};
            p[static_cast<std::size_t>(f.fixed)] = f.at * k;
            p[static_cast<std::size_t>(f.u)] = i + di;
            p[static_cast<std::size_t>(f.v)] = j + dj;
            return node(p);
          };
          m.triangles.push_back({g(0, 0), g(1, 0), g(1, 1)});
          m.triangles.push_back({g(0, 0), g(1, 1), g(0, 1)});
        }
      }
    }
    return m;
  }

private:
  static Point3 OnSphere(Point3 p, double r) {
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return {p[0] * r / n, p[1] * r / n, p[2] * r / n};
  }
};

// A hash-row matrix written out in full, to compare whole.
inline DenseMatrix DenseOf(const SparseMatrix& S) {
  DenseMatrix D(S.size, std::vector<double>(S.size, 0.0));
  for (std::size_t i = 0; i < S.size && i < S.hashRows.size(); ++i) {
    for (const auto& entry : S.hashRows[i]) {
      D[i].at(static_cast<std::size_t>(entry.first)) = S.Get(static_cast<int>(i), entry.first);
    }
  }
  return D;
}

// The run settings a surface solution reads, restored when the test ends.
class SurfaceSettingsScope {
public:
  SurfaceSettingsScope()
      : nearestNeighborOn_(sim.nearestNeighborOn),
        fullFieldMatrix_(sim.fullFieldMatrix),
        wholeVehicleSetup_(sim.wholeVehicleSetup),
        sharedSurfaceGeometry_(sim.sharedSurfaceGeometry),
        sharedSurfaceMatrix_(sim.sharedSurfaceMatrix),
        chassisCount_(sim.chassisCount),
        elementChassis_(sim.surfaceTables.elementChassis) {
    sim.nearestNeighborOn = false;
    sim.fullFieldMatrix = 0.0;
    sim.wholeVehicleSetup = true;
    sim.sharedSurfaceGeometry = true;
    sim.sharedSurfaceMatrix = false;
    sim.chassisCount = 1;
    sim.surfaceTables.elementChassis.clear();
  }
  ~SurfaceSettingsScope() {
    sim.nearestNeighborOn = nearestNeighborOn_;
    sim.fullFieldMatrix = fullFieldMatrix_;
    sim.wholeVehicleSetup = wholeVehicleSetup_;
    sim.sharedSurfaceGeometry = sharedSurfaceGeometry_;
    sim.sharedSurfaceMatrix = sharedSurfaceMatrix_;
    sim.chassisCount = chassisCount_;
    sim.surfaceTables.elementChassis = elementChassis_;
  }
  SurfaceSettingsScope(const SurfaceSettingsScope&) = delete;
  SurfaceSettingsScope& operator=(const SurfaceSettingsScope&) = delete;

private:
  bool nearestNeighborOn_;
  double fullFieldMatrix_;
  bool wholeVehicleSetup_;
  bool sharedSurfaceGeometry_;
  bool sharedSurfaceMatrix_;
  int chassisCount_;
  std::unordered_map<int, int> elementChassis_;
};

// A solution over tables of its own, elements in solution order (the first `dielectrics` of them
// dielectric), on this process alone unless a communicator is given.
struct BoundSolution {
  TestMesh mesh;
  std::vector<std::shared_ptr<SurfaceMaterial>> materials;
  std::vector<SurfaceElement> elements;
  ReadNew::SurfacePotentials solution;

  // Every element gets `dielectric` (when given) up to `dielectrics`, then `conductor`.
  BoundSolution(TestMesh m, int dielectrics, std::shared_ptr<SurfaceMaterial> dielectric,
                std::shared_ptr<SurfaceMaterial> conductor, MPI_Comm comm = MPI_COMM_SELF)
      : mesh(std::move(m)) {
    const int w = static_cast<int>(mesh.triangles.size());
    for (int p = 0; p < w; ++p) materials.push_back(p < dielectrics ? dielectric : conductor);
    elements.resize(static_cast<std::size_t>(w));
    ReadNew::SurfacePotentials& s = solution;
    s.nodeTable = &mesh.nodes;
    s.triangleTable = &mesh.triangles;
    s.materialTable = &materials;
    s.elementTable = &elements;
    s.elementCount = w;
    s.dielectricCount = dielectrics;
    s.conductorCount = w - dielectrics;
    s.dielectricElements.resize(static_cast<std::size_t>(dielectrics));
    s.conductorElements.resize(static_cast<std::size_t>(w - dielectrics));
    s.problemComm = comm;
    MPI_Comm_size(comm, &s.partCount);
  }

  static std::shared_ptr<SurfaceMaterial> Material(const char* name, bool conductor,
                                                   double resistivity = 1e13,
                                                   double dielectricConstant = 3.0,
                                                   double thickness = 1e-4) {
    auto m = std::make_shared<SurfaceMaterial>();
    m->name = name;
    m->isConductor = conductor;
    m->surfaceResistivity = resistivity;
    m->dielectricConstant = dielectricConstant;
    m->thickness = thickness;
    return m;
  }
};
