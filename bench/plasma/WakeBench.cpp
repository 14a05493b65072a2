// Wake-reduced density: 49 rays per node and environment, each tested against the bounding box
// and then the surface elements. Cost of one node's factor against the element count, with the
// elements searched through the tree and by testing every one in turn.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "plasma/WakeDensity.h"
#include "surface/SurfaceBoundingBox.h"

namespace {

struct Sphere {
  NodeList nodes;
  std::vector<std::array<int, 3>> triangles;
};

// A latitude-longitude sphere of radius 1 with about `elements` triangles.
Sphere MakeSphere(int elements) {
  const int rings = static_cast<int>(std::sqrt(elements / 4.0));
  const int segments = 2 * rings;
  Sphere s;
  for (int i = 0; i <= rings; ++i) {
    const double theta = std::numbers::pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double phi = 2.0 * std::numbers::pi * j / segments;
      s.nodes.push_back(
          {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  const auto node = [&](int i, int j) { return i * segments + (j % segments) + 1; };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      s.triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
      s.triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
    }
  }
  return s;
}

void WakeFactorPerNode(benchmark::State& state) {
  const Sphere sphere = MakeSphere(static_cast<int>(state.range(0)));
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(sphere.nodes, sphere.triangles);
  const auto search = state.range(1) == 0 ? WakeObstacle::Search::tree : WakeObstacle::Search::scan;
  const WakeObstacle obstacle(sphere.nodes, sphere.triangles, box.boxTriangles, search);
  const WakeDistribution ions(0.1, 16.0 * 1.6726219e-27, {-7800.0, 0.0, 0.0});
  state.SetLabel(search == WakeObstacle::Search::tree ? "tree" : "scan");
  double x = -1.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ions.Factor(obstacle, {x, 0.2, 0.1}));
    x = x < -3.0 ? -1.5 : x - 0.01;
  }
  state.counters["elements"] = static_cast<double>(sphere.triangles.size());
}
BENCHMARK(WakeFactorPerNode)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
