/*
 * Condenses the node fields of a field step into text: a block in the log and lines appended to
 * result files. Each process works out statistics or integrals over the nodes it owns, reductions
 * merge these shares, and the root process alone writes the files. The reductions are collective,
 * so every process has to pass through them in the same order before the root test returns. The
 * boundary flux is the exception: each process computes it whole from all faces, and it is not
 * reduced.
 */
#include "fem/StepReport.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <limits>
#include <sstream>

#include "core/ElementGeometry.h"
#include "core/FemSettings.h"
#include "core/FemStepSettings.h"
#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"

namespace {

// A negative index becomes a huge value here, so a test such as U(node) < size() rejects it as
// well.
std::size_t U(int i) { return static_cast<std::size_t>(i); }

const std::vector<int>& OwnedNodes(const ParallelProblem& problem, int me) {
  // The empty list is static because a reference to it is returned.
  static const std::vector<int> none;
  const auto p = static_cast<std::size_t>(me);
  return p < problem.ownedNodes.size() ? problem.ownedNodes[p] : none;
}

constexpr double eps0 = 8.8541878128e-12;

// Appends one line of numbers to a text file in the working directory (root only). A line the
// file does not take whole is reported and fails the run; no part of it stays in the file.
void AppendLine(const char* name, const std::vector<double>& values) {
  std::ostringstream line;
  // The stream keeps its default precision of six significant digits, so 0.123456789 is written as
  // 0.123457.
  for (std::size_t k = 0; k < values.size(); ++k) line << (k == 0 ? "" : " ") << values[k];
  line << '\n';
  AppendToResultFile(name, line.str());
}

}  // namespace

NodeStatistics OwnedNodeStatistics(const std::vector<int>& ownedNodes,
                                   const std::vector<double>& values, std::uint64_t meshNodeCount) {
  NodeStatistics s{std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 0.0};
  const double count = static_cast<double>(meshNodeCount);
  for (const int i : ownedNodes) {
    const double v = values[U(i)];
    s.minimum = std::min(s.minimum, v);
    s.maximum = std::max(s.maximum, v);
    // Dividing by the node count of the whole mesh lets the shares add up to the mean, provided
    // each node is owned by one process. With four nodes, values 1 and 2 on one process give 0.75,
    // 3 and 6 on another give 2.25, and the sum is 3.
    s.average += v / count;
  }
  return s;
}

NodeStatistics ReduceStatistics(const ParallelProblem& problem, NodeStatistics s) {
  problem.ReduceMin(s.minimum);
  problem.ReduceMax(s.maximum);
  problem.ReduceSum(s.average);
  return s;
}

double BoundaryFlux(const MeshArrays& mesh, const std::vector<std::vector<double>>& fieldBlock) {
  double flux = 0.0;
  for (std::size_t f = 0; f < mesh.boundaryFaces.size(); ++f) {
    if (f >= mesh.faceNormals.size()) break;
    const auto& face = mesh.boundaryFaces[f];
    const Point3& n = mesh.faceNormals[f];
    const double area =
        f < mesh.faceAreas.size()
            ? mesh.faceAreas[f]
            : TriangleArea(mesh.nodes[U(face[0])], mesh.nodes[U(face[1])], mesh.nodes[U(face[2])]);
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        const auto node = U(face[U(b)]);
        // For three different nodes each b collects 1/6 + 1/12 + 1/12 = 1/3 of the area. With area
        // 2 and E . n of 1, 2 and 3 the face adds 2 * (1 + 2 + 3) / 3 = 4.
        const double w = face[U(a)] == face[U(b)] ? 1.0 / 6.0 : 1.0 / 12.0;
        const double en =
            fieldBlock[0][node] * n[0] + fieldBlock[1][node] * n[1] + fieldBlock[2][node] * n[2];
        flux += area * w * en;
      }
    }
  }
  return flux;
}

std::vector<double> VolumeLaplacianIntegrals(const MeshArrays& mesh, const ParallelProblem& problem,
                                             int me, const std::vector<double>& laplacian) {
  const int volumes = std::max(0, mesh.maxVolumeId + 1);
  std::vector<double> sums(U(volumes) + 1, 0.0);
  const std::vector<int>& owned = OwnedNodes(problem, me);
  auto volumeIds = [&](int node) -> const std::set<int>* {
    return U(node) < mesh.nodeVolumeIds.size() ? &mesh.nodeVolumeIds[U(node)] : nullptr;
  };
  std::size_t k = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    const int i = owned[n];
    const bool iInterior = mesh.boundaryNodeSet.count(i) == 0;
    for (const int e : mesh.ownedNodeElements[n]) {
      const auto& entry = mesh.elements[U(e)];
      // k numbers the (owned node, element, corner) entries as the coefficients are stored, so it
      // advances in the loop header, where the continue below cannot skip it. The last item of an
      // entry is not a node, hence l + 1.
      for (std::size_t l = 0; l + 1 < entry.size(); ++l, ++k) {
        const int j = entry[l];
        if (!iInterior || mesh.boundaryNodeSet.count(j) != 0) continue;
        const double term = mesh.coefficients.Mass(k) * laplacian[U(j)];
        sums[0] += term;
        const std::set<int>* vi = volumeIds(i);
        const std::set<int>* vj = volumeIds(j);
        for (int v = 0; v < volumes; ++v) {
          // A pair counts in every volume that either node touches. With i in volume 0 and j in
          // volumes 0 and 1, the term goes once into the total and into both entries 1 and 2, so
          // the volume entries can add up to more than entry 0.
          if ((vi != nullptr && vi->count(v) != 0) || (vj != nullptr && vj->count(v) != 0)) {
            sums[U(v) + 1] += term;
          }
        }
      }
    }
  }
  return sums;
}

void femCharge::ReportUpdate() {
  // Without the solver's problem (no field-solver set-up) there is nothing to report.
  if (sim.femSettings.fieldsOff || sim.problemComm == MPI_COMM_NULL) return;
  std::ostream& log = *logStream;
  log << '\n'
      << "******************************" << '\n'
      << "***** Simulation Update ******" << '\n'
      << '\n'
      << "Current time: " << std::scientific << std::setprecision(10) << currentTime << '\n';
  {
    // The console gets its own number format back afterwards, while the log stream stays in
    // scientific format.
    const auto flags = consoleStream->flags();
    const auto precision = consoleStream->precision();
    *consoleStream << "Current time: " << std::scientific << std::setprecision(10) << currentTime
                   << '\n';
    consoleStream->flags(flags);
    consoleStream->precision(precision);
  }

  const std::vector<int>& owned = OwnedNodes(sim, static_cast<int>(ComputeIndex()));
  std::vector<NodeStatistics> stats;
  stats.push_back(ReduceStatistics(sim, OwnedNodeStatistics(owned, potential, meshNodeCount)));
  for (std::size_t d = 0; d < 3; ++d) {
    stats.push_back(ReduceStatistics(sim, OwnedNodeStatistics(owned, eField[d], meshNodeCount)));
  }

  log << '\n'
      << '\n'
      << (sim.femSettings.currentSourcePresent ? "Min, Max and Average Ex Fields"
                                               : "Min, Max and Average Potentials")
      << '\n'
      << std::scientific << std::setprecision(6) << stats[0].minimum << '\n'
      << stats[0].maximum << '\n'
      << stats[0].average << '\n'
      << '\n'
      << '\n'
      << "******************************" << '\n';
  sim.femStepSettings.lastReportTime = currentTime;

  if (worldRank != rootRank) return;
  const char* files[] = {"simple_plot_fem.dat", "simple_plot_ex.dat", "simple_plot_ey.dat",
                         "simple_plot_ez.dat"};
  for (std::size_t q = 0; q < 4; ++q) {
    AppendLine(files[q], {currentTime, stats[q].minimum, stats[q].maximum, stats[q].average});
  }
}

void femCharge::WriteChargeTracking() {
  if (!sim.picSettings.femChargeTracking) return;
  const double flux = BoundaryFlux(sim, fieldBlock);
  std::vector<double> volumes =
      VolumeLaplacianIntegrals(sim, sim, static_cast<int>(ComputeIndex()), fieldBlock[3]);
  // The reduction goes entry by entry, so all processes must hold the same number of entries,
  // which follows from maxVolumeId.
  for (double& v : volumes) sim.ReduceSum(v);
  if (worldRank != rootRank) return;
  // The columns are time, injected charge, boundary charge, interior total, then one per volume:
  // maxVolumeId = 1 gives six.
  std::vector<double> line{currentTime, injectedCharge, -eps0 * flux};
  for (const double v : volumes) line.push_back(-eps0 * v);
  AppendLine("charge_tracking.dat", line);
}
