// The particle model's node result files byte for byte: picFLUX_results.dat,
// cycle0CHARGE_results.dat and sheathSURFACE_results.dat, in the ElmerPost and the table layout.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/ElmerPost.h"
#include "pic/PicResultText.h"
#include "support/FileText.h"

namespace {

// Compares text with golden/<name>; PLEXA_UPDATE_GOLDEN=1 rewrites the golden file instead.
void ExpectGolden(const std::string& text, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(PLEXA_PIC_GOLDEN_DIR) / name;
  if (const char* update = std::getenv("PLEXA_UPDATE_GOLDEN");
      update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(text, ReadFile(path)) << "golden file " << name;
}

// Five nodes, one with negative coordinates.
const std::vector<std::array<double, 3>> nodes = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-2.5, 0.125, 3e-7}};

// A hexahedron of body 2 and a tetrahedron of body 1; a triangle of boundary 7 listed before a
// quadrilateral of boundary 3, and lines of no known type, which are skipped.
ElmerElementLists Mesh() {
  std::istringstream elmt(
      "1 1 504 1 2 3 4\n"
      "2 2 808 1 2 3 4 5 1 2 3\n"
      "3 1 999 1 2 3\n");
  std::istringstream bnd(
      "1 7 1 0 303 1 2 3\n"
      "2 3 1 0 404 2 3 4 5\n"
      "3 3 1 0 202 1 2\n");
  ElmerElementLists lists;
  std::ostringstream log;
  ReadElmerBoundary(&bnd, lists, log);
  ReadElmerElements(&elmt, lists, log);
  return lists;
}

TEST(PicFluxFile, HeaderAndBothRecordLayouts) {
  // Booked over four particle steps: every value is written divided by 4.
  const std::vector<std::vector<double>> tally = {
      {2.0, -1.0, 0.0, 4e-3, 1e12}, {2.0, -1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 4e-3, 1e12}};
  std::string text = PicFluxHeader(nodes, Mesh(), 2, 6);
  text += PicFluxRecord(nodes, tally, 4.0, true, 1, 2.5e-9);
  text += PicFluxRecord(nodes, tally, 4.0, true, 2, 5e-9);
  ExpectGolden(text, "pic_flux_elmer.txt");
  ExpectGolden(PicFluxRecord(nodes, tally, 4.0, false, 0, 2.5e-9), "pic_flux_table.txt");
}

TEST(CycleFile, HeaderAndBothRecordLayouts) {
  // Three samples in the window: every value is the sum over 3.
  const std::vector<double> potential = {3.0, -6.0, 0.0, 1.5, 30.0};
  const std::vector<std::vector<double>> density = {{3e12, 6e12, 0.0, 0.0, 9e12},
                                                    {3e6, 0.0, 0.0, 0.0, 3.0}};
  const std::vector<std::vector<double>> temperature = {{6.0, 3.0, 0.0, 0.0, 0.3},
                                                        {0.03, 0.0, 0.0, 0.0, 3.0}};
  const CycleSums sums{3.0, potential, density, temperature};
  std::string text = CycleHeader(nodes, Mesh(), 2, 4);
  text += CycleRecord(nodes, sums, true, 1, 1e-6);
  ExpectGolden(text, "cycle_elmer.txt");
  ExpectGolden(CycleRecord(nodes, sums, false, 0, 1.2e-6), "cycle_table.txt");
}

TEST(SheathSurfaceFile, HeaderAndBothRecordLayouts) {
  // Nodes 1 and 3 lie on a sheath boundary; node 4 holds values but lies on none.
  std::vector<std::vector<double>> q(11, std::vector<double>(nodes.size(), 0.0));
  for (std::size_t c = 0; c < 11; ++c) {
    for (std::size_t i = 0; i < nodes.size(); ++i) q[c][i] = (c + 1) * 1.0 + 0.1 * i;
  }
  q[0][1] = -12.5;
  SheathNodeValues values;
  values.plasmaPotential = q[0];
  for (std::size_t c = 0; c < 6; ++c) values.momentum[c] = q[1 + c];
  values.debyeLength = q[7];
  values.bulkPotential = q[8];
  values.edgeVelocity = q[9];
  values.radius = q[10];
  const std::vector<char> onSheath = {0, 1, 0, 1, 0};
  std::string text = SheathHeader(nodes, Mesh(), 0);
  text += SheathRecord(nodes, values, onSheath, true, 1, 3e-8);
  ExpectGolden(text, "sheath_elmer.txt");
  ExpectGolden(SheathRecord(nodes, values, onSheath, false, 0, 3e-8), "sheath_table.txt");
}

TEST(CycleFile, RecordCountIsTheWindowsTheFluidScheduleCompletes) {
  struct Case {
    std::vector<int> intervals;
    std::vector<double> steps;
    double cycleTime;
    int windows;
  };
  const std::vector<Case> cases = {
      {{}, {}, 1e-6, 0},                // no fluid schedule
      {{10}, {0.25}, 1.0, 2},           // four steps per window, ended when the sum reaches it
      {{3, 4}, {2e-7, 1e-7}, 5e-7, 1},  // windows run across intervals; the rest is lost
      {{0, 5}, {1.0, 2e-7}, 4e-7, 2},   // an interval of no steps adds nothing
      {{4}, {3e-7}, 5e-7, 2},           // the clock restarts at 0, not at the excess
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CycleRecordCount(c.intervals, c.steps, c.cycleTime), c.windows)
        << c.intervals.size() << " intervals, cycle " << c.cycleTime;
  }
}

}  // namespace
