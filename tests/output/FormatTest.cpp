/*
 * Checks the text output from single number fields up to whole result files. The formatting tests
 * append to a string and compare it character by character, since column alignment rests entirely
 * on padding; the node table tests then combine those fields into a head and lines. The stream
 * tests work in a scratch directory and look at what opening, writing, closing and failing leave
 * on disk. They also check which files a given set of output settings creates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OutputTestSupport.h"
#include "output/NodeTable.h"

namespace {

struct ScientificCase {
  double value;
  int digits;
  int width;
  std::string expected;
};

TEST(OutputFormat, ScientificFieldsPadToTheirWidth) {
  // No place is reserved for a plus sign: "-1.500000e+00" has 13 characters and gets two spaces in
  // a field of 15, while the positive number has 12 and gets three. Width 0 means no padding at
  // all.
  const ScientificCase cases[] = {
      {-1.5, 6, 15, "-1.500000e+00  "},      {1.5, 6, 15, "1.500000e+00   "},
      {0.5, 6, 15, "5.000000e-01   "},       {-0.000125, 6, 15, "-1.250000e-04  "},
      {1.5e-6, 12, 0, "1.500000000000e-06"}, {0.0, 12, 0, "0.000000000000e+00"},
      {-2.5e-100, 6, 15, "-2.500000e-100 "},  // three exponent digits fill one more place
      {1.0e100, 9, 15, "1.000000000e+100"},   // longer than its field: no padding
  };
  for (const auto& c : cases) {
    std::string out;
    AppendScientificField(out, c.value, c.digits, c.width);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

TEST(OutputFormat, GeneralNotationHasSixSignificantDigits) {
  // Exponents from -4 to 5 stay in plain notation, so 0.00012 and 123456 do, while 1.2e-05 and
  // 1e+06 fall just outside. Trailing zeros are dropped.
  const std::pair<double, std::string> cases[] = {
      {0.00012, "0.00012"},       {1.2e-05, "1.2e-05"}, {0.0, "0"},     {123456.0, "123456"},
      {1234567.0, "1.23457e+06"}, {-2.5, "-2.5"},       {1e6, "1e+06"}, {0.1234564, "0.123456"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(FormatGeneral(value), expected) << value;
}

TEST(OutputFormat, LeftFieldsNeverTruncateOrSeparate) {
  std::string out;
  // Space between fields comes from padding alone: "Node" gains six spaces, but the 15-character
  // name and the ten-digit number fill their fields and run into what follows.
  AppendLeft(out, "Node", 10);
  AppendLeft(out, "scalar: EBin100", 15);  // exactly its width: no space after it
  AppendLeft(out, "x", 1);
  AppendIntField(out, 1234567890, 10);
  AppendIntField(out, -1, 15);
  EXPECT_EQ(out, "Node      scalar: EBin100x1234567890-1             ");
}

TEST(OutputFormat, MarkersTruncateTowardZero) {
  EXPECT_EQ(TruncateToInt(0.7), 0);
  EXPECT_EQ(TruncateToInt(-1.5), -1);
  EXPECT_EQ(TruncateToInt(2.0), 2);
  // Converting NaN or an out-of-range double to int directly is undefined in C++, so these cases
  // pin down the results: zero for NaN, the nearest int limit for the others.
  EXPECT_EQ(TruncateToInt(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(TruncateToInt(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(TruncateToInt(-1e300), std::numeric_limits<int>::min());
}

TEST(NodeTable, HeadAndLinesAreCharacterExact) {
  std::string out;
  static constexpr std::string_view columns[] = {"Potential", "ArcNode"};
  // The column width of 15 has to match the width given to the value fields below, or the numbers
  // would not stand under their names.
  AppendNodeTableHead(out, 1.5e-6, 12, columns, 15);
  AppendNodeLineStart(out, 0, {-1.5, 0.5, 0.0});
  AppendScientificField(out, 2.0, 6, 15);
  AppendIntField(out, 3, 15);
  out += '\n';
  EXPECT_EQ(
      out,
      "\n******************************\n"
      "***** Simulation Update ******\n"
      "******************************\n"
      "\nCurrent time: 1.500000000000e-06\n"
      "\nQuantities on the Nodes:\n"
      "Node      x-location     y-location     z-location     Potential      ArcNode        \n"
      "0         -1.500000e+00  5.000000e-01   0.000000e+00   2.000000e+00   3              \n");
}

TEST(NodeTable, NineDigitTimesAndWideHeadFields) {
  std::string out;
  static constexpr std::string_view columns[] = {"Charge"};
  // Digits and width are independent here: the time gets nine decimals, and "Charge" is padded to
  // 18 while the location columns keep their 15.
  AppendNodeTableHead(out, 2.0, 9, columns, 18);
  EXPECT_NE(out.find("\nCurrent time: 2.000000000e+00\n"), std::string::npos);
  EXPECT_NE(out.find("z-location     Charge            \n"), std::string::npos);
}

TEST(WriterSelection, PerProcessFilesWinOverTheSharedFile) {
  OutputSettings s;
  EXPECT_EQ(SelectWriter(s), WriterKind::text);
  s.hdf5Output = true;
  EXPECT_EQ(SelectWriter(s), WriterKind::sharedH5);
  // hdf5Output is still set, so this checks which of the two wins and not just what the second
  // flag does alone.
  s.hdf5Parallel = true;
  EXPECT_EQ(SelectWriter(s), WriterKind::processH5);
}

class ResultStreamTest : public ScratchDirTest {};

TEST_F(ResultStreamTest, OpeningTruncatesAndWritesAppend) {
  std::ofstream("femCHARGE_results.dat") << "old run\n";
  ResultStream stream;
  ASSERT_TRUE(stream.Open("femCHARGE_results.dat"));
  stream.Write("a");
  stream.Write("b\n");
  stream.Close();
  EXPECT_EQ(ReadFile("femCHARGE_results.dat"), "ab\n");
  // Writing to a closed stream is silently ignored: the file stays as it was and nothing is
  // logged.
  stream.Write("lost after closing");
  EXPECT_EQ(ReadFile("femCHARGE_results.dat"), "ab\n");
  EXPECT_EQ(log.str(), "");
}

TEST_F(ResultStreamTest, AFileThatCannotBeOpenedIsReportedOnce) {
  ResultStream stream;
  EXPECT_FALSE(stream.Open("missing_dir/femCHARGE_results.dat"));
  // Both records are lost, yet the log must hold the message exactly once, whether opening or the
  // first write produced it.
  stream.Write("record 1");
  stream.Write("record 2");
  EXPECT_EQ(log.str(),
            "Error writing result file missing_dir/femCHARGE_results.dat: the file could not be "
            "opened (further errors of this file are not reported)\n");
}

TEST_F(ResultStreamTest, StreamTableFollowsTheSettings) {
  struct Case {
    OutputSettings settings;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  OutputSettings tables;
  tables.transportOn = true;
  tables.particleFlux = true;
  OutputSettings shared = tables;
  shared.hdf5Output = true;
  OutputSettings sharedElmer = shared;
  sharedElmer.elmerOutput = true;
  OutputSettings parallel = tables;
  parallel.hdf5Parallel = true;
  OutputSettings other = tables;
  other.worldRank = 1;
  // Shared HDF5 output takes the place of the node and flux tables but leaves the integral and
  // source files; Elmer output brings the fem and rad files back. The parallel flag without
  // hdf5Output still leaves text files. A process other than the root creates none of the files
  // checked here.
  const Case cases[] = {
      {tables,
       {"femCHARGE_results.dat", "radCHARGE_results.dat", "fluxCHARGE3_results.dat",
        "JxIntegralIn.dat", "TransportIntegral.dat", "sourceCharge_results.dat"},
       {"picCHARGE_results.dat"}},
      {shared,
       {"JzIntegralTotal.dat", "sourceCharge_results.dat"},
       {"femCHARGE_results.dat", "radCHARGE_results.dat", "fluxCHARGE1_results.dat"}},
      {sharedElmer, {"femCHARGE_results.dat", "radCHARGE_results.dat"}, {}},
      {parallel, {"femCHARGE_results.dat", "ChargeIntegral.dat"}, {}},
      {other, {}, {"femCHARGE_results.dat", "JxIntegralIn.dat", "sourceCharge_results.dat"}},
  };
  for (const Case& c : cases) {
    // Every case starts with an empty directory, otherwise a file left by the case before could
    // satisfy a present check or break an absent one.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      std::filesystem::remove(entry.path());
    ResultStreams streams;
    OpenResultStreams(streams, c.settings);
    for (const auto& name : c.present) EXPECT_TRUE(std::filesystem::exists(name)) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    if (c.settings.IsRoot()) {
      // On the root the source file exists but has no content yet, so opening writes no head into
      // it.
      EXPECT_TRUE(std::filesystem::is_empty("sourceCharge_results.dat"));
    }
  }
}

TEST_F(ResultStreamTest, SpaceChargeStreamOnlyWithItsModelAndTextRecords) {
  ResultStreams streams;
  OutputSettings s;
  OpenSpaceChargeStream(streams, s);
  EXPECT_FALSE(std::filesystem::exists("spaceCHARGE_results.dat"));
  s.picNonlinear = true;
  // The model is on now, but shared HDF5 output alone still keeps the text file from being
  // created; only adding Elmer output below opens it.
  s.hdf5Output = true;
  OpenSpaceChargeStream(streams, s);
  EXPECT_FALSE(std::filesystem::exists("spaceCHARGE_results.dat"));
  s.elmerOutput = true;
  OpenSpaceChargeStream(streams, s);
  EXPECT_TRUE(streams.space.IsOpen());
}

}  // namespace
