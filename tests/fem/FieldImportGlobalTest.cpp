// Imported fields on the global object: records of "Field Import" lines read from a file and
// evaluated at the object's mesh nodes, the node match made when the lookup first needs it.

#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "decks/FieldImportReader.h"
#include "fem/FieldImportGlobal.h"

namespace {

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

class ImportedFieldsOnTheGlobalObject : public testing::Test {
protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("plexa-field-" + std::to_string(::getpid()) + "-" + std::to_string(Rank()) + ".txt");
    // One section of 1 MHz: point 0 at the origin with sin parts 1, point 1 at (1, 0, 0) with
    // cos parts 1.
    std::ofstream(file_) << "HFSS export\nFrequencies 1\nFrequency 1e6\n"
                         << "1 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0\n"
                         << "2 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1\n";
    saved_ = logStream;
    logStream = &log_;
    sim.femSettings.fieldImportOn = true;
    sim.femSettings.fieldImportNumbers = {2};
    sim.femSettings.fieldImports.clear();
    FieldImport& record = sim.femSettings.fieldImports[2];
    record.name = file_.string();
    ReadFieldImport(record);
    sim.nodes = {{5, 5, 5}, {0, 0, 0}, {1, 0, 0}};
  }
  void TearDown() override {
    sim.femSettings.fieldImportOn = false;
    sim.femSettings.fieldImportNumbers.clear();
    sim.femSettings.fieldImports.clear();
    sim.nodes.clear();
    logStream = saved_;
    std::filesystem::remove(file_);
  }

  std::filesystem::path file_;
  std::ostringstream log_;
  std::ostream* saved_ = nullptr;
};

TEST_F(ImportedFieldsOnTheGlobalObject, TheLookupMatchesTheMeshNodesAndGivesTheWave) {
  ASSERT_EQ(sim.femSettings.fieldImports.at(2).status, 1) << log_.str();
  const double f = 1e6;
  const auto e = ImportedElectricField(3.0 / (4.0 * f), 1);
  for (double v : e) EXPECT_NEAR(v, std::sqrt(2.0), 1e-9);
  EXPECT_EQ(sim.femSettings.fieldImports.at(2).nodePoint, (std::vector<int>{-1, 0, 1}));
  EXPECT_EQ(ImportedMagneticField(0.3, 0), (std::array<double, 3>{0, 0, 0}));
  // Node 2 holds cos parts only: -sqrt 2 cos theta with theta = 2 pi f (1 / c - t).
  const auto h = ImportedMagneticField(0.0, 2);
  EXPECT_NEAR(h[2], -std::sqrt(2.0) * std::cos(2.0 * 3.14159265 * f / 299792458.0), 1e-9);
  const std::string matched =
      "Field Import " + file_.string() + ": 2 of 3 mesh nodes have a field point\n";
  EXPECT_EQ(log_.str(), matched);
  // Matched once; a changed node list is matched again.
  ImportedElectricField(0.0, 0);
  EXPECT_EQ(log_.str(), matched);
  sim.nodes.push_back({0, 0, 0});
  EXPECT_NEAR(ImportedElectricField(3.0 / (4.0 * f), 3)[0], std::sqrt(2.0), 1e-9);
  EXPECT_EQ(sim.femSettings.fieldImports.at(2).nodePoint.size(), 4u);
}

TEST_F(ImportedFieldsOnTheGlobalObject, MovedNodesKeepTheirPointAndTheRetardedTimeMoves) {
  const double t = 1e-7;
  const double before = ImportedElectricField(t, 2)[0];
  sim.nodes[2][0] += 299792458.0 / 2e6;  // half a wavelength along x
  EXPECT_NEAR(ImportedElectricField(t, 2)[0], -before, 1e-6);
  EXPECT_EQ(sim.femSettings.fieldImports.at(2).nodePoint[2], 1);
}

TEST_F(ImportedFieldsOnTheGlobalObject, NoImportsNoField) {
  sim.femSettings.fieldImports.clear();
  sim.femSettings.fieldImportNumbers.clear();
  EXPECT_EQ(ImportedElectricField(1.0, 1), (std::array<double, 3>{0, 0, 0}));
}

}  // namespace
