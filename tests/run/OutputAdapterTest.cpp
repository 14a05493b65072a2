/*
 * Checks the step from the global object sim to the result files. SetUp fills sim with a tiny mesh
 * and field vectors whose values are easy to recognise. Some tests then compare the settings and
 * views built from sim with its members, while the others go through Run, which opens the result
 * files, writes records and closes the streams, and read the files back as text or through
 * ReadHistory. Every process must call Run, since it ends in a barrier; where only the root's
 * files matter, the others return after it. Because sim, the process globals and the result
 * streams outlive a test, TearDown closes, clears or restores what the next one would trip over.
 */
#include <gtest/gtest.h>
#include <hdf5.h>
#include <mpi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/OutputFormat.h"
#include "core/OutputViews.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "decks/DeckTestSupport.h"
#include "fem/femCharge.h"
#include "output/H5Datasets.h"
#include "run/OutputAdapter.h"
#include "run/ResultFiles.h"
#include "support/FileText.h"
#include "support/ProcessLayoutScope.h"

namespace {

// Resuming one character after each hit counts overlapping matches too: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A per-node history of an HDF5 file: its dimensions and values (empty when it is missing).
struct History {
  std::vector<hsize_t> dims;
  std::vector<double> values;
};
// A missing file and a missing dataset both give an empty History, so a caller sees a failed
// comparison or can expect the absence by checking for empty dims.
History ReadHistory(const std::string& file, const std::string& name) {
  History h;
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (f < 0) return h;
  const hid_t d = H5Dopen2(f, name.c_str(), H5P_DEFAULT);
  if (d >= 0) {
    const hid_t space = H5Dget_space(d);
    // The number of dimensions has to be known first, because the next call fills one entry of
    // dims for each.
    h.dims.resize(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)));
    H5Sget_simple_extent_dims(space, h.dims.data(), nullptr);
    // The values come back as one flat list with the last dimension running fastest, so dims {2,
    // 5} give ten values, the first five being record 0.
    hsize_t total = 1;
    for (hsize_t n : h.dims) total *= n;
    h.values.resize(total);
    H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, h.values.data());
    H5Sclose(space);
    H5Dclose(d);
  }
  H5Fclose(f);
  return h;
}

// Called by Run before files are read back and again by TearDown, so streams that are already
// closed get closed a second time.
void CloseResultStreams() {
  ResultStreams& s = resultFiles::streams();
  for (ResultStream* stream : {&s.fem, &s.rad, &s.pic, &s.space, &s.source}) stream->Close();
  for (auto& stream : s.flux) stream.Close();
  for (auto& stream : s.integrals) stream.Close();
}

// The global object with two tetrahedra over five nodes, bodies for volume 0 and the field
// solver's vectors of a record; every test runs in a directory shared by the processes.
class OutputAdapterTest : public ::testing::Test {
protected:
  // The process globals are saved before they are overwritten with the real rank and size of the
  // job, and TearDown puts them back.
  void SetUp() override {
    savedRank_ = worldRank;
    savedSize_ = worldSize;
    MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
    MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
    scratch_ = std::make_unique<ScratchDirectory>(ScratchDirectory::Scope::job, "plexa-out-");
    ResetOutputFailureReports();
    savedCompute_ = computeComm;
    computeComm = MPI_COMM_WORLD;
    sim.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    // The last entry of each element is its volume index, here 0 for both, which is why a single
    // body is enough. The tetrahedra share the face of nodes 1, 2 and 3.
    sim.elements = {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}};
    sim.boundaryFaces = {{0, 1, 2, 1}, {1, 2, 4, 2}};
    sim.femSettings.bodies = {{1, 1}};
    sim.meshProcessElements.clear();
    // One process owns both elements. With more, the first two lists get one element each and the
    // rest stay empty, which gives the tests a process without any nodes; a single process has no
    // second list to fill.
    if (worldSize == 1) {
      sim.meshProcessElements = {{0, 1}};
    } else {
      sim.meshProcessElements.assign(static_cast<std::size_t>(worldSize), {});
      sim.meshProcessElements[0] = {0};
      sim.meshProcessElements[1] = {1};
    }
    femCharge& fem = *sim.fem;
    fem.potential = {1.0, 2.0, 3.0, 4.0, 5.0};
    fem.eField.assign(4, std::vector<double>(5, 0.0));
    fem.eField[0] = {10, 20, 30, 40, 50};
    fem.bField.assign(3, std::vector<double>(5, 0.0));
    fem.fieldBlock.assign(4, std::vector<double>(5, 0.0));
    fem.fieldBlock[3] = {0.5, 0.5, 0.5, 0.5, 0.5};
    fem.nodeConductivity.assign(5, 2.0);
    fem.arcNode.assign(5, 0.0);
    fem.nodePermittivity.assign(5, 4.0);
    // The two times differ on purpose, so that a test can tell which of them a record view has
    // picked.
    fem.currentTime = 1.5e-6;
    fem.resultTime = 7e-3;
    fem.timeStep = 1e-9;
    sim.fluidSettings.coupledFluidCycles = false;
    sim.elmerOutput = sim.setupSwitches.hdf5Output = sim.setupSwitches.hdf5Parallel =
        sim.solutionBinary = false;
    sim.transportSettings.transportOn = sim.transportSettings.particleFlux = sim.picOn = false;
    sim.femSettings.picBarometric = sim.femSettings.picNonlinear = sim.femSettings.fieldsOff =
        false;
    sim.outputState = OutputState{};
  }
  // The streams are closed while the scratch directory still exists; it is released only after the
  // global object has been emptied.
  void TearDown() override {
    CloseResultStreams();
    sim.outputState = OutputState{};
    sim.nodes.clear();
    sim.elements.clear();
    sim.boundaryFaces.clear();
    sim.femSettings.bodies.clear();
    sim.meshProcessElements.clear();
    sim.elmerOutput = sim.setupSwitches.hdf5Output = sim.setupSwitches.hdf5Parallel = false;
    sim.transportSettings.transportOn = sim.transportSettings.particleFlux = false;
    computeComm = savedCompute_;
    scratch_.reset();
    worldRank = savedRank_;
    worldSize = savedSize_;
  }

  // The set-up's result files, then `records` field records; the streams are closed after unless
  // the test goes on writing.
  void Run(int records, bool close = true) {
    resultFiles::OpenResultFiles(sim);
    resultFiles::WritePreResults(sim);
    for (int k = 0; k < records; ++k) {
      // Node 2 starts at 3 and gains 1 before each record but the first, so record 0 holds 3 and
      // record 1 holds 4. The time is left alone, so all records of a run carry the same one.
      if (k > 0) sim.fem->potential[2] += 1.0;
      resultFiles::WriteFieldRecord(sim, {0, k, k, sim.fem->currentTime, false, false});
    }
    if (close) CloseResultStreams();
    // No process goes on to read files until all of them have finished writing their records.
    MPI_Barrier(MPI_COMM_WORLD);
  }

  LogCapture log;

private:
  std::unique_ptr<ScratchDirectory> scratch_;
  MPI_Comm savedCompute_ = MPI_COMM_NULL;
  int savedRank_ = 0;
  int savedSize_ = 1;
};

TEST_F(OutputAdapterTest, SettingsFollowTheGlobalObject) {
  // Pairs a switch of the global object, reached through a function since it may sit in a nested
  // struct, with the setting that must mirror it.
  struct Case {
    bool& (*member)(ReadNew&);
    bool OutputSettings::*setting;
  };
  const Case cases[] = {
      {[](ReadNew& r) -> bool& { return r.elmerOutput; }, &OutputSettings::elmerOutput},
      {[](ReadNew& r) -> bool& { return r.setupSwitches.hdf5Output; }, &OutputSettings::hdf5Output},
      {[](ReadNew& r) -> bool& { return r.setupSwitches.hdf5Parallel; },
       &OutputSettings::hdf5Parallel},
      {[](ReadNew& r) -> bool& { return r.femSettings.fieldsOff; }, &OutputSettings::fieldsOff},
      {[](ReadNew& r) -> bool& { return r.transportSettings.transportOn; },
       &OutputSettings::transportOn},
      {[](ReadNew& r) -> bool& { return r.transportSettings.particleFlux; },
       &OutputSettings::particleFlux},
      {[](ReadNew& r) -> bool& { return r.solutionBinary; }, &OutputSettings::solutionBinary},
      {[](ReadNew& r) -> bool& { return r.femSettings.mappedBField; },
       &OutputSettings::mappedBFields},
      {[](ReadNew& r) -> bool& { return r.picOn; }, &OutputSettings::picOn},
      {[](ReadNew& r) -> bool& { return r.femSettings.picBarometric; },
       &OutputSettings::picBarometric},
      {[](ReadNew& r) -> bool& { return r.femSettings.picNonlinear; },
       &OutputSettings::picNonlinear},
      {[](ReadNew& r) -> bool& { return r.outputDeckSettings.minimalFileWriting; },
       &OutputSettings::minimalFileWriting},
      {[](ReadNew& r) -> bool& { return r.outputDeckSettings.arcReset; },
       &OutputSettings::arcReset},
  };
  // Each switch is flipped and then put back, with a check after both steps. A setting tied to the
  // wrong switch would keep its value and fail one of the two, whatever the switch held at the
  // start.
  for (const Case& c : cases) {
    const bool saved = c.member(sim);
    c.member(sim) = !saved;
    EXPECT_EQ(OutputSettingsOf(sim).*c.setting, !saved);
    c.member(sim) = saved;
    EXPECT_EQ(OutputSettingsOf(sim).*c.setting, saved);
  }
  sim.outputDeckSettings.hdf5Deflate = 6;
  const OutputSettings s = OutputSettingsOf(sim);
  // The global value is reset before the check, so the 6 expected below must come from the
  // settings' own copy.
  sim.outputDeckSettings.hdf5Deflate = 0;
  EXPECT_EQ(s.hdf5Deflate, 6);
  EXPECT_EQ(s.worldRank, worldRank);
  EXPECT_EQ(s.IsRoot(), worldRank == rootRank);
}

TEST_F(OutputAdapterTest, RecordViewReadsTheFieldSolver) {
  FemRecordView v = FemRecordViewOf(sim);
  EXPECT_DOUBLE_EQ(v.recordTime, 1.5e-6);
  // Comparing addresses rather than values shows that the view refers to the solver's own vectors
  // instead of copying them.
  EXPECT_EQ(v.potential.data(), sim.fem->potential.data());
  EXPECT_EQ(v.eField[0].data(), sim.fem->eField[0].data());
  // The divergence term is the fourth vector of the conduction step's block.
  EXPECT_EQ(v.divergence.data(), sim.fem->fieldBlock[3].data());
  EXPECT_EQ(v.cumulativeDischargedNodes, &sim.fem->arcedNodes);
  EXPECT_EQ(v.episodeDischargedNodes, &sim.fem->arcedNodesThisEvent);
  EXPECT_TRUE(v.ionizingDose.empty());

  // With coupled fluid cycles the record time comes from resultTime, 7e-3, instead of currentTime,
  // 1.5e-6.
  sim.fluidSettings.coupledFluidCycles = true;
  // Three vectors leave no index 3 for the divergence, and the two left in eField leave no index
  // 2. SetUp assigns both blocks afresh, so the next test is not affected.
  sim.fem->fieldBlock.resize(3);
  sim.fem->eField.resize(2);
  sim.transportSettings.transportOn = true;
  sim.nodeIonizingDose.assign(5, 1.0);
  sim.nodeFluence.assign(3, {std::vector<double>(5, 2.0)});
  v = FemRecordViewOf(sim);
  EXPECT_DOUBLE_EQ(v.recordTime, 7e-3);
  // A field solver without the vectors yet gives empty views (read as zero), never a stray one.
  EXPECT_TRUE(v.divergence.empty());
  EXPECT_TRUE(v.eField[2].empty());
  EXPECT_EQ(v.ionizingDose.size(), 5U);
  EXPECT_TRUE(v.fluence.empty()) << "the fluence is shown only with particle flux";
  sim.transportSettings.particleFlux = true;
  EXPECT_EQ(FemRecordViewOf(sim).fluence.data(), sim.nodeFluence.data());
  sim.fluidSettings.coupledFluidCycles = false;
  // Neither SetUp nor TearDown clears the dose and fluence, so they are emptied here.
  sim.nodeIonizingDose.clear();
  sim.nodeFluence.clear();
}

TEST_F(OutputAdapterTest, MeshViewTakesThisProcesssElements) {
  // The lists are per part, a process's part its compute index: with three processes world rank
  // 1 runs off the main host, and world rank 2 holds part 1.
  ProcessLayoutScope layout(ProcessLayoutScope::Hosts::rankOneElsewhere);
  MeshView mesh = MeshViewOf(sim);
  EXPECT_EQ(mesh.nodes.size(), 5U);
  EXPECT_EQ(mesh.elements.size(), 2U);
  EXPECT_EQ(mesh.bodies.size(), 1U);
  const int me = static_cast<int>(ComputeIndex());
  // Worked out from the compute index, not the world rank: with three processes, world rank 2 has
  // index 1 and expects element 1.
  const std::vector<int> expected = worldSize == 1 ? std::vector<int>{0, 1}
                                    : me < 2       ? std::vector<int>{me}
                                                   : std::vector<int>{};
  if (layout.Compute()) {
    EXPECT_EQ(std::vector<int>(mesh.processElements.begin(), mesh.processElements.end()), expected);
  }
  // Before the partition there is no list for this process.
  sim.meshProcessElements.clear();
  EXPECT_TRUE(MeshViewOf(sim).processElements.empty());
}

TEST_F(OutputAdapterTest, BoundaryIntegralsHaveOneEntryPerBodyAndTheTotal) {
  // Three bodies make four entries, one for each and one for the total, even though two of the
  // bodies are alike.
  sim.femSettings.bodies = {{1, 1}, {1, 2}, {1, 1}};
  PrepareBoundaryIntegrals(sim);
  for (const auto& v : sim.fem->boundaryIntegrals) EXPECT_EQ(v, std::vector<double>(4, 0.0));
}

TEST_F(OutputAdapterTest, TextRecordsGoToTheTablesAndIntegralFiles) {
  // All processes write before the others leave, as Run would otherwise wait at its barrier for
  // good.
  Run(2);
  if (worldRank != rootRank) return;
  const std::string fem = ReadFile("femCHARGE_results.dat");
  // Two hits for one time, because Run does not advance the time between records.
  EXPECT_EQ(Count(fem, "\nCurrent time: 1.500000000000e-06\n"), 2U);
  EXPECT_EQ(fem.find("\n******************************\n"), 0U);
  // Node 2 carries its potential in the first value column after x, y and z.
  EXPECT_NE(fem.find("2         0.000000e+00   1.000000e+00   0.000000e+00   3.000000e+00   "),
            std::string::npos);
  // The same node in the second record, after Run has raised its potential from 3 to 4.
  EXPECT_NE(fem.find("2         0.000000e+00   1.000000e+00   0.000000e+00   4.000000e+00   "),
            std::string::npos);
  // One body gives the columns total and B1, and the head line appears once for both records.
  EXPECT_EQ(ReadFile("ChargeIntegral.dat"), "Time Total\tB1\n1.5e-06   0   0\n1.5e-06   0   0\n");
  EXPECT_TRUE(std::filesystem::exists("preCHARGE_results.dat"));
  EXPECT_EQ(std::filesystem::file_size("sourceCharge_results.dat"), 0U);
  EXPECT_FALSE(std::filesystem::exists("CHARGE_results.h5"));
  EXPECT_TRUE(log.HasLine("Charge Information"));
}

TEST_F(OutputAdapterTest, SharedFileTakesTheRootsRecords) {
  sim.setupSwitches.hdf5Output = true;
  Run(2);
  if (worldRank != rootRank) return;
  const History h = ReadHistory("CHARGE_results.h5", "/femCHARGE_results/Potential");
  EXPECT_EQ(h.dims, (std::vector<hsize_t>{2, 5}));
  // Two rows of five nodes; only node 2 differs, 3 in the first row and 4 in the second.
  EXPECT_EQ(h.values, (std::vector<double>{1, 2, 3, 4, 5, 1, 2, 4, 4, 5}));
  EXPECT_EQ(ReadHistory("CHARGE_results.h5", "/Times/Time").values,
            (std::vector<double>{1.5e-6, 1.5e-6}));
  EXPECT_FALSE(std::filesystem::exists("femCHARGE_results.dat"));
  EXPECT_NE(ReadFile("ChargeIntegral.dat").find("1.5e-06"), std::string::npos);
}

TEST_F(OutputAdapterTest, PerProcessFilesHoldTheirLocalNodes) {
  sim.setupSwitches.hdf5Parallel = true;
  Run(1);
  const History h = ReadHistory(ProcessH5FileName(worldRank), "/femCHARGE_results/Potential");
  std::vector<double> expected;
  // The run has filled the local-to-global list, so the expected row is the global potential
  // picked in the process's own node order.
  for (int g : sim.outputState.processLocalToGlobal) expected.push_back(sim.fem->potential[g]);
  if (worldSize == 1) {
    EXPECT_EQ(sim.outputState.processLocalToGlobal, (std::vector<int>{0, 1, 2, 3, 4}));
  }
  // A process without elements has no local nodes, and then no potential dataset is found in its
  // file.
  if (expected.empty()) {
    EXPECT_TRUE(h.dims.empty());
    return;
  }
  EXPECT_EQ(h.dims, (std::vector<hsize_t>{1, expected.size()}));
  EXPECT_EQ(h.values, expected);
  // The root's text file is created and stays empty.
  if (worldRank == rootRank) {
    EXPECT_EQ(std::filesystem::file_size("femCHARGE_results.dat"), 0U);
  }
}

TEST_F(OutputAdapterTest, ElmerPostRunWritesTheFinalFile) {
  sim.elmerOutput = true;
  // The streams stay open because the final record is also appended to the integral files.
  Run(1, false);
  resultFiles::WriteFinalFemResults(sim);
  CloseResultStreams();
  if (worldRank != rootRank) return;
  const std::string final = ReadFile("femCHARGE_results_final.dat");
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // beginning of the file; the head opens with the 5 nodes and 2 elements of the mesh.
  EXPECT_EQ(final.rfind("   5   2   14   1 ", 0), 0U) << final.substr(0, 80);
  EXPECT_EQ(Count(final, "#time"), 1U);
  // The final record goes to a file of its own, so the running table still holds just the one
  // record from Run.
  EXPECT_EQ(Count(ReadFile("femCHARGE_results.dat"), "#time"), 1U);
  // The final record starts the integral files' head line again.
  EXPECT_EQ(Count(ReadFile("ChargeIntegral.dat"), "Time Total"), 2U);
}

}  // namespace
