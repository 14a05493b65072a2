// The kinetics library through its C interface: mass-action reactors against their closed-form
// solutions (first-order decay, a reversible pair at equilibrium, a stiff chain of rates 1e8
// apart), the conservation of mass, charge and elements in an electron-impact argon plasma, the
// solver limits, and the reports of bad mechanisms and failed calculations.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "platform/kinetics/KineticsDiagnostics.h"
#include "platform/kinetics/KineticsLibrary.h"
#include "support/ScratchDirectory.h"

namespace {

constexpr double kR = 8.314462618;       // [J/(mol K)]
constexpr double kRcgs = 8.314462618e7;  // [erg/(mol K)]
constexpr double kAvogadro = 6.02214076e23;
constexpr double kKelvinPerEv = 11604.525;

std::vector<std::string> ErrorStack() {
  std::vector<std::string> messages;
  for (int n = 0;; ++n) {
    const char* m = KINGetErrorMessages(&n);
    if (m == nullptr) break;
    messages.emplace_back(m);
  }
  return messages;
}

bool StackHolds(const std::string& text) {
  for (const auto& m : ErrorStack()) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

// One calculation's inputs (library units).
struct Batch {
  double time = 1.0;                   // [s]
  double temperature = 300.0;          // [K]
  double pressure = 1e6;               // [dyn/cm^2]
  double electronTemperature = 300.0;  // [K]
  double absoluteTolerance = 1e-20;
  double relativeTolerance = 1e-9;
  double initialStep = 0.0;
  double maximumStep = 0.0;
  std::vector<double> massFractions;
};

struct Outcome {
  std::vector<double> rates;         // [mol/(cm^3 s)]
  std::vector<double> weights;       // [g/mol]
  double electronTemperature = 0.0;  // [eV]
  double electronDensity = 0.0;      // [cm^-3]
  double ionDensity = 0.0;
};

// A mechanism in chem.inp of a scratch directory, pre-processed and set up as a reactor.
class Kinetics : public ::testing::Test {
protected:
  void TearDown() override {
    KINFinish();
    KINEraseErrorMessages();
  }

  // The chemistry's index (-1 when the library refused it).
  int Load(const std::string& mechanism) {
    ScratchDirectory::Write("chem.inp", mechanism);
    const int surface = 0;
    const int option = 0;
    int index = -2;
    KINPreProcess(&surface, &option, "chem.inp", "surf.inp", "therm.dat", "tran.dat", "chem_0.asc",
                  "surf_0.asc", "tran_0.asc", "diagnostics_0.out", &index);
    if (index < 0) return index;
    int sizes[8];
    KINGetChemistrySizes(&index, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &sizes[4], &sizes[5],
                         &sizes[6], &sizes[7]);
    species_ = sizes[1];
    const int one = 1;
    const int zero = 0;
    KINAll0D_Setup(&index, &one, &one, &one, &one, &zero, nullptr, &zero);
    KINAll0D_SetupWorkArrays(&zero, &index);
    return index;
  }

  Outcome Calculate(int index, const Batch& b) {
    const double volume = 1.0, qlos = 1e-6, area = 1e-8;
    KINAll0D_SetupBatchInputs(&index, &b.time, &b.temperature, &b.pressure, &volume, &qlos, &area,
                              b.massFractions.data(), nullptr, nullptr);
    const double unset = -1.0, power = 0.0;
    KINAll0D_SetupPlasma(&index, &b.electronTemperature, &b.temperature, &power, &unset, &unset,
                         &unset, &unset);
    const int nonNegative = 0;
    KINAll0D_SetTransientSolver(&b.absoluteTolerance, &b.relativeTolerance, &nonNegative);
    KINAll0D_SetSolverInitialStepTime(&b.initialStep);
    KINAll0D_SetSolverMaximumStepTime(&b.maximumStep);
    KINAll0D_SuppressOutput();
    KINAll0D_CalculateROP();
    KINAll0D_Calculate(&index);
    Outcome o;
    o.rates.assign(static_cast<std::size_t>(species_), 0.0);
    o.weights.assign(static_cast<std::size_t>(species_), 0.0);
    std::vector<double> all(static_cast<std::size_t>(species_), 0.0);
    KINAll0D_GetSpeciesROP(o.rates.data(), all.data());
    KINGetGasMolecularWeights(&index, o.weights.data());
    KINAll0D_GetPlasmaSolution(&o.electronTemperature, &o.electronDensity, &o.ionDensity);
    return o;
  }

  // Start concentrations [mol/cm^3] of the ideal gas of the batch.
  static std::vector<double> Start(const Batch& b, const std::vector<double>& weights) {
    double moles = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) moles += b.massFractions[i] / weights[i];
    std::vector<double> c;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      c.push_back(b.pressure / (kRcgs * b.temperature) * b.massFractions[i] / weights[i] / moles);
    }
    return c;
  }

  ScratchDirectory directory_;
  int species_ = 0;
};

// Isomers A and B (the same atoms and weight).
constexpr const char* kIsomers =
    "SPECIES\n"
    "A 28 0 0 29 C 1 O 1\n"
    "B 28 0 -1e4 29 C 1 O 1\n"
    "C 28 0 -2e4 29 C 1 O 1  ! a third isomer\n"
    "END\n";

TEST_F(Kinetics, FirstOrderDecayFollowsTheExponential) {
  // A => B with k = 2 /s.
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA => B 2 0 0\nEND\n");
  ASSERT_GE(index, 0) << ::testing::PrintToString(ErrorStack());
  for (const double t : {0.05, 1.0, 4.0}) {
    Batch b;
    b.time = t;
    b.massFractions = {0.7, 0.3, 0.0};
    const Outcome o = Calculate(index, b);
    const std::vector<double> c0 = Start(b, o.weights);
    const double expected = c0[0] * std::exp(-2.0 * t);
    const double found = c0[0] + o.rates[0] * t;
    EXPECT_NEAR(found / expected, 1.0, 1e-6) << "t = " << t;
    // Mass is kept: what A loses, B gains.
    EXPECT_NEAR(o.rates[0] * o.weights[0] + o.rates[1] * o.weights[1], 0.0,
                1e-12 * std::fabs(o.rates[0] * o.weights[0]));
    EXPECT_EQ(o.rates[2], 0.0);
  }
  // A reactor time of 0 gives the rate of the start state, -k [A]0.
  Batch b;
  b.time = 0.0;
  b.massFractions = {0.7, 0.3, 0.0};
  const Outcome o = Calculate(index, b);
  EXPECT_NEAR(o.rates[0] / (-2.0 * Start(b, o.weights)[0]), 1.0, 1e-12);
}

TEST_F(Kinetics, ReversiblePairSettlesAtTheRatioOfItsRateConstants) {
  // A <=> B with kf = 3 /s, kr = 1 /s, over many relaxation times 1 / (kf + kr).
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA <=> B 3 0 0 REV 1 0 0\nEND\n");
  ASSERT_GE(index, 0) << ::testing::PrintToString(ErrorStack());
  Batch b;
  b.time = 10.0;
  b.massFractions = {1.0, 0.0, 0.0};
  const Outcome o = Calculate(index, b);
  const std::vector<double> c0 = Start(b, o.weights);
  const double a = c0[0] + o.rates[0] * b.time;
  const double bb = c0[1] + o.rates[1] * b.time;
  EXPECT_NEAR(bb / a, 3.0, 3e-6);
  EXPECT_NEAR((a + bb) / c0[0], 1.0, 1e-12);
}

TEST_F(Kinetics, StiffChainTakesFewSteps) {
  // A => B at 1e8 /s, B => C at 1 /s: an explicit method would need about 1e9 steps for 5 s.
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA => B 1e8 0 0\nB => C 1 0 0\nEND\n");
  ASSERT_GE(index, 0) << ::testing::PrintToString(ErrorStack());
  Batch b;
  b.time = 5.0;
  b.relativeTolerance = 1e-7;
  b.massFractions = {1.0, 0.0, 0.0};
  const Outcome o = Calculate(index, b);
  const std::vector<double> c0 = Start(b, o.weights);
  const double k1 = 1e8, k2 = 1.0, t = b.time;
  const double cC = c0[0] * (1.0 - (k1 * std::exp(-k2 * t) - k2 * std::exp(-k1 * t)) / (k1 - k2));
  EXPECT_NEAR((o.rates[2] * t) / cC, 1.0, 1e-6);
  const kinetics::BdfResult& run = kinetics::LastIntegration();
  EXPECT_EQ(run.stop, kinetics::BdfStop::reachedEnd);
  EXPECT_LT(run.steps, 1000);
  EXPECT_GT(run.lastOrder, 2);
}

TEST_F(Kinetics, SolverLimitsAndTolerancesAreHonoured) {
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA => B 2 0 0\nEND\n");
  ASSERT_GE(index, 0);
  Batch b;
  b.massFractions = {1.0, 0.0, 0.0};
  // The longest step bounds the step count from below.
  b.maximumStep = 1e-3;
  Calculate(index, b);
  EXPECT_GE(kinetics::LastIntegration().steps, 1000);
  // The error of [A](1 s) follows the relative tolerance.
  b.maximumStep = 0.0;
  for (const double rtol : {1e-4, 1e-6, 1e-8}) {
    b.relativeTolerance = rtol;
    const Outcome o = Calculate(index, b);
    const double c0 = Start(b, o.weights)[0];
    const double error = std::fabs((c0 + o.rates[0]) / (c0 * std::exp(-2.0)) - 1.0);
    EXPECT_LT(error, 20.0 * rtol) << "rtol " << rtol;
  }
}

// The rates of a reactor are one rate per unit of concentration, whatever the gas's density:
// with the default tolerances, nodes of a thin fluid (about 1 dyn/cm^2, 1e-11 mol/cm^3) and of a
// gas a million or a thousandth as dense all give the first-order rate of A => B over a short
// reactor time (a change of 5 %, the rates' hardest case) to the relative tolerance's accuracy.
TEST_F(Kinetics, RatesFollowTheToleranceAtEveryDensity) {
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA => B 50 0 0\nEND\n");
  ASSERT_GE(index, 0) << ::testing::PrintToString(ErrorStack());
  for (const double pressure : {1e6, 1.0, 1e-3}) {  // [dyn/cm^2]
    Batch b;
    b.time = 1e-3;
    b.pressure = pressure;
    b.absoluteTolerance = 1e-15;
    b.relativeTolerance = 1e-6;
    b.massFractions = {1.0 - 1e-6, 1e-6, 0.0};
    const Outcome o = Calculate(index, b);
    const double a0 = Start(b, o.weights)[0];
    EXPECT_NEAR(o.rates[0] / (a0 * std::expm1(-50.0 * b.time) / b.time), 1.0, 2e-5)
        << pressure << " dyn/cm^2";
  }
}

// Argon ionised by electron impact at the electron temperature, with three-body recombination
// and charge exchange.
constexpr const char* kArgon =
    "SPECIES\n"
    "AR  39.948     0  0       20.786 AR 1\n"
    "AR+ 39.9474514 1  1.5205e6 20.786 AR 1\n"
    "E   5.485799e-4 -1 0       20.786\n"
    "END\n"
    "REACTIONS\n"
    "E + AR => AR+ + 2E     3e15 0.5 1.52e6 TE\n"
    "AR+ + E + E => AR + E  1e25 -4.5 0 TE\n"
    "AR+ + AR => AR + AR+   1e13 0.5 0\n"
    "END\n";

TEST_F(Kinetics, PlasmaKeepsMassChargeAndArgonAtTheHeldElectronTemperature) {
  const int index = Load(kArgon);
  ASSERT_GE(index, 0) << ::testing::PrintToString(ErrorStack());
  int sizes[8];
  KINGetChemistrySizes(&index, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &sizes[4], &sizes[5],
                       &sizes[6], &sizes[7]);
  EXPECT_EQ(sizes[0], 1);  // one element
  EXPECT_EQ(sizes[1], 3);
  EXPECT_EQ(sizes[2], 3);
  EXPECT_EQ(sizes[7], 2);  // the electron
  Batch b;
  b.time = 1e-5;
  b.pressure = 1e3;  // 100 Pa
  b.electronTemperature = 3.0 * kKelvinPerEv;
  b.massFractions = {1.0 - 1e-6 - 1e-11, 1e-6, 1e-11};
  b.absoluteTolerance = 1e-30;
  const Outcome o = Calculate(index, b);
  const std::vector<double> c0 = Start(b, o.weights);
  const double scale = std::fabs(o.rates[1]);
  ASSERT_GT(scale, 0.0);
  const double charge = o.rates[1] - o.rates[2];
  const double mass =
      o.rates[0] * o.weights[0] + o.rates[1] * o.weights[1] + o.rates[2] * o.weights[2];
  EXPECT_NEAR(charge / scale, 0.0, 1e-9);
  EXPECT_NEAR((o.rates[0] + o.rates[1]) / scale, 0.0, 1e-9);
  EXPECT_NEAR(mass / (scale * o.weights[0]), 0.0, 1e-9);
  // The electron temperature is held, and the densities are those at the end.
  EXPECT_DOUBLE_EQ(o.electronTemperature, 3.0);
  EXPECT_NEAR(o.electronDensity / ((c0[2] + o.rates[2] * b.time) * kAvogadro), 1.0, 1e-12);
  EXPECT_NEAR(o.ionDensity / ((c0[1] + o.rates[1] * b.time) * kAvogadro), 1.0, 1e-12);
  EXPECT_GT(o.electronDensity, c0[2] * kAvogadro);

  // The start rate of the ions is that of electron impact at Te, less recombination; at the gas
  // temperature nothing would be ionised.
  b.time = 0.0;
  const Outcome start = Calculate(index, b);
  const double Te = b.electronTemperature;
  const double ionisation = 3e15 * std::sqrt(Te) * std::exp(-1.52e6 / (kR * Te));
  const double recombination = 1e25 * std::pow(Te, -4.5);
  const double expected = ionisation * c0[2] * c0[0] - recombination * c0[1] * c0[2] * c0[2];
  EXPECT_NEAR(start.rates[1] / expected, 1.0, 1e-12);
}

TEST_F(Kinetics, EnthalpiesFollowTheHeatCapacity) {
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA => B 2 0 0\nEND\n");
  ASSERT_GE(index, 0);
  const double T = 1298.15;
  std::vector<double> h(3);
  KINGetGasSpeciesEnthalpy(&index, &T, h.data());
  EXPECT_DOUBLE_EQ(h[0], 29.0 * 1000.0 * 1e7);
  EXPECT_DOUBLE_EQ(h[1], (-1e4 + 29.0 * 1000.0) * 1e7);
}

TEST_F(Kinetics, BadMechanismsAreRefusedWithFileAndLine) {
  struct Case {
    const char* reaction;
    const char* message;
  };
  const Case cases[] = {
      {"A => D 1 0 0", "chem.inp line 10: the reaction does not balance mass"},
      {"AR => AR+ 1 0 0", "chem.inp line 10: the reaction does not balance charge"},
      {"A => N2 1 0 0", "chem.inp line 10: the reaction does not balance element C"},
      {"A => Q 1 0 0", "chem.inp line 10: unknown species Q"},
      {"A <=> B 1 0 0", "chem.inp line 10: a reaction with <=> needs its reverse rate constant"},
      {"A => B 1 x 0", "chem.inp line 10: a rate constant needs three numbers"},
      {"A => B 1 0 0 REV 1 0 0", "chem.inp line 10: a reaction with => has no reverse"},
      {"2A => 11B 1 0 0", "chem.inp line 10: the coefficient of 11B must be 1 to 10"},
      {"A = B 1 0 0", "chem.inp line 10: a reaction needs \"=>\" or \"<=>\""},
  };
  // D has the atoms of A and B but a wrong weight.
  const std::string species =
      "SPECIES\nA 28 0 0 29 C 1 O 1\nB 28 0 0 29 C 1 O 1\nD 30 0 0 29 C 1 O 1\n"
      "AR 39.948 0 0 20 AR 1\nAR+ 39.9474514 1 0 20 AR 1\nN2 28 0 0 29 N 2\nEND\nREACTIONS\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reaction);
    KINEraseErrorMessages();
    EXPECT_EQ(Load(species + c.reaction + "\nEND\n"), -1);
    EXPECT_TRUE(StackHolds(c.message)) << ::testing::PrintToString(ErrorStack());
  }
  KINEraseErrorMessages();
  std::filesystem::remove("chem.inp");
  const int surface = 0, option = 0;
  int index = 0;
  KINPreProcess(&surface, &option, "chem.inp", "surf.inp", "therm.dat", "tran.dat", "a", "b", "c",
                "d", &index);
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(StackHolds("cannot open the gas-phase kinetics file chem.inp"));
}

TEST_F(Kinetics, FailedCalculationLeavesNaNAndAMessage) {
  // A rate constant beyond the range of doubles.
  const int index = Load(std::string(kIsomers) + "REACTIONS\nA => B 1e308 2 0\nEND\n");
  ASSERT_GE(index, 0);
  Batch b;
  b.massFractions = {1.0, 0.0, 0.0};
  const Outcome o = Calculate(index, b);
  for (const double r : o.rates) EXPECT_TRUE(std::isnan(r));
  EXPECT_TRUE(std::isnan(o.ionDensity));
  EXPECT_TRUE(StackHolds("KINAll0D_Calculate: the rates are not finite"));
}

TEST_F(Kinetics, SurfaceMaterialsSizeTheSiteAndBulkArrays) {
  ScratchDirectory::Write("chem.inp", kIsomers);
  ScratchDirectory::Write("surf.inp",
                          "MATERIAL wafer\nSITE SI(S) O(S)\nBULK SI(B)\nEND\n"
                          "MATERIAL wall ! a second one\nSITE FE(S)\nEND\n");
  const int surface = 1, option = 0;
  int index = -1;
  KINPreProcess(&surface, &option, "chem.inp", "surf.inp", "therm.dat", "tran.dat", "a", "b", "c",
                "d", &index);
  ASSERT_GE(index, 0) << ::testing::PrintToString(ErrorStack());
  int sizes[8];
  KINGetChemistrySizes(&index, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &sizes[4], &sizes[5],
                       &sizes[6], &sizes[7]);
  EXPECT_EQ(sizes[3], 2);
  EXPECT_EQ(sizes[4], 3);
  EXPECT_EQ(sizes[5], 1);
  int m[4];
  const int second = 1;
  KINGetMaterialSizes(&index, &second, &m[0], &m[1], &m[2], &m[3]);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[1], 0);
}

}  // namespace
