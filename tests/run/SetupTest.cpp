#include <gtest/gtest.h>
#include <mpi.h>

#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "decks/DeckTestSupport.h"
#include "fem/femChargeSetup.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "run/ResultFiles.h"
#include "run/Setup.h"
#include "surface/SurfaceChargingDriverSetup.h"
#include "transport/G4Control.h"

namespace {

// Closes every result stream the set-up opened, so that the next test starts without them.
void CloseResultStreams() {
  ResultStreams& s = resultFiles::streams();
  for (ResultStream* stream : {&s.fem, &s.rad, &s.pic, &s.space, &s.source}) stream->Close();
  for (auto& stream : s.flux) stream.Close();
  for (auto& stream : s.integrals) stream.Close();
}

// A field-solver run in a fresh directory of its own on each process, every process a compute
// process, the log and the console captured.
class SetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedCompute_ = computeComm;
    computeComm = MPI_COMM_WORLD;
    savedConsole_ = consoleStream;
    consoleStream = &console;
    sim.femChargeOn = true;
    sim.surfaceChargingOn = false;
    sim.objectCast = false;
    sim.picOn = false;
    sim.picVolumesValid = true;
    sim.verbose = 0;
    // The charge.call pass appends to the schedule lists; each test starts from none.
    sim.scheduleSettings.intervalSteps.clear();
    sim.scheduleSettings.intervalSizes.clear();
    sim.scheduleSettings.intervalOutputs.clear();
    sim.scheduleSettings.fluidIntervals.clear();
    sim.scheduleSettings.fluidStepSizes.clear();
    sim.scheduleSettings.fluidOutputs.clear();
    ScratchDirectory::Write("charge.call",
                            "Intervals = 4 2 3\nSizes = 1e-9 1e-9 1e-9\nOutput = 2 1 3\n");
    // The set-up's sequence runs without a mesh: the mesh readers and checks pass here (the
    // field solver's own tests run them on a generated mesh).
    femChargeSeamHooks().filesQualityChecks = [] { return true; };
  }
  void TearDown() override {
    CloseResultStreams();
    computeComm = savedCompute_;
    consoleStream = savedConsole_;
    femChargeSeamHooks() = {};
    femFluidSeamHooks() = {};
    surfaceChargingSeamHooks() = {};
    sim.verbose = 0;
    sim.picOn = false;
    sim.fluidOn = sim.chemkinOn = false;
    sim.surfaceChargingOn = false;
    sim.picVolumesValid = true;
  }

  // Whether every process got the same status.
  static bool Common(int value) {
    int low = value;
    int high = value;
    MPI_Allreduce(MPI_IN_PLACE, &low, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &high, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return low == high;
  }

  ScratchDirectory directory;
  LogCapture log;
  std::ostringstream console;

private:
  MPI_Comm savedCompute_ = MPI_COMM_NULL;
  std::ostream* savedConsole_ = nullptr;
};

TEST_F(SetupTest, NormalSetUpOpensTheResultFilesAndCountsTheRecords) {
  sim.verbose = 1;
  const SetupResult result = RunSetup(sim);
  EXPECT_EQ(result.next, SetupResult::Next::timeLoop);
  // The periodic records and the last step's.
  EXPECT_EQ(outputRecordCount, 6);
  EXPECT_EQ(sim.outputRecordIndex, 6);
  EXPECT_EQ(globalStepCounter, 0);

  // The trace lines in their order.
  const std::vector<std::string> expected = {
      "Main Test A101", "SubTest AB101",  "SubTest AB105",  "femCharge::readCall()",
      "SubTest AB106",  "SubTest AB108",  "SubTest AB110",  "femCharge::BuildMatrices()",
      "SubTest AB118",  "Main Test A102", "Main Test A105", "femCharge::GeneralBoundaryChecks()",
      "Main Test B101", "Main Test B104", "Main Test B106", "Main Test B109",
      "Main Test B114", "Main Test B118", "Main Test B119"};
  const auto lines = log.Lines();
  std::size_t at = 0;
  for (const auto& line : lines) {
    if (at < expected.size() && line == expected[at]) ++at;
  }
  EXPECT_EQ(at, expected.size()) << "missing or out of order: "
                                 << expected[std::min(at, expected.size() - 1)];

  const bool root = worldRank == rootRank;
  for (const auto& name : integralFileNames) {
    EXPECT_EQ(std::filesystem::exists(name), root) << name;
  }
  EXPECT_EQ(std::filesystem::exists("femCHARGE_results.dat"), root);
  EXPECT_FALSE(std::filesystem::exists("radCHARGE_results.dat"));
}

// The rate readers fill one momentum-partner list per fluid component.
TEST_F(SetupTest, ImportedRatesWithStabilisationGiveEachFluidComponentItsPartnerLists) {
  sim.fluidOn = true;
  sim.fluidSettings.fluidComponentCount = 3;  // "FluidComps" is read by the pre-scan of start-up
  for (const bool stabilise : {false, true}) {
    SCOPED_TRACE(stabilise ? "stabilised" : "not stabilised");
    sim.fluid = std::make_unique<femFluid>();
    std::string deck = "Intervals = 4\nSizes = 1e-9\nOutput = 1\nImport Fluid Rates = True\n";
    if (stabilise) deck += "Stabilize Momentum Transfer = True 1\n";
    ScratchDirectory::Write("charge.call", deck);
    sim.scheduleSettings.intervalSteps.clear();
    sim.scheduleSettings.intervalSizes.clear();
    sim.scheduleSettings.intervalOutputs.clear();
    sim.scheduleSettings.fluidIntervals.clear();
    sim.scheduleSettings.fluidStepSizes.clear();
    sim.scheduleSettings.fluidOutputs.clear();
    EXPECT_EQ(RunSetup(sim).next, SetupResult::Next::timeLoop);
    EXPECT_TRUE(log.HasLine("Starting Fluid Model..."));
    EXPECT_EQ(sim.fluid->componentCount, 3);
    EXPECT_EQ(sim.fluid->fluidMomentumPartners.size(), stabilise ? 3u : 0u);
    EXPECT_EQ(sim.fluid->picMomentumPartners.size(), stabilise ? 3u : 0u);
  }
  sim.fluidSettings.importRates = false;
  sim.fluidSettings.fluidComponentCount = 0;
  sim.fluid = std::make_unique<femFluid>();
}

TEST_F(SetupTest, ResultFilesOfAnEarlierRunAreEmptied) {
  ScratchDirectory::Write("ChargeIntegral.dat", "old\n");
  ScratchDirectory::Write("femCHARGE_results.dat", "old\n");
  RunSetup(sim);
  resultFiles::streams().integrals[9].Write("new\n");
  CloseResultStreams();
  if (worldRank != rootRank) return;
  EXPECT_EQ(std::filesystem::file_size("femCHARGE_results.dat"), 0U);
  EXPECT_EQ(std::filesystem::file_size("ChargeIntegral.dat"), 4U);
}

struct FailureCase {
  const char* name;
  const char* banner;
  void (*arrange)();
  const char* afterFinalize;
};

TEST_F(SetupTest, FailedChecksEndTheRunOnEveryProcess) {
  const std::vector<FailureCase> cases = {
      // Fails on the last process only: all must still stop.
      {"files checks", "femCharge Files Quality Checks Failed",
       [] { femChargeSeamHooks().filesQualityChecks = [] { return worldRank != worldSize - 1; }; },
       "Exiting..."},
      // The root's verdict decides.
      {"boundary checks", "femCharge Boundary Checks Failed",
       [] { femChargeSeamHooks().generalBoundaryChecks = [] { return worldRank != rootRank; }; },
       "Exiting..."},
      {"surface checks", "Surface Charging Files Quality Checks Failed",
       [] {
         sim.surfaceChargingOn = true;
         surfaceChargingSeamHooks().setup = [] { return worldRank == rootRank ? 0 : 1; };
       },
       ""},
      {"particle volumes", "PIC Volume Definition Check Failed\nPlease check charge.call format",
       [] {
         sim.picOn = true;
         sim.picVolumesValid = worldRank != rootRank;
       },
       "Exiting..."},
      // Each process reads its own directory: the file is refused on the last process only.
      {"particle environments", "PIC Environments Check Failed\nPlease check environmentsP.dat",
       [] {
         sim.picOn = true;
         if (worldRank == worldSize - 1) {
           ScratchDirectory::Write("environmentsP.dat", "PIC Grid 4 4 4\nEnvironments -1\n");
         }
       },
       "Exiting..."},
      // Refused on the root, with the last process off the main host (it reads no file).
      {"particle environments, a process off the main host",
       "PIC Environments Check Failed\nPlease check environmentsP.dat",
       [] {
         sim.picOn = true;
         if (worldRank == rootRank) {
           ScratchDirectory::Write("environmentsP.dat", "PIC Grid 4 4 4\nEnvironments 3\n");
         }
         if (worldSize > 1 && worldRank == worldSize - 1) computeComm = MPI_COMM_NULL;
       },
       "Exiting..."},
      // Fails on the last process only: its charge.chemkin.inp is missing.
      {"fluid checks", "Fluid Files Quality Checks Failed",
       [] {
         sim.fluidOn = sim.chemkinOn = true;
         ScratchDirectory::Write("charge.call",
                                 "Intervals = 4\nSizes = 1e-9\nOutput = 1\n"
                                 "FluidStep = 1e-9\n");
         if (worldRank != worldSize - 1) {
           ScratchDirectory::Write("charge.chemkin.inp",
                                   "Number of Species = 1\nReactorTime = 1e-6\n");
           ScratchDirectory::Write("chem.inp", "SPECIES\nAR 39.948 0 0 20.786\nEND\n");
         }
       },
       "Exiting..."},
      {"schedule", "charge.call Schedule Check Failed",
       [] { ScratchDirectory::Write("charge.call", "Intervals = 4\nSizes = 1e-9\nOutput = 0\n"); },
       "Exiting..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::filesystem::remove("ChargeIntegral.dat");
    LogCapture caseLog;
    c.arrange();
    const SetupResult result = RunSetup(sim);
    EXPECT_EQ(result.next, SetupResult::Next::exit);
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(Common(result.status));
    EXPECT_EQ(result.afterFinalize, c.afterFinalize);
    if (worldRank == rootRank) {
      const std::string banner =
          "\n" + std::string(logFrame) + "\n" + c.banner + "\n" + std::string(logFrame) + "\n\n";
      EXPECT_NE(caseLog.str().find(banner), std::string::npos);
      EXPECT_NE(console.str().find(banner), std::string::npos);
      // Surface charging's banner carries its own "Exiting..." in each copy.
      if (c.afterFinalize[0] == '\0') {
        EXPECT_NE(caseLog.str().find(banner + "Exiting...\n"), std::string::npos);
        EXPECT_NE(console.str().find(banner + "Exiting...\n"), std::string::npos);
      }
    }
    // Nothing after the failed check ran, and every check comes before the result files are
    // opened.
    EXPECT_FALSE(caseLog.HasLine("Main Test B119"));
    EXPECT_FALSE(std::filesystem::exists("ChargeIntegral.dat"));
  }
  TearDown();
  SetUp();
}

// The particle-flux grid has fixed divisions: "Flux Resolution" is read and stored, and the set-up
// reports the divisions the grid uses.
TEST_F(SetupTest, ParticleFluxReportsTheFixedGridDivisions) {
  ScratchDirectory::Write("charge.call",
                          "Intervals = 1\nSizes = 1e-9\nOutput = 1\nEvaluate Flux = True\n"
                          "Flux Energy Bins = 0.1 1\nFlux Resolution = 10 20 30\n");
  // The flux evaluation runs the transport, which reads its geometry.
  ScratchDirectory::Write("G4_model.gdml", "<gdml/>\n");
  RunSetup(sim);
  sim.g4Control->ReleaseRunManager();
  EXPECT_EQ(sim.fluxResolution, (std::array<int, 3>{10, 20, 30}));
  const std::string frame(logFrame);
  EXPECT_NE(
      log.str().find(frame + "\nCalculate Particle Flux is ON\nGrid Divisions: 100 100 100\n" +
                     frame + "\n\n"),
      std::string::npos)
      << log.str();
  sim.ResetCallDefaults();
}

TEST_F(SetupTest, SurfaceChargingAloneGoesToShutdown) {
  sim.femChargeOn = false;
  sim.surfaceChargingOn = true;
  surfaceChargingSeamHooks().setup = [] { return 1; };
  const SetupResult result = RunSetup(sim);
  sim.surfaceChargingOn = false;
  EXPECT_EQ(result.next, SetupResult::Next::shutdown);
  EXPECT_FALSE(log.HasLine("femCharge::readCall()"));
  EXPECT_TRUE(log.HasLine("ReadNew::WakeReduce()") == false);
  EXPECT_FALSE(std::filesystem::exists("ChargeIntegral.dat"));
}

TEST_F(SetupTest, AdaptiveMeshingMayEndTheRun) {
  sim.meshSettings.adaptMesh = true;
  sim.meshSettings.adaptStackUpExit = true;
  const SetupResult result = RunSetup(sim);
  sim.meshSettings.adaptMesh = false;
  sim.meshSettings.adaptStackUpExit = false;
  EXPECT_EQ(result.next, SetupResult::Next::exit);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.afterFinalize, "Finished Adaptive Mesh, Exiting...");
  EXPECT_FALSE(log.HasLine("femCharge::BuildMatrices()"));
}

// FEMSOLVER surface charging puts the surface currents into the vacuum and ground volumes: with
// neither holding an element (there is no mesh here) their charge would be lost, so the run is
// refused on every process before the field solver builds its matrices.
TEST_F(SetupTest, SurfaceFieldSolverWithoutItsVolumesIsRefused) {
  const bool savedSurface = sim.femSolverSurface;
  sim.femSolverSurface = true;
  sim.surfaceChargingOn = true;
  surfaceChargingSeamHooks().setup = [] { return 1; };
  const SetupResult result = RunSetup(sim);
  sim.femSolverSurface = savedSurface;
  sim.surfaceChargingOn = false;
  EXPECT_EQ(result.next, SetupResult::Next::exit);
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(log.HasLine("femCharge::BuildMatrices()"));
  EXPECT_FALSE(sim.femFieldCoupling);
  ClearRefusalCause();
}

TEST_F(SetupTest, ObjectCastEndsTheRunAtOnce) {
  sim.objectCast = true;
  const SetupResult result = RunSetup(sim);
  sim.objectCast = false;
  EXPECT_EQ(result.next, SetupResult::Next::exit);
  // There are no surface decks here, so there is no baseObject.xml: a failed run.
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(std::filesystem::exists("baseObject.xml"));
  EXPECT_EQ(result.afterFinalize, "Exiting...");
  EXPECT_TRUE(result.logOnly);
  EXPECT_FALSE(log.HasLine("femCharge::readCall()"));
}

}  // namespace
