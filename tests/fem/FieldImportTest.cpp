// Imported time-harmonic fields: the file reader, the match of mesh nodes to file points and the
// field at a node at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Constants.h"
#include "core/Log.h"
#include "decks/FieldImportReader.h"

namespace {

// A node's field component is root 2 (S sin theta - C cos theta) with theta = 2 pi f (x / c - t),
// x being the coordinate along the wave's axis. A sin part S of 1 with a cos part C of 0 therefore
// peaks at root 2.
const double root2 = std::sqrt(2.0);

// A data line: label, x y z, then the 12 field values, separated by ", ".
std::string DataLine(int label, const Point3& p, const std::array<double, 12>& v) {
  // The stream's default precision keeps six significant digits, so a test value with more would
  // reach the reader rounded. The line ends without a comma or a newline; callers add the newline.
  std::ostringstream out;
  out << label << " " << p[0] << ", " << p[1] << ", " << p[2];
  for (double x : v) out << ", " << x;
  return out.str();
}

// Parses text held in memory, so these tests need no file on disk. The name is set because the
// reader's messages quote it. A given log is overwritten, and ends up empty when the reader
// reported nothing.
FieldImport Read(const std::string& text, std::string* log = nullptr) {
  FieldImport r;
  r.name = "fields.txt";
  std::istringstream in(text);
  std::ostringstream messages;
  ReadFieldImportStream(r, in, messages);
  if (log) *log = messages.str();
  return r;
}

TEST(ReadFieldImport, SectionsOfEveryPointAndTheirFrequencies) {
  // The input also covers a CRLF line end and a blank line between two sections. The second
  // section repeats the labels with coordinates of 9, which must not replace the points already
  // read.
  const std::string text =
      "Exported fields\nSections 2\nFrequency 1e9\n" +
      DataLine(1, {0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + "\n" +
      DataLine(2, {1, 0.5, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}) + "\r\n\nFrequency 2.5e9\n" +
      DataLine(1, {9, 9, 9}, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}) + "\n" +
      DataLine(2, {9, 9, 9}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}) + "\n";
  std::string log;
  const FieldImport r = Read(text, &log);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log, "");
  EXPECT_EQ(r.frequencyCount, 2);
  EXPECT_EQ(r.frequencies, (std::vector<double>{1e9, 2.5e9}));
  // Points come from the first section only.
  EXPECT_EQ(r.pointX, (std::vector<double>{0, 1}));
  EXPECT_EQ(r.pointY, (std::vector<double>{0, 0.5}));
  // Tables are indexed by section, then by point. The twelve values run in sin, cos pairs over Ex,
  // Ey, Ez, Hx, Hy, Hz: electricCosZ is the sixth value (6, then 26) and magneticSinX the seventh
  // (7, then 27).
  EXPECT_EQ(r.electricSinX, (FieldImport::SectionTable{{1, 0}, {21, 0}}));
  EXPECT_EQ(r.electricCosZ, (FieldImport::SectionTable{{6, 0}, {26, 0}}));
  EXPECT_EQ(r.magneticSinX, (FieldImport::SectionTable{{7, 0}, {27, 0}}));
  // The last value carries no separator and keeps every character.
  EXPECT_EQ(r.magneticCosZ, (FieldImport::SectionTable{{12, -1}, {32, 7}}));
}

TEST(ReadFieldImport, EveryValueButTheLastLosesOneSeparatorCharacter) {
  // Any character separates, a point included ("2." and "2" are the same number).
  const FieldImport r = Read(
      "t\nN 1\nFrequency 50\np 1.5; 2. 3, 10; 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120\n");
  // The label is the bare letter p, so it need not be a number. "1.5;" loses its semicolon and
  // "2." its point, whereas the final "120" must stay whole: cutting one character there would
  // give 12.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.pointX, (std::vector<double>{1.5}));
  EXPECT_EQ(r.pointY, (std::vector<double>{2}));
  EXPECT_EQ(r.electricSinX, (FieldImport::SectionTable{{10}}));
  EXPECT_EQ(r.magneticSinZ, (FieldImport::SectionTable{{110}}));
  EXPECT_EQ(r.magneticCosZ, (FieldImport::SectionTable{{120}}));
}

TEST(ReadFieldImport, AValueWithoutItsSeparatorFailsTheFile) {
  // Blanks alone do not separate: cutting the last digit would read 1 for 10.
  std::string log;
  // Here 10 is followed by a blank only. It is reported as value 4 because the count starts after
  // the label: 1.5, 2, 3, then 10.
  const FieldImport r =
      Read("t\nN 1\nFrequency 50\np 1.5, 2, 3, 10 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120\n",
           &log);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log,
            "Field Import file fields.txt line 4: value 4 \"10\" has no separator after its "
            "number\n");
}

TEST(ReadFieldImport, SectionsOutOfRangeAreReportedAndSkipped) {
  std::string log;
  const FieldImport r = Read(
      "t\nN 1\n" + DataLine(0, {5, 5, 5}, {}) + "\n" + DataLine(0, {6, 6, 6}, {}) +
          "\nFrequency 10\n" + DataLine(1, {0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) +
          "\nFrequency 20\n" + DataLine(1, {0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}) + "\n",
      &log);
  // Skipped data is not a failure: the status stays 1, and neither the early points nor the values
  // of the surplus section reach the tables.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.frequencies, (std::vector<double>{10}));
  EXPECT_EQ(r.pointX, (std::vector<double>{0}));
  EXPECT_EQ(r.electricSinY, (FieldImport::SectionTable{{1}}));
  EXPECT_EQ(log,
            "Field Import file fields.txt line 3: data before the first Frequency line; "
            "skipped\n"
            "Field Import file fields.txt line 7: section 2 is beyond the 1 announced on line 2; "
            "section skipped\n");
}

TEST(ReadFieldImport, MalformedLinesFailTheFileWithTheirLineNumber) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Each text breaks one rule and stops at the offending line. The count and the frequency are the
  // second word of their lines, which is why "Frequency of the run" complains about "of".
  const std::vector<Case> cases = {
      {"t\n", "line 2: the number of frequencies is missing"},
      {"t\nSections many\n", "line 2: \"many\" is not a number"},
      {"t\nSections 2000000000\n",
       "line 2: the number of frequencies 2000000000 is outside 0 to 100000"},
      {"t\nN 1\nFrequency of the run\n", "line 3: \"of\" is not a number"},
      {"t\nN 1\nFrequency\n", "line 3: the section line gives no frequency"},
      {"t\nN 1\nFrequency nan\n", "line 3: \"nan\" is not finite"},
      {"t\nN 1\nFrequency 1\n1 0, 0, 0, 1, 2\n",
       "line 4: a data line needs a label and 15 numbers"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::string log;
    const FieldImport r = Read(cases[k].text, &log);
    EXPECT_EQ(r.status, 0) << cases[k].text;
    // The whole log is compared, so a second message after the first failure would also break the
    // test.
    EXPECT_EQ(log, "Field Import file fields.txt " + cases[k].message + "\n");
  }
  std::string log;
  const FieldImport r = Read("t\nN 1\nFrequency 1\n" + DataLine(1, {0, 0, 0}, {}) + "\n1 0, x, 0" +
                                 ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n",
                             &log);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log, "Field Import file fields.txt line 5: value 2 \"x,\" is not a number\n");
}

TEST(ReadFieldImport, AFileThatDoesNotOpenClearsTheStatus) {
  std::ostringstream log;
  std::ostream* saved = logStream;
  // ReadFieldImport opens the file itself and reports to the global logStream. The old pointer has
  // to come back before this local stream goes out of scope, or later logging would use a dead
  // object.
  logStream = &log;
  FieldImport r;
  r.name = "no-such-field-file.txt";
  ReadFieldImport(r);
  logStream = saved;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log.str(), "Error opening no-such-field-file.txt\n");
}

// One section of frequency f with sin parts 1 and cos parts 0 at one point at the origin.
FieldImport UnitWave(double f, int axis, const NodeList& nodes) {
  // to_string writes six decimals in fixed notation, so 1e6 arrives as 1000000.000000; a frequency
  // below 1e-6 would lose its digits.
  FieldImport r = Read("t\nN 1\nFrequency " + std::to_string(f) + "\n" +
                       DataLine(1, {0, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}) + "\n");
  r.axis = axis;
  // The record keeps the address of the node list, not a copy, so the caller's list must outlive
  // the returned record and any copy of it.
  AttachFieldImportNodes(r, nodes, 1e-9);
  return r;
}

TEST(FieldImportLookup, ASingleSectionGivesRootTwoAtThreeQuartersOfAPeriod) {
  const double f = 1e6;
  const NodeList nodes = {{0, 0, 0}, {5, 5, 5}};
  const FieldImport r = UnitWave(f, 0, nodes);
  ASSERT_EQ(r.nodePoint, (std::vector<int>{0, -1}));
  for (const auto& field : {r.ElectricField(0.0, 0), r.MagneticField(0.0, 0)}) {
    for (double v : field) EXPECT_NEAR(v, 0.0, 1e-12);
  }
  // At t = 3/(4f) and x = 0, theta is -3 pi / 2 and its sine is 1.
  for (const auto& field :
       {r.ElectricField(3.0 / (4.0 * f), 0), r.MagneticField(3.0 / (4.0 * f), 0)}) {
    for (double v : field) EXPECT_NEAR(v, root2, 1e-9);
  }
  // A node without a point, or outside the node list, receives nothing.
  for (int node : {1, -1, 2}) {
    // Node 1 is in the list but unmatched, while -1 and 2 lie just outside the two entries.
    EXPECT_EQ(r.ElectricField(3.0 / (4.0 * f), node), (std::array<double, 3>{0, 0, 0}));
  }
}

TEST(FieldImportLookup, TheWaveRepeatsInTimeAndTravelsAlongItsAxis) {
  const double f = 2e6;
  const double wavelength = speedOfLight / f;
  for (int axis = 0; axis < 3; ++axis) {
    Point3 shifted{0, 0, 0};
    shifted[axis] = wavelength;
    const NodeList nodes = {{0, 0, 0}, shifted};
    FieldImport r = UnitWave(f, axis, nodes);
    // The match left this node at -1, since it lies a wavelength (about 150 m) from the only
    // point.
    r.nodePoint = {0, 0};  // the shifted node reads the same point
    const double t = 0.3 / f;
    const auto here = r.ElectricField(t, 0);
    EXPECT_NEAR(here[0], root2 * std::sin(2.0 * piValue * f * -t), 1e-9);
    for (int d = 0; d < 3; ++d) {
      EXPECT_NEAR(r.ElectricField(t + 1.0 / f, 0)[d], here[d], 1e-6) << axis;
      EXPECT_NEAR(r.ElectricField(t, 1)[d], here[d], 1e-6) << axis;
    }
  }
}

TEST(FieldImportLookup, TwoFilesAddAtEveryNode) {
  const NodeList nodes = {{0, 0, 0}};
  std::map<int, FieldImport> records;
  records[0] = UnitWave(1e6, 0, nodes);
  records[3] = UnitWave(1e6, 0, nodes);
  // At t = 1/(8f) theta is -pi / 4, so the first record gives -1 for E_y and this one -1 - 2 = -3.
  // The differing terms show that both records enter the sum.
  records[3].electricCosY = {{2.0}};
  const double t = 1.0 / (8.0 * 1e6);
  const auto one = records[0].ElectricField(t, 0);
  const auto other = records[3].ElectricField(t, 0);
  // Number 7 has no record and must add nothing.
  const auto sum = SumImportedElectricField(records, {0, 3, 7}, t, 0);
  for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ(sum[d], one[d] + other[d]);
  EXPECT_NE(other[1], one[1]);
  EXPECT_EQ(SumImportedMagneticField(records, {}, t, 0), (std::array<double, 3>{0, 0, 0}));
}

TEST(FieldImportNodes, NearestPointWithinTheToleranceFirstOnTies) {
  FieldImport r;
  // Points 1 and 2 coincide to force a tie, and point 3 sits 4e-7 off x = 2, inside the tolerance
  // of about 3.01e-6.
  r.pointX = {0.0, 1.0, 1.0, 2.0 + 4e-7, 3.0};
  r.pointY = {0.0, 0.0, 0.0, 0.0, 0.0};
  r.pointZ = {0.0, 0.0, 0.0, 0.0, 0.0};
  const NodeList nodes = {{2, 0, 0}, {1, 0, 0}, {0, 0, 5e-7}, {3.01, 0, 0}, {2 + 2e-7, 0, 0}};
  const double tolerance = FieldImportMatchTolerance(nodes);
  EXPECT_NEAR(tolerance, 1e-6 * std::hypot(3.01, 5e-7), 1e-15);
  // The return value counts matched nodes, not points: point 3 serves both the first and the last
  // node, and the node at 3.01 is 0.01 from point 4, too far to match.
  EXPECT_EQ(AttachFieldImportNodes(r, nodes, tolerance), 4);
  EXPECT_EQ(r.nodePoint, (std::vector<int>{3, 1, 0, -1, 3}));
  EXPECT_EQ(r.nodeCoordinates, &nodes);
  // Without points every node has none.
  FieldImport empty;
  EXPECT_EQ(AttachFieldImportNodes(empty, nodes, tolerance), 0);
  EXPECT_EQ(empty.nodePoint, std::vector<int>(nodes.size(), -1));
}

}  // namespace
