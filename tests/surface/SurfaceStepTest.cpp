// The surface step against physics with known answers: a dark dielectric layer charging against
// its ground under a constant current, a conductor floating at the balance of the collected
// plasma currents, the implicit system against a dense solve, the step caps, a halved step and the
// illumination periods.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/SurfaceRunSettings.h"
#include "support/LogCapture.h"
#include "surface/SurfaceStepFixture.h"

namespace {

std::shared_ptr<SurfaceMaterial> Aluminium() {
  auto m = BoundSolution::Material("aluminium", true);
  m->bulkConductivity = 3.5e7;
  m->atomicNumber = 13.0;
  return m;
}

enum class Solve { fullDense, fullSparse, direct, nearestNeighbour };

const char* Name(Solve mode) {
  switch (mode) {
    case Solve::fullDense:
      return "full solve, full matrices";
    case Solve::fullSparse:
      return "full solve, nearest-neighbour storage";
    case Solve::direct:
      return "analytic, full matrices";
    case Solve::nearestNeighbour:
      return "analytic, nearest-neighbour storage";
  }
  return "";
}

void SelectSolve(Solve mode, ReadNew::SurfacePotentials& s) {
  sim.nearestNeighborOn = mode == Solve::fullSparse || mode == Solve::nearestNeighbour;
  s.analyticFormalism = mode == Solve::direct || mode == Solve::nearestNeighbour;
}

constexpr std::initializer_list<Solve> everySolve = {Solve::fullDense, Solve::fullSparse,
                                                     Solve::direct, Solve::nearestNeighbour};

// Runs body(mode) once per solve mode, each in fresh settings with the log captured, so one
// mode's state never leaks into the next.
template <class Body>
void ForEachSolve(std::initializer_list<Solve> modes, Body body) {
  for (const Solve mode : modes) {
    SCOPED_TRACE(Name(mode));
    SurfaceSettingsScope settings;
    StepSettingsScope stepSettings;
    LogCapture log;
    body(mode);
  }
}

// Steps the solution through its list as the host does, refreshing the fields after each step.
void StepThrough(ReadNew::SurfacePotentials& s, int steps) {
  for (int k = 0; k < steps; ++k) {
    int index = k;
    s.Step(index);
    s.RefreshNormalFields();
  }
}

PlasmaEnvironment Maxwellian(int species, double density, double temperature) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = density;
  e.temperature = temperature;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

// The charge on a closed surface by Gauss's law: the exterior normal field of every element (the
// dense E dot n matrix on the element potentials) times eps0 and its area.
double EnclosedCharge(const BoundSolution& b) {
  const ReadNew::SurfacePotentials& s = b.solution;
  double q = 0.0;
  for (std::size_t i = 0; i < s.eDotNMatrix.size(); ++i) {
    double E = 0.0;
    for (std::size_t k = 0; k < s.eDotNMatrix[i].size(); ++k) {
      E += s.eDotNMatrix[i][k] * s.elementPotential[k];
    }
    q += vacuumPermittivity * E * b.elements[i].elementArea;
  }
  return q;
}

// A dielectric patch of thickness d, permittivity eps and conductivity sigma on a conducting
// sphere, in the dark and out of any plasma, under a constant current density J: the layer
// charges as V - Vg = (J d / sigma)(1 - exp(-t / tau)), tau = eps0 eps / sigma. The patch is one
// element of 320, so the share of the charge that spreads over the floating sphere stays far below
// the tolerance.
TEST(SurfaceStep, DarkDielectricChargesAgainstItsGroundInEverySolveMode) {
  const double J = 1e-7, d = 1e-4, eps = 3.0, sigma = 1e-12;
  const double tau = vacuumPermittivity * eps / sigma;
  const double plateau = J * d / sigma;  // 10 V
  ForEachSolve(everySolve, [&](const Solve mode) {
    auto layer = BoundSolution::Material("kapton", false, 1e13, eps, d);
    layer->bulkConductivity = sigma;
    layer->triboValue = J;
    BoundSolution b(TestMesh::Icosphere(1.0, 2), 1, layer, Aluminium());
    ReadNew::SurfacePotentials& s = b.solution;
    SelectSolve(mode, s);
    sim.surfaceRunSettings.stabilityLevel = 3;
    PrepareStep(b);
    s.timeStepList.assign(300, tau / 100.0);

    // The layer's conduction moves charge between the patch and the ground and creates none: the
    // charge on the sphere (panels of unequal areas) is what the current brought.
    auto chargeBalance = [&] {
      return EnclosedCharge(b) / (J * b.elements[0].elementArea * sim.environmentClock->time) - 1.0;
    };
    StepThrough(s, 100);
    EXPECT_NEAR(sim.environmentClock->time, tau, 1e-9 * tau);
    EXPECT_NEAR(chargeBalance(), 0.0, 1e-6);
    const double early = s.potentials[0] - s.potentials[1];
    EXPECT_NEAR(early, plateau * (1.0 - std::exp(-1.0)), 0.01 * plateau * (1.0 - std::exp(-1.0)));
    StepThrough(s, 200);
    const double late = s.potentials[0] - s.potentials[1];
    EXPECT_NEAR(late, plateau * (1.0 - std::exp(-3.0)), 0.01 * plateau * (1.0 - std::exp(-3.0)));
    EXPECT_NEAR(chargeBalance(), 0.0, 1e-6);
    // Steps far longer than tau: the implicit step settles on the plateau at once.
    s.timeStepList.assign(20, 5.0 * tau);
    StepThrough(s, 20);
    EXPECT_NEAR(s.potentials[0] - s.potentials[1], plateau, 0.01 * plateau);
    // The element lists follow the unknowns: the patch and every conductor at the ground.
    EXPECT_EQ(s.elementPotential[0], s.potentials[0]);
    EXPECT_EQ(s.elementPotential[319], s.groundPotential);
    EXPECT_EQ(s.groundPotential, s.potentials[1]);
  });
}

// The aluminium unit cube with one face (its two triangles, the dielectric elements) under
// `layer`, ready to step in `mode` without step caps.
std::unique_ptr<BoundSolution> FacedCube(Solve mode, std::shared_ptr<SurfaceMaterial> layer) {
  auto b =
      std::make_unique<BoundSolution>(TestMesh::Cube(1.0, 1), 2, std::move(layer), Aluminium());
  SelectSolve(mode, b->solution);
  sim.surfaceRunSettings.stabilityLevel = 3;
  PrepareStep(*b);
  return b;
}

// A floating aluminium cube with one face under Kapton (d = 1e-4 m, eps 3.5, sigma 1e-13 S/m),
// dark, out of any plasma, under a constant current J on that face. Its layers hold four orders of
// magnitude more charge per volt than the cube holds against space, yet all the current stays on
// the vehicle: after 100 s the field over its surface encloses J A t, and every solve mode lifts
// it alike (to about 1.6e5 V).
TEST(SurfaceStep, FloatingVehicleKeepsItsChargeInEverySolveMode) {
  const double J = 1e-7, t = 100.0;
  std::vector<double> grounds;
  ForEachSolve(everySolve, [&](const Solve mode) {
    auto layer = BoundSolution::Material("kapton", false, 1e16, 3.5, 1e-4);
    layer->bulkConductivity = 1e-13;
    layer->triboValue = J;
    const auto cube = FacedCube(mode, layer);
    BoundSolution& b = *cube;
    ReadNew::SurfacePotentials& s = b.solution;
    s.timeStepList.assign(100, t / 100.0);
    StepThrough(s, 100);
    EXPECT_DOUBLE_EQ(sim.environmentClock->time, t);
    const double injected = J * (b.elements[0].elementArea + b.elements[1].elementArea) * t;
    EXPECT_NEAR(EnclosedCharge(b) / injected - 1.0, 0.0, 1e-6);
    grounds.push_back(s.groundPotential);
  });
  for (const double g : grounds) EXPECT_NEAR(g / grounds[0], 1.0, 0.01) << g;
  EXPECT_GT(grounds[0], 1e5);
}

// A floating aluminium cube under a uniform current J on every panel, its faces cut on grid lines
// that widen in geometric progression so that the panels differ in area (the largest over the
// smallest: `areaRatio`): the field over its surface encloses J A t by Gauss's law whatever the
// panel sizes, in every solve mode, and keeps that charge once the current stops. One mesh puts
// Kapton layers (conducting along the surface and through the bulk) on its largest panels.
TEST(SurfaceStep, FloatingCubeKeepsItsChargeOnGradedPanels) {
  struct Case {
    const char* what;
    double areaRatio;
    int kaptonPanels;
  };
  const Case cases[] = {{"areas 11:1", 11.0, 0},
                        {"areas 64:1", 64.0, 0},
                        {"areas 64:1, Kapton on the largest panels", 64.0, 12}};
  const double J = 1e-9, dt = 5.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three cells a side: the largest cell over the smallest is q^4.
    const double q = std::pow(c.areaRatio, 0.25);
    std::vector<double> ticks = {0.0};
    for (double h = 0.2; ticks.size() < 4; h *= q) ticks.push_back(ticks.back() + h);
    ForEachSolve(everySolve, [&](const Solve mode) {
      TestMesh mesh = TestMesh::GradedCube(ticks);
      auto area = [&](const std::array<int, 3>& t) {
        return stepfixture::TriangleArea(mesh.nodes[static_cast<std::size_t>(t[0] - 1)],
                                         mesh.nodes[static_cast<std::size_t>(t[1] - 1)],
                                         mesh.nodes[static_cast<std::size_t>(t[2] - 1)]);
      };
      // The largest panels first: they take the layers.
      std::stable_sort(mesh.triangles.begin(), mesh.triangles.end(),
                       [&](const auto& x, const auto& y) { return area(x) > area(y); });
      auto metal = Aluminium();
      metal->triboValue = J;
      auto layer = BoundSolution::Material("kapton", false, 1e13, 3.5, 1e-4);
      layer->bulkConductivity = 1e-14;
      layer->triboValue = J;
      BoundSolution b(std::move(mesh), c.kaptonPanels, layer, metal);
      ReadNew::SurfacePotentials& s = b.solution;
      SelectSolve(mode, s);
      sim.surfaceRunSettings.stabilityLevel = 3;
      PrepareStep(b);
      double total = 0.0;
      for (const SurfaceElement& e : b.elements) total += e.elementArea;
      s.timeStepList.assign(5, dt);
      StepThrough(s, 5);
      const double injected = J * total * 5.0 * dt;
      EXPECT_NEAR(EnclosedCharge(b) / injected - 1.0, 0.0, 1e-6);
      // The source stops: the charge stays.
      metal->triboValue = 0.0;
      layer->triboValue = 0.0;
      StepThrough(s, 5);
      EXPECT_NEAR(EnclosedCharge(b) / injected - 1.0, 0.0, 1e-6);
    });
  }
}

// Two Kapton neighbours, the two triangles of one square cell of a floating aluminium cube, one
// 10 V above the other: conduction along the surface evens them out as exp(-t / tau), with
// tau = c A / (2 g) for the layer capacitance c = eps0 eps / d per area, the area A of each
// triangle, and g = 3 / rho_s between the two right isosceles triangles across their hypotenuse
// (two strips of length sqrt(2) h / 6 in series, sqrt(2) h wide). Cubes of side 1, 1/2 and 1/4,
// two cells a side: panels of 1/8, 1/32 and 1/128 m^2, whose pair settles 16 times faster on the
// smallest.
TEST(SurfaceStep, ConductionTimeConstantScalesWithThePanelArea) {
  const double rho = 1e13, eps = 3.5, d = 1e-4;
  const double c = vacuumPermittivity * eps / d, g = 3.0 / rho;
  for (const double side : {1.0, 0.5, 0.25}) {
    const double tau = c * side * side / 8.0 / (2.0 * g);
    SCOPED_TRACE("tau " + std::to_string(tau) + " s");
    ForEachSolve(everySolve, [&](const Solve mode) {
      BoundSolution b(TestMesh::Cube(side, 2), 2,
                      BoundSolution::Material("kapton", false, rho, eps, d), Aluminium());
      ReadNew::SurfacePotentials& s = b.solution;
      SelectSolve(mode, s);
      sim.surfaceRunSettings.stabilityLevel = 3;
      PrepareStep(b);
      s.potentials = {10.0, 0.0, 0.0};
      s.previousPotentials = s.secondPreviousPotentials = s.thirdPreviousPotentials = s.potentials;
      s.StoreResults();
      s.RefreshNormalFields();
      // Steps of tau / 100: the implicit steps decay as (1 + 1/100)^-100, 0.5 % short of exp(-1).
      s.timeStepList.assign(100, tau / 100.0);
      StepThrough(s, 100);
      const double before = s.potentials[0] - s.potentials[1];
      EXPECT_NEAR(before / (10.0 * std::exp(-1.0)), 1.0, 0.02);
      // A step of 20 tau neither overshoots nor turns the pair over: the implicit step leaves
      // 1 / (1 + 20) of the difference.
      s.timeStepList.assign(1, 20.0 * tau);
      StepThrough(s, 1);
      EXPECT_NEAR((s.potentials[0] - s.potentials[1]) / before * 21.0, 1.0, 0.02);
    });
  }
}

// A floating aluminium cube with one face (two cells a side, eight triangles) under Kapton that
// conducts along its surface (rho_s = 1e13 ohm/sq) and through its bulk (sigma = 1e-16 S/m). A
// current -J on the Kapton and a slightly larger one in all on the aluminium keep the vehicle's
// ground rising while each layer charges towards J d / sigma = 1 V below it. Steps of 1e5 to 1e7
// s, far longer than the conduction needs to hold each panel to its neighbours: every mode keeps
// the charge the currents brought, and the analytic modes (the exterior coupling kept to its
// diagonal) follow the full solve within 1 % in the ground and in the layer voltages.
TEST(SurfaceStep, AnalyticModesFollowAMovingGroundWithSurfaceConduction) {
  const double J = 1e-12, net = 1e-15;
  for (const double dt : {1e5, 1e6, 1e7}) {
    SCOPED_TRACE("steps of " + std::to_string(dt) + " s");
    std::vector<std::vector<double>> layers;
    std::vector<double> grounds;
    ForEachSolve(everySolve, [&](const Solve mode) {
      auto metal = Aluminium();
      metal->triboValue = (J + net) / 5.0;
      auto layer = BoundSolution::Material("kapton", false, 1e13, 3.5, 1e-4);
      layer->bulkConductivity = 1e-16;
      layer->triboValue = -J;
      BoundSolution b(TestMesh::Cube(1.0, 2), 8, layer, metal);
      ReadNew::SurfacePotentials& s = b.solution;
      SelectSolve(mode, s);
      sim.surfaceRunSettings.stabilityLevel = 3;
      PrepareStep(b);
      s.timeStepList.assign(10, dt);
      StepThrough(s, 10);
      const double injected = net * 10.0 * dt;
      EXPECT_NEAR(EnclosedCharge(b) / injected - 1.0, 0.0, 1e-6);
      std::vector<double> voltages;
      for (int i = 0; i < 8; ++i)
        voltages.push_back(s.potentials[static_cast<std::size_t>(i)] - s.groundPotential);
      layers.push_back(voltages);
      grounds.push_back(s.groundPotential);
    });
    ASSERT_EQ(layers.size(), 4U);
    for (std::size_t m = 1; m < 4; ++m) {
      EXPECT_NEAR(grounds[m] / grounds[0], 1.0, 0.01) << Name(everySolve.begin()[m]);
      for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(layers[m][i] / layers[0][i], 1.0, 0.01)
            << Name(everySolve.begin()[m]) << ", panel " << i << ": " << layers[m][i] << " V, "
            << layers[0][i] << " V in the full solve";
      }
    }
  }
}

// Two Kapton neighbours (the two triangles of one face of a floating cube, rho_s = 1e13 ohm/sq),
// one at 10 V and one at 0 V, joined only through the surface: steps of 1e7 s, twenty times the
// time c / 2g in which the pair evens out, settle both at the mean, and the pair keeps its
// charge.
TEST(SurfaceStep, SurfaceConductionSettlesANeighbourPairAtTheMean) {
  ForEachSolve(everySolve, [&](const Solve mode) {
    const auto cube = FacedCube(mode, BoundSolution::Material("kapton", false, 1e13, 3.5, 1e-4));
    ReadNew::SurfacePotentials& s = cube->solution;
    s.potentials = {10.0, 0.0, 0.0};
    s.previousPotentials = s.secondPreviousPotentials = s.thirdPreviousPotentials = s.potentials;
    s.StoreResults();
    s.RefreshNormalFields();
    auto pairCharge = [&] {
      double q = 0.0;
      for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 3; ++j) q += s.systemCapacitance[i][j] * s.potentials[j];
      }
      return q;
    };
    const double before = pairCharge();
    s.timeStepList.assign(100, 1e7);
    StepThrough(s, 100);
    EXPECT_NEAR(s.potentials[0] - s.potentials[2], 5.0, 0.01);
    EXPECT_NEAR(s.potentials[1] - s.potentials[2], 5.0, 0.01);
    EXPECT_NEAR(s.potentials[0] - s.potentials[1], 0.0, 1e-6);
    // The full solve moves charge only within the pair. The analytic elimination leaves the
    // exterior coupling between the two out, and the vehicle's charge balance hands what that
    // misses to the ground: a share of the order of that coupling against the layers'.
    const bool analytic = mode == Solve::direct || mode == Solve::nearestNeighbour;
    EXPECT_NEAR(pairCharge() / before - 1.0, 0.0, analytic ? 1e-4 : 1e-9);
  });
}

// An isolated conductor in a dark Maxwellian hydrogen plasma, with no emission of its own, floats
// where the retarded electron current e n sqrt(e Te / 2 pi me) exp(V / Te) meets the attracted
// ion current e n sqrt(e Ti / 2 pi mp) (1 - V / Ti) (orbit motion about a sphere).
TEST(SurfaceStep, IsolatedConductorFloatsAtTheLangmuirBalance) {
  const double n = 1e10, T = 1.0;
  const double Je =
      elementaryCharge * n * std::sqrt(elementaryCharge * T / (2.0 * piValue * electronMass));
  const double Ji =
      elementaryCharge * n * std::sqrt(elementaryCharge * T / (2.0 * piValue * protonMass));
  double low = -20.0, high = 0.0;
  for (int k = 0; k < 100; ++k) {
    const double V = 0.5 * (low + high);
    (Ji * (1.0 - V / T) - Je * std::exp(V / T) > 0.0 ? low : high) = V;
  }
  const double root = 0.5 * (low + high);

  ForEachSolve({Solve::fullDense, Solve::direct, Solve::nearestNeighbour}, [&](const Solve mode) {
    BoundSolution b(TestMesh::Icosphere(1.0, 0), 0, nullptr, Aluminium());
    ReadNew::SurfacePotentials& s = b.solution;
    SelectSolve(mode, s);
    s.environments = {Maxwellian(1, n, T), Maxwellian(2, n, T)};
    PrepareStep(b);
    s.timeStepList.assign(40, 1e-3);
    StepThrough(s, 40);
    EXPECT_NEAR(s.groundPotential, root, 0.01) << "balance at " << root;
    EXPECT_NEAR(s.currents[0] / (20.0 * Ji), 0.0, 1e-3);
  });
}

// When the field solver writes the fields of a solution with one ground, its assembly linearises
// only each element's own field; the shared matrix of several chassis is linearised in full
// either way.
TEST(SurfaceStep, SharedMatrixKeepsItsFieldCouplingWhenTheFieldSolverWritesTheFields) {
  SurfaceSettingsScope settings;
  StepSettingsScope stepSettings;
  LogCapture log;
  sim.sharedSurfaceMatrix = true;
  // No surface conduction: every coupling between elements is the field's.
  auto layer = BoundSolution::Material("kapton", false, 0.0, 3.0, 1e-4);
  BoundSolution b(TestMesh::Icosphere(1.0, 0), 10, layer, Aluminium());
  ReadNew::SurfacePotentials& s = b.solution;
  SelectSolve(Solve::direct, s);
  // Sunlit, in a plasma: the field charge limit sets the barrier the photoelectrons meet, so the
  // currents depend on the normal fields.
  layer->photoemission = 2e-5;
  s.environments = {Maxwellian(1, 1e10, 10.0), Maxwellian(2, 1e10, 10.0)};
  sim.environmentClock->periodIntensity = {1.0};
  sim.environmentClock->periodStart = {0.0};
  PrepareStep(b);
  for (auto& record : s.dielectricElements) record.illumination = -1.0;
  s.minimumPotential = -100.0;
  for (int i = 0; i < 10; ++i) s.potentials[static_cast<std::size_t>(i)] = -5.0 - i;
  s.StoreResults();
  s.allFieldsNegative = 0;
  auto assemble = [&](bool coupled) {
    sim.femFieldCoupling = coupled;
    s.AssembleSharedFluxes();
    return s.jacobian;
  };
  const DenseMatrix alone = assemble(false);
  const DenseMatrix coupled = assemble(true);
  int fieldTerms = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    for (std::size_t j = 0; j < 10; ++j) fieldTerms += i != j && alone[i][j] != 0.0 ? 1 : 0;
  }
  EXPECT_GT(fieldTerms, 0);
  EXPECT_EQ(coupled, alone);
}

// M dV = dt (I + J dV) for three unknowns, solved here by Cramer's rule.
TEST(SurfaceStep, FullSolveIsTheImplicitSystem) {
  const DenseMatrix M = {{3.0, -1.0, -0.5}, {-1.0, 4.0, -1.2}, {-0.6, -1.1, 5.0}};
  const DenseMatrix J = {{-0.8, 0.3, 0.2}, {0.1, -1.5, 0.4}, {0.25, 0.5, -0.9}};
  const std::vector<double> I = {0.7, -1.3, 0.4};
  const std::vector<double> V0 = {2.0, -3.0, 1.0};
  const double dt = 0.6;

  DenseMatrix A(3, std::vector<double>(3));
  std::vector<double> r(3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A[i][j] = M[i][j] - dt * J[i][j];
    r[i] = dt * I[i];
  }
  auto det = [](const DenseMatrix& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  std::vector<double> expected(3);
  for (int c = 0; c < 3; ++c) {
    DenseMatrix Ac = A;
    for (int i = 0; i < 3; ++i) Ac[i][c] = r[i];
    expected[c] = V0[c] + det(Ac) / det(A);
  }

  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    SurfaceSettingsScope settings;
    StepSettingsScope stepSettings;
    sim.nearestNeighborOn = sparse;
    sim.surfaceRunSettings.stabilityLevel = 3;
    ReadNew::SurfacePotentials s;
    s.dielectricCount = 2;
    s.analyticFormalism = false;
    s.systemCapacitance = M;
    s.jacobian = J;
    s.systemCapacitanceSparse = SparseMatrix(3, true);
    s.jacobianSparse = SparseMatrix(3, true);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        s.systemCapacitanceSparse.Set(i, j, M[i][j]);
        s.jacobianSparse.Set(i, j, J[i][j]);
      }
    }
    s.currents = I;
    s.potentials = V0;
    s.previousPotentials = s.secondPreviousPotentials = s.thirdPreviousPotentials = {0, 0, 0};
    double step = dt;
    EXPECT_TRUE(s.SolveImplicitUpdate(step));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.potentials[i], expected[i], 1e-12) << i;
    EXPECT_EQ(s.previousPotentials, V0);
    EXPECT_EQ(s.stepCounter, 1);
    EXPECT_DOUBLE_EQ(sim.environmentClock->time, dt);
  }
}

// The bounds on the change of one unknown in one step, by its previous value b.
TEST(SurfaceStep, StepCapsByPreviousValueAndStepSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int level;
    double dt, before, b, proposed;
    int attempt;
    double expected;
    bool ok;
  };
  const Case cases[] = {
      {"small rise", 1, 1.0, 3.0, 3.0, 6.0, 4, 6.0, true},
      {"rise above 5 V from 3 V", 1, 1.0, 3.0, 3.0, 10.0, 4, 8.0, false},
      {"fall below 50 V from 3 V", 1, 1.0, 3.0, 3.0, -60.0, 4, -47.0, false},
      {"rise of 1 V at 6 V", 1, 1.0, 6.0, 6.0, 8.0, 4, 7.0, false},
      {"rise of 20 V at -10 V", 1, 1.0, -10.0, -10.0, 15.0, 4, 10.0, false},
      {"rise of |b| at -100 V", 1, 1.0, -100.0, -100.0, 50.0, 4, 0.0, false},
      {"fall of 2000 V at -100 V", 1, 1.0, -100.0, -100.0, -3000.0, 4, -2100.0, false},
      {"fall of 2000 dt for long steps", 1, 2.0, -1100.0, -100.0, -3100.0, 4, -3100.0, true},
      {"level 2 fall of 2e4", 2, 1.0, -100.0, -100.0, -3100.0, 4, -3100.0, true},
      {"level 2 fall beyond 2e4", 2, 1.0, -100.0, -100.0, -30100.0, 4, -20100.0, false},
      {"level 3 leaves everything", 3, 1.0, 3.0, 3.0, 1003.0, 4, 1003.0, true},
      {"non-finite change undone", 1, 1.0, 3.0, 3.0, nan, 4, 3.0, true},
      {"ten times the last change for long steps", 1, 2.0, -1.0, 0.0, -40.0, 4, -10.0, true},
      {"no rate limit for steps up to 1 s", 1, 1.0, -1.0, 0.0, -40.0, 4, -40.0, true},
      {"from rest a long step still moves", 1, 10.0, 0.0, 0.0, -30.0, 4, -30.0, true},
      {"a testing attempt reports without capping", 1, 1.0, 3.0, 3.0, 10.0, 1, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepSettingsScope stepSettings;
    sim.surfaceRunSettings.stabilityLevel = c.level;
    ReadNew::SurfacePotentials s;
    s.dielectricCount = 1;
    // The element and the ground take the same case.
    s.previousPotentials = {c.b, c.b};
    s.secondPreviousPotentials = {c.before, c.before};
    s.potentials = {c.proposed, c.proposed};
    EXPECT_EQ(s.LimitPotentialSteps(c.dt, c.attempt), c.ok);
    if (std::isnan(c.expected)) continue;
    EXPECT_EQ(s.potentials[1], c.expected);  // the ground goes first
    if (c.attempt >= 2) {
      EXPECT_EQ(s.potentials[0], c.expected);
    }
  }

  // The ground's own change from the elimination: the level 1 fall bound does not grow with dt,
  // and a non-finite change is no change.
  StepSettingsScope stepSettings;
  ReadNew::SurfacePotentials s;
  s.dielectricCount = 0;
  s.previousPotentials = {-100.0};
  s.secondPreviousPotentials = {-1100.0};
  EXPECT_EQ(s.ClampGroundStep(-3000.0, 5.0), -2000.0);
  EXPECT_EQ(s.ClampGroundStep(nan, 1.0), 0.0);
  EXPECT_EQ(s.ClampGroundStep(150.0, 1.0), 100.0);
  sim.surfaceRunSettings.stabilityLevel = 3;
  EXPECT_EQ(s.ClampGroundStep(-3000.0, 5.0), -3000.0);
}

// The ground's cap gives the cap itself; the step it makes from a previous value b comes back
// from (b + cap) - b a rounding off the cap, inside it, for some b. It still reached the cap: a
// testing attempt says so whatever the last bits of b, so that a chassis halves a step alike
// alone and beside another. The rise above 5 V and the fall of a chassis near -31 kV.
TEST(SurfaceStep, AStepSetToTheCapReachesItAtEveryPreviousValue) {
  struct Case {
    double from;  // the previous values b run over [from, from + 1)
    double change, cap;
  };
  for (const Case& c : {Case{7.0, 3.0, 1.0}, Case{-31000.0, -5000.0, -2000.0}}) {
    SCOPED_TRACE(c.cap);
    StepSettingsScope stepSettings;
    ReadNew::SurfacePotentials s;
    s.dielectricCount = 0;
    int roundedInside = 0;
    for (int k = 0; k < 1000; ++k) {
      const double b = c.from + k / 997.0;
      s.previousPotentials = {b};
      s.secondPreviousPotentials = {b};
      const double step = s.ClampGroundStep(c.change, 1.0);
      ASSERT_EQ(step, c.cap);
      s.potentials = {b + step};
      if (std::abs((b + step) - b) < std::abs(step)) ++roundedInside;
      EXPECT_FALSE(s.LimitPotentialSteps(1.0, 1)) << b;
    }
    // The rounding the test is about does occur in the range.
    EXPECT_GT(roundedInside, 0);
  }
}

// A floating aluminium cube takes Q = J A t from a tribo current in its first ten steps of 1 s,
// enough to lift it by about 20 V. The caps of stability level 1 let it rise by 5 V, then by 1 V
// a step: they slow it, but what they hold back stays on the vehicle, so it ends where it ends
// without caps (level 3) and the field over it encloses Q, in every solve mode.
TEST(SurfaceStep, CapsSlowTheChargingButKeepTheCharge) {
  const double J = 2e-11;
  ForEachSolve(everySolve, [&](const Solve mode) {
    auto run = [&](int level) {
      *sim.environmentClock = EnvironmentClock{};
      auto metal = Aluminium();
      metal->triboValue = J;
      BoundSolution b(TestMesh::Cube(1.0, 1), 0, nullptr, metal);
      ReadNew::SurfacePotentials& s = b.solution;
      SelectSolve(mode, s);
      sim.surfaceRunSettings.stabilityLevel = level;
      PrepareStep(b);
      s.timeStepList.assign(60, 1.0);
      for (int k = 0; k < 60; ++k) {
        if (k == 10) metal->triboValue = 0.0;
        int index = k;
        s.Step(index);
        s.RefreshNormalFields();
      }
      const double injected = J * 6.0 * 10.0;
      EXPECT_NEAR(EnclosedCharge(b) / injected - 1.0, 0.0, 1e-6) << "level " << level;
      return s.groundPotential;
    };
    const double capped = run(1);
    const double free = run(3);
    EXPECT_GT(free, 15.0);
    EXPECT_NEAR(capped, free, 1e-6 * free);
  });
}

// Two floating aluminium cubes, their centres 5 m apart, each its own chassis in one shared
// matrix; a tribo current charges the second only. Each keeps its own charge, by Gauss's law over
// its panels, in every solve mode, and the charged one lifts the other by its field alone: V1 / V2
// is the mutual over the own elastance, 0.6607 a / d for cubes of side a at distance d (the panels
// of two squares a face come within 5 % of it).
TEST(SurfaceStep, ChassisSharingAMatrixKeepTheirOwnCharges) {
  const double J = 1e-9, t = 10.0;
  ForEachSolve(everySolve, [&](const Solve mode) {
    TestMesh mesh = TestMesh::Cube(1.0, 2);
    const auto first = static_cast<int>(mesh.triangles.size());
    const auto shift = static_cast<int>(mesh.nodes.size());
    const TestMesh other = TestMesh::Cube(1.0, 2);
    for (const Point3& x : other.nodes) mesh.nodes.push_back({x[0] + 5.0, x[1], x[2]});
    for (const auto& c : other.triangles) {
      mesh.triangles.push_back({c[0] + shift, c[1] + shift, c[2] + shift});
    }
    sim.sharedSurfaceMatrix = true;
    sim.chassisCount = 2;
    for (int p = 0; p < 2 * first; ++p) sim.surfaceTables.elementChassis[p] = p < first ? 1 : 2;
    BoundSolution b(std::move(mesh), 0, nullptr, Aluminium());
    auto charged = Aluminium();
    charged->triboValue = J;
    for (int p = first; p < 2 * first; ++p) b.materials[static_cast<std::size_t>(p)] = charged;
    ReadNew::SurfacePotentials& s = b.solution;
    SelectSolve(mode, s);
    sim.surfaceRunSettings.stabilityLevel = 3;
    PrepareStep(b);
    ASSERT_EQ(s.potentials.size(), 2U);  // a ground for each chassis
    s.timeStepList.assign(10, t / 10.0);
    StepThrough(s, 10);
    double q[2] = {0.0, 0.0};
    for (int p = 0; p < 2 * first; ++p) {
      double E = 0.0;
      for (int k = 0; k < 2 * first; ++k) {
        E += s.eDotNMatrix[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] *
             s.elementPotential[static_cast<std::size_t>(k)];
      }
      q[p < first ? 0 : 1] +=
          vacuumPermittivity * E * b.elements[static_cast<std::size_t>(p)].elementArea;
    }
    const double injected = J * 6.0 * t;
    EXPECT_NEAR(q[0] / injected, 0.0, 1e-6);
    EXPECT_NEAR(q[1] / injected, 1.0, 1e-6);
    ASSERT_EQ(s.chassisGroundPotentials.size(), 2U);
    const double V1 = s.chassisGroundPotentials[0], V2 = s.chassisGroundPotentials[1];
    EXPECT_EQ(V2, s.potentials[1]);
    EXPECT_EQ(s.elementPotential.back(), V2);
    EXPECT_NEAR(V1 / V2, 0.6607 / 5.0, 0.05 * 0.6607 / 5.0);
  });
}

// A step that overshoots a cap early in the run is redone at half its size: the potentials and
// the clock advance by half the listed step, and the host's counter points at the same entry.
TEST(SurfaceStep, HalvedStepAdvancesByHalfAndRepeatsTheEntry) {
  ForEachSolve({Solve::direct, Solve::nearestNeighbour}, [&](const Solve mode) {
    auto layer = BoundSolution::Material("kapton", false, 1e13, 3.0, 1e-4);
    layer->bulkConductivity = 1e-14;
    layer->triboValue = -1e-4;
    auto run = [&](bool adaptive, double dt, int& index) {
      sim.surfaceRunSettings.adaptiveTimeStepping = adaptive;
      sim.surfaceRunSettings.firstTimeStep = 0.1;
      sim.surfaceRunSettings.growthStepCount = 5;
      sim.environmentClock->time = 0.0;
      auto b = std::make_unique<BoundSolution>(TestMesh::Icosphere(1.0, 0), 10, layer, Aluminium());
      SelectSolve(mode, b->solution);
      PrepareStep(*b);
      b->solution.timeStepList = {dt, dt};
      b->solution.Step(index);
      return b;
    };
    int halvedIndex = 0;
    const auto halved = run(true, 1.0, halvedIndex);
    EXPECT_EQ(halvedIndex, -1);
    EXPECT_DOUBLE_EQ(sim.environmentClock->time, 0.5);
    int plainIndex = 0;
    const auto plain = run(false, 0.5, plainIndex);
    EXPECT_EQ(plainIndex, 0);
    EXPECT_EQ(halved->solution.potentials, plain->solution.potentials);
    // The cap was met: the listed step would have gone further.
    EXPECT_LT(plain->solution.potentials[0], -1.0);
  });
}

// Illumination periods start at their times; one step passes at most one start.
TEST(SurfaceStep, OnePeriodSwitchPerStep) {
  SurfaceSettingsScope settings;
  StepSettingsScope stepSettings;
  LogCapture log;
  BoundSolution b(TestMesh::Icosphere(1.0, 0), 0, nullptr, Aluminium());
  PrepareStep(b);
  EnvironmentClock& clock = *sim.environmentClock;
  clock.periodIntensity = {0.0, 1.0, 0.0};
  clock.periodStart = {0.0, 0.1, 0.2};
  b.solution.timeStepList = {0.5, 0.5};
  int index = 0;
  b.solution.Step(index);
  EXPECT_EQ(clock.currentPeriod, 1);
  EXPECT_EQ(log.Count("Updating Illumination: 2"), 1);
  index = 1;
  b.solution.Step(index);
  EXPECT_EQ(clock.currentPeriod, 2);
  EXPECT_EQ(log.Count("Updating Illumination: 3"), 1);
  EXPECT_EQ(log.Count(std::string(37, '*')), 4);
}

}  // namespace
