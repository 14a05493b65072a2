// The background field of the transport: one lookup of the element holding a point and the average
// of its node field, as field propagation asks for it at every integration stage. Meshes are
// n x n x n unit-cube hexahedra; the cell counts per axis come from PLEXA_FIELD_CELLS
// (comma-separated, default "22,46", about 1e4 and 1e5 elements).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "support/BenchSupport.h"
#include "transport/BackgroundFieldValue.h"

namespace {

struct FieldMesh {
  VolumetricsContext context;
  OctTree tree;
  std::vector<double> ex, ey, ez;
};

FieldMesh& MeshOf(int n) {
  static std::map<int, std::unique_ptr<FieldMesh>> cache;
  auto& slot = cache[n];
  if (slot) return *slot;
  cache.clear();  // one mesh at a time
  auto mesh = std::make_unique<FieldMesh>();
  const double h = 1.0 / n;
  const int m = n + 1;
  auto node = [m](int i, int j, int k) { return i + m * (j + m * k); };
  SearchTreeState& s = mesh->tree.state();
  std::vector<Point3> c(8);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double x0 = i * h, y0 = j * h, z0 = k * h, x1 = x0 + h, y1 = y0 + h, z1 = z0 + h;
        c = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
             {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        s.facePlanes.AppendElement(c);
        s.elementCorners.AppendElement(c);
        mesh->context.elementNodes.push_back(
            {node(i, j, k) + 1, node(i + 1, j, k) + 1, node(i + 1, j + 1, k) + 1,
             node(i, j + 1, k) + 1, node(i, j, k + 1) + 1, node(i + 1, j, k + 1) + 1,
             node(i + 1, j + 1, k + 1) + 1, node(i, j + 1, k + 1) + 1});
      }
  mesh->context.meshBoxMin = {0, 0, 0};
  mesh->context.meshBoxMax = {1, 1, 1};
  s.treeBox = s.lookupBox = {0, 1, 0, 1, 0, 1};
  s.MAX_DEPTH = 6;
  mesh->tree.delete_branch();
  mesh->tree.MakeRoot();
  mesh->tree.set_tree_type();
  mesh->tree.fill_main_branch();
  mesh->tree.subdivide();
  const std::size_t nodes = static_cast<std::size_t>(m) * m * m;
  mesh->ex.assign(nodes, 1000.0);
  mesh->ey.assign(nodes, 0.0);
  mesh->ez.assign(nodes, -500.0);
  cache[n] = std::move(mesh);
  return *cache[n];
}

void FieldLookup(benchmark::State& state) {
  FieldMesh& mesh = MeshOf(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Point3> points(4096);
  for (auto& p : points) p = {u(rng), u(rng), u(rng)};
  std::size_t i = 0;
  for (auto _ : state) {
    const Point3& p = points[i++ % points.size()];
    benchmark::DoNotOptimize(
        BackgroundFieldAt(mesh.context, mesh.tree, mesh.ex, mesh.ey, mesh.ez, p[0], p[1], p[2]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["elements"] = static_cast<double>(mesh.context.elementNodes.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : SizesFromEnvironment("PLEXA_FIELD_CELLS", "22,46")) b->Args({n});
}

}  // namespace

BENCHMARK(FieldLookup)->Apply(Sizes);

BENCHMARK_MAIN();
