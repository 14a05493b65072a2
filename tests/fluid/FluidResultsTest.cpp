// The fluid results: the ElmerPost headers and the records of the fluid, cycle and deposition
// files in both text layouts, the fluid and cycle records of the HDF5 files, the progress report
// with its plot tables, and the conservation tables on a box split over the compute processes
// (one of them off the main host with three processes or more).

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/OutputViews.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "output/H5Datasets.h"
#include "output/OutputTestSupport.h"
#include "support/GlobalMesh.h"
#include "support/ProcessLayoutScope.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Sci(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits, v);
  return text;
}

// A value of the state written into the model: distinct per component, node and record.
double Value(int quantity, int c, std::size_t i, int record) {
  return (quantity + 1) * 100.0 + c * 10.0 + static_cast<double>(i) + record * 0.25;
}

// A fluid model on the global object with its result files set up by femFluid::Setup in a
// directory of this process's own, over the ten nodes of CubeNodes (a unit cube and two nodes
// beside it).
class FluidResults : public testing::Test {
protected:
  void SetUp() override {
    ResetOutputFailureReports();
    ClearRunFailure();
    ClearGlobalMesh();
    sim.nodes = CubeNodes();
    sim.fluid = std::make_unique<femFluid>();
    sim.fluidOn = true;
    sim.elmerOutput = sim.setupSwitches.hdf5Output = sim.setupSwitches.hdf5Parallel = false;
    sim.fluidSettings.fluidCycles = sim.fluidSettings.coupledFluidCycles =
        sim.fluidSettings.fluidTrackConserved = false;
    sim.femSettings.fluidSource = false;
    sim.fluidSettings.normalVelocityPresent = false;
    sim.outputDeckSettings.hdf5Deflate = 3;
    sim.scheduleSettings.fluidIntervals = {3, 4};
    sim.scheduleSettings.fluidStepSizes = {1.0, 0.75};
    sim.fluidSettings.fluidCycleTime = 2.0;
    sim.fluidHandOver.depositionValues.clear();
    sim.outputState.processLocalToGlobal.clear();
    sim.outputState.processGlobalToLocal.clear();
    sim.h5FirstRecordFlags.fill(true);
  }
  void TearDown() override {
    sim.problemComm = MPI_COMM_WORLD;
    sim.fluidOn = false;
    sim.fluid = std::make_unique<femFluid>();
    sim.elmerOutput = sim.setupSwitches.hdf5Output = sim.setupSwitches.hdf5Parallel = false;
    sim.fluidHandOver.speciesChargeDensity.clear();
    sim.fluidHandOver.depositionValues.clear();
    ClearGlobalMesh();
    ClearRunFailure();
  }

  // The set-up of `components` components of 5.1e-26 kg; component c is charged when charges[c]
  // is not 0.
  femFluid& SetUpModel(int components, std::vector<double> charges = {}) {
    sim.fluidSettings.fluidComponentCount = components;
    sim.fluidSettings.fluidParticleMass.assign(U(components), 5.1e-26);
    charges.resize(U(components), 0.0);
    sim.fluidSettings.fluidParticleCharge = charges;
    femFluid& f = *sim.fluid;
    f.Setup(0);
    f.OpenResultFiles();
    return f;
  }

  // Every node vector the records read, filled with Value(); the mass source of node 1 of every
  // component is 5.1e-20 kg m^-3 s^-1, one particle per cm^3 and second at 5.1e-26 kg.
  static void FillState(femFluid& f, int record) {
    const std::size_t n = sim.nodes.size();
    const auto components = U(f.componentCount);
    auto fill = [&](femFluid::ComponentVectors& v, int quantity) {
      v.assign(components, femFluid::NodeVector(n));
      for (std::size_t c = 0; c < components; ++c) {
        for (std::size_t i = 0; i < n; ++i)
          v[c][i] = Value(quantity, static_cast<int>(c), i, record);
      }
    };
    auto fillAxes = [&](femFluid::ComponentAxes& v, int quantity) {
      v.assign(components, {});
      for (std::size_t c = 0; c < components; ++c) {
        for (int a = 0; a < 3; ++a) {
          v[c][U(a)].resize(n);
          for (std::size_t i = 0; i < n; ++i)
            v[c][U(a)][i] = -Value(quantity + a, static_cast<int>(c), i, record);
        }
      }
    };
    fill(f.temperature, 0);
    fill(f.massDensity, 1);
    fill(f.massSource, 2);
    fill(f.heatSource, 3);
    fillAxes(f.velocity, 4);
    for (auto& v : f.massSource) v[1] = 5.1e-20;
    if (f.chargedComponents) fill(sim.fluidHandOver.speciesChargeDensity, 7);
    // The window's sums hold two samples of twice the state.
    f.averageCount = 2.0;
    fill(f.temperatureSum, 8);
    fill(f.densitySum, 9);
    fill(f.massSourceSum, 10);
    fill(f.heatSourceSum, 11);
    fillAxes(f.velocitySum, 12);
    f.potentialSum.assign(n, 4.0);
    f.electronDensitySum.assign(n, 2e12);
    f.electronTemperatureSum.assign(n, 6.0);
    f.fluidTime = 1.5 * (record + 1);
  }

  ProcessLayoutScope layout;
  LogCapture log{LogCapture::Console::capture};
  ScratchDirectory directory{ScratchDirectory::Scope::process, "plexa-fluid-results."};
};

// The ElmerPost header copies the mesh: the nodes in memory and the element groups re-read from
// charge.elmt and charge.bnd by their type words, every kind in its turn and hexahedra on two
// lines; line 1 declares each file's values.
TEST_F(FluidResults, ElmerHeadersCopyTheMeshAndDeclareEachFilesValues) {
  std::ofstream("charge.elmt") << "1 2 504 1 2 4 5\n"
                                  "2 3 706 1 2 3 5 6 7\n"
                                  "3 4 808 1 2 3 4 5 6 7 8\n"
                                  "4 4 999 1 2 3 4\n";
  std::ofstream("charge.bnd") << "1 5 1 0 303 1 2 3\n"
                                 "2 6 3 0 404 5 6 7 8\n"
                                 "\n";
  sim.elmerOutput = true;
  sim.fluidSettings.fluidCycles = true;
  sim.fluidHandOver.depositionValues.assign(2, std::vector<double>(10, 0.0));
  SetUpModel(2);
  WriteDepositionElmerHeader(7);
  if (!IsRoot()) {
    EXPECT_FALSE(std::filesystem::exists("fluid0CHARGE_results.dat"));
    return;
  }
  // Seven fluid records (3 + 4 cycles); a window of 2 s closes after cycles 2 and 5 (of 1, 1, 1,
  // 0.75, 0.75, 0.75, 0.75 s).
  ExpectGolden(ReadFile("cycle0CHARGE_results.dat"), "cycle0_elmer_header.txt");
  const std::string velocityLast =
      "scalar: Temp   scalar: Density   scalar: MassRate  scalar: HeatRate  vector: Velocity";
  EXPECT_EQ(FileLines("cycle1CHARGE_results.dat")[0], "   10   5   7   2 " + velocityLast);
  EXPECT_EQ(FileLines("fluid1CHARGE_results.dat")[0], "   10   5   7   7 " + velocityLast);
  EXPECT_EQ(FileLines("chemSURFACE_results.dat")[0],
            "   10   5   2   7 scalar: deposition0 scalar: deposition1");
  EXPECT_EQ(log.str(), "");

  struct Case {
    const char* name;
    std::vector<double> charges;
    int depositionArrays;
    bool withBoundary;
    std::string fluidLine, depositionLine;
  };
  for (const Case& c : {Case{"charged",
                             {1.0, 0.0},
                             0,
                             true,
                             "   10   5   8   7 scalar: Temp   scalar: Density   scalar: Charge    "
                             "scalar: MassRate  scalar: HeatRate  vector: Velocity",
                             "   10   5   0   7 "},
                        Case{"without charge.bnd",
                             {0.0, 0.0},
                             1,
                             false,
                             "   10   3   7   7 " + velocityLast,
                             "   10   3   1   7 scalar: deposition0"}}) {
    SCOPED_TRACE(c.name);
    if (!c.withBoundary) std::filesystem::remove("charge.bnd");
    sim.fluidHandOver.depositionValues.assign(U(c.depositionArrays), std::vector<double>(10, 0.0));
    log.Clear();
    SetUpModel(2, c.charges);
    WriteDepositionElmerHeader(7);
    EXPECT_EQ(FileLines("fluid0CHARGE_results.dat")[0], c.fluidLine);
    EXPECT_EQ(FileLines("chemSURFACE_results.dat")[0], c.depositionLine);
    const std::string fluid = ReadFile("fluid0CHARGE_results.dat");
    EXPECT_EQ(fluid.find("bound") == std::string::npos, !c.withBoundary);
    // Read again by each of the five headers.
    EXPECT_EQ(log.Count("Error opening charge.bnd \n"), c.withBoundary ? 0 : 5);
  }
}

// A record in each layout: the table with coordinates and the charge density fifth, the ElmerPost
// record with it third; record numbers grow at component 0, the deposition record takes the fluid
// files' number and the cycle files count their own.
TEST_F(FluidResults, RecordsInTheTableAndTheElmerPostLayouts) {
  femFluid& f = SetUpModel(2, {1.0, 0.0});
  ASSERT_TRUE(f.chargedComponents);
  sim.fluidHandOver.depositionValues = {std::vector<double>(10, 2.5e-9),
                                        std::vector<double>(10, 0.0)};
  FillState(f, 0);
  f.WriteFluidResults(0);
  f.WriteFluidResults(1);
  f.WriteDepositionResults();
  if (IsRoot()) {
    ExpectGolden(ReadFile("fluid0CHARGE_results.dat"), "fluid0_table.txt");
    const auto lines = FileLines("chemSURFACE_results.dat");
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(
        lines[8],
        "Node      x-location     y-location     z-location     deposition0    deposition1    ");
    EXPECT_EQ(lines[18],
              "9         2.500000e+00   1.000000e-05   -1.000000e+03  2.500000e-09   "
              "0.000000e+00   ");
  } else {
    EXPECT_FALSE(std::filesystem::exists("fluid0CHARGE_results.dat"));
  }

  sim.elmerOutput = true;
  sim.fluidSettings.fluidCycles = true;
  SetUpModel(2, {1.0, 0.0});
  for (int step = 0; step < 2; ++step) {
    FillState(f, step);
    f.WriteFluidResults(0);
    f.WriteFluidResults(1);
    f.WriteDepositionResults();
  }
  f.WriteCycleResults(0);
  if (!IsRoot()) return;
  // Node 1 of component 0 in the second record: Temperature, Density, charge density, MassRate
  // (5.1e-20 kg m^-3 s^-1 of 5.1e-26 kg particles: 1 cm^-3 s^-1), HeatRate, Vx, Vy, Vz.
  std::string node1;
  for (const double v :
       {Value(0, 0, 1, 1), Value(1, 0, 1, 1), Value(7, 0, 1, 1), 1.0, Value(3, 0, 1, 1),
        -Value(4, 0, 1, 1), -Value(5, 0, 1, 1), -Value(6, 0, 1, 1)}) {
    AppendLeft(node1, Sci(v, 6), 15);
  }
  const auto fluid0 = FileLines("fluid0CHARGE_results.dat");
  const std::size_t header = fluid0.size() - 22;  // two records of a "#time" line and ten nodes
  EXPECT_EQ(fluid0[header], "#time      1     1  1.500000000e+00");
  EXPECT_EQ(fluid0[header + 11], "#time      2     2  3.000000000e+00");
  EXPECT_EQ(fluid0[header + 13], node1);
  const auto fluid1 = FileLines("fluid1CHARGE_results.dat");
  EXPECT_EQ(fluid1[fluid1.size() - 11], "#time      2     2  3.000000000e+00");
  const auto deposition = FileLines("chemSURFACE_results.dat");
  EXPECT_EQ(deposition[deposition.size() - 22], "#time      1     1  1.500000000e+00");
  EXPECT_EQ(deposition[deposition.size() - 11], "#time      2     2  3.000000000e+00");
  EXPECT_EQ(deposition.back(), "2.500000e-09   0.000000e+00   ");
  // The cycle file's own first record: the window's means, the mass rate from its mean source.
  const auto cycle0 = FileLines("cycle0CHARGE_results.dat");
  EXPECT_EQ(cycle0[cycle0.size() - 11], "#time      1     1  3.000000000e+00");
  std::string cycleNode0;
  for (const double v :
       {Value(8, 0, 0, 1) / 2, Value(9, 0, 0, 1) / 2, Value(10, 0, 0, 1) / 2 * 1e-6 / 5.1e-26,
        Value(11, 0, 0, 1) / 2, -Value(12, 0, 0, 1) / 2, -Value(13, 0, 0, 1) / 2,
        -Value(14, 0, 0, 1) / 2, 2.0, 1e12, 3.0}) {
    AppendLeft(cycleNode0, Sci(v, 6), 15);
  }
  EXPECT_EQ(cycle0[cycle0.size() - 10], cycleNode0);
}

struct H5Case {
  const char* name;
  bool parallel;
  bool elmer;
  bool charged;
};

// Three fluid records and two cycle records of two components into the HDF5 file the keys
// select. With three processes the last one holds no element, so its per-process file has the
// clock and the groups but no node table.
class FluidH5Records : public FluidResults, public testing::WithParamInterface<H5Case> {};

TEST_P(FluidH5Records, FillTheGroupsOfTheSelectedFile) {
  const H5Case& c = GetParam();
  sim.setupSwitches.hdf5Output = true;
  sim.setupSwitches.hdf5Parallel = c.parallel;
  sim.elmerOutput = c.elmer;
  sim.fluidSettings.fluidCycles = true;
  // A tetrahedron and a hexahedron over the cube's nodes; element e belongs to process e.
  sim.elements = {{0, 1, 3, 4, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 0}};
  std::vector<int> mine;
  for (int e = 0; e < 2; ++e) {
    if (e % worldSize == worldRank) mine.push_back(e);
  }
  const auto nodeCount = static_cast<int>(sim.nodes.size());
  BuildLocalNodeNumbering(sim.elements, mine, nodeCount, sim.outputState.processLocalToGlobal,
                          sim.outputState.processGlobalToLocal);
  if (c.parallel) {
    CreateResultFileH5(ProcessH5File(worldRank, sim.outputDeckSettings.hdf5Deflate));
  } else if (IsRoot()) {
    CreateResultFileH5(SharedH5File(sim.outputDeckSettings.hdf5Deflate));
  }
  femFluid& f = SetUpModel(2, {c.charged ? 1.0 : 0.0, 0.0});
  for (int record = 0; record < 3; ++record) {
    FillState(f, record);
    for (int component = 0; component < 2; ++component) {
      if (c.parallel) {
        f.WriteFluidResultsProcessH5(component);
      } else {
        f.WriteFluidResultsH5(component);
      }
    }
  }
  for (int record = 0; record < 2; ++record) {
    for (int component = 0; component < 2; ++component) {
      if (c.parallel) {
        f.WriteCycleResultsProcessH5(component);
      } else {
        f.WriteCycleResultsH5(component);
      }
    }
  }
  EXPECT_FALSE(RunFailureNoted()) << log.str();

  const bool text = c.elmer && IsRoot();
  const bool h5 = !text && (c.parallel || IsRoot());
  EXPECT_EQ(std::filesystem::exists("fluid0CHARGE_results.dat"), text);
  if (text) {
    EXPECT_EQ(ReadFile("fluid1CHARGE_results.dat").find("#time      3     3  4.5"),
              ReadFile("fluid1CHARGE_results.dat").rfind("#time"));
  }
  const std::string path = c.parallel ? ProcessH5FileName(worldRank) : "CHARGE_results.h5";
  if (!std::filesystem::exists(path)) {
    EXPECT_FALSE(h5);
    return;
  }
  H5Reader file(path);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(file.Exists("/fluidCHARGE_results"), h5);
  EXPECT_EQ(file.Exists("/cycleCHARGE_results"), h5);
  if (!h5) return;
  EXPECT_EQ(file.Exists("/fluidCHARGE_results/Flag"), !c.parallel);
  EXPECT_EQ(file.Exists("/cycleCHARGE_results/Flag"), !c.parallel);
  if (!c.parallel) {
    EXPECT_EQ(file.Ints("/fluidCHARGE_results/Flag"), std::vector<int>{0});
    EXPECT_EQ(file.Ints("/cycleCHARGE_results/Flag"), std::vector<int>{0});
  }
  EXPECT_EQ(file.Doubles("/Times/FCTime"), (std::vector<double>{1.5, 3.0, 4.5}));
  EXPECT_FALSE(file.Exists("/Times/Time"));

  const std::vector<int>& columns = sim.outputState.processLocalToGlobal;
  const std::size_t width = c.parallel ? columns.size() : sim.nodes.size();
  const std::vector<std::string> fluidTables = {"Vx",      "Vy",       "Vz",       "Temperature",
                                                "Density", "MassRate", "HeatRate", "ChgDens"};
  const std::vector<std::string> cycleTables = {"Vx",       "Vy",       "Vz",       "Temperature",
                                                "Density",  "MassRate", "HeatRate", "Potential",
                                                "EDensity", "ETemp"};
  for (int component = 0; component < 2; ++component) {
    SCOPED_TRACE(component);
    const std::string fluid = "/fluidCHARGE_results/Fluid" + std::to_string(component) + "/";
    const std::string cycle = "/cycleCHARGE_results/Cycle" + std::to_string(component) + "/";
    for (std::size_t k = 0; k < fluidTables.size(); ++k) {
      const bool expected = width > 0 && (k < 7 || c.charged);
      EXPECT_EQ(file.Exists(fluid + fluidTables[k]), expected) << fluidTables[k];
      if (expected) {
        EXPECT_EQ(file.Dims(fluid + fluidTables[k]), (std::vector<hsize_t>{3, width}));
      }
    }
    for (std::size_t k = 0; k < cycleTables.size(); ++k) {
      const bool expected = width > 0 && (k < 7 || component == 0);
      EXPECT_EQ(file.Exists(cycle + cycleTables[k]), expected) << cycleTables[k];
      if (expected) {
        EXPECT_EQ(file.Dims(cycle + cycleTables[k]), (std::vector<hsize_t>{2, width}));
      }
    }
    if (width == 0) continue;
    EXPECT_EQ(file.MaxDims(fluid + "Temperature"), (std::vector<hsize_t>{H5S_UNLIMITED, width}));
    EXPECT_EQ(file.Storage(fluid + "Temperature"),
              (std::pair<std::vector<hsize_t>, int>{{1, width}, 3}));
    // Row r holds record r at the file's columns.
    const auto temperature = file.Doubles(fluid + "Temperature");
    const auto massRate = file.Doubles(fluid + "MassRate");
    const auto cycleRate = file.Doubles(cycle + "MassRate");
    for (std::size_t j = 0; j < width; ++j) {
      const std::size_t node = c.parallel ? U(columns[j]) : j;
      for (int record = 0; record < 3; ++record) {
        EXPECT_EQ(temperature[U(record) * width + j], Value(0, component, node, record));
        const double rate = node == 1 ? 1.0 : Value(2, component, node, record) * 1e-6 / 5.1e-26;
        EXPECT_DOUBLE_EQ(massRate[U(record) * width + j], rate);
      }
      EXPECT_DOUBLE_EQ(cycleRate[width + j], Value(10, component, node, 2) / 2 * 1e-6 / 5.1e-26);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FluidH5Records,
                         testing::Values(H5Case{"shared", false, false, false},
                                         H5Case{"sharedCharged", false, false, true},
                                         H5Case{"sharedElmer", false, true, false},
                                         H5Case{"perProcess", true, false, true},
                                         H5Case{"perProcessElmer", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report's log block, its console line, and a row of each plot table per call: the clock and
// three statistics per component, twelve digits for the temperatures, four for the densities.
TEST_F(FluidResults, TheProgressReportAddsARowPerCallToEachPlotTable) {
  femFluid& f = SetUpModel(1);
  FillState(f, 0);
  log.Clear();
  f.ReportUpdate();
  // Temperatures 100 .. 109 at the ten nodes.
  const std::vector<std::string> block = {"",
                                          "******************************",
                                          "***** Simulation Update ******",
                                          "",
                                          "Current time: 1.5000000000e+00",
                                          "",
                                          "",
                                          "Min, Max and Average Temperature: 0",
                                          "1.000000e+02",
                                          "1.090000e+02",
                                          "1.045000e+02",
                                          "",
                                          "",
                                          "******************************"};
  EXPECT_EQ(log.Lines(), block);
  EXPECT_EQ(log.ConsoleText(), "Current Fluid time: 1.5000000000e+00\n");
  if (IsRoot()) {
    // One component: the clock and three statistics.
    const auto row = FileLines("simple_plot_fluid.dat");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0],
              Sci(1.5, 12) + " " + Sci(100, 12) + " " + Sci(109, 12) + " " + Sci(104.5, 12));
    EXPECT_EQ(FileLines("simple_plot_density.dat")[0],
              "1.5000e+00 2.0000e+02 2.0900e+02 2.0450e+02");
  }

  sim.fluidSettings.fluidComponentCount = 3;
  SetUpModel(3);
  FillState(f, 1);
  f.ReportUpdate();
  f.fluidTime = 2.0;
  f.ReportUpdate();
  if (!IsRoot()) {
    EXPECT_FALSE(std::filesystem::exists("simple_plot_fluid.dat"));
    return;
  }
  const auto fluid = FileLines("simple_plot_fluid.dat");
  const auto density = FileLines("simple_plot_density.dat");
  ASSERT_EQ(fluid.size(), 2u);
  ASSERT_EQ(density.size(), 2u);
  std::string expected = Sci(3.0, 12);
  for (int c = 0; c < 3; ++c) {
    for (const double v : {Value(0, c, 0, 1), Value(0, c, 9, 1), Value(0, c, 0, 1) + 4.5})
      expected += " " + Sci(v, 12);
  }
  EXPECT_EQ(fluid[0], expected);
  EXPECT_EQ(std::count(fluid[1].begin(), fluid[1].end(), ' '), 9);
  EXPECT_EQ(density[1].substr(0, 22), "2.0000e+00 2.0025e+02 ");
}

// The conservation tables on a box of 1 m^3 split over the compute processes: inventories over
// the elements, boundary terms over the faces (each counted once over the processes), the
// percentage against the first row's total.
TEST(FluidConservation, InventoriesAndTheFlowThroughTheWallsOfABox) {
  ProcessLayoutScope layout(ProcessLayoutScope::Hosts::rankOneElsewhere);
  LogCapture log;
  ScratchDirectory directory(ScratchDirectory::Scope::job, "plexa-fluid-conserved.");
  ResetOutputFailureReports();
  sim.fluid = std::make_unique<femFluid>();
  femFluid& f = *sim.fluid;
  if (layout.Compute()) {
    ClearGlobalMesh();
    sim.meshElementOwner.clear();
    BoxMeshSpec spec;
    spec.cells = {2, 2, 2};
    spec.kind = BoxElementKind::tetrahedra;
    const BoxMesh box = GenerateBoxMesh(spec);
    sim.partCount = computeCount;
    sim.problemComm = computeComm;
    const auto n = box.nodes.size();
    std::vector<int> parts(n);
    for (std::size_t i = 0; i < n; ++i)
      parts[i] =
          std::min(computeCount - 1, static_cast<int>(i) * computeCount / static_cast<int>(n));
    BuildBoxProblem(sim, sim, box, parts);
    sim.boundaryFaces = box.boundaryFaces;
    std::ostringstream meshLog;
    MatchSurfIChargeFaces(sim, {}, -1, meshLog);

    // Two components: 2 kg/m^3 at 300 K, and an empty one at 500 K (weighing nothing in the
    // temperature inventory).
    f.componentCount = 2;
    f.massDensity = {femFluid::NodeVector(n, 2.0), femFluid::NodeVector(n, 0.0)};
    f.temperature = {femFluid::NodeVector(n, 300.0), femFluid::NodeVector(n, 500.0)};
    const femFluid::NodeVector zeros(n, 0.0);
    f.velocity = {{zeros, zeros, zeros}, {zeros, zeros, zeros}};
    f.cycleTime = 0.5;
    f.conservationFirst = true;
    // At rest: nothing crosses the walls.
    f.WriteConservation();
    // A flow vx = x leaves through the wall x = 1 only: over 0.5 s the divergence theorem gives
    // rho * div(v) * V * dt = 1 kg.
    for (std::size_t i = 0; i < n; ++i) f.velocity[0][0][i] = sim.nodes[i][0];
    f.WriteConservation();
    // Both components empty and at rest: the temperatures weigh alike.
    f.massDensity[0].assign(n, 0.0);
    f.velocity[0][0].assign(n, 0.0);
    f.WriteConservation();
    ClearGlobalMesh();
    sim.problemComm = MPI_COMM_WORLD;
  }
  sim.fluid = std::make_unique<femFluid>();
  if (!IsRoot()) return;
  auto row = [](std::initializer_list<double> values) {
    std::string text;
    for (const double v : values) AppendLeft(text, Sci(v, 4), 15);
    return text;
  };
  auto title = [](const char* bulk) {
    std::string text;
    for (const char* t : {bulk, "Boundary Term", "Total", "% Difference"}) AppendLeft(text, t, 15);
    return text;
  };
  EXPECT_EQ(FileLines("conserved_mass.dat"),
            (std::vector<std::string>{title("Bulk Mass"), row({2, 0, 2, 0}), row({2, 1, 3, 50}),
                                      row({0, 1, 1, -50})}));
  // x momentum: rho x over the box, and rho vx vx through the wall x = 1.
  EXPECT_EQ(FileLines("conserved_momentumx.dat"),
            (std::vector<std::string>{title("Bulk PX"), row({0, 0, 0, 0}), row({1, 1, 2, 2e14}),
                                      row({0, 1, 1, 1e14})}));
  EXPECT_EQ(FileLines("conserved_momentumz.dat")[2], row({0, 0, 0, -100}));
  // The temperature inventory: the mass-weighted temperature over the box, then the mean of the
  // two once both are empty.
  EXPECT_EQ(FileLines("conserved_energy.dat"),
            (std::vector<std::string>{title("Bulk Energy"), row({300, 0, 300, 0}),
                                      row({300, 150, 450, 50}), row({400, 150, 550, 250.0 / 3})}));
}

}  // namespace
