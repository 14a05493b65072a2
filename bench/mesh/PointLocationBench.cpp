// Element search tree: build time and point lookups per second against the element count and
// MAX_DEPTH, beside the linear search over every element on the same points.
//
// Meshes are n x n x n unit-cube hexahedra. The cell counts per axis are taken from the
// environment variable PLEXA_POINTLOC_CELLS (comma-separated, default "22,46,100", that is about
// 1e4, 1e5 and 1e6 elements) and the depth limits from PLEXA_POINTLOC_DEPTHS (default "4,6,7").

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/OctTree.h"
#include "support/BenchSupport.h"

namespace {

// Face planes and corner lists of an n^3 hexahedron mesh of the unit cube.
struct BenchMesh {
  FacePlanes planes;
  ElementCorners corners;
};

const BenchMesh& MeshOf(int n) {
  static std::map<int, std::unique_ptr<BenchMesh>> cache;
  auto& slot = cache[n];
  if (slot) return *slot;
  // Keep one mesh at a time: the largest holds hundreds of megabytes.
  cache.clear();
  auto mesh = std::make_unique<BenchMesh>();
  const double h = 1.0 / n;
  std::vector<Point3> c(8);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double x0 = i * h, y0 = j * h, z0 = k * h, x1 = x0 + h, y1 = y0 + h, z1 = z0 + h;
        c = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
             {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        mesh->planes.AppendElement(c);
        mesh->corners.AppendElement(c);
      }
  cache[n] = std::move(mesh);
  return *cache[n];
}

void Prepare(OctTree& root, const BenchMesh& mesh, unsigned depth) {
  SearchTreeState& s = root.state();
  s.treeBox = s.lookupBox = {0, 1, 0, 1, 0, 1};
  s.MAX_DEPTH = depth;
  s.elementCorners = mesh.corners;
  s.facePlanes = mesh.planes;
}

// The build as the volume-mesh set-up runs it, from the corner lists to the finished tree.
void Build(OctTree& root) {
  root.delete_branch();
  root.MakeRoot();
  root.set_tree_type();
  root.fill_main_branch();
  root.subdivide();
}

std::vector<Point3> RandomPoints(int count) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Point3> points(count);
  for (auto& p : points) p = {u(rng), u(rng), u(rng)};
  return points;
}

void TreeBuild(benchmark::State& state) {
  const BenchMesh& mesh = MeshOf(static_cast<int>(state.range(0)));
  const auto depth = static_cast<unsigned>(state.range(1));
  OctTree root;
  Prepare(root, mesh, depth);
  for (auto _ : state) {
    Build(root);
    benchmark::DoNotOptimize(root.BranchSize());
  }
  state.counters["elements"] = mesh.planes.ElementCount();
  state.counters["nodes"] = root.BranchSize();
}

void TreeLookup(benchmark::State& state) {
  const BenchMesh& mesh = MeshOf(static_cast<int>(state.range(0)));
  OctTree root;
  Prepare(root, mesh, static_cast<unsigned>(state.range(1)));
  Build(root);
  const std::vector<Point3> points = RandomPoints(1 << 14);
  std::size_t k = 0;
  for (auto _ : state) {
    const Point3& p = points[k++ & (points.size() - 1)];
    benchmark::DoNotOptimize(root.find_element(p[0], p[1], p[2]));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["elements"] = mesh.planes.ElementCount();
}

void LinearLookup(benchmark::State& state) {
  const BenchMesh& mesh = MeshOf(static_cast<int>(state.range(0)));
  const int count = mesh.planes.ElementCount();
  const std::vector<Point3> points = RandomPoints(1 << 14);
  std::size_t k = 0;
  for (auto _ : state) {
    const Point3& p = points[k++ & (points.size() - 1)];
    int found = -1;
    for (int e = 0; e < count; ++e) {
      if (ElementContains(mesh.planes, e, p[0], p[1], p[2])) {
        found = e;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["elements"] = count;
}

void TreeArgs(benchmark::internal::Benchmark* b) {
  for (int n : SizesFromEnvironment("PLEXA_POINTLOC_CELLS", "22,46,100"))
    for (int depth : SizesFromEnvironment("PLEXA_POINTLOC_DEPTHS", "4,6,7")) b->Args({n, depth});
}

void LinearArgs(benchmark::internal::Benchmark* b) {
  for (int n : SizesFromEnvironment("PLEXA_POINTLOC_CELLS", "22,46,100")) b->Args({n});
}

}  // namespace

BENCHMARK(TreeBuild)->Apply(TreeArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TreeLookup)->Apply(TreeArgs);
BENCHMARK(LinearLookup)->Apply(LinearArgs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
