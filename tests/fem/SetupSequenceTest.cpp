// The field solver's set-up sequence on the global object: a generated box mesh in a scratch
// directory of each process, every process a compute process.

#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "FemTestSupport.h"
#include "core/FemSettings.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

TEST(FemSetupSequence, StagesInOrderMatricesAndInitialValuesOnAGeneratedBox) {
  ComputeLayoutScope layout;
  // One directory shared by the processes of the job, as a run's working directory is (the
  // partitioner's files are written by the root and read by every process).
  ScratchDirectory directory(ScratchDirectory::Scope::job, "plexa-fem-setup-");
  BoxMeshSpec spec;
  spec.cells = {3, 2, 2};
  spec.size = {1.5, 1.0, 0.5};
  spec.kind = BoxElementKind::mixed;
  const BoxMesh box = GenerateBoxMesh(spec);
  // The deck: one volume of material 1, side 1 (x low) held at 3 V, side 2 Null, the rest
  // Regular 0; initial values for the first two nodes, with a surplus line past the mesh.
  sim.femSettings.bodies = {{0, 1}};
  sim.femSettings.materials = {{2e-11, 1e-4, 1e7, 0, 0, 1, 1e6, 1e3}};
  sim.femSettings.boundaryConditions = {{"Regular", 3.0}, {"Null", 0.0}};
  sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Regular", 0.0});
  // The step reports of an earlier run: the set-up stages leave them alone (the run's set-up
  // empties them once every check has passed, so a refused run keeps them).
  const char* const reports[] = {"simple_plot_fem.dat", "simple_plot_ex.dat", "simple_plot_ey.dat",
                                 "simple_plot_ez.dat", "charge_tracking.dat"};
  if (IsRoot()) {
    for (const char* name : reports) std::ofstream(name) << "0.5 1 2 3\n";
    ASSERT_TRUE(WriteBoxMeshFiles(".", box));
    std::ofstream initial("fem_initial.dat");
    initial << "0 0 0 0 0 0 0 7 1 2 3\n0 0 0 0 0 0 0 8 4 5 6\n";
    for (std::size_t k = 2; k < box.nodes.size() + 3; ++k) {
      initial << "0 0 0 0 0 0 0 1e-100 0 0 0\n";
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);

  LogCapture log;
  femCharge& fem = *sim.fem;
  fem.currentTime = 5.0;
  fem.stepCounter = 9;
  fem.InitOutputFiles();
  EXPECT_EQ(fem.currentTime, 0.0);
  EXPECT_EQ(fem.stepCounter, 0U);
  EXPECT_EQ(fem.timeStep, 1e-12);
  EXPECT_EQ(sim.problemComm, MPI_COMM_WORLD);
  ASSERT_TRUE(fem.FilesQualityChecks()) << log.str();
  for (const char* name : reports) {
    std::ifstream in(name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0.5 1 2 3\n") << name;
  }
  EXPECT_TRUE(sim.partitionReady);
  fem.InitialMatrices();
  fem.BuildMatrices();

  const std::vector<std::string> labels = {
      "femCharge::fillNodes()",     "femCharge::fillElements()",    "femCharge::fillBoundary()",
      "femCharge::NodeNeighbors()", "femCharge::NodeMatForce()",    "femCharge::NodeCst()",
      "femCharge::NodeAreas()",     "femCharge::VolumeBoundary()",  "femCharge::BasicChecks()",
      "femCharge::ParallelSums()",  "femCharge::InitialMatrices()", "FEM: Initial Value Problem"};
  std::istringstream lines(log.str());
  std::string line;
  std::size_t at = 0;
  while (std::getline(lines, line)) {
    if (at < labels.size() && line == labels[at]) ++at;
  }
  EXPECT_EQ(at, labels.size()) << "missing or out of order: "
                               << labels[std::min(at, labels.size() - 1)] << "\n"
                               << log.str();

  // Vectors sized, materials applied, initial values read.
  const std::size_t n = box.nodes.size();
  EXPECT_EQ(fem.meshNodeCount, n);
  EXPECT_EQ(fem.meshElementCount, box.elements.size());
  EXPECT_EQ(fem.eField.size(), 4U);
  EXPECT_EQ(fem.bField.size(), 3U);
  EXPECT_EQ(fem.elementConductivity, std::vector<double>(box.elements.size(), 1e-4));
  EXPECT_EQ(fem.elementPermittivity, std::vector<double>(box.elements.size(), 2e-11));
  EXPECT_EQ(fem.nodeConductivity, std::vector<double>(n, 1e-4));
  EXPECT_TRUE(fem.initialValueProblem);
  EXPECT_EQ(fem.potential[0], 7.0);
  EXPECT_EQ(fem.potential[1], 8.0);
  EXPECT_EQ(fem.eField[2][1], 6.0);
  EXPECT_EQ(fem.potential[2], 1e-100);

  // The lumped mass fills the box on every process.
  EXPECT_NEAR(std::accumulate(fem.nodeMass.begin(), fem.nodeMass.end(), 0.0), 0.75, 1e-7);

  // The conduction matrix: held rows are identity rows, the scaled diagonal is 1.
  const int me = ParallelProblem::Me();
  fem.potentialMatrix.Init(static_cast<unsigned>(n), false);
  fem.potentialMatrix.ResetDistributed();
  fem.potentialScaleRoot.assign(n, 0.0);
  fem.potentialColumnScale.assign(n, 0.0);
  fem.potentialRowScale.assign(n, 0.0);
  fem.AssemblePotentialMatrix(1e-6);
  const auto& held = sim.dirichletNodes[static_cast<std::size_t>(me)];
  double heldCount = static_cast<double>(held.size());
  EXPECT_EQ(fem.ownedDirichletCount, held.size());
  for (const int i : held) {
    for (const int j : sim.RowColumns(i)) {
      EXPECT_EQ(fem.potentialMatrix.Get(i, j), j == i ? 1.0 : 0.0) << i << " " << j;
    }
  }
  for (const int i : sim.ownedNodes[static_cast<std::size_t>(me)]) {
    EXPECT_NEAR(fem.potentialMatrix.Get(i, i), 1.0, 1e-12) << i;
  }
  MPI_Allreduce(MPI_IN_PLACE, &heldCount, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_GT(heldCount, 0.0);

  // Boundary checks: no SurfCharge boundary against an empty and a non-empty set.
  EXPECT_TRUE(fem.GeneralBoundaryChecks({}));
  EXPECT_FALSE(fem.GeneralBoundaryChecks({{4, "x"}}));
  sim.femSettings.bodies.clear();
  sim.femSettings.materials.clear();
  sim.femSettings.boundaryConditions.clear();
}

}  // namespace
