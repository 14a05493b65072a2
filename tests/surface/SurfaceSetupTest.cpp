// Setting up a surface solution: the time-step schedule, the decks, the solution order, the
// E dot n and capacitance matrices against the sphere, the repairs, and the illumination.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/Constants.h"
#include "core/ElementGeometry.h"
#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"
#include "surface/PanelIntegrals.h"
#include "surface/SurfaceSetupFixture.h"

namespace {

using surface_decks::Lines;

std::shared_ptr<SurfaceMaterial> Kapton() { return BoundSolution::Material("kapton", false); }
std::shared_ptr<SurfaceMaterial> Aluminium() { return BoundSolution::Material("aluminium", true); }

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// A set-up on this process alone, of a chassis object unless the test says otherwise.
struct SetupCase {
  ProcessLayoutScope layout;
  SurfaceCommScope comm{MPI_COMM_SELF};
  SurfaceSetupScope settings;
  ScratchDirectory dir;
  SetupCase() { sim.wholeVehicleSetup = false; }
};

std::vector<std::shared_ptr<SurfaceMaterial>> Repeat(std::shared_ptr<SurfaceMaterial> m, int n) {
  return std::vector<std::shared_ptr<SurfaceMaterial>>(static_cast<std::size_t>(n), m);
}

TestMesh Tetrahedron(double edge) {
  TestMesh m;
  const double h = edge / std::sqrt(8.0);
  m.nodes = {{h, h, h}, {h, -h, -h}, {-h, h, -h}, {-h, -h, h}};
  m.triangles = {{1, 2, 3}, {1, 4, 2}, {1, 3, 4}, {2, 4, 3}};
  return m;
}

TEST(SurfaceSchedule, GrowingThenLargestSteps) {
  struct Case {
    const char* what;
    double a, b;
    int n;
    double t;
    double covered;  // what the steps add up to
    int largest;     // trailing steps of exactly b
  };
  const Case cases[] = {
      {"duration beyond n largest steps", 1e-6, 1.0, 10, 100.0, 10.0, 10},
      {"all grow", 1e-3, 1000.0, 20, 900.0, 900.0, 0},
      {"most grow, the rest largest", 1e-3, 1000.0, 20, 3600.0, 3600.0, 3},
      {"few grow, the rest largest", 1e-4, 1.0, 40, 25.5, 25.5, 25},
      {"one step", 2.0, 5.0, 1, 5.0, 5.0, 1},
  };
  for (const Case& c : cases) {
    ReadNew::SurfacePotentials s;
    s.BuildTimeSteps(c.a, c.b, c.n, c.t);
    const auto& steps = s.timeStepList;
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(c.n)) << c.what;
    EXPECT_NEAR(Sum(steps), c.covered, 1e-7 * c.covered) << c.what;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << c.what;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), c.b), c.largest) << c.what;
    if (c.largest < c.n) {
      EXPECT_DOUBLE_EQ(steps.front(), c.a) << c.what;
    }
    EXPECT_LE(steps.back(), c.b) << c.what;
  }

  // Exactly the growing sum: steps 1, 2, 4, ... 512, the last b over the ratio.
  ReadNew::SurfacePotentials doubling;
  doubling.BuildTimeSteps(1.0, 1024.0, 10, 1023.0);
  ASSERT_EQ(doubling.timeStepList.size(), 10U);
  // The ratio is found by bisection to 1e-8 in its logarithm.
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(doubling.timeStepList[k], std::ldexp(1.0, k), 1e-7 * std::ldexp(1.0, k));
  }

  // Appends; nothing for no steps.
  doubling.BuildTimeSteps(1.0, 2.0, 0, 10.0);
  EXPECT_EQ(doubling.timeStepList.size(), 10U);
}

// The surface clock adds the steps one by one: once the growing steps are over, every time it
// shows is the duration less whole largest steps, to rounding (a schedule of 1 ms growing to 10 s
// over 2500 s puts its records at 2420 s, not 2420.0002 s).
TEST(SurfaceSchedule, TheClockReachesTheTimesAsked) {
  struct Case {
    double a, b;
    int n;
    double t;
  };
  const Case cases[] = {
      {1e-3, 10.0, 300, 2500.0}, {1e-4, 60.0, 200, 7200.0}, {1e-3, 1000.0, 20, 3600.0}};
  for (const Case& c : cases) {
    ReadNew::SurfacePotentials s;
    s.BuildTimeSteps(c.a, c.b, c.n, c.t);
    const auto& steps = s.timeStepList;
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(c.n));
    const auto largest = std::count(steps.begin(), steps.end(), c.b);
    ASSERT_GT(largest, 0) << c.t;
    double clock = 0.0;
    for (int k = 0; k < c.n; ++k) {
      clock += steps[static_cast<std::size_t>(k)];
      const int left = c.n - 1 - k;
      if (left < largest) {
        EXPECT_NEAR(clock, c.t - left * c.b, 1e-12 * c.t) << c.t << " step " << k;
      }
    }
  }
}

TEST(SurfaceSchedule, NoGrowthRatioGivesEqualStepsWithAWarning) {
  struct Case {
    double a, b;
    int n;
    double t;
  };
  // One step shorter than b; a duration below n first steps; b not above a; growing steps left
  // with nothing (or less than nothing) to fill once the largest steps are taken.
  const Case cases[] = {{1.0, 10.0, 1, 5.0},
                        {1.0, 10.0, 4, 2.0},
                        {5.0, 1.0, 4, 2.0},
                        {1e-3, 10.0, 20, 150.0},
                        {1e-2, 100.0, 15, 1050.0}};
  for (const Case& c : cases) {
    LogCapture log;
    ReadNew::SurfacePotentials s;
    s.BuildTimeSteps(c.a, c.b, c.n, c.t);
    ASSERT_EQ(s.timeStepList.size(), static_cast<std::size_t>(c.n));
    for (const double step : s.timeStepList) EXPECT_DOUBLE_EQ(step, c.t / c.n);
    EXPECT_EQ(log.Count("Warning: no growing time steps"), 1) << c.a << ' ' << c.t;
  }
  // No duration: no step at all rather than steps of no length.
  LogCapture log;
  ReadNew::SurfacePotentials s;
  s.BuildTimeSteps(1.0, 10.0, 4, 0.0);
  EXPECT_TRUE(s.timeStepList.empty());
  EXPECT_EQ(log.Count("none are taken"), 1);
}

// Runs the set-up of a small chassis object (the tetrahedron, dielectric) with the decks given.
struct DeckRun {
  SetupCase setup;
  LogCapture log;
  ReadNew::SurfacePotentials s;
  DeckRun() { s.keepPhaseMatrices = true; }  // the tests look at the parts of the system
  void Run(bool build = true) {
    const TestMesh mesh = Tetrahedron(1.0);
    s.Initialize(ChassisMesh(mesh, Repeat(Kapton(), 4)), build);
  }
};

TEST(SurfaceSetupDecks, ScheduleAndPeriodsFromTimeSteps) {
  {
    DeckRun r;
    Lines("timeSteps.dat", {"a = 0.001", "b = 1000", "N = 40", "T = 7200",
                            "Intensity = 1 Time = 0 numSteps = 20 Sun = 0 0 -2",
                            "Intensity = 0.5 Time = 3600 numSteps = 30 Sun = 1 0 0", "end"});
    r.Run(false);
    ASSERT_TRUE(r.s.checksPassed);
    const auto& steps = r.s.timeStepList;
    ASSERT_EQ(steps.size(), 50U);
    // Each period starts again from a and fills its own span.
    EXPECT_DOUBLE_EQ(steps[0], 0.001);
    EXPECT_DOUBLE_EQ(steps[20], 0.001);
    EXPECT_NEAR(std::accumulate(steps.begin(), steps.begin() + 20, 0.0), 3600.0, 1e-7 * 3600.0);
    EXPECT_NEAR(Sum(steps), 7200.0, 1e-7 * 7200.0);
    const EnvironmentClock& clock = *sim.environmentClock;
    ASSERT_EQ(clock.periodIntensity.size(), 2U);
    EXPECT_EQ(clock.periodSteps, (std::vector<int>{20, 30}));
    EXPECT_EQ(clock.periodStart, (std::vector<double>{0.0, 3600.0}));
    EXPECT_EQ(clock.sunDirectionZ[0], -1.0);  // made unit length
    EXPECT_EQ(clock.currentPeriod, 0);
    EXPECT_TRUE(r.log.HasLine("Sun Illumination Vector: 0 0 -1 Steps = 20"));
    EXPECT_TRUE(r.log.HasLine("Intensity = 0.5 Time Start = 3600"));
    EXPECT_TRUE(r.log.HasLine("Shading is: On"));
    EXPECT_EQ(sim.surfaceRunSettings.growthStepCount, 40);

    // A second object reads the same file: the periods are replaced, not repeated.
    ReadNew::SurfacePotentials again;
    again.Initialize(ChassisMesh(Tetrahedron(1.0), Repeat(Kapton(), 4)), false);
    EXPECT_EQ(clock.periodIntensity.size(), 2U);
    EXPECT_EQ(again.timeStepList, steps);
  }
  {
    // A period without a step count: one problem block and the single schedule.
    DeckRun r;
    Lines("timeSteps.dat", {"a = 1e-6 b = 1 N = 10 T = 100", "Intensity = 1 Sun = 0 0 0",
                            "Intensity = 1 Time = 50 numSteps = 0 S = 0 1 0"});
    r.Run(false);
    EXPECT_EQ(r.s.timeStepList, std::vector<double>(10, 1.0));
    EXPECT_EQ(r.log.Count("Problem in time varying solar illumination"), 2);
    // A sun vector of zeros makes its period dark whatever the intensity.
    EXPECT_EQ(sim.environmentClock->periodIntensity[0], 0.0);
    EXPECT_EQ(sim.environmentClock->sunDirectionY[0], 1.0);
  }
  {
    // Periods out of order cannot each fill their span: the single schedule.
    DeckRun r;
    Lines("timeSteps.dat",
          {"a = 1e-6 b = 1 N = 10 T = 100", "Intensity = 1 Time = 0 numSteps = 5 Sun = 0 0 1",
           "Intensity = 1 Time = 150 numSteps = 5 Sun = 0 0 1"});
    r.Run(false);
    EXPECT_EQ(r.s.timeStepList, std::vector<double>(10, 1.0));
    EXPECT_EQ(r.log.Count("Problem in time varying solar illumination"), 1);
    EXPECT_EQ(r.log.Count("Illumination period 2 starting at 150 s ends at 100 s"), 1);
  }
  {
    // No file: no step and one dark period.
    DeckRun r;
    r.Run(false);
    EXPECT_TRUE(r.s.checksPassed);
    EXPECT_TRUE(r.s.timeStepList.empty());
    EXPECT_EQ(sim.environmentClock->periodIntensity, std::vector<double>{0.0});
  }
  {
    // A value that is not a number stops the set-up and names the file and line.
    DeckRun r;
    Lines("timeSteps.dat", {"a = 1e-6", "b = 1", "N = 10x", "T = 100"});
    r.Run(false);
    EXPECT_FALSE(r.s.checksPassed);
    EXPECT_EQ(r.log.Count("timeSteps.dat line 3: \"10x\""), 1);
    EXPECT_TRUE(r.s.timeStepList.empty());
  }
}

TEST(SurfaceSetupDecks, ChargeLimitsAndTuningFiles) {
  struct Case {
    std::vector<std::string> chargeLimit;
    bool field, photo;
    int level;
    bool shading, analytic;
    double fullField;
    bool coupling, adaptive;
  };
  const Case cases[] = {
      {{}, true, false, 1, true, true, 0.0, false, false},
      {{"NOCL", "23"}, true, false, 2, true, true, 0.0, false, false},
      {{"FALSE TRUE", "3", "OFF", "MATRIX", "0.25 1", "ADAPTIVE"},
       false,
       true,
       3,
       false,
       false,
       0.25,
       true,
       true},
      {{"true false", "level", "off", "matrix", "-1 0", "adaptive"},
       true,
       false,
       1,
       true,
       true,
       0.0,
       false,
       false},
  };
  for (const Case& c : cases) {
    DeckRun r;
    if (!c.chargeLimit.empty()) Lines("chargeLimit.dat", c.chargeLimit);
    r.Run();
    ASSERT_TRUE(r.s.checksPassed);
    EXPECT_EQ(r.s.fieldChargeLimit, c.field);
    EXPECT_EQ(r.s.photoBarrierLimit, c.photo);
    EXPECT_EQ(sim.surfaceRunSettings.stabilityLevel, c.level);
    EXPECT_EQ(sim.surfaceRunSettings.shadingOn, c.shading);
    EXPECT_EQ(r.s.analyticFormalism, c.analytic);
    EXPECT_EQ(sim.femFieldCoupling, c.coupling);
    EXPECT_EQ(sim.surfaceRunSettings.adaptiveTimeStepping, c.adaptive);
    // The share is in force again once the matrices are built.
    EXPECT_EQ(sim.fullFieldMatrix, c.fullField);
    EXPECT_TRUE(r.log.HasLine(std::string("E-field Charge Limit: ") + (c.field ? "On" : "Off")));
    EXPECT_TRUE(r.log.HasLine("Stability Level: " + std::to_string(c.level)));
  }
  {
    DeckRun r;
    Lines("chargeLimit.dat", {"", "", "", "", "0.5 inf"});
    r.Run();
    EXPECT_FALSE(r.s.checksPassed);
    EXPECT_EQ(r.log.Count("chargeLimit.dat line 5: \"inf\""), 1);
  }

  struct Tolerance {
    const char* text;
    double value;
    bool interpreted;
  };
  for (const Tolerance& t : {Tolerance{"0", 1e-6, false}, Tolerance{"1", 1e-6, false},
                             Tolerance{"abc", 1e-6, false}, Tolerance{"1e-4", 1e-4, true}}) {
    DeckRun r;
    Lines("SurfaceConvergenceTolerance.in", {t.text});
    r.Run(false);
    EXPECT_EQ(sim.surfaceRunSettings.surfaceConvergenceTolerance, t.value) << t.text;
    EXPECT_EQ(r.log.Count("Surface Convergence Tolerance not interpreted correctly, using "
                          "default of 1.0e-06"),
              t.interpreted ? 0 : 1)
        << t.text;
    EXPECT_EQ(r.log.Count("Surface Convergence Toleranc: 0.0001 (default is 1.0e-06) "),
              t.interpreted ? 1 : 0);
  }
  {
    DeckRun r;
    Lines("SurfaceStabilityControl.in", {"3.5 7"});
    r.Run(false);
    EXPECT_EQ(r.s.smallDerivativeWeight, 3.5);
    EXPECT_EQ(r.s.smallDerivativeWidth, 7.0);
    EXPECT_TRUE(
        r.log.HasLine("Surface Stability Controls: Small derivative weight 3.5 (default is 4.0) "));
    EXPECT_TRUE(r.log.HasLine("Minimum Derivative is On/Off: 0 (default is off) "));
    EXPECT_TRUE(r.log.HasLine("Minimum derivative high ground value 1e+06 (default is 100.0) "));
    EXPECT_TRUE(r.log.HasLine("Minimum derivative nominal value 1 (default is 1.0) "));
  }
  {
    DeckRun r;
    sim.picOn = true;
    r.Run(false);
    EXPECT_TRUE(r.s.particleInCellCharging);
    EXPECT_FALSE(r.s.hybridCharging);
    EXPECT_TRUE(r.log.HasLine("Surface Charging: Particle in Cell"));
    EXPECT_TRUE(r.log.HasLine("Surface Charging: Direct Solution Method"));
  }
}

TEST(SurfaceSetupDecks, ResultFilesKeptAndHistoryNamedOnce) {
  DeckRun r;
  sim.surfaceRunSettings.surfaceHistoryFileName.clear();
  for (const char* name : {"plexaSURF_results.dat", "simple_plot.dat"}) Lines(name, {"old"});
  r.Run(false);
  const std::string history = sim.surfaceRunSettings.surfaceHistoryFileName;
  // The build date and time with blanks and colons made underscores.
  ASSERT_GT(history.size(), 4U);
  EXPECT_EQ(history.substr(history.size() - 4), ".dat");
  EXPECT_EQ(history.find_first_of(" :"), std::string::npos);
  EXPECT_EQ(std::count(history.begin(), history.end(), '_'), history[4] == '_' ? 6 : 5);
  EXPECT_EQ(r.s.resultFileName, "plexaSURF_results.dat");
  // The set-up leaves the files of a run before as they are: a check after it may still refuse
  // the run. The run's set-up empties them once every check has passed.
  for (const char* name : {"plexaSURF_results.dat", "simple_plot.dat"}) {
    std::ifstream in(name);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "old") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(history));
  sim.surfaceRunSettings.surfaceHistoryFileName = "kept.dat";
  ReadNew::SurfacePotentials second;
  second.Initialize(ChassisMesh(Tetrahedron(1.0), Repeat(Kapton(), 4)), false);
  EXPECT_EQ(sim.surfaceRunSettings.surfaceHistoryFileName, "kept.dat");
  EXPECT_EQ(second.setupCount, 1);
}

// Sum over the elements of area times eps0 times the normal field at one volt on every element:
// the charge of the surface at one volt.
double ChargeFromField(const ReadNew::SurfacePotentials& s) {
  double q = 0.0;
  for (int i = 0; i < s.elementCount; ++i) {
    const auto& row = s.eDotNMatrix[static_cast<std::size_t>(i)];
    q += s.ElementRecord(i).elementArea * vacuumPermittivity * Sum(row);
  }
  return q;
}

TEST(SurfaceGeometrySetup, ConductingSphereHoldsItsCapacitance) {
  // At one volt the charge of the conducting sphere, from the normal fields of the E dot n
  // matrix, is 4 pi eps0 R less the field deficit of flat panels collocated at their centroids
  // (about 5 % at 320 panels, halving with each refinement).
  const double R = 0.8;
  DeckRun r;
  const TestMesh mesh = TestMesh::Icosphere(R, 2);
  const int w = static_cast<int>(mesh.triangles.size());
  r.s.Initialize(ChassisMesh(mesh, Repeat(Aluminium(), w)), true);
  ASSERT_TRUE(r.s.checksPassed);
  EXPECT_FALSE(r.s.matrixError);
  EXPECT_EQ(r.s.dielectricCount, 0);
  EXPECT_EQ(r.s.conductorCount, w);
  ASSERT_EQ(r.s.eDotNMatrix.size(), static_cast<std::size_t>(w));
  const double ratio = ChargeFromField(r.s) / (4.0 * std::numbers::pi * vacuumPermittivity * R);
  EXPECT_GT(ratio, 0.94);
  EXPECT_LT(ratio, 1.0);
  // The ground alone: a 1 x 1 system, the sphere's charge at one volt per mean panel area (the
  // panels of the icosphere differ in area).
  ASSERT_EQ(r.s.systemCapacitance.size(), 1U);
  EXPECT_EQ(r.s.potentials.size(), 1U);
  const double meanArea = r.s.totalArea / w;
  EXPECT_NEAR(r.s.systemCapacitance[0][0] * meanArea / ChargeFromField(r.s), 1.0, 1e-12);
  EXPECT_EQ(r.s.phase1Matrix, (DenseMatrix{{0.0}}));
  EXPECT_EQ(r.log.Count("Bad Mesh Element"), 0);
  // The working matrices are released; their w rows stay.
  EXPECT_EQ(r.s.cmatrix.size(), static_cast<std::size_t>(w));
  EXPECT_TRUE(r.s.cmatrix[0].empty() && r.s.fmatrix[0].empty() && r.s.cimatrix[0].empty());
  EXPECT_EQ(r.log.Count("Geometry Processing: 1"), 1);
  EXPECT_EQ(r.log.Count("Time to invert matrix: "), 1);
}

// Elements of the level-1 icosphere: every third one a conductor, the others of `dielectric`
// (or of `other` where p % 4 == 1).
std::vector<std::shared_ptr<SurfaceMaterial>> Mixed(
    int w, std::shared_ptr<SurfaceMaterial> dielectric,
    std::shared_ptr<SurfaceMaterial> other = nullptr) {
  std::vector<std::shared_ptr<SurfaceMaterial>> m;
  auto aluminium = Aluminium();
  for (int p = 0; p < w; ++p) {
    m.push_back(p % 3 == 0 ? aluminium : (other && p % 4 == 1 ? other : dielectric));
  }
  return m;
}

TEST(SurfaceGeometrySetup, SolutionOrderAndReducedMatrices) {
  DeckRun r;
  const TestMesh mesh = TestMesh::Icosphere(1.0, 1);
  const int w = static_cast<int>(mesh.triangles.size());
  // The whole vehicle: the global tables themselves take the solution order.
  sim.wholeVehicleSetup = true;
  sim.surfaceTables.surfaceNodes = mesh.nodes;
  sim.surfaceTables.surfaceTriangles = mesh.triangles;
  auto kapton = Kapton();
  sim.surfaceTables.surfaceMaterials = Mixed(w, kapton);
  sim.energyThreshold = 0.7;
  r.s.Initialize(ChassisMesh(TestMesh{}, {}), true);
  ASSERT_TRUE(r.s.checksPassed);
  ReadNew::SurfacePotentials& s = r.s;
  const int k = (w + 2) / 3;
  const int n = w - k;
  ASSERT_EQ(s.dielectricCount, n);
  ASSERT_EQ(s.conductorCount, k);
  for (int p = 0; p < w; ++p) {
    const int e = s.elementOfLocalIndex[static_cast<std::size_t>(p)];
    EXPECT_EQ(s.localIndexOfElement[static_cast<std::size_t>(e)], p);
    EXPECT_EQ(e % 3 == 0, p >= n) << p;
    EXPECT_EQ(sim.surfaceTables.surfaceTriangles[static_cast<std::size_t>(p)],
              mesh.triangles[static_cast<std::size_t>(e)]);
    EXPECT_EQ(sim.surfaceTables.surfaceMaterials[static_cast<std::size_t>(p)]->isConductor, p >= n);
    EXPECT_EQ(sim.surfaceTables.surfaceElements[static_cast<std::size_t>(p)].hitEnergyLimit, 0.7);
    EXPECT_EQ(s.ElementRecord(p).hitEnergyLimit, 0.7);
  }
  // Dielectrics keep their input order, then the conductors keep theirs.
  EXPECT_TRUE(std::is_sorted(s.elementOfLocalIndex.begin(), s.elementOfLocalIndex.begin() + n));
  EXPECT_TRUE(std::is_sorted(s.elementOfLocalIndex.begin() + n, s.elementOfLocalIndex.end()));

  const double c = kapton->dielectricCapacitance;
  ASSERT_GT(c, 0.0);
  const auto un = static_cast<std::size_t>(n);
  ASSERT_EQ(s.systemCapacitance.size(), un + 1);
  const double eps0 = vacuumPermittivity;
  // The ground's row is the charge the conductors hold per volt: under each layer, and on each
  // conductor panel, the density times the panel's area, in units of the mean panel area.
  const double meanArea = s.totalArea / w;
  auto weight = [&](std::size_t p) {
    return s.ElementRecord(static_cast<int>(p)).elementArea / meanArea;
  };
  double layers = 0.0;
  for (std::size_t i = 0; i < un; ++i) {
    EXPECT_EQ(s.phase1Matrix[i][i], c);
    EXPECT_EQ(s.phase1Matrix[i][un], -c);
    EXPECT_NEAR(s.phase1Matrix[un][i], -c * weight(i), 1e-12 * c * weight(i));
    layers += c * weight(i);
    double column = 0.0, row = 0.0;
    for (std::size_t q = un; q < static_cast<std::size_t>(w); ++q) {
      column += s.eDotNMatrix[i][q];
      row += s.eDotNMatrix[q][i] * weight(q);
    }
    EXPECT_NEAR(s.phase2Matrix[i][un], eps0 * column, 1e-12 * std::fabs(eps0 * column));
    EXPECT_NEAR(s.phase2Matrix[un][i], eps0 * row, 1e-12 * std::fabs(eps0 * row));
    EXPECT_EQ(s.phase2Matrix[i][(i + 1) % un], eps0 * s.eDotNMatrix[i][(i + 1) % un]);
    // The system matrix and its three lists; a sound sphere needs no repair.
    EXPECT_EQ(s.capacitanceDiagonal[i], s.systemCapacitance[i][i]);
    EXPECT_EQ(s.capacitanceGroundColumn[i], s.systemCapacitance[i][un]);
    EXPECT_EQ(s.capacitanceGroundRow[i], s.systemCapacitance[un][i]);
    EXPECT_LT(s.capacitanceGroundColumn[i], 0.0);
    EXPECT_EQ(s.systemCapacitance[i][i], s.phase2Matrix[i][i] + c);
  }
  EXPECT_NEAR(s.phase1Matrix[un][un], layers, 1e-12 * layers);
  EXPECT_EQ(r.log.Count("Bad Mesh Element"), 0);
  // The conductors' ground sees the sphere's charge: positive.
  EXPECT_GT(s.phase2Matrix[un][un], 0.0);
  EXPECT_EQ(s.potentials.size(), un + 1);
  EXPECT_EQ(s.elementPotential.size(), static_cast<std::size_t>(w));
  EXPECT_EQ(s.normalFieldLevels.size(), 2U);
  EXPECT_EQ(s.barrier.size(), static_cast<std::size_t>(w));
}

// The system capacitance is the sum of the layer and exterior matrices, entry for entry, whether
// the two parts are kept after the set-up or released to save their memory.
TEST(SurfaceGeometrySetup, SystemCapacitanceIsItsPartsKeptOrNot) {
  const TestMesh mesh = TestMesh::Icosphere(1.0, 1);
  const int w = static_cast<int>(mesh.triangles.size());
  auto kapton = Kapton();
  DeckRun kept, released;
  released.s.keepPhaseMatrices = false;
  for (DeckRun* r : {&kept, &released}) {
    r->s.Initialize(ChassisMesh(mesh, Mixed(w, kapton)), true);
    ASSERT_TRUE(r->s.checksPassed);
  }
  const ReadNew::SurfacePotentials& k = kept.s;
  const auto size = static_cast<std::size_t>(k.dielectricCount + 1);
  ASSERT_GT(size, 2U);
  ASSERT_EQ(k.systemCapacitance.size(), size);
  ASSERT_EQ(k.phase1Matrix.size(), size);
  ASSERT_EQ(k.phase2Matrix.size(), size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) {
      EXPECT_EQ(k.systemCapacitance[i][j], k.phase2Matrix[i][j] + k.phase1Matrix[i][j])
          << i << ' ' << j;
    }
  }
  const ReadNew::SurfacePotentials& r = released.s;
  EXPECT_TRUE(r.phase1Matrix.empty());
  EXPECT_TRUE(r.phase2Matrix.empty());
  EXPECT_EQ(r.systemCapacitance, k.systemCapacitance);
  EXPECT_EQ(r.capacitanceDiagonal, k.capacitanceDiagonal);
  EXPECT_EQ(r.capacitanceGroundColumn, k.capacitanceGroundColumn);
  EXPECT_EQ(r.capacitanceGroundRow, k.capacitanceGroundRow);
}

TEST(SurfaceGeometrySetup, DielectricOnlyCouplesToTheGroundThroughItsLayers) {
  DeckRun r;
  const TestMesh mesh = TestMesh::Icosphere(1.0, 1);
  const int w = static_cast<int>(mesh.triangles.size());
  auto kapton = Kapton();
  r.s.Initialize(ChassisMesh(mesh, Repeat(kapton, w)), true);
  ASSERT_TRUE(r.s.checksPassed);
  const ReadNew::SurfacePotentials& s = r.s;
  ASSERT_EQ(s.conductorCount, 0);
  const auto n = static_cast<std::size_t>(w);
  const double c = kapton->dielectricCapacitance;
  // The ground holds under each layer the opposite of its charge over its area (the icosphere's
  // panels differ in area), in units of the mean panel area.
  const double meanArea = s.totalArea / w;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(s.phase2Matrix[i][n], 0.0);
    EXPECT_EQ(s.phase2Matrix[n][i], 0.0);
    EXPECT_EQ(s.capacitanceGroundColumn[i], -c);
    const double weight = s.ElementRecord(static_cast<int>(i)).elementArea / meanArea;
    EXPECT_NEAR(s.capacitanceGroundRow[i], -c * weight, 1e-12 * c * weight);
  }
  EXPECT_EQ(s.phase2Matrix[n][n], 0.0);
  EXPECT_NEAR(s.systemCapacitance[n][n], w * c, 1e-12 * w * c);
}

TEST(SurfaceGeometrySetup, WrongSignGroundCouplingsTakeTheirMaterialsMean) {
  DeckRun r;
  const TestMesh mesh = TestMesh::Icosphere(1.0, 1);
  const int w = static_cast<int>(mesh.triangles.size());
  // A negative dielectric constant turns the layer's ground coupling positive: every element of
  // that material is a bad element, and its material has no sound entry to average (mean 0).
  auto bad = BoundSolution::Material("bad", false, 1e13, -3.0);
  auto kapton = Kapton();
  r.s.Initialize(ChassisMesh(mesh, Mixed(w, kapton, bad)), true);
  ASSERT_TRUE(r.s.checksPassed);
  const ReadNew::SurfacePotentials& s = r.s;
  const auto n = static_cast<std::size_t>(s.dielectricCount);
  int repaired = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s.dielectricMaterials[i] == bad) {
      ++repaired;
      EXPECT_EQ(s.capacitanceGroundColumn[i], 0.0);
      EXPECT_EQ(s.capacitanceGroundRow[i], 0.0);
      EXPECT_EQ(s.systemCapacitance[i][n], 0.0);
      EXPECT_EQ(s.systemCapacitance[n][i], 0.0);
      EXPECT_GE(r.log.Count("Case 2 Bad Mesh Element " + std::to_string(i) + " interpreted"), 1);
    } else {
      EXPECT_LT(s.capacitanceGroundColumn[i], 0.0);
      EXPECT_EQ(s.capacitanceGroundColumn[i], s.phase1Matrix[i][n] + s.phase2Matrix[i][n]);
    }
  }
  ASSERT_GT(repaired, 0);
  EXPECT_EQ(r.log.Count("Case 2 Bad Mesh Element "), repaired);
  EXPECT_EQ(r.log.Count("Case 3 Bad Mesh Element "), repaired);
}

TEST(SurfaceGeometrySetup, NoMatricesWithoutABuild) {
  const TestMesh mesh = Tetrahedron(1.0);
  auto materials = [] { return std::vector{Aluminium(), Kapton(), Aluminium(), Kapton()}; };
  {
    // Independent chassis matrices: the whole vehicle is put in order, and that is all.
    DeckRun r;
    sim.wholeVehicleSetup = true;
    sim.sharedSurfaceGeometry = false;
    sim.surfaceTables.surfaceNodes = mesh.nodes;
    sim.surfaceTables.surfaceTriangles = mesh.triangles;
    sim.surfaceTables.surfaceMaterials = materials();
    Lines("chargeLimit.dat", {"", "", "", "", "0.5"});
    r.s.Initialize(ChassisMesh(TestMesh{}, {}), true);
    ASSERT_TRUE(r.s.checksPassed);
    EXPECT_EQ(sim.surfaceTables.surfaceTriangles[0], mesh.triangles[1]);
    EXPECT_EQ(r.s.dielectricCount, 2);
    EXPECT_TRUE(r.s.systemCapacitance.empty() && r.s.eDotNMatrix.empty());
    EXPECT_TRUE(r.s.edgeElements.empty());
    EXPECT_EQ(r.s.potentials.size(), 3U);
    EXPECT_EQ(sim.fullFieldMatrix, 0.5);
  }
  {
    // The field solver carries the surface: neighbours are matched, nothing is built, and the
    // share of far pairs stays off.
    DeckRun r;
    Lines("chargeLimit.dat", {"", "", "", "", "0.5"});
    r.s.femSolverSurface = true;
    r.s.Initialize(ChassisMesh(mesh, materials()), true);
    ASSERT_TRUE(r.s.checksPassed);
    EXPECT_FALSE(r.s.edgeElements.empty());
    EXPECT_TRUE(r.s.systemCapacitance.empty() && r.s.eDotNMatrix.empty());
    EXPECT_TRUE(r.s.phase1Matrix.empty());
    EXPECT_EQ(r.s.potentials.size(), 3U);
    EXPECT_EQ(sim.fullFieldMatrix, 0.0);
  }
}

TEST(SurfaceGeometrySetup, NearestNeighbourStorage) {
  const TestMesh mesh = TestMesh::Icosphere(1.0, 1);
  const int w = static_cast<int>(mesh.triangles.size());
  DenseMatrix fullField;
  {
    DeckRun r;
    r.s.Initialize(ChassisMesh(mesh, Mixed(w, Kapton())), true);
    fullField = r.s.eDotNMatrix;
  }
  {
    DeckRun r;
    sim.nearestNeighborOn = true;
    auto kapton = Kapton();
    r.s.Initialize(ChassisMesh(mesh, Mixed(w, kapton)), true);
    ASSERT_TRUE(r.s.checksPassed);
    const ReadNew::SurfacePotentials& s = r.s;
    const int n = s.dielectricCount;
    // Order 1: every element its own only neighbour, the inverse the reciprocal diagonal, so the
    // sparse E dot n matrix is diagonal: 2 pi over the element's own potential integral.
    for (int i = 0; i < w; ++i) {
      const Point3 a = s.Corner(i, 0), b = s.Corner(i, 1), d = s.Corner(i, 2);
      const PanelList panel{PanelPoint{(a[0] + b[0] + d[0]) / 3.0, (a[1] + b[1] + d[1]) / 3.0,
                                       (a[2] + b[2] + d[2]) / 3.0},
                            a, b, d, TriangleUnitNormal(a, b, d)};
      EXPECT_NEAR(s.eDotNMatrixSparse.Get(i, i), 2.0 * piValue / TriangleSelfPotential(panel),
                  1e-9 * s.eDotNMatrixSparse.Get(i, i));
      EXPECT_EQ(s.eDotNMatrixSparse.Get(i, (i + 1) % w), 0.0);
    }
    // The diagonal floor keeps each dielectric's diagonal 1 % above its layer. What it adds
    // lies between the element and its ground, as the layer does: the charge the element holds
    // at one volt on it and its ground alike is still its exterior field's alone.
    const double c = kapton->dielectricCapacitance;
    for (int i = 0; i < n; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      EXPECT_EQ(s.capacitanceDiagonal[ui], 1.01 * c);
      EXPECT_EQ(s.systemCapacitanceSparse.Get(i, i), 1.01 * c);
      const double exterior = vacuumPermittivity * s.eDotNMatrixSparse.Get(i, i);
      EXPECT_NEAR(s.capacitanceDiagonal[ui] + s.capacitanceGroundColumn[ui], exterior, 1e-9 * c);
      EXPECT_EQ(s.systemCapacitanceSparse.Get(i, n), s.capacitanceGroundColumn[ui]);
    }
    EXPECT_TRUE(s.eDotNMatrix.empty());
    EXPECT_EQ(r.log.Count("Refilling the matrices "), 0);
  }
  {
    // A full field share refills a dense E dot n matrix over every pair: that of full storage.
    DeckRun r;
    sim.nearestNeighborOn = true;
    Lines("chargeLimit.dat", {"", "", "", "", "1"});
    r.s.Initialize(ChassisMesh(mesh, Mixed(w, Kapton())), true);
    ASSERT_TRUE(r.s.checksPassed);
    EXPECT_EQ(r.log.Count("Refilling the matrices "), 1);
    EXPECT_EQ(r.s.eDotNMatrix, fullField);
    EXPECT_EQ(sim.fullFieldMatrix, 1.0);
    EXPECT_EQ(r.s.capacitanceDiagonal.size(), static_cast<std::size_t>(r.s.dielectricCount + 1));
  }
}

// Two unit squares, one above the other, and a third beside the lower one: normals up.
TestMesh Plates() {
  TestMesh m;
  for (const auto& [x, z] : {std::pair{0.0, 0.0}, std::pair{0.0, 1.0}, std::pair{2.0, 0.0}}) {
    const int b = static_cast<int>(m.nodes.size()) + 1;
    m.nodes.push_back({x, 0, z});
    m.nodes.push_back({x + 1, 0, z});
    m.nodes.push_back({x + 1, 1, z});
    m.nodes.push_back({x, 1, z});
    m.triangles.push_back({b, b + 1, b + 2});
    m.triangles.push_back({b, b + 2, b + 3});
  }
  return m;
}

TEST(SurfaceIllumination, FacingShadedAndDark) {
  constexpr double unlit = 1e-6;
  struct Case {
    const char* what;
    std::array<double, 3> sun;
    double intensity;
    bool shading;
    std::array<double, 3> factors;  // lower plate, upper plate, plate beside
  };
  const double tilt = 1.0 / std::sqrt(1.04);
  const Case cases[] = {
      {"overhead sun", {0, 0, -1}, 1.0, true, {unlit, -1.0, -1.0}},
      {"no shading", {0, 0, -1}, 1.0, false, {-1.0, -1.0, -1.0}},
      {"dark", {0, 0, -1}, 0.0, true, {unlit, unlit, unlit}},
      {"faint", {0, 0, -1}, 0.9e-6, true, {unlit, unlit, unlit}},
      {"from below", {0, 0, 1}, 1.0, true, {unlit, unlit, unlit}},
      // Grazing light counts as lit and is ray-tested: cosine 0 unless something is in the way.
      {"grazing", {1, 0, 0}, 1.0, true, {0.0, 0.0, 0.0}},
      // Slanted, the upper plate still in the way of the lower plate's centroids.
      {"slanted", {0.2 * tilt, 0, -tilt}, 1.0, true, {unlit, -tilt, -tilt}},
  };
  for (const Case& c : cases) {
    SurfaceSetupScope settings;
    ScratchDirectory dir;
    BoundSolution b(Plates(), 6, Kapton(), Aluminium());
    LogCapture log;
    ASSERT_TRUE(b.solution.DetermineCapacitance());
    EnvironmentClock& clock = *sim.environmentClock;
    clock.periodIntensity = {0.0, c.intensity};
    clock.sunDirectionX = {0.0, c.sun[0]};
    clock.sunDirectionY = {1.0, c.sun[1]};
    clock.sunDirectionZ = {0.0, c.sun[2]};
    clock.currentPeriod = 1;
    sim.surfaceRunSettings.shadingOn = c.shading;
    b.solution.DetermineIllum();
    for (int p = 0; p < 6; ++p) {
      EXPECT_NEAR(b.elements[static_cast<std::size_t>(p)].illumination,
                  c.factors[static_cast<std::size_t>(p / 2)], 1e-15)
          << c.what << " element " << p;
    }
  }
}

}  // namespace
