// The fluid model's reactor on the kinetics library: pre-processing, the mass fractions handed to
// the library around the electron species, when the surface is switched off, the limits on the
// electron state, the treatment of a failed calculation and the finishing sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "fluid/CKReactor.h"
#include "platform/kinetics/KineticsLibrary.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAvogadro = 6.02214076e23;

// A => B between isomers, with an electron species between them (0-based species 1).
constexpr const char* kWithElectron =
    "SPECIES\n"
    "A 28 0 0 29 C 1 O 1\n"
    "E 5.485799e-4 -1 0 20.786\n"
    "B 28 0 -1e4 29 C 1 O 1\n"
    "END\n"
    "REACTIONS\n"
    "A => B 2 0 0\n"
    "END\n";

class Reactor : public ::testing::Test {
protected:
  void SetUp() override {
    k.gasKineticsFile = "chem.inp";
    k.surfaceKineticsFile = "surf.inp";
    k.thermodynamicFile = "therm.dat";
    k.transportFile = "tran.dat";
    k.gasOutputFile = "chem_0.asc";
    k.surfaceOutputFile = "surf_0.asc";
    k.transportOutputFile = "tran_0.asc";
    k.diagnosticsFile = "diagnostics_0.out";
    k.reactorTime = 1e-3;
    k.absoluteTolerance = 1e-25;
    k.relativeTolerance = 1e-9;
    k.maximumStepTime = 0.0;
  }
  void TearDown() override {
    KINFinish();
    KINEraseErrorMessages();
  }

  bool Load(const std::string& mechanism, const std::string& surface = "") {
    ScratchDirectory::Write("chem.inp", mechanism);
    if (!surface.empty()) ScratchDirectory::Write("surf.inp", surface);
    return k.PreProcess(sites);
  }

  // A gas at 300 K and 1000 dyn/cm^2, the electrons hot.
  void Gas() {
    k.gasTemperature = 300.0;
    k.pressure = 1e3;
    k.volume = 1.0;
    k.area = 2.0;
    k.electronTemperature = 2.0 * kelvinPerEv;
    k.ionTemperature = 400.0;
  }

  ScratchDirectory directory;
  LogCapture log;
  CKReactor k;
  std::vector<std::vector<double>> sites;
};

TEST_F(Reactor, PreProcessingReportsTheChemistryAndSizesTheArrays) {
  k.surfaceChemistry = 1;
  ASSERT_TRUE(Load(kWithElectron, "MATERIAL wafer\nSITE SI(S) O(S)\nBULK SI(B)\nEND\n"));
  EXPECT_EQ(k.gasSpeciesCount, 3);
  EXPECT_EQ(k.materialCount, 1);
  EXPECT_EQ(k.siteSpeciesTotal, 2);
  EXPECT_EQ(k.bulkSpeciesTotal, 1);
  EXPECT_EQ(sites.size(), 2u);
  EXPECT_TRUE(log.HasLine("Initial GetChemistry Parsing: 0 2 3 1 1 2 1 0 1")) << log.str();
  EXPECT_TRUE(log.HasLine("Initial GetMaterial Parsing: 2 1 0 1 2 1")) << log.str();
  EXPECT_TRUE(log.HasLine("6 1 2")) << log.str();
  EXPECT_EQ(k.surfaceRates.size(), 6u);
  EXPECT_EQ(k.depositionThickness.size(), 1u);

  // A gas-phase file that cannot be read: the library's reasons in the log, no chemistry.
  CKReactor broken;
  broken.gasKineticsFile = "missing.inp";
  EXPECT_FALSE(broken.PreProcess(sites));
  EXPECT_TRUE(log.HasLine("KINPreProcess: cannot open the gas-phase kinetics file missing.inp"));
  EXPECT_TRUE(log.HasLine("Chemkin pre-processing failed"));
}

TEST_F(Reactor, MassFractionsShiftAroundTheElectronSpecies) {
  ASSERT_TRUE(Load(kWithElectron));
  struct Case {
    int electronSpecies;
    std::vector<double> components;
    std::vector<double> expected;
  };
  const double ye = 1e-9;
  const Case cases[] = {
      {1, {0.6, 0.4}, {0.6, ye, 0.4}},
      {0, {0.6, 0.4}, {ye, 0.6, 0.4}},
      {2, {0.6, 0.4}, {0.6, 0.4, ye}},
      // Without an electron species the components map one to one; a species past the last
      // component has nothing and takes the floor.
      {-1, {0.6, 0.4}, {0.6, 0.4, 1e-16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.electronSpecies);
    Gas();
    k.electronSpecies = c.electronSpecies;
    k.electronMassFraction = ye;
    k.Solve(c.components);
    EXPECT_EQ(k.gasMassFractions, c.expected);
  }
}

TEST_F(Reactor, FirstOrderDecayThroughTheReactorAndItsLog) {
  ASSERT_TRUE(Load(kWithElectron));
  Gas();
  k.electronSpecies = 1;
  k.electronMassFraction = 1e-9;
  k.verbose = true;
  k.Solve({0.6, 0.4});
  // The mean rate of A over the reactor time: [A]0 (exp(-k t) - 1) / t, [A]0 from the ideal gas.
  const std::vector<double> W = {28.0, 5.485799e-4, 28.0};
  double moles = 0.0;
  for (std::size_t i = 0; i < 3; ++i) moles += k.gasMassFractions[i] / W[i];
  const double a0 = k.pressure / (8.314462618e7 * k.gasTemperature) * 0.6 / 28.0 / moles;
  const double t = k.reactorTime;
  EXPECT_NEAR(k.gasRates[0] / (a0 * std::expm1(-2.0 * t) / t), 1.0, 1e-6);
  EXPECT_NEAR(k.gasRates[0] + k.gasRates[2], 0.0, 1e-12 * std::fabs(k.gasRates[0]));
  EXPECT_EQ(k.molecularWeights, W);
  EXPECT_TRUE(log.HasLine("Reactor First Call"));
  EXPECT_TRUE(log.HasLine("Yinit values 1e-09 1"));
  EXPECT_TRUE(log.HasLine("Gas-Phase Species Rate-of-Production:"));
  EXPECT_EQ(k.firstCall, 0);
  log.Clear();
  k.Solve({0.6, 0.4});
  EXPECT_FALSE(log.HasLine("Reactor First Call"));
}

TEST_F(Reactor, SurfaceIsSwitchedOffForColdElectronsAndFlooredFractions) {
  k.surfaceChemistry = 1;
  ASSERT_TRUE(Load(kWithElectron, "MATERIAL wafer\nSITE SI(S)\nBULK SI(B)\nEND\n"));
  struct Case {
    const char* name;
    double electronTemperature;  // [K]
    std::vector<double> components;
    bool surface;
  };
  const Case cases[] = {
      {"hot electrons", 2.0 * kelvinPerEv, {0.6, 0.4}, true},
      {"electrons below twice the gas temperature", 599.0, {0.6, 0.4}, false},
      {"a fraction below the floor", 2.0 * kelvinPerEv, {1.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gas();
    k.electronSpecies = 1;
    k.electronMassFraction = 1e-9;
    k.electronTemperature = c.electronTemperature;
    k.surfaceMaterial = 1;
    k.ionEnergy = 20.0;
    k.siteFractions = {0.25};
    k.depositionThickness = {7.0};
    k.Solve(c.components);
    EXPECT_EQ(k.SurfaceActive(), c.surface);
    if (c.surface) {
      EXPECT_EQ(k.area, 2.0);
      EXPECT_EQ(k.depositionThickness[0], 0.0);  // the library deposits nothing
    } else {
      EXPECT_EQ(k.area, 1e-8);
      EXPECT_EQ(k.ionEnergy, 1e-6);
      EXPECT_EQ(k.surfaceTemperature, k.gasTemperature);
      EXPECT_EQ(k.depositionThickness[0], 7.0);  // not asked for
    }
    EXPECT_EQ(k.siteFractions[0], 0.25);
  }
}

TEST_F(Reactor, ElectronStateIsHeldWithinAFactorOfFour) {
  // The electron density grows e^5-fold over the reactor time by electron impact (rate
  // constant K [cm^3/(mol s)] times [AR] of the gas below), and shrinks by recombination.
  const std::string argon =
      "SPECIES\n"
      "AR  39.948      0 0 20.786 AR 1\n"
      "AR+ 39.9474514  1 0 20.786 AR 1\n"
      "E   5.485799e-4 -1 0 20.786\n"
      "END\n"
      "REACTIONS\n";
  Gas();
  const double argonConcentration = k.pressure / (8.314462618e7 * k.gasTemperature);
  const double growth = 5.0 / (k.reactorTime * argonConcentration);
  ASSERT_TRUE(Load(argon + "E + AR => AR+ + 2E " + std::to_string(growth) + " 0 0 TE\nEND\n"));
  k.electronSpecies = 2;
  const double ye = 1e-12;
  k.electronMassFraction = ye;
  const double ne0 = argonConcentration * ye / 5.485799e-4 * 39.948 * kAvogadro;  // [cm^-3]
  struct Case {
    const char* name;
    double previous;  // [cm^-3]
    double expected;
  };
  const Case cases[] = {
      {"grown e^5-fold from the previous density", ne0, 4.0 * ne0},
      {"below a quarter of a previous density", 1e3 * ne0, 0.25 * 1e3 * ne0},
      {"within the bounds", 0.5 * ne0 * std::exp(5.0), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gas();
    k.previousElectronDensity = c.previous;
    k.Solve({1.0 - 1e-9, 1e-9 - ye});
    if (c.expected > 0.0) {
      EXPECT_NEAR(k.electronDensity / c.expected, 1.0, 1e-9);
    } else {
      EXPECT_NEAR(k.electronDensity / (ne0 * std::exp(5.0)), 1.0, 1e-3);
    }
    EXPECT_DOUBLE_EQ(k.electronTemperature, 2.0);  // [eV] the library holds it
  }
  // The same rule for a library temperature ten times the previous one, a NaN, a tenth, and a
  // value within the bounds.
  EXPECT_EQ(CKReactor::LimitedChange(20.0, 2.0), 8.0);
  EXPECT_EQ(CKReactor::LimitedChange(kNaN, 2.0), 2.0);
  EXPECT_EQ(CKReactor::LimitedChange(0.2, 2.0), 0.5);
  EXPECT_EQ(CKReactor::LimitedChange(3.0, 2.0), 3.0);
}

TEST_F(Reactor, ElectronsBelowTheGasTemperatureAreRaisedToIt) {
  ASSERT_TRUE(Load(kWithElectron));
  Gas();
  k.electronSpecies = 1;
  k.electronMassFraction = 1e-9;
  k.electronTemperature = 100.0;
  k.ionTemperature = 400.0;
  k.Solve({0.6, 0.4});
  EXPECT_DOUBLE_EQ(k.electronTemperature, 300.0 / kelvinPerEv);
  EXPECT_EQ(k.ionTemperature, 300.0);
}

TEST_F(Reactor, FailedCalculationIsZeroedAndKeepsTheElectrons) {
  ASSERT_TRUE(
      Load("SPECIES\nA 28 0 0 29 C 1 O 1\nE 5.485799e-4 -1 0 20.786\nB 28 0 -1e4 29 C 1 O 1\nEND\n"
           "REACTIONS\nA => B 1e308 2 0\nEND\n"));
  Gas();
  k.electronSpecies = 1;
  k.electronMassFraction = 1e-9;
  k.previousElectronDensity = 5e9;
  k.Solve({0.6, 0.4});
  EXPECT_TRUE(log.HasLine("poor quality solution"));
  for (const auto* v : {&k.gasRates, &k.enthalpies, &k.molecularWeights}) {
    EXPECT_EQ(*v, std::vector<double>(3, 0.0));
  }
  EXPECT_EQ(k.electronDensity, 5e9);
  EXPECT_EQ(k.ionDensity, 1e12);
}

TEST_F(Reactor, FinishPrintsTheErrorStackOnlyWhenAsked) {
  ASSERT_TRUE(Load(kWithElectron));
  std::ostringstream console;
  k.Finish(true, console);
  EXPECT_EQ(console.str(), "Print error stack in CHEMKIN-CFD:\nNo Errors Encountered\n");
  EXPECT_TRUE(log.HasLine("Leaving CKReactor"));
  EXPECT_TRUE(k.gasRates.empty());

  // A calculation after the library was closed leaves its messages, printed once and erased.
  Gas();
  k.Solve({0.6, 0.4});
  std::ostringstream quiet;
  k.Finish(false, quiet);
  EXPECT_EQ(quiet.str(), "");
  std::ostringstream loud;
  k.Finish(true, loud);
  EXPECT_NE(loud.str().find("KINAll0D_Setup: no chemistry with index -1\n"), std::string::npos)
      << loud.str();
  EXPECT_EQ(loud.str().find("No Errors Encountered"), std::string::npos);
  std::ostringstream again;
  k.Finish(true, again);
  EXPECT_EQ(again.str(), "Print error stack in CHEMKIN-CFD:\nNo Errors Encountered\n");
}

}  // namespace
