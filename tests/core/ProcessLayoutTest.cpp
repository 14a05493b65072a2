/*
 * Checks three parts of the process layout: reading the coupling options, comparing host names and
 * mapping ranks to compute positions. The tables run one parameterised test per row, each on a
 * fresh ParseCommandLine result or a freshly built index table. The last test instead reads
 * through the globals worldRank and computeIndexOfRank, and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ProcessLayout.h"

namespace {

// One argument list and the coupling fields expected from it; a field the arguments leave alone is
// expected at its default, such as port 0.
struct CommandLineCase {
  std::vector<std::string> arguments;  // without the program name
  bool coupling;
  std::string host;
  int port;
  std::string name;
  std::string restart;
  // An unusable port adds one; unknown arguments and an option missing its value add none.
  std::size_t warnings;
};

class CommandLineTable : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, SetsTheCouplingOptions) {
  const auto& c = GetParam();
  std::vector<std::string> args{"plexa"};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const CommandLine result = ParseCommandLine(args);
  EXPECT_EQ(result.sysCouplingOn, c.coupling);
  EXPECT_EQ(result.couplingHost, c.host);
  EXPECT_EQ(result.couplingPort, c.port);
  EXPECT_EQ(result.couplingName, c.name);
  EXPECT_EQ(result.couplingRestart, c.restart);
  EXPECT_EQ(result.warnings.size(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTable,
    testing::Values(
        CommandLineCase{{}, false, "", 0, "", "", 0},
        CommandLineCase{{"--syscoupling", "--schost", "hostA", "--scport", "5100", "--scname",
                         "plexa1", "--screstart", "r7", "--scsetup"},
                        true,
                        "hostA",
                        5100,
                        "plexa1",
                        "r7",
                        0},
        // A value-taking option as the last argument is ignored.
        CommandLineCase{{"--schost"}, false, "", 0, "", "", 0},
        CommandLineCase{{"--scport"}, false, "", 0, "", "", 0},
        // The value is scanned as an argument in its turn.
        CommandLineCase{{"--schost", "--syscoupling"}, true, "--syscoupling", 0, "", "", 0},
        // An option given twice takes its last value.
        CommandLineCase{{"--scname", "a", "--scname", "b"}, false, "", 0, "b", "", 0},
        // Options are whole, case-sensitive arguments; unknown arguments are ignored.
        CommandLineCase{{"--SYSCOUPLING", "--syscoupling=1", "-x", "foo"}, false, "", 0, "", "", 0},
        // A port that is not a number keeps 0 and is reported, never crashes.
        CommandLineCase{{"--scport", "abc"}, false, "", 0, "", "", 1},
        CommandLineCase{{"--scport", "99999999999"}, false, "", 0, "", "", 1},
        CommandLineCase{{"--scport", "12x"}, false, "", 0, "", "", 1},
        CommandLineCase{{"--scport", "-5"}, false, "", 0, "", "", 1}));

// "--sctimeout": seconds above 0 up to a week, fractions kept to the millisecond; anything else
// keeps the ten-minute default and is reported.
struct TimeoutCase {
  std::string value;
  long long milliseconds;
  std::size_t warnings;
};

class CouplingTimeoutTable : public testing::TestWithParam<TimeoutCase> {};

// Seconds go in and whole milliseconds come out: "0.25" gives 250, and 604800, a week, is still
// accepted as 604800000. A refused value shows as 600000, the default, with one warning.
TEST_P(CouplingTimeoutTable, BoundsTheWaitForTheServer) {
  const auto& c = GetParam();
  const CommandLine result = ParseCommandLine({"plexa", "--sctimeout", c.value});
  EXPECT_EQ(result.couplingTimeout.count(), c.milliseconds);
  EXPECT_EQ(result.warnings.size(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Values, CouplingTimeoutTable,
                         testing::Values(TimeoutCase{"30", 30000, 0}, TimeoutCase{"0.25", 250, 0},
                                         TimeoutCase{"604800", 604800000, 0},
                                         TimeoutCase{"0", 600000, 1}, TimeoutCase{"-1", 600000, 1},
                                         TimeoutCase{"nan", 600000, 1},
                                         TimeoutCase{"inf", 600000, 1},
                                         TimeoutCase{"1e300", 600000, 1},
                                         TimeoutCase{"5s", 600000, 1}, TimeoutCase{"", 600000, 1}));

// Each name is tried as a prefix of the other, so a comparison over the length of either one alone
// would fail here.
TEST(MainHost, NamesAreComparedWhole) {
  EXPECT_TRUE(OnMainHostName("node1", "node1"));
  EXPECT_FALSE(OnMainHostName("node10", "node1"));
  EXPECT_FALSE(OnMainHostName("node1", "node10"));
  EXPECT_FALSE(OnMainHostName("", "node1"));
}

// expected[r] is the position of rank r in hostRanks. With {0, 2, 4} in a world of 6, rank 2 gets
// 1 and rank 4 gets 2; ranks 1, 3 and 5 get 0, the same as rank 0, so an entry of 0 does not show
// that a rank is in the list.
struct LayoutCase {
  std::vector<int> hostRanks;
  int count;
  int world;
  std::vector<int> expected;
};

class ComputeIndexTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(ComputeIndexTable, MapsRanksToComputePositions) {
  const auto& c = GetParam();
  EXPECT_EQ(BuildComputeIndexOfRank(c.hostRanks, c.count, c.world), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ComputeIndexTable,
                         testing::Values(LayoutCase{{0}, 1, 1, {0}},
                                         // Main-host ranks that are not the lowest ranks.
                                         LayoutCase{{0, 2, 4}, 3, 6, {0, 0, 1, 0, 2, 0}},
                                         LayoutCase{{0, 1, 2, 3}, 4, 4, {0, 1, 2, 3}}));

TEST(ComputeIndex, ReadsThisRanksEntry) {
  // ComputeIndex takes its input from globals that other tests share. The checks below are EXPECT,
  // which carries on after a failure, so the restoring lines are still reached.
  const auto savedRank = worldRank;
  const auto savedTable = computeIndexOfRank;
  computeIndexOfRank = {0, 0, 1, 0, 2, 0};
  worldRank = 4;
  EXPECT_EQ(ComputeIndex(), 2u);
  worldRank = 3;
  EXPECT_EQ(ComputeIndex(), 0u);
  worldRank = savedRank;
  computeIndexOfRank = savedTable;
}

}  // namespace
