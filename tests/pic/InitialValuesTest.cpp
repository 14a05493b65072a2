// The initial moment rows: pic_initial.dat in both text layouts, the environments' own values
// without it, blocked bodies and refused files.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "pic/PicInitialValues.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

// Comes to about 1.6014e-19, slightly below the elementary charge. The tests compare temperatures
// with exact equality, so this product has to match the model's own conversion to the last bit.
constexpr double joulesPerEv = 11604.525 * 1.38e-23;

// Takes the temperature in eV; the tests expect it in joules once it has reached the moment rows.
PlasmaEnvironment Environment(int species, double density, double temperature) {
  PlasmaEnvironment e;
  e.species = species;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = density;
  e.temperature = temperature;
  return e;
}

// Two tetrahedra: element 0 in volume 0, element 1 in volume 1.
void LoadTwoTetrahedra() {
  // Each element row holds four node indices and then its volume. The two tetrahedra share nodes
  // 1, 2 and 3, so their node means differ only through nodes 0 and 4.
  LoadGlobalMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                 {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}});
  // This factor returns as the 1.5 in the expected energies: volume * 1.5 * temperature * density.
  sim.picSamplerNormalisation = 1.5;
  sim.fem->currentTime = 0.0;
}

// The mesh must be loaded first, because the tables are sized from the current number of elements.
picCharge TwoEnvironmentModel() {
  picCharge pic;
  pic.environments = {Environment(1, 1e10, 2.0), Environment(2, 3e10, 0.5)};
  // One row more than there are environments: environment k is checked in row k + 1, and row 0
  // belongs to neither of them.
  const std::size_t rows = 3, elements = sim.elements.size();
  for (auto* table : {&sim.elementMoments.elementDensity, &sim.elementMoments.elementTemperature,
                      &sim.picArrays.elementEnergy, &sim.elementMoments.elementMomentumX,
                      &sim.elementMoments.elementMomentumY, &sim.elementMoments.elementMomentumZ}) {
    table->assign(rows, std::vector<double>(elements, 0.0));
  }
  // Unlike the moment tables this one has no extra row, so environment k sits in row k.
  pic.initialElementDensity.assign(2, std::vector<double>(elements, 0.0));
  return pic;
}

// One line per node: (leading numbers), then per environment density, momentum x, y, z and
// temperature made from the node index.
std::string InitialFile(bool elmerLayout, int nodes) {
  std::ostringstream out;
  for (int i = 0; i < nodes; ++i) {
    // The other layout has three more numbers in front of the six that both share, so with two
    // environments a line holds 16 or 19 numbers.
    if (!elmerLayout) out << "0.1 0.2 0.3 ";
    out << "9 9 9 9 9 9";
    for (int k = 0; k < 2; ++k) {
      // For example, node 2 in environment 1 gets density 2 * 3 = 6, momentum 20, -2, 1 and
      // temperature 2 * 0.5 * 3 = 3.
      out << ' ' << (k + 1) * (i + 1) << ' ' << 10 * i << ' ' << -i << ' ' << 0.5 * i << ' '
          << (k + 1) * 0.5 * (i + 1);
    }
    out << '\n';
  }
  out << "99 99 99\n";  // beyond the last node: not read
  return out.str();
}

TEST(PicInitialValues, WithoutTheFileEveryElementTakesTheEnvironmentValues) {
  ProcessLayoutScope layout;
  ScratchDirectory scratch;
  LogCapture log;
  LoadTwoTetrahedra();
  // The outer index is the volume, the inner one the environment. In volume 1, code -1 still lets
  // environment 0 take its values, while -9999 keeps environment 1 at zero.
  sim.picSettings.picBodyCodes = {{1, 2}, {-1, -9999}};
  picCharge pic = TwoEnvironmentModel();
  pic.ReadInitialValues();
  EXPECT_TRUE(log.HasLine("PIC: NO pic_initial.dat FOUND"));
  EXPECT_FALSE(pic.initialValuesFile);
  // Element 1: environment 0 not admitted but not blocked still gets values; 1 is blocked.
  EXPECT_EQ(sim.elementMoments.elementDensity[1], (std::vector<double>{1e10, 1e10}));
  EXPECT_EQ(sim.elementMoments.elementDensity[2], (std::vector<double>{3e10, 0.0}));
  EXPECT_EQ(sim.elementMoments.elementTemperature[1][0], 2.0 * joulesPerEv);
  EXPECT_EQ(sim.elementMoments.elementTemperature[2][0], 0.5 * joulesPerEv);
  EXPECT_EQ(pic.initialElementDensity[0], (std::vector<double>{1e10, 1e10}));
  // Row 0 must stay as it was allocated.
  EXPECT_EQ(sim.elementMoments.elementDensity[0], (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(sim.elementMoments.elementMomentumX[1], (std::vector<double>{0.0, 0.0}));
  for (int e = 0; e < 2; ++e) {
    // Row 0 and the blocked entry are covered too: their density is zero, so their energy must be
    // zero.
    for (int row = 0; row < 3; ++row) {
      EXPECT_DOUBLE_EQ(sim.picArrays.elementEnergy[row][e],
                       sim.GetElementVolume(e) * 1.5 *
                           sim.elementMoments.elementTemperature[row][e] *
                           sim.elementMoments.elementDensity[row][e]);
    }
  }
}

TEST(PicInitialValues, TheFileGivesEachElementTheMeanOfItsNodes) {
  ProcessLayoutScope layout;
  // Both layouts carry the same values per node, so one set of expectations serves for both.
  for (const bool elmerLayout : {true, false}) {
    ScratchDirectory scratch;
    LogCapture log;
    LoadTwoTetrahedra();
    sim.elmerOutput = elmerLayout;
    sim.picSettings.picBodyCodes = {{1, 2}, {1, -9999}};
    std::ofstream("pic_initial.dat") << InitialFile(elmerLayout, 5);
    picCharge pic = TwoEnvironmentModel();
    pic.ReadInitialValues();
    EXPECT_TRUE(log.HasLine("PIC: Initial Value Problem")) << elmerLayout;
    EXPECT_TRUE(pic.initialValuesFile);
    EXPECT_TRUE(pic.initialValuesValid);
    // Element 0 has nodes 0..3 (densities 1, 2, 3, 4 for environment 0), element 1 nodes 1..4.
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[1][0], 2.5) << elmerLayout;
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[1][1], 3.5);
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[2][0], 5.0);
    EXPECT_EQ(sim.elementMoments.elementDensity[2][1], 0.0);  // blocked in volume 1
    EXPECT_DOUBLE_EQ(pic.initialElementDensity[0][0], 2.5);
    // Nodes 0 to 3 carry 0, 10, 20 and 30, so the mean is 15.
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementMomentumX[1][0], 15.0);
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementMomentumY[1][1], -2.5);
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementMomentumZ[2][0], 0.75);
    // The file gives eV: the mean of 0.5, 1, 1.5 and 2 is 1.25, which is then converted to joules.
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementTemperature[1][0], 1.25 * joulesPerEv);
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementTemperature[2][1], 0.0);
    // The energy is built from the two means, 1.25 * 2.5 = 3.125, and not from the mean of the
    // nodal products, which would be 3.75.
    EXPECT_DOUBLE_EQ(sim.picArrays.elementEnergy[1][0],
                     sim.GetElementVolume(0) * 1.5 * 1.25 * joulesPerEv * 2.5);
  }
  // The flag is global and outlives the test, so it is put back for the tests that follow.
  sim.elmerOutput = false;
}

TEST(PicInitialValues, AFileOfAllZerosStillAnnouncesItself) {
  ProcessLayoutScope layout;
  ScratchDirectory scratch;
  LogCapture log;
  LoadTwoTetrahedra();
  sim.elmerOutput = true;
  sim.picSettings.picBodyCodes = {{1, 2}, {1, 2}};
  {
    std::ofstream out("pic_initial.dat");
    // Sixteen zeros: six leading numbers and five for each of the two environments.
    for (int i = 0; i < 5; ++i) out << "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  }
  picCharge pic = TwoEnvironmentModel();
  pic.ReadInitialValues();
  EXPECT_TRUE(log.HasLine("PIC: Initial Value Problem"));
  EXPECT_FALSE(log.HasLine("PIC: NO pic_initial.dat FOUND"));
  // Zeros read from the file count as values; the environment's own density of 1e10 must not
  // replace them.
  EXPECT_EQ(sim.elementMoments.elementDensity[1], (std::vector<double>{0.0, 0.0}));
  sim.elmerOutput = false;
}

TEST(PicInitialValues, BadLinesAreRefusedWithFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Six leading numbers plus five for the environment make the 11 that the messages ask for.
  const std::string good = "1 2 3 4 5 6 7 8 9 10 11\n";  // ElmerPost layout, one environment
  const std::vector<Case> cases{
      {good + "1 2 3 4 5 6 7 8 9 10\n", "pic_initial.dat line 2: expected 11 numbers"},
      {good + "1 2 3 4 5 6 nan 8 9 10 11\n", "pic_initial.dat line 2: \"nan\" is not finite"},
      {good + "1 2 3 4 5 6 7 8x 9 10 11\n", "pic_initial.dat line 2: \"8x\" is not a number"},
      {good + good, "pic_initial.dat line 3: the file ends before node 2 of 3 nodes"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::ostringstream log;
    PicInitialNodeValues values;
    // The arguments after the name select the ElmerPost layout, three nodes and one environment.
    // The text comes from a stream, so no file is needed.
    EXPECT_FALSE(ReadPicInitialStream(in, "pic_initial.dat", true, 3, 1, values, log)) << c.text;
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
  }
  std::istringstream in(good + good + good);
  std::ostringstream log;
  PicInitialNodeValues values;
  // An assertion that ends the test here, since the next line indexes into values that a failed
  // read may not have filled.
  ASSERT_TRUE(ReadPicInitialStream(in, "pic_initial.dat", true, 3, 1, values, log));
  // Indexed by environment, then node; the five numbers are those after the six leading ones.
  EXPECT_EQ(values.environments[0][2], (std::array<double, 5>{7, 8, 9, 10, 11}));
}

}  // namespace
