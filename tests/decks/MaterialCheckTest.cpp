// materials_defined.dat and the SEY fit check.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/ReadNew.h"
#include "core/SurfaceMaterial.h"
#include "decks/MaterialCheck.h"

namespace {

using Values = std::array<double, 16>;

// A sound material: positive yield maximum at 0.15 and a two-term range curve.
Values Sound() { return {1, 2, 1e-9, 7, 2.1, 0.15, 71.2, 0.6, 312, 1.77, 0, 0, 0, 5e12, 1000, 0}; }

// The sixteen values of a block, in block order, into a record.
void SetValues(SurfaceMaterial& m, const Values& v) {
  m.dielectricConstant = v[0];
  m.thickness = v[1];
  m.bulkConductivity = v[2];
  m.atomicNumber = v[3];
  m.deltaMax = v[4];
  m.eMax = v[5];
  m.range1 = v[6];
  m.exponent1 = v[7];
  m.range2 = v[8];
  m.exponent2 = v[9];
  m.protonYield = v[10];
  m.protonMax = v[11];
  m.photoemission = v[12];
  m.surfaceResistivity = v[13];
  m.density = v[14];
  m.extraValue = v[15];
}

std::string MaterialText(const std::string& name, const Values& values,
                         const std::string& tribo = "") {
  std::ostringstream text;
  text << "Material Name: " << name << '\n';
  for (std::size_t k = 0; k < values.size(); ++k)
    text << "Value" << k + 1 << " " << values[k] << '\n';
  text << tribo;
  return text.str();
}

void WriteMaterials(const std::vector<std::string>& materials) {
  std::string text = "Materials " + std::to_string(materials.size()) + "\n";
  for (const auto& m : materials) text += m;
  ScratchDirectory::Write("materials_defined.dat", text);
}

TEST(MaterialsDefined, SoundMaterialsWithAndWithoutTriboLines) {
  ScratchDirectory dir;
  Values conductor = Sound();
  conductor[2] = -0.5;
  conductor[13] = -1;
  WriteMaterials({MaterialText("Kapton", Sound()),  // followed directly by the next name line
                  MaterialText("Teflon", conductor, "Tribo 0.25\n"),
                  MaterialText("Aluminium", Sound(), "Tribo tribo.dat\n")});
  ScratchDirectory::Write("tribo.dat", "0 1\n1e-6 2\n");
  ReadNew r;
  LogCapture log;
  EXPECT_TRUE(ReadMaterialsDefined(r));
  EXPECT_EQ(log.str(), "");
  ASSERT_EQ(r.surfaceMaterialTable.definedMaterials.size(), 3u);
  const auto& kapton = r.surfaceMaterialTable.definedMaterials[0];
  EXPECT_EQ(kapton.name, "Kapton");
  EXPECT_FALSE(kapton.isConductor);
  EXPECT_EQ(kapton.surfaceResistivity, 1e13);
  EXPECT_EQ(kapton.triboValue, 0.0);
  EXPECT_GT(kapton.seyRangeScale, 0.0);
  const auto& teflon = r.surfaceMaterialTable.definedMaterials[1];
  EXPECT_EQ(teflon.name, "Teflon");
  EXPECT_TRUE(teflon.isConductor);
  EXPECT_EQ(teflon.surfaceResistivity, -1);
  EXPECT_FALSE(teflon.hasTriboTable);
  EXPECT_EQ(teflon.triboValue, 0.25);
  const auto& aluminium = r.surfaceMaterialTable.definedMaterials[2];
  EXPECT_TRUE(aluminium.hasTriboTable);
  EXPECT_EQ(aluminium.triboTable, (TimeTable{{0, 1}, {1e-6, 2}}));
  EXPECT_EQ(r.surfaceMaterialTable.materialNameWidth, 10);
}

TEST(MaterialsDefined, UnsoundMaterialStopsTheReading) {
  for (const std::string tribo : {"", "Tribo 0.5\n"}) {
    ScratchDirectory dir;
    Values bad = Sound();
    bad[5] = 0;   // EMAX
    bad[4] = -1;  // DMAX bad too: EMAX is reported first
    WriteMaterials({MaterialText("Good", Sound(), tribo), MaterialText("Bad", bad, tribo),
                    MaterialText("Never", Sound(), tribo)});
    ReadNew r;
    LogCapture log;
    EXPECT_FALSE(ReadMaterialsDefined(r));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ERROR - BAD PARAMETERS: EMAX = 0"}));
    EXPECT_EQ(r.surfaceMaterialTable.definedMaterials[1].deltaMax, 0.0);
    EXPECT_EQ(r.surfaceMaterialTable.definedMaterials[1].seyRangeScale, 0.0);
    EXPECT_TRUE(r.surfaceMaterialTable.definedMaterials[2].name.empty());  // not read
  }
}

TEST(MaterialsDefined, MissingFiles) {
  ScratchDirectory dir;
  ReadNew r;
  {
    LogCapture log;
    EXPECT_FALSE(ReadMaterialsDefined(r));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"error opening materials_defined.dat"}));
  }
  WriteMaterials({MaterialText("A", Sound(), "Tribo gone.dat\n")});
  LogCapture log;
  EXPECT_TRUE(ReadMaterialsDefined(r));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"error opening tribo data file"}));
  EXPECT_FALSE(r.surfaceMaterialTable.definedMaterials[0].hasTriboTable);
  EXPECT_EQ(r.surfaceMaterialTable.definedMaterials[0].triboValue, 0.0);
}

TEST(MaterialsDefined, UnreadableLinesAreRefusedWithFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  std::string badValue = MaterialText("A", Sound());
  badValue.replace(badValue.find("Value2 2"), 8, "Value2 two");
  const std::vector<Case> cases{
      {"Materials 1\n" + badValue,
       "materials_defined.dat line 4: value 2 of material \"A\", \"two\", is not a number"},
      {"Materials many\n",
       "materials_defined.dat line 1: the material count \"many\" is not a "
       "whole number"},
      {"Materials 3\n" + MaterialText("A", Sound()),
       "materials_defined.dat line 1: 3 materials need at least 17 lines each, but 17 lines follow "
       "line 1"},
      {"Materials 1\n" + MaterialText("A", Sound(), "Tribo rows.dat\n"),
       "rows.dat line 2: a tribo row holds a time and a value, both numbers"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    ScratchDirectory::Write("materials_defined.dat", c.text);
    ScratchDirectory::Write("rows.dat", "0 1\n1e-6\n");
    ReadNew r;
    LogCapture log;
    EXPECT_FALSE(ReadMaterialsDefined(r));
    EXPECT_TRUE(log.HasLine(c.message)) << log.str();
  }
}

TEST(MaterialsDefined, ConductorThreshold) {
  for (const auto& [value, conductor] :
       std::vector<std::pair<double, bool>>{{1e-9, false}, {1e-7, true}, {-0.5, true}}) {
    ScratchDirectory dir;
    Values v = Sound();
    v[2] = value;
    WriteMaterials({MaterialText("M", v)});
    ReadNew r;
    LogCapture log;
    ASSERT_TRUE(ReadMaterialsDefined(r));
    EXPECT_EQ(r.surfaceMaterialTable.definedMaterials[0].isConductor, conductor) << value;
  }
}

struct SeyCase {
  const char* name;
  double dmax, emax, b1, q1, b2, q2;
  std::string message;  // empty: the material passes
};

class SeyParameters : public testing::TestWithParam<SeyCase> {};

TEST_P(SeyParameters, FirstBadParameterOrAFit) {
  const SeyCase& c = GetParam();
  SurfaceMaterial m;
  m.name = "M";
  SetValues(m, Sound());
  m.deltaMax = c.dmax;
  m.eMax = c.emax;
  m.range1 = c.b1;
  m.exponent1 = c.q1;
  m.range2 = c.b2;
  m.exponent2 = c.q2;
  ReadNew r;
  LogCapture log;
  const bool passed = CheckSeyFit(r, m);
  EXPECT_EQ(passed, c.message.empty());
  if (passed) {
    EXPECT_EQ(log.str(), "");
    EXPECT_GT(m.seyRangeScale, 0.0);
  } else {
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeyParameters,
    testing::Values(
        SeyCase{"Sound", 2.1, 0.15, 71.2, 0.6, 312, 1.77, ""},
        SeyCase{"SecondTermCarries", 2, 300, 0, 0, 3, 1.5, ""},
        SeyCase{"FirstTermCarries", 2, 0.3, 0.5, 1.2, 0, 0, ""},
        SeyCase{"EmaxFirst", -1, 0, -2, 0, 0, 0, "ERROR - BAD PARAMETERS: EMAX = 0"},
        SeyCase{"Dmax", 0, 0.15, 1, 1, 1, 1, "ERROR - BAD PARAMETERS: DMAX = 0"},
        SeyCase{"BothExponents", 2, 0.15, 1, 0, 1, -1, "ERROR - BAD PARAMETERS: q1 = 0 q2 = -1"},
        SeyCase{"ExponentAndRange", 2, 0.15, 1, 0, 0, 1.5, "ERROR - BAD PARAMETERS: q1 = 0 b2 = 0"},
        SeyCase{"BothRanges", 2, 0.15, 0, 1, 0, 1.5, "ERROR - BAD PARAMETERS: b1 = 0 b2 = 0"},
        SeyCase{"RangeAndExponent", 2, 0.15, 0, 1, 2, 0, "ERROR - BAD PARAMETERS: b1 = 0 q2 = 0"},
        // Usable parameters whose maximum lies beyond the search range: the
        // maximum search stalls and the fit is reported instead of looping.
        SeyCase{"NoFitBeyondTheRange", 2.1, 1e20, 71.2, 0.6, 312, 1.77,
                "Bad SEY Fit for Material M"}),
    [](const testing::TestParamInfo<SeyCase>& info) { return std::string(info.param.name); });

TEST(SeyFit, SingleTermCurveDerivedFromValueFour) {
  SurfaceMaterial m;
  m.name = "Single";
  SetValues(m, Sound());
  m.range1 = -1;
  m.atomicNumber = 7;
  m.density = 1000;
  ReadNew r;
  LogCapture log;
  std::cout.precision(3);  // the log's own format is not disturbed by an earlier report
  *logStream << std::scientific;
  ASSERT_TRUE(CheckSeyFit(r, m));
  const double q2 = 1.2 / (1 - 0.29 * std::log10(7.0));
  const double b2 = 7 * 2.25 * 250 / std::pow(7.0, q2 * 0.5);
  EXPECT_EQ(m.range1, 0.0);
  EXPECT_EQ(m.exponent1, 0.0);
  EXPECT_DOUBLE_EQ(m.exponent2, q2);
  EXPECT_DOUBLE_EQ(m.range2, b2);
  std::ostringstream expected;
  expected << "Exponential argument: " << q2 << "\nRange value: " << b2 << '\n';
  EXPECT_EQ(log.str(), expected.str());
  EXPECT_GT(m.seyRangeScale, 0.0);
}

TEST(SeyFit, ScalePutsTheMaximumAtEmax) {
  const SeyFitResult fit = FitSeyScale(0.15, 71.2, 0.6, 312, 1.77);
  ASSERT_TRUE(fit.found);
  // (1 - exp(-v S)) / S' peaks at 0.15: it is larger there than a little to either side.
  const auto g = [&](double e) {
    const double s = 71.2 * std::pow(e, 0.6) + 312 * std::pow(e, 1.77);
    const double s1 = 0.6 * 71.2 * std::pow(e, -0.4) + 1.77 * 312 * std::pow(e, 0.77);
    return (1 - std::exp(-fit.scale * s)) / s1;
  };
  EXPECT_GT(g(0.15), g(0.14));
  EXPECT_GT(g(0.15), g(0.16));
}

}  // namespace
