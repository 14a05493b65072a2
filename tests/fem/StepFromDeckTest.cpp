// The conduction step on the global object, from charge.call text to what the step writes: the
// right-hand side of each volume-source kind and of tabulated boundaries, the charge balance of
// charge_tracking.dat, Conductive Scaling through femCharge::Advance and the step report.
//
// The mesh: the unit cube in 4 x 2 x 2 hexahedra (cells 0.25 x 0.5 x 0.5), volume 1 for x < 0.5
// and volume 3 for x > 0.5 (no element is in volume 2). The x-low side is boundary 1, the x-high
// side boundary 2, the four others boundaries 3 to 6 ("Null" in every deck: no current leaves
// through them). charge.bnd lists the x sides last, so every node of an x side is held by it.
// Everything is a tensor product of one-dimensional hat functions, so the expected values below
// come from one-dimensional sums worked out by hand. With three processes world rank 1 runs off
// the main host.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/FemStepSettings.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"
#include "fem/BoundaryValues.h"
#include "fem/MaterialValues.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;  // [F/m]
constexpr int nx = 4, ny = 2, nz = 2;      // cells
constexpr double hx = 1.0 / nx, hy = 1.0 / ny, hz = 1.0 / nz;
constexpr double cellVolume = hx * hy * hz;
constexpr double dt = 1e-3;  // [s]

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// Grid position of node n.
std::array<int, 3> Grid(int n) {
  return {n % (nx + 1), (n / (nx + 1)) % (ny + 1), n / ((nx + 1) * (ny + 1))};
}

// The box with its volumes and its faces ordered for the x sides to win their edges.
BoxMesh TwoVolumeBox() {
  BoxMeshSpec spec;
  spec.cells = {nx, ny, nz};
  BoxMesh box = GenerateBoxMesh(spec);
  for (auto& element : box.elements) {
    double x = 0.0;
    for (std::size_t l = 0; l + 1 < element.size(); ++l) x += box.nodes[U(element[l])][0];
    x /= static_cast<double>(element.size() - 1);
    element.back() = x < 0.5 ? 0 : 2;
  }
  std::vector<std::size_t> order(box.boundaryFaces.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (box.boundaryFaces[a].back() <= 1 ? 1 : 0) < (box.boundaryFaces[b].back() <= 1 ? 1 : 0);
  });
  BoxMesh sorted = box;
  for (std::size_t f = 0; f < order.size(); ++f) {
    sorted.boundaryFaces[f] = box.boundaryFaces[order[f]];
    sorted.faceParents[f] = box.faceParents[order[f]];
  }
  return sorted;
}

// The integral of node n's shape function over the volume of index v (0 for x < 0.5, 2 for
// x > 0.5): an eighth of a cell's volume for each of the node's cells in that volume.
double VolumeShare(int n, int v) {
  const auto g = Grid(n);
  int cells = 0;
  for (int ci = g[0] - 1; ci <= g[0]; ++ci) {
    if (ci < 0 || ci >= nx || (ci < nx / 2 ? 0 : 2) != v) continue;
    for (int cj = g[1] - 1; cj <= g[1]; ++cj) {
      if (cj < 0 || cj >= ny) continue;
      for (int ck = g[2] - 1; ck <= g[2]; ++ck) {
        if (ck >= 0 && ck < nz) ++cells;
      }
    }
  }
  return cells * cellVolume / 8.0;
}

// The consistent-mass projection onto linear hat functions of the derivative, negated, of the
// piecewise linear interpolant of `phi` on a uniform grid of spacing h: E at the grid nodes.
// Solves (h/6) [2 1; 1 4 1; ...; 1 2] E = G, G_a = -(h/2)(slopes of the cells next to a).
std::vector<double> ProjectedField(const std::vector<double>& phi, double h) {
  const std::size_t n = phi.size();
  std::vector<double> diagonal(n, 4.0 * h / 6.0), rhs(n, 0.0);
  diagonal.front() = diagonal.back() = 2.0 * h / 6.0;
  const double off = h / 6.0;
  for (std::size_t c = 0; c + 1 < n; ++c) {
    const double slope = (phi[c + 1] - phi[c]) / h;
    rhs[c] -= h / 2.0 * slope;
    rhs[c + 1] -= h / 2.0 * slope;
  }
  for (std::size_t i = 1; i < n; ++i) {  // Thomas algorithm
    const double m = off / diagonal[i - 1];
    diagonal[i] -= m * off;
    rhs[i] -= m * rhs[i - 1];
  }
  std::vector<double> e(n);
  e[n - 1] = rhs[n - 1] / diagonal[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) e[i] = (rhs[i] - off * e[i + 1]) / diagonal[i];
  return e;
}

// The sum of the one-dimensional consistent mass entries M_ab (h/6 times 4, 1) over the pairs of
// interior nodes a, b of n cells that `take` accepts.
double InteriorMassSum(int n, double h, const std::function<bool(int, int)>& take) {
  double sum = 0.0;
  for (int a = 1; a < n; ++a) {
    for (int b = std::max(1, a - 1); b <= std::min(n - 1, a + 1); ++b) {
      if (take(a, b)) sum += (a == b ? 4.0 : 1.0) * h / 6.0;
    }
  }
  return sum;
}

std::vector<std::string> FileLines(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The deck lines every case starts from: the bodies, one material of the vacuum's permittivity
// and no conductivity, the sides. The solver converges far below the checks' tolerances.
std::vector<std::string> BaseDeck(const std::string& xLow, const std::string& xHigh) {
  return {"Tolerance = 1e-14",    "MaxIter = 1000",        "Material 1 = 1.0 0 1e7 0 1",
          "Boundary 1 = " + xLow, "Boundary 2 = " + xHigh, "Boundary 3 = Null",
          "Boundary 4 = Null",    "Boundary 5 = Null",     "Boundary 6 = Null"};
}

class StepFromDeck : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    layout_ = std::make_unique<ProcessLayoutScope>(ProcessLayoutScope::Hosts::rankOneElsewhere);
    directory_ = std::make_unique<ScratchDirectory>(ScratchDirectory::Scope::job, "plexa-step-");
    ASSERT_TRUE(WriteBoxMeshOnRoot(TwoVolumeBox()));
  }
  static void TearDownTestSuite() {
    ClearDeck();
    ClearGlobalMesh();
    directory_.reset();
    layout_.reset();
  }
  void TearDown() override { MPI_Barrier(MPI_COMM_WORLD); }

  // The deck records and switches the cases set, emptied so that each deck starts clean.
  static void ClearDeck() {
    sim.ResetCallDefaults();
    sim.femSettings.bodies.clear();
    sim.femSettings.materials.clear();
    sim.femSettings.boundaryConditions.clear();
    sim.femSettings.boundaryTables.clear();
    sim.femSettings.volumeSources.clear();
    sim.femSettings.volumeSourceTables.clear();
    sim.femSettings.sourceNodeSets.clear();
    sim.scheduleSettings.intervalSizes.clear();
    sim.scheduleSettings.intervalSteps.clear();
    sim.scheduleSettings.intervalOutputs.clear();
    sim.femSettings.conductiveScaling = false;
    sim.femSettings.conductiveSteps = 0;
    sim.femSettings.fullWave = false;
    sim.femSettings.fieldsOff = false;
    sim.femSettings.conductorNodes.clear();
    sim.transportActive = false;
    sim.elementChargeDensity.clear();
    sim.nodeConstraints = NodeConstraintTables{};
    sim.dirichletNodes.clear();
  }

  // charge.call of `deck` and the data files (written by the root), read by the main pass on the
  // compute processes, which then set the field solver up as a run does: the mesh stages and
  // checks, the initial fields and the mass matrix. `edit` runs between the deck and the mesh
  // stages. False on a process off the main host, which takes no part.
  bool SetUpRun(const std::vector<std::string>& deck,
                const std::vector<std::pair<std::string, std::string>>& files = {},
                const std::function<void()>& edit = {}) {
    if (IsRoot()) {
      // The run's set-up empties the step reports once the checks have passed; the stages run by
      // hand here start each case without them.
      for (const char* name : {"simple_plot_fem.dat", "simple_plot_ex.dat", "simple_plot_ey.dat",
                               "simple_plot_ez.dat", "charge_tracking.dat"}) {
        std::filesystem::remove(name);
      }
      std::ostringstream text;
      for (const auto& line : deck) text << line << '\n';
      ScratchDirectory::Write("charge.call", text.str());
      for (const auto& [name, content] : files) ScratchDirectory::Write(name, content);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    if (computeComm == MPI_COMM_NULL) return false;
    ClearDeck();
    ClearGlobalMesh();
    sim.fem = std::make_unique<femCharge>();
    femCharge& fem = *sim.fem;
    fem.InitOutputFiles();
    sim.PreScanCall();
    fem.readCall();
    EXPECT_FALSE(sim.deckError) << log_.str();
    if (edit) edit();
    // The set-up turns radiation transport on for the field solver's coupled sources.
    sim.transportActive = sim.transportSettings.transportOn;
    EXPECT_TRUE(fem.FilesQualityChecks()) << log_.str();
    fem.InitialMatrices();
    fem.BuildMatrices();
    // Every node of an x side is held by it.
    for (int n = 0; n < sim.nodeCount; ++n) {
      const int i = Grid(n)[0];
      if (i == 0 || i == nx) {
        EXPECT_EQ(sim.nodeConstraints.nodeBoundary[U(n)], i == 0 ? 0 : 1) << n;
      }
    }
    return !::testing::Test::HasFailure();
  }

  static const std::vector<int>& Owned() {
    return sim.ownedNodes[U(static_cast<int>(ComputeIndex()))];
  }
  static bool Held(int n) {
    const auto& list = sim.dirichletNodes[U(static_cast<int>(ComputeIndex()))];
    return std::find(list.begin(), list.end(), n) != list.end();
  }

  // The analytic source density [C/(m^3 s)] that puts 2 eps0 C/m^3 into the cube in one step of
  // dt: with the sides at 1 V and 2 V the potential is then 1 + 2x - x^2, which the hat functions
  // of a uniform grid reproduce exactly at the nodes.
  static std::string ChargingSource() { return "Source 1 = Analytic " + Number(2.0 * eps0 / dt); }
  static std::vector<std::string> ChargingDeck() {
    std::vector<std::string> deck = BaseDeck("1", "2");
    deck.insert(deck.end(), {ChargingSource(), "Source 2 = Analytic 0", "Body 1 = 1 1",
                             "Body 2 = 2 1", "Body 3 = 1 1", "FEMChargeTracking = True"});
    return deck;
  }
  static double ChargedPotential(double x) { return 1.0 + 2.0 * x - x * x; }

  static void ExpectChargedPotential() {
    const femCharge& fem = *sim.fem;
    for (int n = 0; n < sim.nodeCount; ++n) {
      const double x = sim.nodes[U(n)][0];
      EXPECT_NEAR(fem.potential[U(n)], ChargedPotential(x), 1e-10) << n;
    }
  }

  // The charge balance after the cube took 2 eps0 C/m^3: injected, Gauss, Poisson in total and in
  // the volumes of index 0, 1 and 2.
  static std::array<double, 6> ExpectedBalance() {
    // Gauss: E has only its x component, which depends on x alone; -eps0 times the flux through
    // the inward normals of the x sides is eps0 (E(1) - E(0)).
    std::vector<double> phi;
    for (int i = 0; i <= nx; ++i) phi.push_back(ChargedPotential(i * hx));
    const std::vector<double> E = ProjectedField(phi, hx);
    const double gauss = eps0 * (E.back() - E.front());
    // Poisson: the lumped Laplacian is -2 at the interior nodes; the mass-weighted sum over the
    // pairs of interior nodes factors into one sum per axis. A volume takes the pairs with a node
    // in it (x <= 0.5 or x >= 0.5: the middle plane is in both).
    const auto all = [](int, int) { return true; };
    const double yz = InteriorMassSum(ny, hy, all) * InteriorMassSum(nz, hz, all);
    const double total = InteriorMassSum(nx, hx, all) * yz;
    const double low =
        InteriorMassSum(nx, hx, [](int a, int b) { return a <= nx / 2 || b <= nx / 2; }) * yz;
    const double high =
        InteriorMassSum(nx, hx, [](int a, int b) { return a >= nx / 2 || b >= nx / 2; }) * yz;
    return {2.0 * eps0, gauss, 2.0 * eps0 * total, 2.0 * eps0 * low, 0.0, 2.0 * eps0 * high};
  }

  // Compares a charge_tracking.dat line (six significant digits) with t and the balance.
  static void ExpectTrackingLine(const std::string& line, double t,
                                 const std::array<double, 6>& balance) {
    const std::vector<double> v = Numbers(line);
    ASSERT_EQ(v.size(), 7U) << line;
    EXPECT_NEAR(v[0], t, 1e-5 * t) << line;
    for (std::size_t k = 0; k < balance.size(); ++k) {
      EXPECT_NEAR(v[k + 1], balance[k], 1e-5 * std::abs(balance[k])) << "column " << k + 2;
    }
  }

  static std::unique_ptr<ProcessLayoutScope> layout_;
  static std::unique_ptr<ScratchDirectory> directory_;
  LogCapture log_{LogCapture::Console::capture};
};

std::unique_ptr<ProcessLayoutScope> StepFromDeck::layout_;
std::unique_ptr<ScratchDirectory> StepFromDeck::directory_;

TEST_F(StepFromDeck, ChargeTrackingCountsTheChargeByGaussAndByPoissonInEachVolume) {
  if (!SetUpRun(ChargingDeck())) return;
  sim.fem->Advance(dt);
  ExpectChargedPotential();
  EXPECT_NEAR(sim.fem->injectedCharge, 2.0 * eps0, 1e-12 * eps0);
  MPI_Barrier(computeComm);
  if (!IsRoot()) return;
  const auto lines = FileLines("charge_tracking.dat");
  ASSERT_EQ(lines.size(), 1U);
  ExpectTrackingLine(lines[0], dt, ExpectedBalance());
}

TEST_F(StepFromDeck, TheStepReportWritesItsLogBlockAndOneLinePerQuantity) {
  if (!SetUpRun(ChargingDeck())) return;
  femCharge& fem = *sim.fem;
  fem.Advance(dt);
  log_.Clear();
  fem.ReportUpdate();
  // The potential runs from 1 to 2 V with the mean 1.625 V over the five node planes.
  EXPECT_NE(log_.str().find("\n******************************\n"
                            "***** Simulation Update ******\n"
                            "\n"
                            "Current time: 1.0000000000e-03\n"
                            "\n"
                            "\n"
                            "Min, Max and Average Potentials\n"
                            "1.000000e+00\n"
                            "2.000000e+00\n"
                            "1.625000e+00\n"
                            "\n"
                            "\n"
                            "******************************\n"),
            std::string::npos)
      << log_.str();
  EXPECT_EQ(log_.ConsoleText(), "Current time: 1.0000000000e-03\n");
  EXPECT_EQ(sim.femStepSettings.lastReportTime, fem.currentTime);
  MPI_Barrier(computeComm);
  if (!IsRoot()) return;
  // Ex is the consistent-mass projection of 2x - 2: -13/7, -43/28, -1, -13/28, -1/7 at the node
  // planes.
  EXPECT_EQ(FileLines("simple_plot_fem.dat"), std::vector<std::string>{"0.001 1 2 1.625"});
  EXPECT_EQ(FileLines("simple_plot_ex.dat"),
            std::vector<std::string>{"0.001 -1.85714 -0.142857 -1"});
  for (const char* name : {"simple_plot_ey.dat", "simple_plot_ez.dat"}) {
    const auto lines = FileLines(name);
    ASSERT_EQ(lines.size(), 1U) << name;
    const std::vector<double> v = Numbers(lines[0]);
    ASSERT_EQ(v.size(), 4U) << lines[0];
    EXPECT_EQ(lines[0].substr(0, 6), "0.001 ") << name;
    for (std::size_t k = 1; k < 4; ++k) EXPECT_LT(std::abs(v[k]), 1e-12) << name << " " << k;
  }
}

TEST_F(StepFromDeck, ConductiveScalingRunsTheSubStepsAndBalancesTheScheduledCharge) {
  // The second material sets the sub-step (1 / its conductivity = 1e-6 s) and is used nowhere:
  // the cube keeps no conductivity, so ten sub-steps of 1e-6 s each put in a tenth of the
  // scheduled step's charge (source factor 100) and leave what one plain step of 1e-3 s leaves.
  std::vector<std::string> deck = ChargingDeck();
  deck.insert(deck.end(), {"Material 2 = 1.0 1e6 1e7 0 1", "Conductive Scaling = True",
                           "Conductive Steps = 10", "Intervals = 1", "Sizes = 1e-3"});
  std::replace(deck.begin(), deck.end(), std::string("Body 2 = 2 1"), std::string("Body 2 = 2 2"));
  if (!SetUpRun(deck)) return;
  femCharge& fem = *sim.fem;
  ASSERT_EQ(fem.conductionSubStepCount, 10);
  ASSERT_DOUBLE_EQ(fem.conductionSubStep, 1e-6);
  sim.currentStepSize = dt;  // as the time loop sets it
  fem.Advance(dt);
  EXPECT_EQ(fem.stepCounter, 10U);
  EXPECT_EQ(fem.timeStep, dt);
  EXPECT_NEAR(fem.currentTime, dt, 1e-18);
  ExpectChargedPotential();
  EXPECT_NEAR(fem.injectedCharge, 2.0 * eps0, 1e-12 * eps0);
  MPI_Barrier(computeComm);
  if (!IsRoot()) return;
  const auto lines = FileLines("charge_tracking.dat");
  ASSERT_EQ(lines.size(), 10U);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::vector<double> v = Numbers(lines[k]);
    ASSERT_EQ(v.size(), 7U) << lines[k];
    const double share = static_cast<double>(k + 1) / 10.0;
    EXPECT_NEAR(v[0], share * 1e-5, 1e-10) << lines[k];
    EXPECT_NEAR(v[1], share * 2.0 * eps0, 1e-5 * eps0) << lines[k];
  }
  // After the last sub-step the charge seen by Gauss and Poisson is the scheduled step's.
  ExpectTrackingLine(lines.back(), 1e-5, ExpectedBalance());
}

TEST_F(StepFromDeck, ConductorNodesReportTheConductorConductivityInTheMaterialAverage) {
  // charge_nodal.conductor lists the centre node 22; the x-low side is a conductive wall of the
  // full-wave solver. Volume 3 takes a second material, so the middle plane averages the two.
  std::vector<std::string> deck = BaseDeck("Conductive", "0");
  deck.insert(deck.end(), {"FullWave = True", "Source 1 = Analytic 0", "Body 1 = 1 1",
                           "Body 2 = 1 1", "Body 3 = 1 2", "Material 2 = 1.0 4e-3 3e7 0 1"});
  if (!SetUpRun(deck, {{"charge_nodal.conductor", "22\n"}})) return;
  ASSERT_TRUE(sim.femSettings.boundaryConditions[0].Is("Conductive"));
  for (int n = 0; n < sim.nodeCount; ++n) {
    const int i = Grid(n)[0];
    const bool conductor = i == 0 || n == 22;
    EXPECT_EQ(IsConductiveNode(n), conductor) << n;
    const std::array<double, 5> r = VolumeMaterialAverage(n);
    // Material 1 for x < 0.5, material 2 for x > 0.5, their mean on the plane between.
    const double sigma = i < nx / 2 ? 0.0 : (i > nx / 2 ? 4e-3 : 2e-3);
    const double breakdown = i < nx / 2 ? 1e7 : (i > nx / 2 ? 3e7 : 2e7);
    EXPECT_DOUBLE_EQ(r[1], conductor ? 1e8 : sigma) << n;
    EXPECT_DOUBLE_EQ(r[2], breakdown) << n;
    EXPECT_DOUBLE_EQ(r[0], eps0) << n;
  }
}

// One source kind or tabulated boundary per case, against the right-hand side worked out by hand:
// at the free nodes the step adds the column scale times the charge the source puts at the node
// (with the start potential of 1e-100 V the permittivity term is negligible); the x-high nodes are
// held at the boundary's value.
struct SourceCase {
  const char* name;
  std::vector<std::string> lines;  // besides the bodies, the material and the sides
  std::vector<std::pair<std::string, std::string>> files;
  const char* xHigh;
  std::function<void()> edit;         // between the deck and the mesh stages
  std::function<void()> beforeStep;   // what other models provide before the step
  std::function<double(int)> charge;  // [C] at free node n
  double held;                        // [V] at the x-high nodes
  double injected;                    // [C] in charge_tracking's count
};

class StepSources : public StepFromDeck, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(StepSources, TheRightHandSideCarriesTheSourcesChargeAndTheHeldValues) {
  const SourceCase& c = GetParam();
  std::vector<std::string> deck = BaseDeck("0", c.xHigh);
  deck.insert(deck.end(), c.lines.begin(), c.lines.end());
  if (!SetUpRun(deck, c.files, c.edit)) return;
  if (c.beforeStep) c.beforeStep();
  femCharge& fem = *sim.fem;
  fem.Advance(dt);
  int free = 0;
  for (const int n : Owned()) {
    const auto u = U(n);
    if (Held(n)) {
      EXPECT_NEAR(fem.potentialRhs[u] / fem.potentialColumnScale[u], Grid(n)[0] == nx ? c.held : 0,
                  1e-12)
          << n;
      if (Grid(n)[0] == nx) {
        EXPECT_NEAR(fem.potential[u], c.held, 1e-9) << n;
      }
      continue;
    }
    ++free;
    const double expected = c.charge ? c.charge(n) : 0.0;
    EXPECT_NEAR(fem.potentialRhs[u] / fem.potentialColumnScale[u], expected,
                1e-12 * std::abs(expected) + 1e-40)
        << n;
  }
  // Every process owns free nodes, whatever the partition of this small cube.
  EXPECT_GT(free, 0);
  EXPECT_NEAR(fem.injectedCharge, c.injected, 1e-12 * std::abs(c.injected));
}

// NodeBased: the charge rate v [C/s] on node 22, the centre (2, 1, 1), spread as v / 8 over its
// eight cells, each cell's share weighted by the node count over the cell volume. A node that
// differs from the centre by one cell in d coordinates shares 2^(3-d) cells with it, each adding
// the product of 1/3 (same coordinate) and 1/6 (neighbouring one) per axis: 8/27, 2/27, 1/54 and
// 1/216 of dt v for d = 0, 1, 2, 3, which add up to dt v over the 27 nodes.
double NodeBasedCharge(int n, double v) {
  const auto g = Grid(n);
  const std::array<int, 3> centre{2, 1, 1};
  int d = 0;
  for (int a = 0; a < 3; ++a) {
    const int step = std::abs(g[U(a)] - centre[U(a)]);
    if (step > 1) return 0.0;
    d += step;
  }
  const double w[] = {8.0 / 27.0, 2.0 / 27.0, 1.0 / 54.0, 1.0 / 216.0};
  return dt * v * w[d];
}

// Source 1 in volume 1, the source-free source 2 in the others.
const std::vector<std::string> sourceInVolumeOne{"Source 2 = Analytic 0", "Body 1 = 1 1",
                                                 "Body 2 = 2 1", "Body 3 = 2 1"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const auto rampFile = std::pair<std::string, std::string>{"ramp.dat", "0 0\n1e-2 10\n"};
const auto biasFile = std::pair<std::string, std::string>{"bias.dat", "0 0\n1e-2 100\n"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, StepSources,
    ::testing::Values(
        // RegFile: the table reads 1 C/(m^3 s) at the end of the step, in volume 1 only.
        SourceCase{"RegFile",
                   With({"Source 1 = Analytic ramp.dat"}, sourceInVolumeOne),
                   {rampFile},
                   "0",
                   {},
                   {},
                   [](int n) { return dt * 1.0 * VolumeShare(n, 0); },
                   0.0,
                   dt * 1.0 * 0.5},
        SourceCase{"NodeBased",
                   {"Source 1 = NodeBased 8e-9 22", "Body 1 = 1 1", "Body 2 = 1 1", "Body 3 = 1 1"},
                   {},
                   "0",
                   {},
                   {},
                   [](int n) { return NodeBasedCharge(n, 8e-9); },
                   0.0,
                   0.0},
        // Coupled: the deposit of radiation transport, 3e-6 C/m^3 in every element, taken in
        // volume 1 only.
        SourceCase{"Coupled",
                   With({"Source 1 = Coupled"}, sourceInVolumeOne),
                   {},
                   "0",
                   {},
                   [] { sim.elementChargeDensity.assign(sim.elements.size(), 3e-6); },
                   [](int n) { return dt * 3e-6 * VolumeShare(n, 0); },
                   0.0,
                   0.0},
        // BoundFile: the table reads 10 V at the end of the step, less the bias of 20 V.
        SourceCase{"BoundFileLessTheBias",
                   With({"Source 1 = Analytic 0", "DC_Bias = 20"}, sourceInVolumeOne),
                   {biasFile},
                   "bias.dat",
                   {},
                   {},
                   {},
                   -10.0,
                   0.0},
        // A record holding a Regular value besides its table is held at the Regular value,
        // whether the step takes the value from the Dirichlet tables ...
        SourceCase{"RegularBesideBoundFile",
                   With({"Source 1 = Analytic 0", "DC_Bias = 20"}, sourceInVolumeOne),
                   {biasFile},
                   "bias.dat",
                   [] { sim.femSettings.boundaryConditions[1].Set("Regular", 5.0); },
                   {},
                   {},
                   5.0,
                   0.0},
        // ... or, with a surface-charging boundary in the deck (the y-low side, which holds 0 V
        // until surface charging runs), from the boundary values by type.
        SourceCase{"RegularBesideBoundFileByType",
                   With({"Source 1 = Analytic 0", "DC_Bias = 20"}, sourceInVolumeOne),
                   {biasFile},
                   "bias.dat",
                   [] {
                     sim.femSettings.boundaryConditions[1].Set("Regular", 5.0);
                     sim.femSettings.boundaryConditions[2] = DeckCondition{"SurfCharge", 0.0};
                     sim.femSettings.surfChargePresent = true;
                   },
                   {},
                   {},
                   5.0,
                   0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(StepFromDeck, SpaceChargeStepTakesTheSourceAsADensityAndHoldsOnlyTheChargedSides) {
  // A "PIC_Barometric" line turns the step into the space-charge step. Without surface charging
  // the plasma adds nothing, and the source value enters as a charge density: 2 eps0 C/m^3
  // between the sides at 1 V and 2 V gives 1 + 2x - x^2 again, whatever the step size. The Null
  // sides carry no held rows, so the potential stays one-dimensional.
  std::vector<std::string> deck = BaseDeck("1", "2");
  deck.insert(deck.end(), {"Source 1 = Analytic " + Number(2.0 * eps0), "Source 2 = PIC_Barometric",
                           "Body 1 = 1 1", "Body 2 = 2 1", "Body 3 = 1 1", "Precondition = True"});
  if (!SetUpRun(deck)) return;
  ASSERT_TRUE(sim.femSettings.picBarometric);
  femCharge& fem = *sim.fem;
  sim.currentStepSize = 0.25;
  fem.Advance(0.25);
  EXPECT_EQ(fem.stepCounter, 1U);
  EXPECT_DOUBLE_EQ(fem.currentTime, 0.25);
  ExpectChargedPotential();
  // The field of the middle plane by lumped projection: E = -(2 - 2x) = -1 V/m at x = 0.5.
  for (int n = 0; n < sim.nodeCount; ++n) {
    if (Grid(n)[0] == nx / 2) {
      EXPECT_NEAR(fem.eField[0][U(n)], -1.0, 1e-8) << n;
    }
  }
}

}  // namespace
