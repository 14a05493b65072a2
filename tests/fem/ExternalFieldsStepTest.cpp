// Imported time-harmonic fields reach the field solver's E and B through the source assembly of a
// conduction step, on the global object: a unit cube of tetrahedra with its x = 0 face at 0 V and
// its x = 1 face at 3 V (the nodes on the edges go with the Null sides), an imported file with
// field points at the four nodes of the x = 0 face.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "FemTestSupport.h"
#include "core/FemSettings.h"
#include "core/NodeConstraints.h"
#include "decks/FieldImportReader.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

namespace {

constexpr double mu0 = 1.25663706212e-6;

class ExternalFieldsStep : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    layout_ = std::make_unique<ComputeLayoutScope>();
    directory_ =
        std::make_unique<ScratchDirectory>(ScratchDirectory::Scope::job, "plexa-fem-sources-");
    log_ = std::make_unique<LogCapture>(LogCapture::Console::capture);
    sim.femSettings.bodies = {{0, 1}};
    sim.femSettings.materials = {{2e-11, 0.0, 1e7, 0, 0, 1, 0, 0}};
    sim.femSettings.boundaryConditions = {{"Regular", 0.0}, {"Regular", 3.0}};
    sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Null", 0.0});
    BoxMeshSpec spec;
    spec.kind = BoxElementKind::tetrahedra;
    SetUpFieldSolverOnBox(GenerateBoxMesh(spec), *log_);
  }
  static void TearDownTestSuite() {
    sim.femSettings.fieldImportOn = false;
    sim.femSettings.fieldImportNumbers.clear();
    sim.femSettings.fieldImports.clear();
    sim.femSettings.fullWave = false;
    sim.femSettings.vectorBoundaryX.clear();
    sim.nodeConstraints.nodeVectorBoundaryX.clear();
    log_.reset();
    directory_.reset();
    layout_.reset();
  }

  // The solver at rest at t = 0 with one imported file of frequency f: sin parts 1 and cos parts 0
  // for every component of E and H at the x = 0 nodes.
  void Start(bool fullWave, double f) {
    ASSERT_FALSE(HasFatalFailure());
    if (IsRoot()) {
      std::ofstream file("field.txt");
      file << "export\nFrequencies 1\nFrequency " << f << "\n";
      int label = 1;
      for (const double y : {0.0, 1.0}) {
        for (const double z : {0.0, 1.0}) {
          file << label++ << " 0, " << y << ", " << z << ", 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0\n";
        }
      }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    sim.femSettings.fieldImportOn = true;
    sim.femSettings.fieldImportNumbers = {0};
    sim.femSettings.fieldImports.clear();
    sim.femSettings.fieldImports[0].name = "field.txt";
    ReadFieldImport(sim.femSettings.fieldImports[0]);
    sim.femSettings.fullWave = fullWave;
    femCharge& fem = *sim.fem;
    fem.InitialFields();
    fem.currentTime = 0.0;
    fem.assembledTimeStep = 0.0;
    fem.rebuildMatrices = true;
    fem.firstAssembly = true;
    fem.conductivityClampRatio = 1.0;
  }

  static bool OnImportFace(std::size_t i) { return sim.nodes[i][0] < 1e-12; }

  static std::unique_ptr<ComputeLayoutScope> layout_;
  static std::unique_ptr<ScratchDirectory> directory_;
  static std::unique_ptr<LogCapture> log_;
};

std::unique_ptr<ComputeLayoutScope> ExternalFieldsStep::layout_;
std::unique_ptr<ScratchDirectory> ExternalFieldsStep::directory_;
std::unique_ptr<LogCapture> ExternalFieldsStep::log_;

TEST_F(ExternalFieldsStep, TheImportedFieldIsAddedToTheGradientField) {
  const double f = 1e6;
  Start(false, f);
  femCharge& fem = *sim.fem;
  // At t = 3/(4f) the wave is at its crest at x = 0: sqrt 2 in every component.
  fem.Advance(3.0 / (4.0 * f));
  EXPECT_FALSE(fem.firstAssembly);
  // The plates' field points along -x on the whole.
  EXPECT_LT(std::accumulate(fem.fieldBlock[0].begin(), fem.fieldBlock[0].end(), 0.0), -1.0);
  const double crest = std::sqrt(2.0);
  for (std::size_t i = 0; i < fem.meshNodeCount; ++i) {
    const double imported = OnImportFace(i) ? crest : 0.0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(fem.eField[c][i], fem.fieldBlock[c][i] + imported, 1e-9) << c << " " << i;
      EXPECT_NEAR(fem.bField[c][i], mu0 * imported, 1e-15) << c << " " << i;
    }
    EXPECT_NEAR(fem.sourceHy[i], imported, 1e-9) << i;
  }
  EXPECT_EQ(log_->str().find("Starting ASolver"), std::string::npos);
}

TEST_F(ExternalFieldsStep, InFullWaveModeTheImportedFieldIsAddedToTheInducedField) {
  // A step much shorter than the light crossing time of the cube: the suddenly applied plate
  // field is cancelled by induction (A = dt E_phi), so E and B are the imported field alone.
  const double f = 1e12;
  Start(true, f);
  femCharge& fem = *sim.fem;
  const std::size_t before = log_->str().size();
  fem.Advance(3.0 / (4.0 * f));
  EXPECT_NE(log_->str().find("\nStarting ASolver: 3\n", before), std::string::npos);
  EXPECT_FALSE(fem.rebuildMatrices);
  // The plates' field points along -x on the whole.
  EXPECT_LT(std::accumulate(fem.fieldBlock[0].begin(), fem.fieldBlock[0].end(), 0.0), -1.0);
  const double crest = std::sqrt(2.0);
  for (std::size_t i = 0; i < fem.meshNodeCount; ++i) {
    const double imported = OnImportFace(i) ? crest : 0.0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(fem.eField[c][i], imported, 1e-4) << c << " " << i;
      EXPECT_NEAR(fem.bField[c][i], mu0 * imported, 1e-12) << c << " " << i;
    }
  }
}

TEST_F(ExternalFieldsStep, TheDecksVectorBoundariesHoldTheirComponent) {
  // The x = 0 face's nodes on the first "Vector Boundary X" line, a Regular value.
  Start(true, 1e12);
  sim.femSettings.vectorBoundaryX = {{"Regular", 2e-9}};
  sim.nodeConstraints.nodeVectorBoundaryX.assign(sim.fem->meshNodeCount, -1);
  for (std::size_t i = 0; i < sim.fem->meshNodeCount; ++i) {
    if (OnImportFace(i)) sim.nodeConstraints.nodeVectorBoundaryX[i] = 0;
  }
  sim.fem->Advance(1e-12);
  const femCharge& fem = *sim.fem;
  for (std::size_t i = 0; i < fem.meshNodeCount; ++i) {
    if (OnImportFace(i)) {
      EXPECT_NEAR(fem.vectorPotential[0][i], 2e-9, 1e-18) << i;
    } else {
      // Off the face A_x is no longer the induced dt E_phi alone.
      EXPECT_GT(std::abs(fem.vectorPotential[0][i] - 1e-12 * fem.fieldBlock[0][i]), 1e-13) << i;
    }
  }
  sim.femSettings.vectorBoundaryX.clear();
  sim.nodeConstraints.nodeVectorBoundaryX.clear();
}

}  // namespace
