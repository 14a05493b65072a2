// The initial-value file reader and the Debye-screening term, as plain functions.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fem/FemTestSupport.h"
#include "fluid/FluidDebye.h"
#include "fluid/FluidInitialFile.h"

namespace {

// Checks two plain functions against known answers. The first group of tests feeds text to
// ReadFluidInitialRecords and compares what lands in the node vectors, the record count and the
// reported bad value with a table of cases. The second fills uniform species states on generated
// boxes and compares the per-element output of ElementDebyeTerms, an inverse square length, with a
// Debye length worked out from the constants. Each case starts from fresh node vectors or states
// its whole input.
struct FileCase {
  const char* name;
  // True selects records of eight numbers: temperature, density, three that are skipped, then the
  // velocity. False selects eleven, with three more skipped ahead of the temperature.
  bool elmer;
  std::string text;
  std::size_t records;  // nodes read, of three
  // Expected values at all three nodes, so nodes that were not reached must still hold their start
  // values. vz is the last number a record uses, so a miscounted layout shows up here.
  std::vector<double> temperature, density, vz;
  std::string badValue;  // what the reader reports, or empty
};

// In the case read in the other layout, the line "0 0 0 300 1e-9 9 9 9 1 2 3" gives T = 0, rho =
// 0, skips 0, 300 and 1e-9, takes 9 9 9 as velocity and drops 1 2 3.
TEST(FluidInitialFile, RecordsOfBothLayouts) {
  // Each node starts at T = -1, rho = -2, v = -3 so that the nodes read stand out.
  const FileCase cases[] = {
      {"eleven numbers per record",
       false,
       "header\n"
       "0 0 0 300 1e-9 9 9 9 1 2 3\n"
       "1 0 0 310 2e-9 9 9 9 4 5 6\n"
       "2 0 0 320 3e-9 9 9 9 7 8 9\n",
       3,
       {300, 310, 320},
       {1e-9, 2e-9, 3e-9},
       {3, 6, 9},
       ""},
      {"eight numbers per record with ElmerPost output",
       true,
       "header\n300 1e-9 9 9 9 1 2 3\n310 2e-9 9 9 9 4 5 6\n320 3e-9 9 9 9 7 8 9\n",
       3,
       {300, 310, 320},
       {1e-9, 2e-9, 3e-9},
       {3, 6, 9},
       ""},
      {"the same file read in the other layout takes other numbers",
       true,
       "header\n0 0 0 300 1e-9 9 9 9 1 2 3\n1 0 0 310 2e-9 9 9 9 4 5 6\n",
       2,
       {0, 1, -1},
       {0, 0, -2},
       {9, 9, -3},
       ""},
      {"a record may go on over lines; the rest of its last line is dropped",
       true,
       "header\n300 1e-9 9\n9 9 1 2 3 77 78\n310 2e-9 9 9 9 4 5 6 extra words\n",
       2,
       {300, 310, -1},
       {1e-9, 2e-9, -2},
       {3, 6, -3},
       ""},
      {"a header alone changes nothing",
       false,
       "x y z T rho\n",
       0,
       {-1, -1, -1},
       {-2, -2, -2},
       {-3, -3, -3},
       ""},
      {"an incomplete last record is not used",
       true,
       "header\n300 1e-9 9 9 9 1 2 3\n310 2e-9 9\n",
       1,
       {300, -1, -1},
       {1e-9, -2, -2},
       {3, -3, -3},
       ""},
      {"a value that is not a finite number ends the reading",
       true,
       "header\n300 1e-9 9 9 9 1 2 3\n310 nan 9 9 9 4 5 6\n320 3e-9 9 9 9 7 8 9\n",
       1,
       {300, -1, -1},
       {1e-9, -2, -2},
       {3, -3, -3},
       "line 3: \"nan\" is not a finite number"},
      {"a number with trailing text is not a number",
       true,
       "header\n300 1e-9x 9 9 9 1 2 3\n",
       0,
       {-1, -1, -1},
       {-2, -2, -2},
       {-3, -3, -3},
       "line 2: \"1e-9x\" is not a finite number"},
      {"records beyond the last node are not read",
       true,
       "header\n300 1 9 9 9 1 2 3\n310 2 9 9 9 4 5 6\n320 3 9 9 9 7 8 9\n330 4 9 9 9 7 8 9\n",
       3,
       {300, 310, 320},
       {1, 2, 3},
       {3, 6, 9},
       ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> T(3, -1.0), rho(3, -2.0);
    std::array<std::vector<double>, 3> v{std::vector<double>(3, -3.0), std::vector<double>(3, -3.0),
                                         std::vector<double>(3, -3.0)};
    std::istringstream in(c.text);
    const FluidInitialRead read = ReadFluidInitialRecords(in, c.elmer, 3, T, rho, v);
    EXPECT_EQ(read.records, c.records);
    EXPECT_EQ(read.badValue, c.badValue);
    // Exact comparison holds because the text and the expected literals are the same decimals, or
    // the untouched start values.
    EXPECT_EQ(T, c.temperature);
    EXPECT_EQ(rho, c.density);
    EXPECT_EQ(v[2], c.vz);
  }
}

// 1 eV, 1e12 m^-3: the Debye length sqrt(eps0 k T / (n e^2)) with the CODATA 2018 values, about
// 7.43 mm.
constexpr double kEpsilon0 = 8.8541878128e-12;                   // [F/m]
constexpr double kE = 1.602176634e-19;                           // [C]
constexpr double kProtonMass = 1.67262192369e-27;                // [kg]
// With k T = e times 1 V, one factor e cancels: sqrt(8.854e-12 / (1e12 * 1.602e-19)) = 7.43e-3 m.
const double kDebye = std::sqrt(kEpsilon0 * 1.0 / (1e12 * kE));  // k T / e = 1 V

TEST(FluidDebyeTerm, EveryElementOfAUniformPlasmaHasItsDebyeLength) {
  ComputeLayoutScope layout;
  const std::pair<const char*, BoxElementKind> kinds[] = {
      {"hexahedra", BoxElementKind::hexahedra},
      {"tetrahedra", BoxElementKind::tetrahedra},
      {"prisms", BoxElementKind::prisms},
      {"mixed", BoxElementKind::mixed}};
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    FemTestProblem m;
    BoxMeshSpec spec;
    spec.cells = {3, 3, 3};
    spec.kind = kind;
    BuildPartitionedBox(m, spec);
    const auto n = static_cast<std::size_t>(m.nodeCount);
    // An ion at 1 eV, a neutral component with a different state, and a second, denser species
    // of charge 0 that must not screen.
    const std::vector<std::vector<double>> T{std::vector<double>(n, 11604.518),
                                             std::vector<double>(n, 300.0),
                                             std::vector<double>(n, 50.0)};
    // The ion density is a number density times the same mass passed below, so the mass cancels to
    // 1e12 per m^3. The neutrals come to about 2e22 and 1.5e25 per m^3, so counting either would
    // swamp the ion's term.
    const std::vector<std::vector<double>> rho{std::vector<double>(n, 1e12 * kProtonMass),
                                               std::vector<double>(n, 1e-3),
                                               std::vector<double>(n, 1.0)};
    const std::vector<double> mass{kProtonMass, 4.65e-26, 6.6e-26};
    const std::vector<double> charge{1.0, 0.0, 0.0};
    std::vector<double> term;
    ElementDebyeTerms(m, T, rho, mass, charge, term);
    // The loop below runs over the term's own size, so an empty result would pass unnoticed
    // without this check.
    ASSERT_EQ(term.size(), m.elements.size());
    for (std::size_t e = 0; e < term.size(); ++e) {
      // The term is 1 / lambda^2, so its inverse root is compared as a length, to 0.1 %.
      EXPECT_NEAR(1.0 / std::sqrt(term[e]), kDebye, 1e-3 * kDebye) << "element " << e;
    }
  }
}

TEST(FluidDebyeTerm, SinglyChargedSpeciesAddTheirInverseSquaresNeutralOnesNothing) {
  ComputeLayoutScope layout;
  FemTestProblem m;
  BoxMeshSpec spec;
  spec.kind = BoxElementKind::tetrahedra;
  BuildPartitionedBox(m, spec);
  const auto n = static_cast<std::size_t>(m.nodeCount);
  // Both species share one state, so each charged one should add the same amount, whatever the
  // sign of its charge.
  const std::vector<std::vector<double>> T(2, std::vector<double>(n, 11604.518));
  const std::vector<std::vector<double>> rho(2, std::vector<double>(n, 1e12 * kProtonMass));
  const double single = 1.0 / (kDebye * kDebye);
  std::vector<double> term;
  // The output vector is reused: the neutral pair runs after the charged pair, so values left over
  // from the first pass, about 3.6e4 per m^2, would fail against the expected zero.
  for (const auto& [charges, expected] : {std::pair{std::vector<double>{1.0, -1.0}, 2.0 * single},
                                          std::pair{std::vector<double>{0.0, 0.0}, 0.0}}) {
    ElementDebyeTerms(m, T, rho, {kProtonMass, kProtonMass}, charges, term);
    ASSERT_EQ(term.size(), m.elements.size());
    // The tolerance scales with the single-species term, since one relative to the expected value
    // would be zero for the neutral pair. For the charged pair it is 0.2 % of the sum, which
    // halves on lambda because lambda goes as the term to the power -1/2.
    for (const double t : term) EXPECT_NEAR(t, expected, 4e-3 * single);  // 0.1 % on lambda
  }
}

}  // namespace
