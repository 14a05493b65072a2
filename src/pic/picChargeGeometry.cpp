// The particle model's geometry set-up: the search grid over the mesh and the initial population.

#include <algorithm>
#include <array>
#include <ostream>
#include <string_view>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "pic/picCharge.h"

namespace {

void Banner(std::ostream& log, std::string_view title) {
  log << '\n' << logFrame << '\n' << title << '\n' << logFrame << '\n' << '\n';
}

}  // namespace

void picCharge::BuildGeometry() {
  std::ostream& log = *logStream;

  // The box around every node, widened by 5 % of its extent below and then by 5 % of the distance
  // from the lowered corner above (5.25 % of the extent): the margin keeps the corner cell 0,
  // which also stands for "outside", clear of the mesh.
  Point3 low{}, high{};
  if (!sim.nodes.empty()) {
    low = high = sim.nodes.front();
    for (const Point3& node : sim.nodes) {
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], node[a]);
        high[a] = std::max(high[a], node[a]);
      }
    }
  }
  const std::array<int, 3> cells{gridNx, gridNy, gridNz};
  for (int a = 0; a < 3; ++a) {
    gridMin[a] = low[a] - 0.05 * (high[a] - low[a]);
    gridMax[a] = high[a] + 0.05 * (high[a] - gridMin[a]);
    gridCellSize[a] = (gridMax[a] - gridMin[a]) / cells[a];
  }

  if (!gridOff) {
    Banner(log, "Determining Grid/Mesh Correspondence...");
    BuildSearchGrid();
    Banner(log, "Testing Grid/Mesh Accuracy...");
    TestSearchGrid();
  }
  Banner(log, "Processing Geometry Information...");

  const std::size_t environmentCount = environments.size();
  environmentDt.resize(environmentCount, 1e-6);
  maxSpeed.resize(environmentCount, 0.0);
  speedSum.resize(environmentCount, 0.0);
  minSpeed.resize(environmentCount, 1e12);

  smallestBoxExtent =
      std::min({gridMax[0] - gridMin[0], gridMax[1] - gridMin[1], gridMax[2] - gridMin[2]});
  double smallestSpacing = 1e12;
  for (const double spacing : sim.nodeSpacing) smallestSpacing = std::min(smallestSpacing, spacing);
  spacingRatio = smallestSpacing / smallestBoxExtent;

  Banner(log, "Populating Initial Particle Densities...");
  ReadInitialValues();
  MeasureElementVolumes();
  RefreshPopulation();
  ComputeInitialDensities();
  ComputeInitialMoments();

  log << '\n'
      << logFrame << '\n'
      << "Particle Count: " << particleCount << '\n'
      << logFrame << '\n';
  if (sim.surfaceChargingOn) surfaceHitParticles.resize(sim.surfaceTables.surfaceTriangles.size());
}
