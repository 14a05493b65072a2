// The surface materials: materials_defined.dat with the conductivity clamp, the resistivity floor,
// tribo lines and tables, both SEY forms and the fit; elements_materials.dat with the element
// materials and FEM boundaries.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "decks/SeyFit.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "surface/MeshInitialize.h"

namespace {

using namespace surface_decks;
using StringList = std::vector<std::string>;
using ElementLists = std::map<int, std::vector<int>>;

// A strip of `elements` triangles on every chassis 1, with environments.dat giving `seyForm`.
void Strip(ReadNew& r, int elements, int seyForm = 1) {
  ScratchDirectory::Write("environments.dat", "SEY " + std::to_string(seyForm) + "\n");
  StringList nodes;
  StringList triangles;
  // Consecutive triangles share two nodes, so five elements need seven nodes. The x of node n is n
  // and its y alternates between 1 and 0, which keeps the three corners of a triangle off one
  // line.
  for (int n = 1; n <= elements + 2; ++n)
    nodes.push_back(std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n % 2) +
                    " 0 1 a");
  for (int e = 1; e <= elements; ++e) {
    triangles.push_back(std::to_string(e) + " " + std::to_string(e + 1) + " " +
                        std::to_string(e + 2));
  }
  Nodes("Nodes", nodes);
  Mesh(triangles);
  // The deck numbers nodes and elements from 1, but the chassis table is keyed from 0. Clearing it
  // first drops entries of a longer strip written through the same object.
  r.surfaceTables.elementChassis.clear();
  for (int e = 0; e < elements; ++e) r.surfaceTables.elementChassis[e] = 1;
}

// Returns the first block of that name, whereas an element line takes the last one when a name is
// repeated. The reference is valid only while `m` holds the material.
const SurfaceMaterial& Named(const mesh_initialize& m, const std::string& name) {
  for (const auto& material : m.materialList) {
    if (material->name == name) return *material;
  }
  throw std::runtime_error("no material " + name);
}

// The first form's yield shape (1 - exp(-s R)) / R' of a material.
double YieldShape(const SurfaceMaterial& m, double e) {
  // R is the sum of two power laws and r1 is its derivative by e, so e must be above 0. The
  // largest yield is left out because a constant factor does not move the maximum. A term with
  // range 0 and exponent 0 adds nothing to either sum.
  const double r = m.range1 * std::pow(e, m.exponent1) + m.range2 * std::pow(e, m.exponent2);
  const double r1 = m.exponent1 * m.range1 * std::pow(e, m.exponent1 - 1) +
                    m.exponent2 * m.range2 * std::pow(e, m.exponent2 - 1);
  return (1 - std::exp(-m.seyRangeScale * r)) / r1;
}

// One row gives a deck's conductivity and resistivity with the values expected after reading. The
// rows straddle the limits: 1e-8 is still a dielectric and is clamped to 1e-12, while 2e-8 is a
// conductor and stays. A resistivity of 0 rises to the floor 1e13, but -1 passes through
// unchanged.
struct ClampCase {
  double conductivity;
  double clamped;  // on the whole vehicle, read before chargeLimit.dat
  bool clampedConductor;
  bool noclConductor;  // on the chassis object, read after "NOCL": the value unchanged
  double resistivity;
  double floored;
};

TEST(SurfaceMaterials, ClampAndFloorWithTheNoclSwitchReachingOnlyLaterObjects) {
  const std::vector<ClampCase> cases{
      {1e-10, 1e-12, false, false, 5e12, 1e13}, {1e-8, 1e-12, false, false, 0, 1e13},
      {2e-8, 2e-8, true, true, -1, -1},         {-1, -1, true, true, 2e13, 2e13},
      {1e-12, 1e-12, false, false, 1e13, 1e13},
  };
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, static_cast<int>(cases.size()));
  StringList blocks;
  StringList assignments;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // The array counts from 0 and the deck from 1: v[2] is value 3 and v[13] is value 14.
    Values v = Dielectric();
    v[2] = cases[k].conductivity;
    v[13] = cases[k].resistivity;
    blocks.push_back(Block("M" + std::to_string(k), v));
    assignments.push_back("M" + std::to_string(k) + " 1 -1 0 0");
  }
  Materials(blocks);
  Lines("elements_materials.dat", assignments);
  ScratchDirectory::Write("chargeLimit.dat", "NOCL\n");
  LogCapture log;
  // The order of these two objects matters. The first clamps its materials before NOCL is read,
  // and the second is built with the switch already set; swapped, the expected conductivities
  // would not hold.
  const mesh_initialize whole(-1, r);
  const mesh_initialize chassis(1, r);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const ClampCase& c = cases[k];
    SCOPED_TRACE(c.conductivity);
    const SurfaceMaterial& clamped = *whole.materialList[k];
    EXPECT_EQ(clamped.bulkConductivity, c.clamped);
    EXPECT_EQ(clamped.isConductor, c.clampedConductor);
    EXPECT_EQ(clamped.surfaceResistivity, c.floored);
    const SurfaceMaterial& unclamped = *chassis.materialList[k];
    EXPECT_EQ(unclamped.bulkConductivity, c.conductivity);
    EXPECT_EQ(unclamped.isConductor, c.noclConductor);
    // NOCL lifts the conductivity clamp alone: the resistivity floor is the same on both objects.
    EXPECT_EQ(unclamped.surfaceResistivity, c.floored);
    // Each element points at its object's own record.
    EXPECT_EQ(r.surfaceTables.surfaceMaterials[k].get(), whole.materialList[k].get());
    EXPECT_EQ(chassis.localElementMaterials[k].get(), chassis.materialList[k].get());
  }
  // The dielectrics are the rows with 1e-10, 1e-8 and 1e-12. Both objects count three, since the
  // clamp changes a dielectric's value but not which side of the limit it is on.
  EXPECT_EQ(whole.dielectricElementCount, 3);
  EXPECT_EQ(chassis.dielectricElementCount, 3);
}

TEST(SurfaceMaterials, TriboLinesConstantsAndTables) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 1);
  // The Tribo line is optional, so the reader must tell it from the name line of the next block.
  // If it swallowed that line after "Plain", "Constant" would be lost and the later blocks would
  // shift.
  Materials({Block("Plain", Dielectric()),  // followed directly by the next name line
             Block("Constant", Dielectric(), "Tribo 3.5e-9\n"),
             Block("Table", Dielectric(), "Tribo tribo.dat\n"),
             Block("Lost", Dielectric(), "Tribo gone.dat\n"), Block("Last", Dielectric())});
  ScratchDirectory::Write("tribo.dat", "0 0\n\n10 1\n");
  Lines("elements_materials.dat", {"Last 1 -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, r);
  // A tribo file that cannot be opened is logged but does not make the materials invalid, unlike a
  // value that cannot be read.
  EXPECT_TRUE(m.materialsValid);
  EXPECT_TRUE(log.HasLine("error opening tribo data file"));
  ASSERT_EQ(m.materialList.size(), 5u);
  EXPECT_EQ(m.materialList[1]->name, "Constant");
  EXPECT_EQ(m.materialList[4]->name, "Last");
  // The width is the longest name plus one: "Constant" has 8 characters, giving 9.
  EXPECT_EQ(m.materialNameWidth, 9);

  const SurfaceMaterial& plain = Named(m, "Plain");
  EXPECT_EQ(plain.triboValue, 0.0);
  EXPECT_FALSE(plain.hasTriboTable);
  const SurfaceMaterial& constant = Named(m, "Constant");
  EXPECT_FALSE(constant.hasTriboTable);
  EXPECT_EQ(constant.TriboCurrent(123.0), 3.5e-9);
  const SurfaceMaterial& table = Named(m, "Table");
  EXPECT_TRUE(table.hasTriboTable);
  // The empty line in the middle of tribo.dat is skipped and adds no row.
  EXPECT_EQ(table.triboTable, (TimeTable{{0, 0}, {10, 1}}));
  // Between rows the current is linear, so t = 5 gives 0 + (5 / 10) * 1 = 0.5. Outside the table
  // the nearest end value is held: 0 at -5 and 1 at 20.
  for (const auto& [t, current] :
       std::vector<std::pair<double, double>>{{-5, 0}, {0, 0}, {5, 0.5}, {10, 1}, {20, 1}}) {
    EXPECT_DOUBLE_EQ(table.TriboCurrent(t), current) << t;
  }
  const SurfaceMaterial& lost = Named(m, "Lost");
  EXPECT_FALSE(lost.hasTriboTable);
  EXPECT_EQ(lost.TriboCurrent(5), 0.0);
}

TEST(SurfaceMaterials, UnreadableLinesAreNamedByFileAndLine) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 2);
  std::string bad = Block("Bad", Dielectric());
  bad.replace(bad.find("Value3 "), bad.find('\n', bad.find("Value3 ")) - bad.find("Value3 "),
              "Value3 1e-9x");
  Materials({bad, Block("Good", Dielectric(), "Tribo rows.dat\n")});
  // Many number parsers accept "nan", so this row checks that it is refused. The bad row is
  // dropped and its neighbours stay.
  ScratchDirectory::Write("rows.dat", "0 1\n5 nan\n10 2\n");
  Lines("elements_materials.dat", {"Good 2 -1 0 0", "Good 2x -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, r);
  EXPECT_FALSE(m.materialsValid);
  EXPECT_TRUE(log.HasLine(
      "materials_defined.dat line 5: value 3 of material \"Bad\", \"1e-9x\", is not a number"));
  EXPECT_TRUE(log.HasLine("rows.dat line 2: a tribo row holds a time and a value, both numbers"));
  EXPECT_TRUE(log.HasLine("elements_materials.dat line 2: field 2, \"2x\", is not a whole number"));
  // The block structure holds past the bad value: the next block reads whole.
  const SurfaceMaterial& good = Named(m, "Good");
  EXPECT_EQ(good.triboTable, (TimeTable{{0, 1}, {10, 2}}));
  EXPECT_EQ(good.dielectricConstant, 3.5);
  // The unreadable boundary field keeps element 1 out of the lists, yet the element still gets its
  // material.
  EXPECT_EQ(m.boundaryElementLists, (ElementLists{{2, {0}}}));
  EXPECT_EQ(r.surfaceTables.surfaceMaterials[1]->name, "Good");
}

TEST(SurfaceMaterials, ACountTheFileCannotHoldIsRefusedBeforeAnythingIsSized) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 1);
  // At 17 lines a block, this count asks for 3.4e10 lines, more than a 32-bit int can hold, so the
  // comparison itself must not overflow.
  ScratchDirectory::Write("materials_defined.dat",
                          "Materials 2000000000\n" + Block("Only", Dielectric()));
  Lines("elements_materials.dat", {"Only 1 -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, r);
  EXPECT_TRUE(
      log.HasLine("materials_defined.dat line 1: 2000000000 materials need at least 17 "
                  "lines each, but 17 lines follow line 1"));
  EXPECT_TRUE(log.HasLine("problem with material name"));
  // The one complete block is not read either. The list stays empty, which is why the element line
  // naming "Only" finds no material.
  EXPECT_TRUE(m.materialList.empty());
  EXPECT_FALSE(m.materialsValid);
}

TEST(SurfaceMaterials, SecondSeyFormTakesValuesSevenToTenAndIsNotChecked) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 1, 2);
  Values v = Dielectric();
  v[4] = 0;  // a largest yield the first form's check would reject
  v[6] = 0.5;
  v[7] = 1.2;
  v[8] = 0.3;
  v[9] = 0.4;
  Materials({Block("Second", v)});
  Lines("elements_materials.dat", {"Second 1 -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, r);
  // The largest yield of 0 would log an ERROR under the first form, so a count of none shows that
  // its check is skipped.
  EXPECT_EQ(log.Count("ERROR"), 0);
  const SurfaceMaterial& s = *m.materialList[0];
  EXPECT_EQ(s.form2Coefficient1, 0.5);
  EXPECT_EQ(s.form2Exponent, 1.2);
  EXPECT_EQ(s.form2Coefficient2, 0.3);
  EXPECT_EQ(s.form2ExponentOffset, 0.4);
  // The first form's fields stay at 0 even though values 7 to 10 are filled in, because the same
  // deck positions mean different things in the two forms.
  EXPECT_EQ(s.range1, 0.0);
  EXPECT_EQ(s.exponent1, 0.0);
  EXPECT_EQ(s.range2, 0.0);
  EXPECT_EQ(s.exponent2, 0.0);
  EXPECT_EQ(s.deltaMax, 0.0);
  EXPECT_EQ(s.seyRangeScale, 0.0);
  EXPECT_TRUE(m.materialsValid);
}

TEST(SurfaceMaterials, FittedScalePutsTheYieldMaximumAtEmax) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 1);
  Values aluminium = Dielectric();
  aluminium[3] = 13;
  aluminium[5] = 0.3;
  aluminium[6] = -1;  // ranges derived from Z and the density
  aluminium[14] = 2700;
  Materials({Block("Kapton", Dielectric()), Block("Aluminium", aluminium)});
  Lines("elements_materials.dat", {"Kapton 1 -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, r);
  EXPECT_TRUE(m.materialsValid);
  // With Z = 13 the exponent comes to about 1.773 and the range to about 279. The 2.7 is the
  // deck's density 2700 divided by 1000.
  const double q2 = 1.2 / (1 - 0.29 * std::log10(13.0));
  const double b2 = 13 * 2.25 * 250 / (std::pow(13.0, q2 / 2) * 2.7);
  const SurfaceMaterial& al = Named(m, "Aluminium");
  EXPECT_EQ(al.range1, 0.0);
  EXPECT_EQ(al.exponent1, 0.0);
  EXPECT_DOUBLE_EQ(al.exponent2, q2);
  EXPECT_DOUBLE_EQ(al.range2, b2);
  std::ostringstream derived;
  derived << "Exponential argument: " << q2 << "\nRange value: " << b2;
  EXPECT_NE(log.str().find(derived.str()), std::string::npos) << log.str();
  for (const SurfaceMaterial* material : {&Named(m, "Kapton"), &al}) {
    SCOPED_TRACE(material->name);
    const double e = material->eMax;
    // A scale of 0 would make the yield shape 0 at any energy, so the comparisons below would say
    // nothing about the fit.
    ASSERT_GT(material->seyRangeScale, 0.0);
    // Being higher than at 0.1 % to either side brackets the maximum. Near a peak the drop is of
    // second order, roughly a millionth of the yield, which is still far above double rounding.
    EXPECT_GT(YieldShape(*material, e), YieldShape(*material, e * 0.999));
    EXPECT_GT(YieldShape(*material, e), YieldShape(*material, e * 1.001));
    EXPECT_GT(material->yieldPeakEnergy, 0.0);
  }
}

TEST(SurfaceMaterials, RejectedParametersStopTheRunUnlessNoYieldIsAskedAndSoDoesAFailedFit) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 1);
  Values rejected = Dielectric();
  rejected[5] = 0;  // EMAX
  Values none = Dielectric();
  none[4] = 0;  // DMAX 0: no secondary emission asked for
  Values far = Dielectric();
  far[5] = 1e20;  // a maximum beyond the search range
  Materials({Block("None", none), Block("Kapton", Dielectric())});
  Lines("elements_materials.dat", {"Kapton 1 -1 0 0"});
  {
    LogCapture log;
    const mesh_initialize m(-1, r);
    EXPECT_TRUE(log.HasLine("ERROR - BAD PARAMETERS: DMAX = 0"));
    EXPECT_TRUE(m.materialsValid);
    EXPECT_EQ(Named(m, "None").deltaMax, 0.0);
    EXPECT_EQ(Named(m, "None").seyRangeScale, 0.0);
    // The material without a yield does not keep the block after it from being fitted.
    EXPECT_GT(Named(m, "Kapton").seyRangeScale, 0.0);
  }
  {
    // A yield asked for that cannot be used would leave the material without secondary emission
    // unnoticed: refused with the line of the value at fault (the block's name on line 19).
    ScratchDirectory refused;
    ReadNew again;
    Strip(again, 1);
    // No element uses "Rejected", and the run is still refused: the check covers defined
    // materials, not just assigned ones.
    Materials({Block("Kapton", Dielectric()), Block("Rejected", rejected)});
    Lines("elements_materials.dat", {"Kapton 1 -1 0 0"});
    LogCapture log;
    const mesh_initialize m(-1, again);
    EXPECT_TRUE(log.HasLine("ERROR - BAD PARAMETERS: EMAX = 0"));
    EXPECT_TRUE(log.HasLine(
        "materials_defined.dat line 25: the secondary-emission yield of material \"Rejected\" "
        "cannot be used: the energy of the largest yield EMAX 0 keV is not above 0; give DMAX "
        "(value 5) 0 for a material without secondary emission"));
    EXPECT_FALSE(m.materialsValid);
  }
  ScratchDirectory other;
  ReadNew again;
  Strip(again, 1);
  Materials({Block("Far", far)});
  Lines("elements_materials.dat", {"Far 1 -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, again);
  // An EMAX of 1e20 is above 0 and so passes the parameter check; it is the search for the scale
  // that fails, and that also makes the materials invalid.
  EXPECT_TRUE(log.HasLine("Bad SEY Fit for Material Far"));
  EXPECT_FALSE(m.materialsValid);
}

TEST(SurfaceMaterials, ElementLinesNameMaterialsAndBoundaries) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 5);
  Values conductor = Dielectric();
  conductor[2] = 1e7;
  Values later = Dielectric();
  later[0] = 9;
  Materials({Block("K", Dielectric()), Block("Al", conductor), Block("K", later)});
  // Seven lines for five elements: a line's position picks its element, so the empty line uses up
  // element 2 and "K 7" belongs to element 3. "Zz" names no material, and the last two lines have
  // no element left.
  Lines("elements_materials.dat",
        {"K 3 -1 0 0", "Al 3 1 0 0", "", "K 7", "Zz 1 -1 0 0", "K 3 -1 0 0", "K 3 -1 0 0"});
  LogCapture log;
  const mesh_initialize m(-1, r);
  ASSERT_EQ(r.surfaceTables.surfaceMaterials.size(), 5u);
  EXPECT_EQ(r.surfaceTables.surfaceMaterials[0]->dielectricConstant, 9);  // the later block of K
  EXPECT_EQ(r.surfaceTables.surfaceMaterials[1]->name, "Al");
  EXPECT_EQ(r.surfaceTables.surfaceMaterials[2], nullptr);  // the empty line
  EXPECT_EQ(r.surfaceTables.surfaceMaterials[3]->dielectricConstant, 9);
  EXPECT_EQ(r.surfaceTables.surfaceMaterials[4], nullptr);
  // A missing integer counts as -1000: "K 7" lies on boundary 7.
  EXPECT_EQ(m.boundaryElementLists, (ElementLists{{3, {0}}, {7, {3}}}));
  // Elements 0 and 3 are of K. Al with 1e7 is a conductor, and the two elements without a material
  // are not counted.
  EXPECT_EQ(m.dielectricElementCount, 2);
  // The line count includes the empty line and the two surplus ones, so it can exceed the element
  // count.
  EXPECT_EQ(m.materialLineCount, 7);
  EXPECT_EQ(m.meshElementCount, 5);
  EXPECT_FALSE(m.materialsValid);
  // One report for the empty line and one for "Zz", the two elements left null above.
  EXPECT_EQ(log.Count("problem with material name\n"), 2);
  EXPECT_EQ(log.Count("elements_materials.dat line 6: more element lines than the 5 elements of "
                      "mesh.dat; this line and any later ones are not used\n"),
            1);
  EXPECT_EQ(log.Count("elements_materials.dat line 7"), 0);
}

TEST(SurfaceMaterials, MissingMaterialFiles) {
  ScratchDirectory dir;
  ReadNew r;
  Strip(r, 2);
  Lines("elements_materials.dat", {"K 1 -1 0 0", "K 1 -1 0 0"});
  {
    LogCapture log;
    const mesh_initialize m(-1, r);
    EXPECT_TRUE(log.HasLine("error opening materials_defined.dat"));
    // Without any material defined, both element lines are still read, and each fails on its name.
    EXPECT_EQ(log.Count("problem with material name"), 2);
    EXPECT_FALSE(m.filesOpened);
    EXPECT_FALSE(m.materialsValid);
    EXPECT_EQ(m.materialLineCount, 2);
  }
  Materials({Block("K", Dielectric())});
  std::filesystem::remove("elements_materials.dat");
  LogCapture log;
  const mesh_initialize m(1, r);
  EXPECT_TRUE(log.HasLine("error opening elements_materials.dat"));
  EXPECT_FALSE(m.filesOpened);
  // The two flags are independent: a missing element file clears `filesOpened` but leaves
  // `materialsValid` true, so a caller has to look at both.
  EXPECT_TRUE(m.materialsValid);
  EXPECT_EQ(m.materialLineCount, 0);
  // The list is still sized to the two mesh elements and holds null pointers, so an index by
  // element stays in range but the entry must be tested before use.
  EXPECT_EQ(m.localElementMaterials, (std::vector<std::shared_ptr<SurfaceMaterial>>(2)));
}

}  // namespace
