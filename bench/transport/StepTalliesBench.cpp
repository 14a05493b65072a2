// Cost of the per-step tallies against the number of surface triangles: the track-length walk of
// a step through a box of 10 x 10 x 10 hexahedra (particle flux on) and the radiation surface
// tally over a flat sheet of triangles that every step crosses downward. The surface tally runs
// in the order the system uses (hit charge, direction, crossing) and with the crossing first; the
// hit charge is pure, so both give the same tallies. Arguments: triangles, crossing first (0/1).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/SurfaceMaterial.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "plasma/RadiationHitCharge.h"
#include "transport/SurfaceFluxTally.h"
#include "transport/TrackGeometry.h"

namespace {

struct Volume {
  Volume() {
    const int n = 10;
    const double h = 0.1;
    SearchTreeState& s = tree.state();
    std::vector<Point3> c(8);
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double x0 = i * h, y0 = j * h, z0 = k * h, x1 = x0 + h, y1 = y0 + h, z1 = z0 + h;
          c = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
          s.facePlanes.AppendElement(c);
          s.elementCorners.AppendElement(c);
        }
    const std::size_t cells = n * n * n;
    context.meshBoxMin = {0, 0, 0};
    context.meshBoxMax = {1, 1, 1};
    context.volumes.assign(cells, h * h * h);
    context.fluxTallies.assign(3, std::vector<std::vector<double>>(1, std::vector<double>(cells)));
    s.treeBox = s.lookupBox = {0, 1, 0, 1, 0, 1};
    s.MAX_DEPTH = 5;
    tree.delete_branch();
    tree.MakeRoot();
    tree.set_tree_type();
    tree.fill_main_branch();
    tree.subdivide();
  }
  VolumetricsContext context;
  OctTree tree;
};

// About `count` triangles (two per square) in the plane z = 0.5 over [0,1]^2, normal +z.
struct Sheet {
  explicit Sheet(int count) {
    const int n = std::max(1, static_cast<int>(std::lround(std::sqrt(count / 2.0))));
    const double h = 1.0 / n;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) nodes.push_back({i * h, j * h, 0.5});
    auto node = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
        triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
      }
    SurfaceElement e;
    e.normal = {0, 0, 1};
    e.elementArea = h * h / 2;
    elements.assign(triangles.size(), e);
    material.atomicNumber = 5.0;
    material.deltaMax = 2.1;
    material.eMax = 0.15;
    material.range1 = 0.06;
    material.exponent1 = 1.5;
    material.range2 = 0.2;
    material.exponent2 = 1.7;
    material.protonYield = 0.45;
    material.protonMax = 80000.0;
    material.seyRangeScale = 1.0;
    hit.material = &material;
  }
  std::vector<SurfaceElement> elements;
  std::vector<std::array<int, 3>> triangles;
  NodeList nodes;
  SurfaceMaterial material;
  RadiationHitSurface hit;
};

void StepTallies(benchmark::State& state) {
  static Volume volume;
  Sheet sheet(static_cast<int>(state.range(0)));
  const bool crossingFirst = state.range(1) != 0;
  auto hitCharge = [&sheet](const SurfaceElement&, double KE, double q, int) {
    return Geant4HitCharge(sheet.hit, KE, q);
  };
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::array<Point3, 2>> steps(1024);
  for (auto& s : steps) {
    const double x = u(rng), y = u(rng);
    s = {Point3{x, y, 0.55 + 0.1 * u(rng)}, Point3{x + 0.05 * (u(rng) - 0.5), y, 0.3}};
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& s = steps[i++ % steps.size()];
    TallyTrackLength(volume.context, volume.tree, s[0], s[1], 1.0, 0, 0);
    TallyRadiationSurfaceFlux({sheet.elements, sheet.triangles, sheet.nodes}, s[0], s[1], 0.002,
                              -1.0, 1.0, hitCharge, crossingFirst);
  }
  benchmark::DoNotOptimize(sheet.elements.data());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["triangles"] = static_cast<double>(sheet.triangles.size());
}

BENCHMARK(StepTallies)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
