// The readers of environmentsP.dat (particle model), environmentsS.dat (sheath models) and
// environments.dat (surface charging): their first two lines, summaries and fallbacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "plasma/PicEnvironments.h"
#include "plasma/SheathEnvironments.h"
#include "plasma/SurfaceEnvironments.h"
#include "support/ScratchDirectory.h"

namespace {

const std::string frame(logFrame);

// Splits at newlines. An empty line gives an empty entry, but the newline at the very end gives
// none: a, an empty line and b make three entries. Tests that count or index log lines depend on
// this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a longer line that merely contains the text does not count.
bool HasLine(const std::string& text, const std::string& line) {
  for (const auto& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// A complete electron block of four lines, the least that the count check asks for each
// environment. std::to_string writes 1e6 as 1000000.000000. The last line gives species 1, kappa 0
// and both multipliers 1.
std::string Electrons(double density = 1e6) {
  return "Maxwellian electrons\nDensity " + std::to_string(density) +
         "\nTemperature 10\nSpecies 1 0 1 1\n";
}
const std::string ions = "Maxwellian ions\nDensity 1e6\nTemperature 1\nSpecies 2 0 1 1836\n";

// -- environmentsP.dat --

struct PicRead {
  bool ok = false;
  PicEnvironmentSettings pic;
  int electron = -1;
  int ion = -1;
  std::string log;
};

// The reader gets no path: it looks for environmentsP.dat by its fixed name, so a test has to
// write that file before the call.
PicRead ReadPic() {
  PicRead r;
  std::ostringstream log;
  r.ok = ReadPicEnvironmentFile(r.pic, r.electron, r.ion, log);
  r.log = log.str();
  return r;
}

class PicEnvironmentsTest : public ::testing::Test {
protected:
  ScratchDirectory directory;
};

// The three sizes are taken or left together. With fewer than three numbers, or with a refused
// one, all keep 500, even where the others are valid as in -5 7 9.
TEST_F(PicEnvironmentsTest, GridLineSetsOrSwitchesOffTheSearchGrid) {
  struct Case {
    std::string line1;
    std::array<int, 3> grid;
    // True as soon as one size is -1. In 10 1 -1 the size 1 would be refused for a grid in use,
    // but here the numbers are stored as they stand.
    bool off;
    std::string printed;  // the grid line, or "" when none is printed; the refusal when refused
    bool refused = false;
  };
  // Sizes below 2 other than -1 are refused with the file and line: a grid needs two cells per
  // axis, and a mistyped size is not silently replaced.
  const std::vector<Case> cases = {
      {"PIC Grid 10 10 10", {10, 10, 10}, false, "Particle-In-Cell Grid: 10 10 10"},
      {"PIC Grid 0 5 40",
       {500, 500, 500},
       false,
       "environmentsP.dat line 1: the grid size 0 is below 2 (-1 switches the grid off)",
       true},
      {"PIC Grid -5 7 9",
       {500, 500, 500},
       false,
       "environmentsP.dat line 1: the grid size -5 is below 2 (-1 switches the grid off)",
       true},
      {"PIC Grid 10 1 -1", {10, 1, -1}, true, "Particle-In-Cell Grid Off"},
      {"PIC Grid 10 10", {500, 500, 500}, false, ""},
      {"PIC Grid -100 10 10",
       {500, 500, 500},
       false,
       "environmentsP.dat line 1: the grid size -100 is below 2 (-1 switches the grid off)",
       true},
      {"PIC Grid", {500, 500, 500}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line1);
    ScratchDirectory::Write("environmentsP.dat",
                            c.line1 + "\nEnvironments 1 200000 0 0 0 0\n" + Electrons());
    const PicRead r = ReadPic();
    if (c.refused) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.log.find(c.printed), std::string::npos) << r.log;
      EXPECT_EQ((std::array<int, 3>{r.pic.gridNx, r.pic.gridNy, r.pic.gridNz}), c.grid);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ((std::array<int, 3>{r.pic.gridNx, r.pic.gridNy, r.pic.gridNz}), c.grid);
    EXPECT_EQ(r.pic.gridOff, c.off);
    if (c.printed.empty()) {
      // This text begins both the line for a grid in use and the line for Off, so its absence
      // rules out either.
      EXPECT_EQ(r.log.find("Particle-In-Cell Grid"), std::string::npos);
    } else {
      EXPECT_NE(r.log.find(frame + "\n" + c.printed + "\n" + frame + "\n\n"), std::string::npos);
    }
  }
}

TEST_F(PicEnvironmentsTest, ParticleTargetAndDrift) {
  // target is the particle count after defaults, and trouble tells whether the warning must
  // appear. driftOn is checked apart from velocityLine, because the vector is printed even when
  // the drift is off.
  struct Case {
    std::string line2;
    double target;
    bool trouble;
    bool driftOn;
    std::string velocityLine;
  };
  // A count of 5000 is replaced by 200000 with a warning, while 10000 is accepted. A missing count
  // gives 200000 too, but without the warning. The drift of 1.0e-7 is printed yet does not switch
  // the drift on; -7500 does, so a negative component counts by its size.
  const std::vector<Case> cases = {
      {"Environments 1 5000 0 0 0 0", 200000.0, true, false,
       "Global Velocity Vector: 0.00e+00 0.00e+00 0.00e+00"},
      {"Environments 1 10000 1.0e-7 0 0 0", 10000.0, false, false,
       "Global Velocity Vector: 1.00e-07 0.00e+00 0.00e+00"},
      {"Environments 1 3e5 0 -7500 0", 3e5, false, true,
       "Global Velocity Vector: 0.00e+00 -7.50e+03 0.00e+00"},
      {"Environments 1", 200000.0, false, false,
       "Global Velocity Vector: 0.00e+00 0.00e+00 0.00e+00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line2);
    ScratchDirectory::Write("environmentsP.dat", "PIC Grid 4 4 4\n" + c.line2 + "\n" + Electrons());
    const PicRead r = ReadPic();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.pic.targetParticles, c.target);
    EXPECT_EQ(HasLine(r.log,
                      "Trouble interpreting number of particles for "
                      "Particle-In-Cell...using default 2.00e+05"),
              c.trouble);
    EXPECT_EQ(r.pic.driftOn, c.driftOn);
    EXPECT_TRUE(HasLine(r.log, c.velocityLine));
    // The summary's numbers keep the velocity line's format.
    EXPECT_TRUE(HasLine(r.log, "Density: 1.00e+06"));
  }
}

TEST_F(PicEnvironmentsTest, ElectronAndIonEnvironmentsAreTheLastOfTheirSpecies) {
  // The blocks have the indices 0 to 3: electrons, ions, electrons, ions. A later block replaces
  // an earlier one of the same species, which gives 2 and 3.
  ScratchDirectory::Write("environmentsP.dat", "PIC Grid 4 4 4\nEnvironments 4 2e5 0 0 0 0\n" +
                                                   Electrons() + ions + Electrons(2e6) + ions);
  PicRead r = ReadPic();
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(r.electron, 2);
  EXPECT_EQ(r.ion, 3);
  const std::vector<std::string> head = {frame,
                                         "PIC: Environments Summary",
                                         "Number of environments: 4",
                                         "Number of particles: 2.00e+05",
                                         frame,
                                         "",
                                         frame,
                                         "PIC: Environment 1: Maxwellian"};
  const auto lines = Lines(r.log);
  // std::search finds the run wherever it stands, since grid and velocity lines are in the log
  // too. It returns end when a line is missing or out of order.
  const auto at = std::search(lines.begin(), lines.end(), head.begin(), head.end());
  EXPECT_NE(at, lines.end()) << r.log;
  EXPECT_TRUE(HasLine(r.log, "PIC: Environment 4: Maxwellian"));

  ScratchDirectory::Write("environmentsP.dat",
                          "PIC Grid 4 4 4\nEnvironments 1 2e5 0 0 0 0\n" + Electrons());
  r = ReadPic();
  EXPECT_EQ(r.electron, 0);
  EXPECT_EQ(r.ion, -1);
}

TEST_F(PicEnvironmentsTest, MissingFileLeavesOneElectronEnvironment) {
  PicRead r;
  // Set before the call, which ReadPic could not do because it starts from fresh settings.
  r.pic.gridNx = 7;
  std::ostringstream log;
  r.ok = ReadPicEnvironmentFile(r.pic, r.electron, r.ion, log);
  r.log = log.str();
  EXPECT_TRUE(r.ok);
  const auto lines = Lines(r.log);
  ASSERT_GT(lines.size(), 300U);
  for (std::size_t i = 0; i < 300; ++i) {
    // Each repeat is frame, text, frame, so the text stands at 1, 4, 7 and so on, where i % 3 is
    // 1.
    EXPECT_EQ(lines[i], i % 3 == 1 ? "PIC: NO ENVIRONMENTSP.DAT FOUND" : frame) << i;
  }
  EXPECT_EQ(lines[300], frame);
  EXPECT_EQ(lines[301], "PIC: Environments Summary");
  EXPECT_EQ(lines[302], "Number of environments: 1");
  ASSERT_EQ(r.pic.environments.size(), 1U);
  EXPECT_EQ(r.pic.environments[0].density, 100.0);
  EXPECT_EQ(r.electron, 0);
  EXPECT_EQ(r.ion, -1);
  EXPECT_EQ(r.pic.gridNx, 7);  // the caller's grid stays
}

TEST_F(PicEnvironmentsTest, RefusedFilesNameTheirLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"PIC Grid 4 4 4\nEnvironments -1 2e5\n",
       "environmentsP.dat line 2: the environment count \"-1\" is not a whole number of zero or "
       "more"},
      {"PIC Grid 4 4 4\nEnvironments two 2e5\n",
       "environmentsP.dat line 2: the environment count \"two\" is not a whole number of zero or "
       "more"},
      {"PIC Grid 4 4 4\nEnvironments 2000000000 2e5\n" + Electrons(),
       "environmentsP.dat line 2: the environment count 2000000000 is more than the 4 lines after "
       "it can hold (at least 4 per environment)"},
      {"PIC Grid 4 4 4\nEnvironments 2 2e5\n" + Electrons() +
           "Zeta Power Law\nZeta 1\nEupper 1\nElower 1\n",
       "environmentsP.dat line 10: the file ends inside environment 2 of the 2 it announces"},
      {"PIC Grid 4 1.5 4\nEnvironments 1 2e5\n" + Electrons(),
       "environmentsP.dat line 1: the grid size \"1.5\" is not an integer"},
      {"PIC Grid 4 4 4\nEnvironments 1 many\n" + Electrons(),
       "environmentsP.dat line 2: the number of particles \"many\" is not a finite number"},
      {"PIC Grid 4 4 4\n",
       "environmentsP.dat line 2: the line of the environment count is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDirectory::Write("environmentsP.dat", c.text);
    const PicRead r = ReadPic();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(HasLine(r.log, c.message)) << r.log;
  }
}

// The index doubles as the answer: 0 is a valid electron environment, and -1 means there is none,
// so zero must not be taken as missing.
TEST(ElectronEnvironment, ModelsThatIndexWithItRefuseNone) {
  std::ostringstream log;
  EXPECT_TRUE(RequireElectronEnvironment(0, "Sheath Model", log));
  EXPECT_EQ(log.str(), "");
  EXPECT_FALSE(RequireElectronEnvironment(-1, "Sheath Model", log));
  EXPECT_TRUE(HasLine(log.str(),
                      "Sheath Model needs an electron environment (species 1) in "
                      "environmentsP.dat; none is given"));
}

// -- environmentsS.dat --

class SheathEnvironmentsTest : public ::testing::Test {
protected:
  ScratchDirectory directory;
  // One log for a whole test. Text from earlier calls stays in it, which matters where a test
  // expects an empty log or counts lines.
  std::ostringstream log;
  std::vector<PlasmaEnvironment> picEnvironments{PlasmaEnvironment{}};
};

TEST_F(SheathEnvironmentsTest, ModelsReadTheFileOnlyWithoutAParticleIonEnvironment) {
  // Marks the particle environment, so that a copy can be told from the blocks in the file, whose
  // densities are 1e6.
  picEnvironments[0].density = 42.0;
  ScratchDirectory::Write("environmentsS.dat",
                          "any text at all\nEnvironments 2 7\n" + Electrons() + ions);
  struct Model {
    std::vector<PlasmaEnvironment> environments;
    bool ionSource = false;
  };

  // The particle model has ions: nothing announced, the file not read.
  EXPECT_FALSE(AnnounceSheathEnvironments(1, log));
  Model copied;
  ASSERT_TRUE(
      LoadSheathEnvironments(1, picEnvironments, 100, copied.environments, copied.ionSource, log));
  EXPECT_EQ(log.str(), "");
  ASSERT_EQ(copied.environments.size(), 1U);
  EXPECT_EQ(copied.environments[0].density, 42.0);
  // Copying leaves the flag false, although ion index 1 says that the particle model has ions.
  EXPECT_FALSE(copied.ionSource);

  // No ions: every model reads the file and prints its summary; the choice is announced once.
  EXPECT_TRUE(AnnounceSheathEnvironments(-1, log));
  Model first;
  Model second;
  ASSERT_TRUE(
      LoadSheathEnvironments(-1, picEnvironments, 0, first.environments, first.ionSource, log));
  ASSERT_TRUE(
      LoadSheathEnvironments(-1, picEnvironments, 0, second.environments, second.ionSource, log));
  EXPECT_EQ(first.environments.size(), 2U);
  EXPECT_EQ(second.environments[1].species, 2);
  EXPECT_TRUE(first.ionSource && second.ionSource);
  std::ostringstream once;
  once << frame << "\nSheath Model Using environmentsS.dat\n" << frame << '\n';
  // Position 0 shows that the announcement comes first, before the summaries of the two loads.
  EXPECT_EQ(log.str().find(once.str()), 0U);
  std::size_t summaries = 0;
  for (const auto& line : Lines(log.str())) summaries += line == "ONEDPIC: Environments Summary";
  EXPECT_EQ(summaries, 2U);
  EXPECT_TRUE(HasLine(log.str(), "Number of particles: 0"));
}

// No environmentsS.dat is written here. The announcement then returns false and says that the
// particle environments are used, and the load copies them.
TEST_F(SheathEnvironmentsTest, WithoutTheFileModelsCopyTheParticleEnvironments) {
  EXPECT_FALSE(AnnounceSheathEnvironments(-1, log));
  std::vector<PlasmaEnvironment> environments;
  bool ionSource = false;
  ASSERT_TRUE(LoadSheathEnvironments(-1, picEnvironments, 10, environments, ionSource, log));
  EXPECT_EQ(environments.size(), 1U);
  EXPECT_FALSE(ionSource);
  EXPECT_TRUE(HasLine(log.str(), "Sheath Model Using PIC Environments"));
  // Had the load gone on to the reader, this banner would be in the log, as the direct call below
  // shows.
  EXPECT_EQ(log.str().find("SHEATH: NO ENVIRONMENTS.DAT FOUND"), std::string::npos);

  // Called directly on a missing file, the reader falls back.
  ASSERT_TRUE(ReadSheathEnvironments(environments, 10, log));
  EXPECT_TRUE(HasLine(log.str(), "SHEATH: NO ENVIRONMENTS.DAT FOUND"));
  EXPECT_EQ(environments.size(), 1U);
  EXPECT_EQ(environments[0].temperature, 100.0);
}

TEST_F(SheathEnvironmentsTest, ARefusedFileFailsTheModel) {
  ScratchDirectory::Write("environmentsS.dat", "x\nEnvironments 1\nMaxwellian\nDensity\n");
  std::vector<PlasmaEnvironment> environments;
  bool ionSource = false;
  EXPECT_FALSE(LoadSheathEnvironments(-1, picEnvironments, 10, environments, ionSource, log));
  EXPECT_FALSE(ionSource);
  EXPECT_TRUE(HasLine(log.str(),
                      "environmentsS.dat line 2: the environment count 1 is more than "
                      "the 2 lines after it can hold (at least 4 per environment)"));
}

// -- environments.dat --

struct SurfaceRead {
  bool ok = false;
  SurfaceEnvironments surface;
  int seyForm = 1;
  double minimumDerivative = 1.0;
  std::string log;
};

// The braces pass r's own seyForm and minimumDerivative for the reader to write to; that is how
// the 2 of a SEY line gets into r. Both switches default to false, a setting in which the file is
// read.
SurfaceRead ReadSurface(bool picOn = false, bool picHybrid = false) {
  SurfaceRead r;
  std::ostringstream log;
  r.ok =
      ReadSurfaceEnvironments(r.surface, {r.seyForm, r.minimumDerivative}, picOn, picHybrid, log);
  r.log = log.str();
  return r;
}

class SurfaceEnvironmentsTest : public ::testing::Test {
protected:
  ScratchDirectory directory;
};

TEST_F(SurfaceEnvironmentsTest, WakeDigitsAndDrift) {
  struct Case {
    std::string line2;
    std::vector<int> factors;
    bool driftOn;
  };
  // Digits go to the three environments from the left, and missing ones count as 1: 101 gives 1,
  // 0, 1, and a lone 0 gives 0, 1, 1. The word is taken as text, so 010 keeps its leading zero. A
  // drift of 1e-7 is too small to switch the drift on.
  const std::vector<Case> cases = {
      {"Drift 3 0 0 0 101", {1, 0, 1}, false},
      {"Drift 3 0 0 1e-7 0", {0, 1, 1}, false},
      {"Drift 3", {1, 1, 1}, false},
      {"Drift 3 1e4 0 -2 010", {0, 1, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line2);
    ScratchDirectory::Write("environments.dat",
                            "SEY 2\n" + c.line2 + "\n" + Electrons() + ions + Electrons());
    const SurfaceRead r = ReadSurface();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.seyForm, 2);
    EXPECT_EQ(r.surface.wakeFactors, c.factors);
    EXPECT_EQ(r.surface.globalVelocityOn, c.driftOn);
    // Unlike the particle reader, this one prints the vector only when the drift is on.
    EXPECT_EQ(r.log.find("Global Velocity Vector") != std::string::npos, c.driftOn);
  }
  const SurfaceRead r = ReadSurface();
  const std::string drift = "\n" + frame +
                            "\nGlobal Velocity Vector (Surface Charging): 1.00e+04 0.00e+00 "
                            "-2.00e+00\n" +
                            frame + "\n\n" + frame +
                            "\nGeometric Wake Factors: (Surface Charging): 0 1 0\n" + frame +
                            "\n\n" + frame + "\nEnvironments Summary\nNumber of environments: 3\n";
  EXPECT_EQ(r.log.find(drift), 0U) << r.log;
  EXPECT_TRUE(HasLine(r.log, "Environment 2: Maxwellian"));
  // The scientific format of the velocity line still holds in the summary. Where no velocity line
  // is printed, as in the test of the missing file, 100 appears without an exponent.
  EXPECT_TRUE(HasLine(r.log, "Temperature: 1.00e+00"));
}

TEST_F(SurfaceEnvironmentsTest, MaxwellianElectronsLowerTheSmallestDerivative) {
  // The 50 must not show in the result: with a temperature from a file 0.0 is expected, not 1/50.
  ScratchDirectory::Write("temperature.dat", "0 50\n");
  struct Case {
    std::string name;
    std::string blocks;
    int count;
    double expected;
  };
  // Electrons at 10 give 1/10 = 0.1, below the starting 1.0. Ions and zeta populations take no
  // part and leave 1.0, although the zeta block has the same temperature of 10.
  const std::vector<Case> cases = {
      {"electrons at 10 eV", Electrons() + ions, 2, 0.1},
      {"ions alone", ions, 1, 1.0},
      {"a zeta electron population", "Zeta Max\nZeta 1e-6\nTemperature 10\nSpecies 1\n", 1, 1.0},
      {"a temperature data file", "Maxwellian\nDensity 1e6\nTemperature temperature.dat\nSp 1\n", 1,
       0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory::Write("environments.dat",
                            "SEY 1\nDrift " + std::to_string(c.count) + " 0 0 0 1\n" + c.blocks);
    const SurfaceRead r = ReadSurface();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_DOUBLE_EQ(r.minimumDerivative, c.expected);
  }
}

TEST_F(SurfaceEnvironmentsTest, ParticleModelWithoutHybridSkipsTheFile) {
  ScratchDirectory::Write("environments.dat", "SEY 3\nDrift 2 0 0 0 11\n" + Electrons() + ions);
  SurfaceRead r = ReadSurface(true, false);
  EXPECT_TRUE(r.ok);
  // Skipping is silent. The list gets the fallback environment with density 100, but without the
  // banner that a missing file prints.
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.seyForm, 1);
  ASSERT_EQ(r.surface.environments.size(), 1U);
  EXPECT_EQ(r.surface.environments[0].density, 100.0);
  EXPECT_EQ(r.surface.wakeFactors, std::vector<int>{1});

  r = ReadSurface(true, true);
  EXPECT_EQ(r.seyForm, 3);
  EXPECT_EQ(r.surface.environments.size(), 2U);
}

TEST_F(SurfaceEnvironmentsTest, MissingFileGivesTheBannerAndOneEnvironment) {
  const SurfaceRead r = ReadSurface();
  EXPECT_TRUE(r.ok);
  const auto lines = Lines(r.log);
  // The banner takes 300 lines and the summary of one environment 14. This is asserted because the
  // loop and the copy below rely on the length.
  ASSERT_EQ(lines.size(), 300U + 14U);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(lines[i], i % 3 == 1 ? "NO ENVIRONMENTS.DAT FOUND" : frame) << i;
  }
  const std::vector<std::string> rest(lines.begin() + 300, lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      frame, "Environments Summary", "Number of environments: 1", frame, "", frame,
                      "Environment 1: Maxwellian", "Density: 100", "Temperature: 100", "Species: 1",
                      "Charge Multiplier: 1", "Mass Multiplier: 1", frame, ""}));
  EXPECT_EQ(r.seyForm, 1);
  EXPECT_EQ(r.surface.wakeFactors, std::vector<int>{1});
}

TEST_F(SurfaceEnvironmentsTest, RefusedFilesNameTheirLine) {
  struct Case {
    std::string line2;
    std::string message;
  };
  // Two environments follow in each case, so 1011 has two digits too many. In Drift -2 0 0 0 the
  // wake word is missing as well, but the count is what gets reported.
  const std::vector<Case> cases = {
      {"Drift 2 0 0 0 1011",
       "environments.dat line 2: the wake word \"1011\" has more digits than the 2 environments"},
      {"Drift 2 0 0 0 1x", "environments.dat line 2: the wake word \"1x\" holds other than digits"},
      {"Drift -2 0 0 0",
       "environments.dat line 2: the environment count \"-2\" is not a whole number of zero or "
       "more"},
      {"Drift 2 0 fast 0 11",
       "environments.dat line 2: the drift velocity \"fast\" is not a finite number"},
      // A column left out would read the wake word as the z drift.
      {"Drift 2 0 0 11",
       "environments.dat line 2: the line \"Drift 2 0 0 11\" gives 3 of the 4 columns after the "
       "count (drift velocity x, y, z and the wake word): give all four, or the count alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line2);
    ScratchDirectory::Write("environments.dat", "SEY 1\n" + c.line2 + "\n" + Electrons() + ions);
    const SurfaceRead r = ReadSurface();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(HasLine(r.log, c.message)) << r.log;
  }
}

}  // namespace
