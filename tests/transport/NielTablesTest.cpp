// The NIEL tables and their lookup, and Lindhard's partition of a recoil's energy, against
// Lindhard's own constants for silicon.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "transport/LindhardRobinson.h"
#include "transport/NielTables.h"

namespace {

// The built-in text goes through the same parser as any other table text. A parse failure is
// recorded with its message, and an empty set is returned so that the empty result is not
// dereferenced.
NielTableSet BuiltIn() {
  std::istringstream in(BuiltInNielTableText());
  std::string error;
  auto set = ParseNielTables(in, builtInNielTableName, error);
  EXPECT_TRUE(set) << error;
  return set ? *set : NielTableSet{};
}

// The straight line through two rows, whose x must differ. Rows (1, 5) and (3, 9) give 7 at x = 2.
double Between(double x, NielRow a, NielRow b) {
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

TEST(NielTables, BuiltInTablesHoldTheKnownRows) {
  const NielTableSet set = BuiltIn();
  struct Ends {
    NielParticle particle;
    NielRow first, last;
  };
  const Ends ends[] = {
      {NielParticle::electron, {0.001005083, 0.010496596}, {9.835066093, 0.123149315}},
      {NielParticle::pion, {0.001009971, 8.160800287}, {9.622988043, 1.262542796}},
      {NielParticle::proton, {0.000999601, 57.80210408}, {9.970871016, 1.827303814}},
      {NielParticle::muon, {0.001009875, 7.162302606}, {9.606220678, 0.115374873}},
      {NielParticle::photon, {0.001716691, 9.94643e-06}, {10.04703834, 0.006254858}},
      {NielParticle::neutron, {9.94372e-05, 0.04334926}, {9.853326347, 1.569255414}},
  };
  for (const Ends& e : ends) {
    const NielTable& t = set[e.particle];
    SCOPED_TRACE(nielParticleNames[static_cast<int>(e.particle)]);
    // This stops the test before front() and back() are called on an empty table.
    ASSERT_GE(t.size(), 2u);
    // Exact equality works because the row's text and the literal stand for the same decimal
    // number and convert to the same double.
    EXPECT_EQ(t.front().x, e.first.x);
    EXPECT_EQ(t.front().y, e.first.y);
    EXPECT_EQ(t.back().x, e.last.x);
    EXPECT_EQ(t.back().y, e.last.y);
  }
  // Peaks: the photon table's at 19.9 MeV, the neutron table's at 4.65 MeV.
  EXPECT_EQ(NielTableLookup(set[NielParticle::photon], 0.019914933), 0.297432804);
  // At a tabulated energy the lookup must return that row's value exactly, with no rounding from
  // the interpolation.
  EXPECT_EQ(NielTableLookup(set[NielParticle::neutron], 0.004648929), 4.056820928);
  for (const NielRow& row : set[NielParticle::photon]) EXPECT_LE(row.y, 0.297432804);
  for (const NielRow& row : set[NielParticle::neutron]) EXPECT_LE(row.y, 4.056820928);
}

TEST(NielTables, LookupFollowsTheRowsInTableOrder) {
  const NielTableSet set = BuiltIn();
  const NielTable& proton = set[NielParticle::proton];
  const NielTable& muon = set[NielParticle::muon];
  // The muon rows around 1 GeV are out of energy order; the scan takes the first pair of
  // neighbouring rows that brackets x from below.
  const NielRow m15{0.40274576, 0.126619506}, m16{1.273551518, 0.120965796};
  // x = 1 lies between rows 15 and 16 (0.403 to 1.274) and also between rows 17 and 18 (0.716 to
  // 2.430); the earlier pair wins. x = 2 is bracketed only by the later pair. Sorting the rows
  // would change these results.
  const NielRow m17{0.716171216, 0.121097428}, m18{2.430085147, 0.118218579};
  struct Case {
    const char* what;
    const NielTable* table;
    double x, y;
  };
  const Case cases[] = {
      {"proton 1 MeV, between the first rows", &proton, 0.001,
       Between(0.001, proton[0], proton[1])},
      {"proton 20 GeV, above the table", &proton, 20.0, 1.827303814},
      {"proton below the table", &proton, 1e-5, 57.80210408},
      {"muon 2 GeV", &muon, 2.0, Between(2.0, m17, m18)},
      {"muon 1 GeV", &muon, 1.0, Between(1.0, m15, m16)},
      {"muon at the 17th row's energy: still rows 15-16", &muon, 0.716171216,
       Between(0.716171216, m15, m16)},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NielTableLookup(*c.table, c.x), c.y) << c.what;

  // No pair of rows brackets a NaN; one row and no rows.
  EXPECT_EQ(NielTableLookup(muon, std::nan("")), 0.0);
  // With a single row there is nothing to interpolate, so its value holds at any energy.
  EXPECT_EQ(NielTableLookup(NielTable{{1.0, 5.0}}, 7.0), 5.0);
  EXPECT_EQ(NielTableLookup(NielTable{}, 1.0), 0.0);
}

TEST(NielTables, MalformedTextIsRefusedWithItsLine) {
  const std::string complete =
      "table electron\n1 2\ntable pion\n1 2\ntable proton\n1 2\ntable muon\n1 2\n"
      "table photon\n1 2\ntable neutron\n1 2\n";
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"1 2\n" + complete, "t.dat:1: a row before"},
      {"# note\ntable kaon\n", "t.dat:2: no NIEL table for particle \"kaon\""},
      {complete + "table pion\n", "t.dat:13: table \"pion\" given twice"},
      {"table electron\n1 2x\n", "t.dat:2: a row is two finite numbers"},
      {"table electron\n1 nan\n", "t.dat:2: a row is two finite numbers"},
      {"table electron\n1 2 3\n", "t.dat:2: a row is two finite numbers"},
      {"table electron\n1 2\n", "t.dat:2: no table \"pion\""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::string error;
    EXPECT_FALSE(ParseNielTables(in, "t.dat", error)) << c.text;
    // rfind with position 0 tests whether the message starts with the expected text, so a case may
    // leave out the end of a longer message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::istringstream in(complete + "  # trailing comment\n");
  std::string error;
  EXPECT_TRUE(ParseNielTables(in, "t.dat", error)) << error;
}

TEST(LindhardRobinson, SiliconInSiliconFollowsLindhard) {
  const LindhardPowers z23 = LindhardTwoThirdsPowers();
  const double a = 28.0855;
  // Lindhard's reduced energy 11.5 E[keV] Z^(-7/3) and electronic constant 0.133 Z^(2/3) A^(-1/2)
  // for a nucleus in its own element: recovered from the fraction at two energies.
  const double f1 = LindhardRobinsonFraction(z23, 14, a, 14, a, 1e-3);
  const double k = 0.133 * std::pow(14.0, 2.0 / 3.0) / std::sqrt(a);
  // At 1 keV this gives eps of about 0.0243 and g of about 1.88; with k near 0.146 the fraction is
  // 1 / (1 + 0.146 * 1.88), about 0.784.
  const double eps = 11.5 * 1.0 * std::pow(14.0, -7.0 / 3.0);
  const double g = 3.4008 * std::pow(eps, 0.16667) + 0.40244 * std::pow(eps, 0.75) + eps;
  // The fraction is 1 / (1 + k g), so solving for k gives (1 / f - 1) / g, which is compared with
  // Lindhard's constant to half a percent.
  EXPECT_NEAR((1.0 / f1 - 1.0) / g, k, 0.005 * k);
  EXPECT_NEAR(k, 0.146, 0.0005);

  struct Case {
    double keV, fraction;
  };
  const Case cases[] = {{1, 0.784}, {10, 0.690}, {100, 0.488}, {1000, 0.165}};
  // Starting at 1, the limit at zero energy, lets the first case join the check that the fraction
  // falls as the energy rises.
  double previous = 1.0;
  for (const Case& c : cases) {
    const double f = LindhardRobinsonFraction(z23, 14, a, 14, a, c.keV * 1e-3);
    EXPECT_NEAR(f, c.fraction, 0.0005) << c.keV << " keV";
    EXPECT_LT(f, previous);
    previous = f;
  }
  // The approach to 1 is slow because g begins with roughly the sixth root of eps: even at 1e-12
  // MeV the fraction is still about 0.992, hence the wide tolerance.
  EXPECT_NEAR(LindhardRobinsonFraction(z23, 14, a, 14, a, 1e-12), 1.0, 0.01);
  EXPECT_EQ(LindhardRobinsonFraction(z23, 14, a, 14, a, 0.0), 1.0);
  // Numbers outside the table take its nearest end.
  EXPECT_EQ(LindhardRobinsonFraction(z23, 0, 1.0, 14, a, 1e-3),
            LindhardRobinsonFraction(z23, 1, 1.0, 14, a, 1e-3));
  EXPECT_EQ(LindhardRobinsonFraction(z23, 14, a, 130, 300.0, 1e-3),
            LindhardRobinsonFraction(z23, 14, a, 119, 300.0, 1e-3));
}

}  // namespace
