// The fluid progress report (the log block, the console line and the two plot tables) and the
// conservation tables it runs with "FluidTrackConserved = True".

#include <algorithm>
#include <array>
#include <fstream>
#include <ios>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ElementGeometry.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

bool IsRootProcess() { return worldRank == rootRank; }

int Me() { return static_cast<int>(ComputeIndex()); }

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

constexpr std::string_view reportFrame = "******************************";

// A file appended to by one call; a file that cannot be opened is reported once for the run.
std::ofstream OpenAppending(const std::string& name) {
  std::ofstream out(name, std::ios::out | std::ios::app);
  if (!out) ReportOutputFailure(name, "the file could not be opened");
  return out;
}

// Closes the file and reports a write that failed.
void Finish(std::ofstream& out, const std::string& name) {
  if (!out.is_open()) return;
  out.close();
  if (!out) ReportOutputFailure(name, "writing failed");
}

struct Extremes {
  double minimum = 0.0, maximum = 0.0, average = 0.0;
};

// Node 0 starts the extremes; the average adds v / N node by node.
Extremes Statistics(const std::vector<double>& v, std::size_t n) {
  Extremes s;
  if (n == 0) return s;
  s.minimum = s.maximum = At(v, 0);
  const auto count = static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = At(v, i);
    if (x < s.minimum) s.minimum = x;
    if (x > s.maximum) s.maximum = x;
    s.average += x / count;
  }
  return s;
}

void AppendStatistics(std::string& row, const Extremes& s, int digits) {
  for (const double x : {s.minimum, s.maximum, s.average}) {
    row += ' ';
    AppendScientific(row, x, digits);
  }
}

// One conserved quantity: this call's inventory, the boundary term since the set-up, the total of
// the first call.
struct Conserved {
  const char* file;
  const char* title;
  double bulk;
  double boundary;
  double* reference;
};

}  // namespace

void femFluid::ReportUpdate() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  const bool root = IsRootProcess();
  const std::size_t n = r.nodes.size();

  log << '\n' << reportFrame << '\n' << "***** Simulation Update ******\n";
  log << std::scientific;
  log.precision(10);
  log << "\nCurrent time: " << fluidTime << '\n';
  std::ostream& console = *consoleStream;
  const auto consoleFlags = console.flags();
  const auto consolePrecision = console.precision(10);
  console << "Current Fluid time: " << std::scientific << fluidTime << '\n';
  console.flags(consoleFlags);
  console.precision(consolePrecision);

  std::string fluidRow, densityRow;
  AppendScientific(fluidRow, fluidTime, 12);
  AppendScientific(densityRow, fluidTime, 4);
  for (int c = 0; c < componentCount; ++c) {
    static const std::vector<double> none;
    const auto& t = U(c) < temperature.size() ? temperature[U(c)] : none;
    const auto& d = U(c) < massDensity.size() ? massDensity[U(c)] : none;
    const Extremes ts = Statistics(t, n);
    const Extremes ds = Statistics(d, n);
    log.precision(6);
    log << '\n' << "\nMin, Max and Average Temperature: " << c << '\n';
    log << ts.minimum << '\n' << ts.maximum << '\n' << ts.average << '\n';
    AppendStatistics(fluidRow, ts, 12);
    AppendStatistics(densityRow, ds, 4);
  }

  if (r.fluidSettings.fluidTrackConserved) WriteConservation();

  log << '\n' << '\n' << reportFrame << '\n';

  if (!root) return;
  for (const auto& [name, row] :
       {std::pair<std::string, std::string*>{"simple_plot_fluid.dat", &fluidRow},
        std::pair<std::string, std::string*>{"simple_plot_density.dat", &densityRow}}) {
    std::ofstream table = OpenAppending(name);
    if (table) table << *row << '\n';
    Finish(table, name);
  }
}

void femFluid::WriteConservation() {
  ReadNew& r = sim;
  const std::size_t components =
      std::min({U(componentCount), massDensity.size(), temperature.size(), velocity.size()});
  const double dt = cycleTime;

  // The node's mass fractions weigh the components' temperatures; a node nearly empty of every
  // component weighs them alike.
  std::vector<double> weights(components);
  auto nodeWeights = [&](std::size_t node) {
    double total = 0.0;
    for (std::size_t k = 0; k < components; ++k) total += At(massDensity[k], node);
    for (std::size_t k = 0; k < components; ++k) {
      weights[k] =
          total < 1e-20 ? 1.0 / static_cast<double>(components) : At(massDensity[k], node) / total;
    }
  };
  auto rho = [&](std::size_t k, std::size_t node) { return At(massDensity[k], node); };
  auto v = [&](std::size_t k, int axis, std::size_t node) {
    return At(velocity[k][U(axis)], node);
  };

  // 1., 2. The inventories over the elements this process counts.
  bulkMass = bulkEnergy = bulkMomentumX = bulkMomentumY = bulkMomentumZ = 0.0;
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const std::vector<int>& entry = r.elements[e];
    if (entry.size() < 2 || !CountsElement(e)) continue;
    const double volume = At(r.elementVolumes, e);
    const auto corners = static_cast<double>(entry.size() - 1);
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const auto node = U(entry[l]);
      nodeWeights(node);
      double energy = 0.0;
      std::array<double, 3> momentum{};
      for (std::size_t k = 0; k < components; ++k) {
        bulkMass += volume * rho(k, node) / corners;
        energy += weights[k] * At(temperature[k], node);
        for (int a = 0; a < 3; ++a) momentum[U(a)] += rho(k, node) * v(k, a, node);
      }
      bulkEnergy += volume * energy / corners;
      bulkMomentumX += volume * momentum[0] / corners;
      bulkMomentumY += volume * momentum[1] / corners;
      bulkMomentumZ += volume * momentum[2] / corners;
    }
  }
  r.ReduceSum(bulkMass);
  r.ReduceSum(bulkEnergy);
  r.ReduceSum(bulkMomentumX);
  r.ReduceSum(bulkMomentumY);
  r.ReduceSum(bulkMomentumZ);

  // 3., 4. What crossed the boundary faces over the cycle, each face counted by the owner of its
  // first node. A face the mesh set-up found no parent element for has a zero normal and adds
  // nothing.
  double massTerm = 0.0, energyTerm = 0.0;
  std::array<double, 3> momentumTerm{};
  for (std::size_t f = 0; f < r.boundaryFaces.size() && f < r.faceNormals.size(); ++f) {
    const std::vector<int>& face = r.boundaryFaces[f];
    if (face.size() < 2 || r.OwnerOf(face.front()) != Me()) continue;
    const Point3& normal = r.faceNormals[f];
    const double area =
        f < r.faceAreas.size()
            ? r.faceAreas[f]
            : TriangleArea(r.nodes[U(face[0])], r.nodes[U(face[1])], r.nodes[U(face[2])]);
    const auto corners = static_cast<double>(face.size() - 1);
    for (std::size_t l = 0; l + 1 < face.size(); ++l) {
      const auto node = U(face[l]);
      nodeWeights(node);
      for (std::size_t k = 0; k < components; ++k) {
        const double flux =
            normal[0] * v(k, 0, node) + normal[1] * v(k, 1, node) + normal[2] * v(k, 2, node);
        massTerm -= flux * dt * area * rho(k, node) / corners;
        energyTerm -= At(temperature[k], node) * weights[k] * dt * area * flux / corners;
        for (int a = 0; a < 3; ++a)
          momentumTerm[U(a)] -= rho(k, node) * v(k, a, node) * dt * area * flux / corners;
      }
    }
  }
  r.ReduceSum(massTerm);
  boundaryMass += massTerm;
  r.ReduceSum(energyTerm);
  r.ReduceSum(momentumTerm[0]);
  r.ReduceSum(momentumTerm[1]);
  r.ReduceSum(momentumTerm[2]);
  boundaryEnergy += energyTerm;
  boundaryMomentumX += momentumTerm[0];
  boundaryMomentumY += momentumTerm[1];
  boundaryMomentumZ += momentumTerm[2];

  // 5. The references are fixed everywhere alike; only the root writes.
  const std::array<Conserved, 5> tables = {
      Conserved{"conserved_mass.dat", "Bulk Mass", bulkMass, boundaryMass, &referenceMass},
      Conserved{"conserved_momentumx.dat", "Bulk PX", bulkMomentumX, boundaryMomentumX,
                &referenceMomentumX},
      Conserved{"conserved_momentumy.dat", "Bulk PY", bulkMomentumY, boundaryMomentumY,
                &referenceMomentumY},
      Conserved{"conserved_momentumz.dat", "Bulk PZ", bulkMomentumZ, boundaryMomentumZ,
                &referenceMomentumZ},
      Conserved{"conserved_energy.dat", "Bulk Energy", bulkEnergy, boundaryEnergy,
                &referenceEnergy}};
  const bool first = conservationFirst;
  conservationFirst = false;
  for (const Conserved& q : tables) {
    const double total = q.bulk + q.boundary;
    if (first) *q.reference = total == 0.0 ? 1e-12 : total;
    if (!IsRootProcess()) continue;
    std::string text;
    if (first) {
      for (const std::string_view title :
           {std::string_view(q.title), std::string_view("Boundary Term"), std::string_view("Total"),
            std::string_view("% Difference")})
        AppendLeft(text, title, 15);
      text += '\n';
    }
    // The first row is its own reference, also when a zero total had to be replaced by 1e-12.
    const double difference = first ? 0.0 : (total - *q.reference) * 100.0 / *q.reference;
    for (const double x : {q.bulk, q.boundary, total, difference})
      AppendScientificField(text, x, 4, 15);
    text += '\n';
    std::ofstream table = OpenAppending(q.file);
    if (table) table << text;
    Finish(table, q.file);
  }
}
