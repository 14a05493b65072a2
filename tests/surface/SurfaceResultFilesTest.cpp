// The surface result files (plexaSURF_results.dat, plexaSURF_results_v2.dat, average.dat) and the
// update report (the log block, simple_plot.dat, the dated history file), against golden files.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/OutputFormat.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "surface/SurfaceChargingDriver.h"

namespace {

using namespace surface_decks;
using Solution = ReadNew::SurfacePotentials;

std::filesystem::path Golden(const std::string& name) {
  return std::filesystem::path(PLEXA_SURFACE_GOLDEN_DIR) / "surface_results" / name;
}

class SurfaceResultFiles : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = {sim.chassisCount, sim.sharedSurfaceMatrix, sim.elmerOutput, sim.surfaceDebug,
              sim.environmentClock->time};
    savedChassis_ = sim.surfaceTables.elementChassis;
  }
  void TearDown() override {
    sim.chassisCount = saved_.chassisCount;
    sim.sharedSurfaceMatrix = saved_.shared;
    sim.elmerOutput = saved_.elmer;
    sim.surfaceDebug = saved_.debug;
    sim.environmentClock->time = saved_.time;
    sim.surfaceTables.elementChassis = savedChassis_;
    sim.surfaceTables.surfaceMaterials.clear();
    sim.surfaceTables.surfaceElements.clear();
    sim.surfaceRunSettings.surfaceHistoryFileName.clear();
  }

  // Three elements on two chassis; element 0 is a conductor, so the solution order is 1, 2, 0
  // and the surface tables are in that order. Element potentials -10, -20 and the chassis 1
  // ground 5 V; node 2 is shared by the elements at -10 V and -20 V; node 5 is on no element.
  void Model(SurfaceChargingDriver& driver) {
    sim.chassisCount = 2;
    sim.sharedSurfaceMatrix = true;
    sim.surfaceTables.elementChassis = {{0, 1}, {1, 1}, {2, 2}};
    auto kapton = std::make_shared<SurfaceMaterial>();
    kapton->name = "Kapton";
    kapton->triboValue = 1e-9;
    auto coated = std::make_shared<SurfaceMaterial>();
    coated->name = "AluminiumOxideCoated";  // 20 characters
    coated->isConductor = true;
    sim.surfaceTables.surfaceMaterials = {kapton, kapton, coated};
    sim.surfaceTables.surfaceElements.assign(3, SurfaceElement{});
    sim.surfaceTables.surfaceElements[0].geant4Flux = 2.5e-7;
    sim.surfaceTables.surfaceElements[1].plumeFlux = -1.25e-8;
    Solution& s = driver.wholeSolution;
    s.localIndexOfElement = {2, 0, 1};
    s.elementOfLocalIndex = {1, 2, 0};
    s.dielectricCount = 2;
    s.elementPotential = {-10.0, -20.0, 5.0};
    s.chassisGroundPotentials = {5.0, -3.0};
    s.groundPotential = 5.0;
    s.normalFieldLevels = {{0.0, 0.0, 0.0}, {100.0, -200.0, 0.5}};
    s.envFlux = {1e-6, 2e-6, 3e-6};
    s.bulkFlux = {-1e-9, 0.0, 0.0};
    s.photoFlux = {4e-6, 0.0, 0.0};
    s.seyFlux = {0.1, 0.2, 0.3};
    s.plasmaFlux = {-0.1, -0.2, -0.3};
    s.peyFlux = {1.0, 2.0, 3.0};
    s.backsFlux = {4.0, 5.0, 6.0};
    s.barrier = {7.0, 8.0, 9.0};
    s.timeStepList = {1e-3, 2e-3, 4e-3};
    s.mesh.materialNameWidth = 21;
    Nodes("Nodes", {"1 0 0 0 1 a", "2 1 0 0 1 a", "3 0 1 0 1 a", "4 1 1 0 1 a", "5 2 2 2 1 a"});
    Mesh({"2 3 4", "1 2 3", "1 2 4"});
  }

private:
  struct {
    int chassisCount;
    bool shared;
    bool elmer;
    bool debug;
    double time;
  } saved_{};
  std::unordered_map<int, int> savedChassis_;
};

TEST_F(SurfaceResultFiles, TablesTimeSeriesAndAverageMatchTheGoldenFiles) {
  struct Case {
    const char* name;
    bool debug;
    bool elmer;
    const char* table;
  };
  for (const Case& c : {Case{"eleven columns", false, true, "plexaSURF_results.dat"},
                        Case{"sixteen columns", true, false, "plexaSURF_results_debug.dat"}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    LogCapture log;
    SurfaceChargingDriver driver;
    Model(driver);
    sim.surfaceDebug = c.debug;
    sim.elmerOutput = c.elmer;
    sim.environmentClock->time = 1e-3;
    driver.WriteResults();
    // The second record: new values and time, the same header.
    sim.environmentClock->time = 3e-3;
    driver.wholeSolution.elementPotential = {-12.0, -24.0, 5.0};
    driver.WriteResults();
    // The table stream was not opened by a set-up here: the writer says so and opens it.
    EXPECT_TRUE(log.HasLine("***** Results File Closed Unexpectedly ******"));
    driver.resultStream.close();
    EXPECT_EQ(ReadFile("plexaSURF_results.dat"), ReadFile(Golden(c.table)));
    if (!c.elmer) {
      EXPECT_FALSE(std::filesystem::exists("plexaSURF_results_v2.dat"));
      EXPECT_FALSE(std::filesystem::exists("average.dat"));
      continue;
    }
    EXPECT_EQ(ReadFile("plexaSURF_results_v2.dat"), ReadFile(Golden("plexaSURF_results_v2.dat")));
    EXPECT_EQ(ReadFile("average.dat"), ReadFile(Golden("average.dat")));
  }
}

TEST_F(SurfaceResultFiles, SurplusMeshLinesAreLeftOutOfTheNodeValues) {
  ScratchDirectory dir;
  LogCapture log;
  SurfaceChargingDriver driver;
  Model(driver);
  sim.elmerOutput = true;
  // A fourth element line, which the solution does not have, and a corner beyond nodes.dat.
  Mesh({"2 3 4", "1 2 3", "1 2 4", "1 2 3"});
  driver.WriteResults();
  EXPECT_TRUE(
      log.HasLine("mesh.dat element 4: not one of the 3 surface elements or a corner "
                  "outside nodes.dat; left out of the node values of "
                  "plexaSURF_results_v2.dat"));
  // Node 1 keeps the mean of its two elements.
  EXPECT_EQ(driver.nodeElements.at(0), (std::vector<int>{1, 2}));
}

TEST_F(SurfaceResultFiles, TheUpdateReportOfSharedAndSingleGrounds) {
  struct Case {
    const char* name;
    bool shared;
    const char* simplePlot;
    const char* history;
  };
  // Chassis 1 holds the conductor at its ground 5 V and the element at -10 V, chassis 2 the
  // element at -20 V. Shared: the history line has chassis 1's extremes and share of the average
  // only. One ground: every element in one report.
  for (const Case& c :
       {Case{"shared", true, "0.001 -20 5 -8.33333\n", "0.001 -10 5 -1.66667\n"},
        Case{"one ground", false, "0.001 -20 5 -8.33333\n", "0.001 -20 5 -8.33333\n"}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    LogCapture log;
    SurfaceChargingDriver driver;
    Model(driver);
    sim.sharedSurfaceMatrix = c.shared;
    sim.environmentClock->time = 1e-3;
    sim.surfaceRunSettings.surfaceHistoryFileName = "Jan_01_2026_00_00_00.dat";
    driver.wholeSolution.WriteSimplePlot();
    EXPECT_EQ(ReadFile("simple_plot.dat"), c.simplePlot);
    EXPECT_EQ(ReadFile("Jan_01_2026_00_00_00.dat"), c.history);
    EXPECT_TRUE(log.HasLine("***** Simulation Update ******"));
    EXPECT_TRUE(log.HasLine(c.shared ? "******** Chassis 2/2 *********"
                                     : "******** Chassis 1/2 *********"));
    // The step outputs are left to the host's writer.
    EXPECT_EQ(driver.wholeSolution.envFlux.size(), 3U);
  }
}

TEST_F(SurfaceResultFiles, EveryElementAtTheGroundReportsTheGround) {
  ScratchDirectory dir;
  LogCapture log;
  SurfaceChargingDriver driver;
  Model(driver);
  sim.chassisCount = 1;
  sim.sharedSurfaceMatrix = false;
  Solution& s = driver.wholeSolution;
  s.dielectricCount = 0;
  s.groundPotential = -7.5;
  s.WriteSimplePlot();
  EXPECT_EQ(ReadFile("simple_plot.dat"), "0 -7.5 -7.5 -7.5\n");
  EXPECT_EQ(s.minimumPotential, -7.5);
  EXPECT_EQ(s.maximumPotential, -7.5);
  EXPECT_TRUE(log.HasLine("Ground Potential: -7.5000e+00"));
}

}  // namespace

namespace {

// While it lives, the kernel refuses every write that would take a file of this process past
// `bytes`, as a full disk refuses it: the write fails (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit before_{};
  void (*signal_)(int);
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// A disk that fills while the tables are written, at every size up to the node time series' whole
// size: each table ends at the last whole line of the full run's (a whole header and whole
// records), and a table that lost a record says so once.
TEST_F(SurfaceResultFiles, FullDiskLeavesEveryTableAtAWholeRecordReportedOnce) {
  const std::vector<std::string> tables = {"plexaSURF_results.dat", "plexaSURF_results_v2.dat",
                                           "average.dat"};
  constexpr int records = 4;
  auto run = [&](SurfaceChargingDriver& driver) {
    Model(driver);
    sim.elmerOutput = true;
    for (int k = 0; k < records; ++k) {
      sim.environmentClock->time = 1e-3 * (k + 1);
      driver.wholeSolution.elementPotential = {-10.0 - k, -20.0 - 2 * k, 5.0};
      driver.WriteResults();
    }
    driver.resultStream.close();
  };
  std::map<std::string, std::string> full;
  {
    ScratchDirectory dir;
    LogCapture log;
    SurfaceChargingDriver driver;
    run(driver);
    for (const std::string& t : tables) full[t] = ReadFile(t);
  }
  const std::size_t most = full["plexaSURF_results_v2.dat"].size();
  for (std::size_t room = 1; room <= most; room += std::max<std::size_t>(1, most / 23)) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    ResetOutputFailureReports();
    ClearRunFailure();
    ScratchDirectory dir;
    LogCapture log(LogCapture::Console::capture);
    SurfaceChargingDriver driver;
    {
      const FileSizeLimit disk(room);
      run(driver);
    }
    bool anyShort = false;
    for (const std::string& t : tables) {
      const std::string kept = ReadFile(t);
      EXPECT_EQ(full[t].rfind(kept, 0), 0u) << t << " is not the full run's beginning";
      // What is kept ends where a record ends: what the full run has beyond starts a record.
      const std::string rest = full[t].substr(std::min(kept.size(), full[t].size()));
      const std::string next = t == "plexaSURF_results.dat"                       ? "\n*****"
                               : t == "plexaSURF_results_v2.dat" && !kept.empty() ? "#time"
                                                                                  : "";
      EXPECT_TRUE(rest.empty() || rest.rfind(next, 0) == 0)
          << t << " ends inside a record: " << kept.size() << " of " << full[t].size();
      const std::size_t reports = Count(log.str(), "Error writing result file " + t);
      EXPECT_EQ(reports, rest.empty() ? 0u : 1u) << t << ": " << log.str();
      anyShort = anyShort || !rest.empty();
    }
    EXPECT_EQ(RunFailureNoted(), anyShort);
  }
  ResetOutputFailureReports();
  ClearRunFailure();
}
