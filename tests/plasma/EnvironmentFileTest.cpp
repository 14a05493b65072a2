// The environment-block grammar the three environment files share: kinds, presets, data files and
// their defaults, the summary, the missing-file fallback, and the input that is refused.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "plasma/EnvironmentFile.h"
#include "support/ScratchDirectory.h"

namespace {

using Variant = EnvironmentFileVariant;

// Everything one call of ReadEnvironmentBlocks gives back. environments and kinds run in parallel:
// entry i of both belongs to block i, which the checks rely on when they take entry 0 of each.
struct Blocks {
  bool ok = false;
  std::vector<PlasmaEnvironment> environments;
  std::vector<EnvironmentBlockKind> kinds;
  std::string log;
};

Blocks Read(const std::string& text, int count, Variant variant) {
  std::istringstream in(text);
  EnvironmentFileLines lines(in, "environmentsP.dat");
  std::ostringstream log;
  Blocks result;
  result.ok = ReadEnvironmentBlocks(lines, count, result.environments, variant, log, &result.kinds);
  result.log = log.str();
  return result;
}

// One accepted block and what must come of it. log is compared as a whole, so an empty string
// demands that the block writes nothing. check then looks at the fields.
struct BlockCase {
  std::string name;
  Variant variant;
  std::string text;  // one block
  std::string log;   // what the block writes
  std::function<void(const PlasmaEnvironment&, EnvironmentBlockKind)> check;
};

class EnvironmentBlocks : public ::testing::Test {
protected:
  ScratchDirectory directory;
};

TEST_F(EnvironmentBlocks, KindsPresetsAndDataFiles) {
  // The blank line and the trailing words are there to be passed over: the table expected from
  // this file holds the pairs {0, 0.4} and {10, 0.6} alone.
  ScratchDirectory::Write("elower.dat", "0 0.4\n\n10 0.6 trailing words\n");
  ScratchDirectory::Write("kappa.dat", "0 0.5\n10 3\n");
  ScratchDirectory::Write("zeta.dat", "0 1e-6\n");
  using Kind = EnvironmentBlockKind;
  const std::vector<BlockCase> cases = {
      {"zeta max inside longer text, particle file", Variant::particle,
       "Zeta Maxwellian electrons\nZeta 2.0e9\nTemperature 5\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         // The header reads Zeta Maxwellian electrons and still counts as zeta max: the name is
         // looked for inside the text, and the letters after it do not matter.
         EXPECT_EQ(kind, Kind::zetaMax);
         EXPECT_EQ(e.zetaMax, 2.0e9);
         EXPECT_EQ(e.density, 2.0e9);  // the particle models take a numeric zeta as density
         EXPECT_EQ(e.temperature, 5.0);
         EXPECT_STREQ(e.SummaryKind(), "Zeta Maxwellian");
       }},
      {"the same block in environments.dat", Variant::surface,
       "Zeta Maxwellian electrons\nZeta 2.0e9\nTemperature 5\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind) {
         EXPECT_EQ(e.zetaMax, 2.0e9);
         EXPECT_EQ(e.density, 0.0);
       }},
      {"zeta gauss and zeta max in one header", Variant::particle,
       "Zeta Gauss or Zeta Max\nZeta 1e-6\nTemperature 5\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         // With both names in the header, zeta max wins. The block then has the lines of that
         // kind, without width and center, and the value goes to zetaMax alone.
         EXPECT_EQ(kind, Kind::zetaMax);
         EXPECT_EQ(e.zetaMax, 1e-6);
         EXPECT_EQ(e.zetaGauss, 0.0);
       }},
      {"gaussian reads no temperature, particle file", Variant::particle,
       "Zeta Gauss\nZeta 1e-6\nWidth 100\nEzero 1000\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         EXPECT_EQ(kind, Kind::zetaGauss);
         EXPECT_EQ(e.width, 100.0);
         EXPECT_EQ(e.ezero, 1000.0);
         // A Gaussian block has no temperature line, so this is the value a particle environment
         // starts with. The next case shows 0 for the other variant.
         EXPECT_EQ(e.temperature, 1.0);
       }},
      {"gaussian reads no temperature, environments.dat", Variant::surface,
       "Zeta Gauss\nZeta 1e-6\nWidth 100\nEzero 1000\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind) { EXPECT_EQ(e.temperature, 0.0); }},
      {"kappa ions: the header does not decide, the kappa does", Variant::particle,
       "Kappa ions\nDensity 1e6\nTemperature 2\nSpecies 2 3.0 1 1836\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         // Header text without a zeta name leads to this shared kind, an empty header as well.
         // Kappa or Maxwellian is told apart later, in SummaryKind, by a kappa other than 0.
         EXPECT_EQ(kind, Kind::maxwellianOrKappa);
         EXPECT_EQ(e.species, 2);
         EXPECT_EQ(e.kappa, 3.0);
         EXPECT_EQ(e.chargeMultiplier, 1.0);
         EXPECT_EQ(e.massMultiplier, 1836.0);
         EXPECT_STREQ(e.SummaryKind(), "Kappa");
       }},
      {"empty header, species line without kappa or multipliers", Variant::surface,
       "\nDensity 1e6\nTemperature 2\nSpecies 2\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         EXPECT_EQ(kind, Kind::maxwellianOrKappa);
         // Words missing from the species line have defaults: kappa 0, which makes the block
         // Maxwellian, and a mass multiplier of 1, which leaves a product unchanged.
         EXPECT_EQ(e.kappa, 0.0);
         EXPECT_EQ(e.massMultiplier, 1.0);
         EXPECT_STREQ(e.SummaryKind(), "Maxwellian");
       }},
      {"\".dat\" anywhere makes the second token a file name", Variant::particle,
       "Maxwellian\nDensity 3.0e6 copied from old.dat\nTemperature 2\nSpecies 1\n",
       "PIC: Error opening density data file: 3.0e6\nUsing default density (1.0e5).\n",
       [](const PlasmaEnvironment& e, Kind) {
         // The token 3.0e6 is tried as a file name although it reads as a number, and no such file
         // exists. The default 1.0e5 replaces it, and the flag stays false because there is no
         // table.
         EXPECT_EQ(e.density, 1.0e5);
         EXPECT_FALSE(e.densityFromFile);
       }},
      {"a zeta block for ions", Variant::particle, "Zeta Max\nZeta 1e-6\nTemperature 5\nIons 2\n",
       "PIC: Zeta environments can only be applied to electrons\n",
       [](const PlasmaEnvironment& e, Kind) { EXPECT_EQ(e.species, 1); }},
      {"the same in environments.dat", Variant::surface,
       "Zeta Max\nZeta 1e-6\nTemperature 5\nIons 2\n",
       "Zeta environments can only be applied to electrons\n",
       [](const PlasmaEnvironment& e, Kind) { EXPECT_EQ(e.species, 1); }},
      {"power law: one value from a file, the next a number", Variant::particle,
       "Zeta Power Law\nZeta 1e-6\nEupper 1e4\nElower elower.dat\nAlpha 2.5\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         EXPECT_EQ(kind, Kind::zetaPowerLaw);
         // Each value decides for itself whether it is a file or a number: elower gets a table of
         // time and value pairs, while alpha on the next line stays a constant.
         EXPECT_TRUE(e.elowerFromFile);
         EXPECT_EQ(e.elowerTable, (TimeTable{{0.0, 0.4}, {10.0, 0.6}}));
         EXPECT_FALSE(e.alphaFromFile);
         EXPECT_EQ(e.alpha, 2.5);
       }},
      {"missing eupper and alpha files take their defaults", Variant::surface,
       "Zeta Power Law\nZeta 1e-6\nEupper none.dat\nElower 10\nAlpha none.dat\nSpecies 1\n",
       "Error opening eupper data file: none.dat\nUsing default eupper (1.5).\n"
       "Error opening alpha data file: none.dat\nUsing default alpha (1.1).\n",
       [](const PlasmaEnvironment& e, Kind) {
         EXPECT_EQ(e.eupper, 1.5);
         EXPECT_EQ(e.alpha, 1.1);
         EXPECT_FALSE(e.eupperFromFile || e.alphaFromFile);
       }},
      {"kappa rows below 1 become 2", Variant::particle,
       "Kappa\nDensity 1e6\nTemperature 2\nSpecies 1 kappa.dat 1 1\n",
       "PIC: From data file, interpreted kappa value of : 0.5\nUsing default kappa (2.0).\n",
       [](const PlasmaEnvironment& e, Kind) {
         EXPECT_TRUE(e.kappaFromFile);
         EXPECT_EQ(e.kappaTable, (TimeTable{{0.0, 2.0}, {10.0, 3.0}}));
         // The constant stays 0 when kappa comes from a table. SummaryKind goes by the constant,
         // so it cannot tell this block from one without a kappa.
         EXPECT_EQ(e.kappa, 0.0);
         EXPECT_STREQ(e.SummaryKind(), "Maxwellian");
       }},
      {"a kappa file that does not open", Variant::particle,
       "Kappa\nDensity 1e6\nTemperature 2\nSpecies 1 none.dat 2 3\n",
       "PIC: Error opening kappa data file: none.dat\nUsing default kappa (2.0).\n",
       [](const PlasmaEnvironment& e, Kind) {
         EXPECT_FALSE(e.kappaFromFile);
         // When the file does not open, the default goes into the constant, not into a table. The
         // multipliers after the file name are still read from their places on the line.
         EXPECT_EQ(e.kappa, 2.0);
         EXPECT_EQ(e.chargeMultiplier, 2.0);
         EXPECT_EQ(e.massMultiplier, 3.0);
       }},
      {"a zeta from a file is not the density", Variant::particle,
       "Zeta Max\nZeta zeta.dat\nTemperature 5\nSpecies 1\n", "",
       [](const PlasmaEnvironment& e, Kind kind) {
         // The kind comes from the header and stays zeta max, while SummaryKind goes by the
         // constant, which is 0 with a table. The two can therefore differ for one block.
         EXPECT_EQ(kind, Kind::zetaMax);
         EXPECT_TRUE(e.zetaFromFile);
         EXPECT_EQ(e.zetaMax, 0.0);
         EXPECT_EQ(e.density, 1.0);
         EXPECT_STREQ(e.SummaryKind(), "Maxwellian");
       }},
      {"a zeta file that does not open gives zeta 1, not a density", Variant::particle,
       "Zeta Gauss\nZeta none.dat\nWidth 1\nEzero 1\nSpecies 1\n",
       "PIC: Error opening zeta data file: none.dat\nUsing default zeta (1.0).\n",
       [](const PlasmaEnvironment& e, Kind) {
         EXPECT_EQ(e.zetaGauss, 1.0);
         EXPECT_EQ(e.density, 1.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Blocks blocks = Read(c.text, 1, c.variant);
    // This and the size check stop the test, because entry 0 is read next. The log is shown on
    // failure since it tells what was refused.
    ASSERT_TRUE(blocks.ok) << blocks.log;
    ASSERT_EQ(blocks.environments.size(), 1U);
    EXPECT_EQ(blocks.log, c.log);
    c.check(blocks.environments[0], blocks.kinds[0]);
  }
}

// Here one message must be the whole log. It carries no PIC: prefix, although the particle variant
// puts one before its warnings about defaults.
TEST_F(EnvironmentBlocks, InputTheGrammarCannotUseIsRefusedWithItsLine) {
  ScratchDirectory::Write("rows.dat", "0 1\n# a comment\n");
  struct Case {
    std::string name;
    std::string text;
    int count;
    std::string message;
  };
  const std::string maxwellian = "Maxwellian\nDensity 1e6\nTemperature 2\nSpecies 1\n";
  const std::vector<Case> cases = {
      {"a word for a number", "Maxwellian\nDensity abc\nTemperature 2\nSpecies 1\n", 1,
       "environmentsP.dat line 2: the density value \"abc\" is not a finite number\n"},
      {"a number with trailing text", "Maxwellian\nDensity 1e6x\nTemperature 2\nSpecies 1\n", 1,
       "environmentsP.dat line 2: the density value \"1e6x\" is not a finite number\n"},
      {"NaN", "Maxwellian\nDensity 1\nTemperature nan\nSpecies 1\n", 1,
       "environmentsP.dat line 3: the temperature value \"nan\" is not a finite number\n"},
      {"out of range", "Maxwellian\nDensity 1e400\nTemperature 2\nSpecies 1\n", 1,
       "environmentsP.dat line 2: the density value \"1e400\" is not a finite number\n"},
      {"no value", "Maxwellian\nDensity\nTemperature 2\nSpecies 1\n", 1,
       "environmentsP.dat line 2: the density line gives no value\n"},
      {"a species that is not an integer", "Maxwellian\nDensity 1\nTemperature 2\nSpecies 1.5\n", 1,
       "environmentsP.dat line 4: the species \"1.5\" is not an integer\n"},
      {"a bad multiplier", "Maxwellian\nDensity 1\nTemperature 2\nSpecies 1 0 1 heavy\n", 1,
       "environmentsP.dat line 4: the mass multiplier \"heavy\" is not a finite number\n"},
      {"a data row without two numbers", "Maxwellian\nDensity rows.dat\nTemperature 2\nSpecies 1\n",
       1, "rows.dat line 2: a data row needs a time and a value, both finite numbers\n"},
      {"the file ends inside a block", maxwellian + "Maxwellian\nDensity 1\n", 2,
       "environmentsP.dat line 6: the file ends inside environment 2 of the 2 it announces\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Blocks blocks = Read(c.text, c.count, Variant::particle);
    EXPECT_FALSE(blocks.ok);
    EXPECT_EQ(blocks.log, c.message);
  }
}

TEST_F(EnvironmentBlocks, SummaryListsEachKindWithItsLines) {
  std::vector<PlasmaEnvironment> environments(6);
  for (auto& e : environments) {
    e.species = 1;
    e.chargeMultiplier = 1.0;
    e.massMultiplier = 1.0;
  }
  environments[0].density = 1e6;
  environments[0].temperature = 10.0;
  environments[1].kappa = 3.0;
  environments[1].densityFromFile = true;
  environments[1].temperature = 2.0;
  environments[1].species = 2;
  environments[1].massMultiplier = 1836.0;
  environments[2].zetaMax = 1e-6;
  environments[2].temperatureFromFile = true;
  environments[3].zetaGauss = 2e-6;
  environments[3].width = 100.0;
  // The Gaussian and power law lines print Data File with a capital F, where density and
  // temperature print Data file. The expected text keeps both.
  environments[3].ezeroFromFile = true;
  environments[4].zetaPowerLaw = 3e-6;
  environments[4].eupperFromFile = true;
  environments[4].elower = 10.0;
  environments[4].alpha = 2.5;
  environments[5].zetaFromFile = true;  // listed by its constants: Maxwellian
  std::ostringstream log;
  PrintEnvironmentSummary(log, environments, "PIC: Environment ");
  const std::string frame(logFrame);
  const std::string tail = "Species: 1\nCharge Multiplier: 1\nMass Multiplier: 1\n";
  // Compared to the last character: a frame stands before each block and one more after the last,
  // followed by an empty line. Numbers have the default format of a new stream, 1e6 as 1e+06, and
  // environments are numbered from 1.
  EXPECT_EQ(
      log.str(),
      frame + "\nPIC: Environment 1: Maxwellian\nDensity: 1e+06\nTemperature: 10\n" + tail + frame +
          "\nPIC: Environment 2: Kappa\nDensity: Data file\nTemperature: 2\nKappa: 3\n"
          "Species: 2\nCharge Multiplier: 1\nMass Multiplier: 1836\n" +
          frame + "\nPIC: Environment 3: Zeta Maxwellian\nZeta: 1e-06\nTemperature: Data file\n" +
          tail + frame +
          "\nPIC: Environment 4: Gaussian\nZeta: 2e-06\nGaussian Width: 100\n"
          "Gaussian Center: Data File\n" +
          tail + frame +
          "\nPIC: Environment 5: Power Law\nZeta: 3e-06\nUpper Energy: Data File\n"
          "Lower Energy: 10\nExponent: 2.5\n" +
          tail + frame + "\nPIC: Environment 6: Maxwellian\nDensity: 0\nTemperature: 0\n" + tail +
          frame + "\n\n");
}

TEST_F(EnvironmentBlocks, FallbackIsOneElectronEnvironmentAfterTheBanner) {
  // Three entries show that the fallback shrinks the list to one, and the kappa of 4 shows that it
  // reuses the first entry instead of building a new one.
  std::vector<PlasmaEnvironment> environments(3);
  environments[0].kappa = 4.0;
  std::ostringstream log;
  SetFallbackEnvironment(environments, "PIC: NO ENVIRONMENTSP.DAT FOUND", log);
  std::string banner;
  // The banner comes 100 times with three lines each, so a log after a fallback starts with 300
  // lines.
  for (int i = 0; i < 100; ++i) {
    banner += std::string(logFrame) + "\nPIC: NO ENVIRONMENTSP.DAT FOUND\n" +
              std::string(logFrame) + "\n";
  }
  EXPECT_EQ(log.str(), banner);
  ASSERT_EQ(environments.size(), 1U);
  EXPECT_EQ(environments[0].density, 100.0);
  EXPECT_EQ(environments[0].temperature, 100.0);
  EXPECT_EQ(environments[0].species, 1);
  EXPECT_EQ(environments[0].kappa, 4.0);  // the other fields keep their values
  // An electron population with a mass and a charge.
  EXPECT_GT(environments[0].ParticleMass(), 0.0);
  EXPECT_LT(environments[0].ParticleCharge(), 0.0);

  // With an empty list there is no entry to keep, so the fallback has to create one, and kappa is
  // 0.
  environments.clear();
  SetFallbackEnvironment(environments, "SHEATH: NO ENVIRONMENTS.DAT FOUND", log);
  ASSERT_EQ(environments.size(), 1U);
  EXPECT_EQ(environments[0].kappa, 0.0);
}

}  // namespace
