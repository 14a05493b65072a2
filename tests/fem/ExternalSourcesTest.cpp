// The external source fields: the plane wave's terms at one node and the refill of the six source
// vectors from imported fields and the plane wave.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fem/ExternalSources.h"

namespace {

constexpr double c0 = 299792458.0;
constexpr double mu0 = 1.25663706212e-6;

struct WaveRow {
  int component;
  int direction;
  int hAxis;  // 0, 1, 2
  double hSign;
};

class PlaneWaveRow : public ::testing::TestWithParam<WaveRow> {};

TEST_P(PlaneWaveRow, EOnItsComponentAndHOnTheComponentThatCompletesTheWave) {
  const WaveRow& row = GetParam();
  const double f = 2e8;
  const PlaneWave wave{row.component, row.direction, 3.0, f};
  // A quarter period before the crest reaches x_d = 0 the wave is at its crest at x_d = -c/(4f):
  // s = amplitude at t = 0; the other two coordinates play no part.
  Point3 at{0.7, -0.4, 0.9};
  at[row.direction - 1] = -c0 / (4.0 * f);
  const SourceTerms terms = PlaneWaveTerms(wave, at, 0.0);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(terms.e[a], a == row.component - 1 ? 3.0 : 0.0, 1e-7) << a;
    EXPECT_NEAR(terms.h[a], a == row.hAxis ? row.hSign * 3.0 / (c0 * mu0) : 0.0, 1e-9) << a;
  }
  // Half a period later the sign has turned.
  const SourceTerms later = PlaneWaveTerms(wave, at, 1.0 / (2.0 * f));
  EXPECT_NEAR(later.e[row.component - 1], -3.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, PlaneWaveRow,
                         ::testing::Values(WaveRow{1, 1, 2, -1}, WaveRow{1, 2, 2, -1},
                                           WaveRow{1, 3, 1, +1}, WaveRow{2, 1, 2, +1},
                                           WaveRow{2, 2, 2, +1}, WaveRow{2, 3, 0, -1},
                                           WaveRow{3, 1, 1, -1}, WaveRow{3, 2, 0, +1},
                                           WaveRow{3, 3, 1, -1}),
                         [](const auto& info) {
                           return "E" + std::to_string(info.param.component) + "Along" +
                                  std::to_string(info.param.direction);
                         });

TEST(PlaneWaveTerms, NothingAtTheOriginAtTimeZeroOrOutsideTheAxes) {
  const SourceTerms none{};
  auto same = [](const SourceTerms& a, const SourceTerms& b) { return a.e == b.e && a.h == b.h; };
  EXPECT_TRUE(same(PlaneWaveTerms({2, 1, 5.0, 1e9}, {0.0, 3.0, 4.0}, 0.0), none));
  EXPECT_TRUE(same(PlaneWaveTerms({4, 1, 5.0, 1e9}, {0.1, 0.0, 0.0}, 1e-10), none));
  EXPECT_TRUE(same(PlaneWaveTerms({1, 0, 5.0, 1e9}, {0.1, 0.0, 0.0}, 1e-10), none));
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

class SourceAssembly : public ::testing::Test {
protected:
  // Three nodes at x = 0; node 1 has an EMWAVE source.
  NodeList nodes{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
  std::vector<int> waveNodes{-1, 0, -1};
  std::vector<double> ex{9.0}, ey, ez, hx, hy, hz;
  SourceFields out{ex, ey, ez, hx, hy, hz};

  ExternalSourceInputs Inputs() {
    ExternalSourceInputs in(nodes);
    in.time = 1.0 / (4.0 * 1e8);  // the plane wave's crest at x = 0
    in.importedElectric = [](double, int node) {
      return std::array<double, 3>{1.0 + node, 0.0, 0.0};
    };
    in.importedMagnetic = [](double, int) { return std::array<double, 3>{0.0, 0.0, 0.5}; };
    in.wave = {1, 1, 2.0, 1e8};
    in.nodeEmWaveSource = &waveNodes;
    return in;
  }
};

TEST_F(SourceAssembly, ImportedFieldsAndThePlaneWaveAddUp) {
  ExternalSourceInputs in = Inputs();
  in.fieldImportOn = true;
  in.emWaveOn = true;
  AssembleExternalSources(in, out);
  const double h = 2.0 / (c0 * mu0);
  ExpectNear(ex, {1.0, 2.0 + 2.0, 3.0});
  ExpectNear(ey, std::vector<double>(3, 0.0));
  ExpectNear(hz, {0.5, 0.5 - h, 0.5});
  ExpectNear(hx, std::vector<double>(3, 0.0));
}

TEST_F(SourceAssembly, EachSourceAloneAndNeither) {
  ExternalSourceInputs in = Inputs();
  in.emWaveOn = true;
  AssembleExternalSources(in, out);
  ExpectNear(ex, {0.0, 2.0, 0.0});
  in.emWaveOn = false;
  in.fieldImportOn = true;
  AssembleExternalSources(in, out);
  ExpectNear(ex, {1.0, 2.0, 3.0});
  ExpectNear(hz, {0.5, 0.5, 0.5});
  // With neither on the vectors keep what they hold.
  in.fieldImportOn = false;
  AssembleExternalSources(in, out);
  ExpectNear(ex, {1.0, 2.0, 3.0});
}

}  // namespace
