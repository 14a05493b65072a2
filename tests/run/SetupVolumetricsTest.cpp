// The volume-mesh set-up reached through the global object: the search tree is built over the
// object's own mesh arrays and locates every point of its self-check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/OctTree.h"

namespace {

// Runs each test in a temporary directory named after the process id, so that processes running at
// the same time do not share one, and with the log sent to a string.
class InScratchDirectory : public testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("plexa_setup_volumetrics_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::ofstream("charge.call") << "Intervals = 1\n";
    savedLog_ = logStream;
    logStream = &log_;
  }
  void TearDown() override {
    logStream = savedLog_;
    // The working directory goes back before the scratch one is deleted, so the process is never
    // left in a removed directory.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  std::ostringstream log_;

private:
  std::filesystem::path dir_, saved_;
  std::ostream* savedLog_ = nullptr;
};

TEST_F(InScratchDirectory, TreeOverTheObjectsMeshLocatesEveryElementCentre) {
  for (auto kind : {BoxElementKind::hexahedra, BoxElementKind::tetrahedra}) {
    ReadNew r;
    BoxMesh box = GenerateBoxMesh({{4, 3, 2}, {0, 0, 0}, {2.0, 1.5, 1.0}, kind, 1});
    r.nodes = box.nodes;
    r.elements = box.elements;
    r.femSettings.bodies = {{1, 1}};
    r.femSettings.materials = {{1.0, 1e-12, 1e8, 0, 0, 0, 0, 0}};
    r.volumetricsOnly = true;
    // Emptied for each element kind, so the text found below comes from this pass and not from the
    // hexahedra before it.
    log_.str("");
    r.SetupVolumetrics();

    const std::string log = log_.str();
    EXPECT_NE(log.find("Main Branch Size: "), std::string::npos);
    EXPECT_NE(log.find("oct_make "), std::string::npos);
    const auto check = log.find("Final Tolerance Check (Target is 100%):");
    ASSERT_NE(check, std::string::npos);
    // The search starts at the check's heading, so a 100 earlier in the log cannot satisfy it.
    EXPECT_NE(log.find("100", check), std::string::npos);

    for (std::size_t e = 0; e < r.elements.size(); ++e) {
      const auto& element = r.elements[e];
      // The last entry of an element is not a corner node and stays out of the average: nine
      // entries give eight corners.
      const std::size_t corners = element.size() - 1;
      double c[3] = {0, 0, 0};
      for (std::size_t k = 0; k < corners; ++k) {
        for (int d = 0; d < 3; ++d) c[d] += r.nodes[element[k]][d] / static_cast<double>(corners);
      }
      // A centre lies inside its own element, not on a face shared with a neighbour, so exactly
      // one index is right.
      EXPECT_EQ(r.octree->find_element(c[0], c[1], c[2]), static_cast<int>(e));
    }
  }
}

}  // namespace
