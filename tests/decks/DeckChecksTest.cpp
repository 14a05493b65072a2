// The deck checks against the mesh: each case a deck, the mesh's largest indices and the models,
// then the result and the whole log, which holds only the first failure.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"
#include "decks/DeckChecks.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"

namespace {

// Entries are numbered by the order of their lines and not by the number typed, so repeating
// "Boundary 1 = 0" 11 times defines boundaries 1 to 11. The count must not be negative, since the
// cast would turn it into a huge size.
std::vector<std::string> Repeat(const std::string& line, int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count), line);
}

// Joins two decks, line order kept. The first is taken by value, so shared pieces such as
// oneVolume stay unchanged. A bare braced list cannot be an operand of +, which is why the cases
// spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An aggregate filled in member order; the last two members have defaults, so most cases stop
// after the log lines.
struct CheckCase {
  const char* name;
  std::vector<std::string> deck;
  // The largest zero-based index in the mesh, not a count: 11 stands for 12 boundaries, and -1 for
  // a mesh that references none.
  int maxBoundaryId;
  // Zero-based like the boundary index, so 0 is a mesh with one volume.
  int maxVolumeId;
  std::function<void(ReadNew&)> prepare;  // models and state the deck does not set
  // The result DeckChecks must return. A passing case can still list log lines, because warnings
  // do not fail a deck.
  bool passes;
  std::vector<std::string> log;  // the whole log after the pass's own lines
  // Looks at the state the checks leave behind; the default accepts anything.
  std::function<void(const ReadNew&)> check = [](const ReadNew&) {};
  // False where a delegated check writes its own reasons before the failure line.
  bool exact = true;
};

class DeckChecksCase : public testing::TestWithParam<CheckCase> {};

// Parses the deck, puts in the mesh size by hand, applies the case's own state and then runs the
// checks. No mesh files are read, so the indexes can describe any mesh.
TEST_P(DeckChecksCase, FirstFailureOnly) {
  const CheckCase& c = GetParam();
  // An empty working directory, on which the case without materials_defined.dat depends.
  ScratchDirectory dir;
  ReadNew r;
  r.ResetCallDefaults();
  {
    // Takes the output of the parse and ends with this block, so the log compared below holds what
    // DeckChecks writes and nothing from the key handlers.
    LogCapture pass;
    ASSERT_TRUE(r.ParseCallLines(c.deck));
  }
  r.maxBoundaryId = c.maxBoundaryId;
  r.maxVolumeId = c.maxVolumeId;
  // Runs after the parse, so it can override what the deck set, and before the checks that read
  // it.
  c.prepare(r);
  LogCapture log;
  EXPECT_EQ(DeckChecks(r), c.passes);
  std::vector<std::string> lines = log.Lines();
  // Keeps just the last lines, as many as the case lists: with 3 logged and 1 listed, the first 2
  // are erased. The size test keeps the end iterator from being moved back past the beginning.
  if (!c.exact && lines.size() > c.log.size())
    lines.erase(lines.begin(), lines.end() - c.log.size());
  // Whole vectors are compared, so a second failure message after the first would break the case.
  EXPECT_EQ(lines, c.log);
  c.check(r);
}

std::string CaseName(const testing::TestParamInfo<CheckCase>& info) { return info.param.name; }

// For cases whose deck and mesh size already say everything.
const auto nothing = [](ReadNew&) {};
// The smallest deck that satisfies a one-volume mesh: body 1 uses source 1 and material 1, and
// both exist. Cases add it so that a volume problem does not get in the way of the one they test.
const std::vector<std::string> oneVolume{"Material 1 = 1 0 0 0 0", "Source 1 = Analytic 1",
                                         "Body 1 = 1 1"};

// Counts in the messages are the mesh index plus one, then what the deck has: index 11 with 11
// lines gives "12 11". Surplus "Boundary" lines only warn, but SEY lines must match exactly, so 11
// for 10 boundaries and 13 for 12 both fail. A vector axis may be empty or complete: 0 entries
// pass and 1 of 2 fails. For bodies the highest reference counts, so "Body 2 = 1 3" with two
// materials gives "3 2". RoughSurface numbers matter only while esdOn is set.
INSTANTIATE_TEST_SUITE_P(
    Checks, DeckChecksCase,
    testing::Values(
        CheckCase{"BoundariesFewerThanTheMesh",
                  Repeat("Boundary 1 = 0", 11) + oneVolume,
                  11,
                  0,
                  nothing,
                  false,
                  {"There are less boundaries in charge.call than what is referenced in "
                   "charge.bnd:",
                   "12 11",
                   "charge.call has no \"Boundary 12\" line: charge.bnd references boundaries 1 "
                   "to 12, and charge.call has 11 \"Boundary\" lines, the k-th of them Boundary "
                   "k. Add the line \"Boundary 12 = <condition>\""}},
        // A line beyond the mesh's boundaries takes no effect: named, and the checks pass.
        CheckCase{"MoreBoundariesThanTheMeshPass",
                  Repeat("Boundary 1 = 0", 3) + oneVolume,
                  1,
                  0,
                  nothing,
                  true,
                  {"Warning: charge.call line 3 \"Boundary 1 = 0\" is Boundary 3, and charge.bnd "
                   "references boundaries 1 to 2 only: the line takes no effect (the k-th "
                   "\"Boundary\" line is Boundary k)"}},
        CheckCase{"SeyCountIsAnEqualityTest",
                  Repeat("Boundary 1 = 0", 12) + Repeat("SEY Boundary 1 = 1", 11) + oneVolume +
                      std::vector<std::string>{"PIC_FEM_SEY = True"},
                  9,
                  0,
                  nothing,
                  false,
                  {"Warning: charge.call line 11 \"Boundary 1 = 0\" is Boundary 11, and "
                   "charge.bnd references boundaries 1 to 10 only: the line takes no effect (the "
                   "k-th \"Boundary\" line is Boundary k)",
                   "Warning: charge.call line 12 \"Boundary 1 = 0\" is Boundary 12, and "
                   "charge.bnd references boundaries 1 to 10 only: the line takes no effect (the "
                   "k-th \"Boundary\" line is Boundary k)",
                   "There are less SEY Boundaries in charge.call than what is referenced in "
                   "charge.bnd:",
                   "10 11"}},
        CheckCase{"MoreSeyBoundariesFailToo",
                  Repeat("Boundary 1 = 0", 12) + Repeat("SEY Boundary 1 = 1", 13) + oneVolume +
                      std::vector<std::string>{"PIC_FEM_SEY = True"},
                  11,
                  0,
                  nothing,
                  false,
                  {"There are less SEY Boundaries in charge.call than what is referenced in "
                   "charge.bnd:",
                   "12 13"}},
        CheckCase{
            "SeyWithoutMaterialsFile",
            Repeat("Boundary 1 = 0", 2) + Repeat("SEY Boundary 1 = 1", 2) + oneVolume +
                std::vector<std::string>{"PIC_FEM_SEY = True"},
            1,
            0,
            nothing,
            false,
            {"error opening materials_defined.dat", "Problem processing materials_defined.dat"}},
        CheckCase{"VectorAxisWithoutEntriesPasses",
                  Repeat("Boundary 1 = 0", 2) + oneVolume,
                  1,
                  0,
                  [](ReadNew& r) { r.femSettings.vectorBoundaryTablesZ.resize(2); },
                  true,
                  {}},
        CheckCase{"VectorAxisShort",
                  Repeat("Boundary 1 = 0", 2) + oneVolume,
                  1,
                  0,
                  [](ReadNew& r) { r.femSettings.vectorBoundaryTablesY.resize(1); },
                  false,
                  {"There are less vector (y) boundaries in charge.call than what is referenced "
                   "in charge.bnd:",
                   "2 1"}},
        CheckCase{"VolumesFewerThanTheMesh",
                  oneVolume,
                  -1,
                  2,
                  nothing,
                  false,
                  {"There are less volumes in charge.call than what is referenced in "
                   "charge.elmt:",
                   "3 1",
                   "charge.call has no \"Body 2\" line: charge.elmt references volumes 1 to 3, "
                   "and charge.call has 1 \"Body\" lines, the k-th of them Body k. Add the line "
                   "\"Body 2 = <source> <material>\""}},
        CheckCase{
            "MaterialBeyondTheList",
            {"Material 1 = 1 0 0 0 0", "Material 2 = 1 0 0 0 0", "Source 1 = Analytic 1",
             "Body 1 = 1 2", "Body 2 = 1 3"},
            -1,
            1,
            nothing,
            false,
            {"There are less materials than those referenced in the volume information", "3 2"},
            [](const ReadNew& r) { EXPECT_EQ(r.femSettings.volumeSources.size(), 1u); }},
        CheckCase{
            "FurtherSourceBeyondTheList",
            {"Material 1 = 1 0 0 0 0", "Source 1 = Analytic 1", "Body 1 = 1 1 2"},
            -1,
            0,
            nothing,
            false,
            {"There are less sources than those referenced in the volume information", "2 1"}},
        CheckCase{"DeckErrorAfterNoSource",
                  oneVolume,
                  -1,
                  0,
                  [](ReadNew& r) { r.deckError = r.meshFileError = r.meshFileMissing = true; },
                  false,
                  {"The initial parsing of mesh files was unable to complete correctly.",
                   "Required mesh files may be missing or have an unexpected naming convention."},
                  [](const ReadNew& r) {
                    // An assertion, because back() below needs a list that is not empty. The deck
                    // has one source and the second entry is the one added by the checks.
                    ASSERT_EQ(r.femSettings.volumeSources.size(), 2u);
                    // The entry is there although the run fails, so the checks append it before
                    // they look at deckError. Reversing those steps would change what a failed run
                    // leaves behind.
                    EXPECT_EQ(r.femSettings.volumeSources.back(), (DeckCondition{"NoSource", 0.0}));
                    // The table list grows together with the sources; the two are parallel and
                    // must keep equal lengths.
                    EXPECT_EQ(r.femSettings.volumeSourceTables.size(), 2u);
                  }},
        // A mesh file that refused a line is not said to be missing.
        CheckCase{"DeckErrorOfARefusedMeshLine",
                  oneVolume,
                  -1,
                  0,
                  [](ReadNew& r) { r.deckError = r.meshFileError = true; },
                  false,
                  {"The mesh files could not be read correctly; the messages above name the file "
                   "and line."}},
        // A deck error of charge.call or of a file it names does not blame the mesh files.
        CheckCase{"DeckErrorOfTheDeckItself",
                  oneVolume,
                  -1,
                  0,
                  [](ReadNew& r) { r.deckError = true; },
                  false,
                  {"charge.call or a file it names could not be read correctly; the messages "
                   "above name the file and line."}},
        CheckCase{"PicSourceWithoutPic",
                  {"Material 1 = 1 0 0 0 0", "PIC_Source = 1", "Body 1 = 1 1"},
                  -1,
                  0,
                  nothing,
                  false,
                  {"PIC_Source is listed in charge.call, but PIC is set to FALSE in "
                   "globalSim.dat"}},
        CheckCase{
            "CoupledCyclesClearStrictCycles",
            oneVolume + std::vector<std::string>{"Strict Cycles = True", "Fluid Cycles = Coupled"},
            -1,
            0,
            [](ReadNew& r) {
              // Set by hand after the parse: this case does not turn the fluid model on
              // beforehand, and the closing steps of the parse keep fluid switches only when it is
              // on.
              r.fluidSettings.coupledFluidCycles = true;
              // The deck has no "Intervals" line, so the schedule that the RF check looks at is
              // supplied here.
              r.scheduleSettings.intervalSteps = {1, 1};
            },
            false,
            {"Problem in Fluid RF Modeling"},
            [](const ReadNew& r) { EXPECT_FALSE(r.fluidSettings.strictCycles); },
            false},
        CheckCase{"ElectronFluxWithoutPic",
                  oneVolume,
                  -1,
                  0,
                  [](ReadNew& r) { r.fluidSettings.eFluxPresent = true; },
                  false,
                  {"Electron Flux Boundary is on but PIC is off"}},
        CheckCase{"MeshMotionWithTransport",
                  oneVolume,
                  -1,
                  0,
                  [](ReadNew& r) {
                    r.setupSwitches.meshMotion = true;
                    r.transportSettings.transportOn = true;
                    // Index 6 does not exist in this one-volume mesh either, yet the transport
                    // message is the one logged, which fixes the order of the two checks.
                    r.meshSettings.movingVolumes = {6};
                  },
                  false,
                  {"Mesh Motion is not compatible with transport simulations"}},
        CheckCase{"MeshMotionVolumeMissing",
                  Repeat("Body 1 = 1 1", 6) + oneVolume,
                  -1,
                  5,
                  [](ReadNew& r) {
                    r.setupSwitches.meshMotion = true;
                    // Index 0 is valid and 6 is reported as volume 7. The deck defines 7 bodies
                    // but the mesh has 6 volumes, so the selection is measured against the mesh
                    // and not against the deck.
                    r.meshSettings.movingVolumes = {0, 6};
                  },
                  false,
                  {"Mesh Motion volume selection 7 does not exist"}},
        CheckCase{"RoughnessOnlyWithDischarges",
                  oneVolume + std::vector<std::string>{"RoughSurface 5 = 2"},
                  -1,
                  0,
                  nothing,
                  true,
                  {}},
        CheckCase{"RoughnessBeyondTheMesh",
                  Repeat("Boundary 1 = 0", 2) + oneVolume +
                      std::vector<std::string>{"RoughSurface 2 = 2", "RoughSurface 5 = 2"},
                  1,
                  0,
                  [](ReadNew& r) { r.esdOn = true; },
                  false,
                  {"Roughing surface for ESD does not exist."}}),
    CaseName);

// Follows the fluid checks in their order: number of fluid volumes, then initial conditions, then
// materials. Each call gets one step further before it fails.
TEST(DeckChecks, FluidVolumesInitialConditionsAndMaterials) {
  const std::vector<std::string> deck{
      "Material 1 = 1 0 0 0 0", "Source 1 = Analytic 1", "Body 1 = 1 1", "InitTemp 1 = 300",
      "InitDens 1 = 1e10",      "InitVx 1 = 0",          "InitVy 1 = 0", "InitVz 1 = 0"};
  // Builds everything anew on each call, so that no fluid body from an earlier call is counted. It
  // returns the last log line, which is the failure itself.
  const auto lastLine = [&deck](const std::string& fluidBody) {
    ScratchDirectory dir;
    ReadNew r;
    r.ResetCallDefaults();
    // Set before the parse, as the closing steps of the parse depend on which models are on.
    r.fluidOn = true;
    // Given directly because "FluidComps" is not a key of the main pass and would have no effect
    // in this deck.
    r.fluidSettings.fluidComponentCount = 1;
    LogCapture log;
    std::vector<std::string> lines = deck;
    // An empty argument leaves the fluid body out altogether, which is the first call below.
    if (!fluidBody.empty()) lines.push_back(fluidBody);
    EXPECT_TRUE(r.ParseCallLines(lines));
    r.maxVolumeId = 0;
    EXPECT_FALSE(DeckChecks(r));
    // The parse writes to the same capture, which does no harm as only the final line is used.
    return log.Lines().back();
  };
  EXPECT_EQ(lastLine(""), "1 0");  // no fluid volume for the mesh's one volume
  // The 2 asks for a second InitVy entry and the deck has one. With a 1 in that place, as in the
  // next call, the initial conditions pass and the missing fluid material is reported.
  EXPECT_EQ(lastLine("1 Fluid_Body 1 = 1 1 1 2 1"), "Not enough fluid initial conditions: VY");
  EXPECT_EQ(lastLine("1 Fluid_Body 1 = 1 1 1 1 1"),
            "Not enough fluid material inputs: 0 instead of 1");
}

// The deck checks against a mesh read from its files: a generated box whose six sides are
// boundaries 1 to 6 and a deck that defines five.
TEST(DeckChecks, GeneratedBoxMeshWithTooFewBoundaries) {
  ScratchDirectory dir;
  BoxMeshSpec spec;
  spec.cells = {2, 1, 1};
  ASSERT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  // Works on the global sim and not on a local ReadNew, because the mesh is read and checked
  // through sim.fem. The reset removes what an earlier test may have left in it.
  sim.ResetCallDefaults();
  {
    LogCapture pass;
    // Five boundary lines for a box with six sides; the volume part of the deck is complete, so
    // the boundary count is the first thing to fail.
    ASSERT_TRUE(sim.ParseCallLines(Repeat("Boundary 1 = 0", 5) + oneVolume));
    sim.fem->fillNodes();
    sim.fem->fillElements();
    sim.fem->fillBoundary();
  }
  // Nothing here sets the index by hand: 5, for six sides, comes from the files just read. If it
  // were wrong, the messages below would say nothing about the checks.
  ASSERT_EQ(sim.maxBoundaryId, 5);
  LogCapture log;
  // Goes through BasicChecks, and the log has the same three messages as the hand-made case with
  // 12 and 11, now with 6 and 5.
  EXPECT_FALSE(sim.fem->BasicChecks());
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::string>{
          "There are less boundaries in charge.call than what is referenced in charge.bnd:", "6 5",
          "charge.call has no \"Boundary 6\" line: charge.bnd references boundaries 1 to 6, "
          "and charge.call has 5 \"Boundary\" lines, the k-th of them Boundary k. Add the "
          "line \"Boundary 6 = <condition>\""}));
}

// A boundary or volume the mesh references without its line in charge.call: the message, which is
// also the cause the console shows, names the entry that has no line, the line that took its place
// and a line that holds no key but looks like the key.
TEST(DeckChecks, TheEntryWithoutALineIsNamed) {
  struct Case {
    // Printed when a check fails, to tell which deck of the loop was running.
    const char* what;
    std::vector<std::string> deck;
    int maxBoundaryId, maxVolumeId;
    // Compared in full with two things: the last log line and the stored refusal cause.
    std::string cause;
  };
  // "Boundry" is not the key, so this deck has four boundary lines and a fifth line that is
  // ignored but can be named as a likely misspelling.
  const std::vector<std::string> five{"Boundary 1 = 0", "Boundary 2 = 0", "Boundary 3 = 0",
                                      "Boundary 4 = 0", "Boundry 5 = SurfCharge"};
  const Case cases[] = {
      {"the last line misspelled", five + oneVolume, 4, 0,
       "charge.call has no \"Boundary 5\" line: charge.bnd references boundaries 1 to 5, and "
       "charge.call has 4 \"Boundary\" lines, the k-th of them Boundary k. Add the line "
       "\"Boundary 5 = <condition>\"; charge.call line 5 \"Boundry 5 = SurfCharge\" holds no key "
       "and is ignored"},
      {"a middle line left out: the next lines move up",
       std::vector<std::string>{"Boundary 1 = 0", "Boundary 3 = 0", "Boundary 4 = 0"} + oneVolume,
       3, 0,
       "charge.call has no \"Boundary 2\" line: charge.bnd references boundaries 1 to 4, and "
       "charge.call has 3 \"Boundary\" lines, the k-th of them Boundary k. Add the line "
       "\"Boundary 2 = <condition>\"; charge.call line 2 writes \"Boundary 3\" and is Boundary 2"},
      {"a body misspelled",
       std::vector<std::string>{"Material 1 = 1 0 0 0 0", "Source 1 = Analytic 1", "Body 1 = 1 1",
                                "Bdy 2 = 1 1", "Boundary 1 = 0"},
       0, 1,
       "charge.call has no \"Body 2\" line: charge.elmt references volumes 1 to 2, and "
       "charge.call has 1 \"Body\" lines, the k-th of them Body k. Add the line \"Body 2 = "
       "<source> <material>\"; charge.call line 4 \"Bdy 2 = 1 1\" holds no key and is ignored"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    ReadNew r;
    r.ResetCallDefaults();
    // The cause is kept outside r, so a new ReadNew does not remove it, and a text left by the
    // previous deck could be mistaken for this one's.
    ClearRefusalCause();
    {
      // Keeps the parse's own warning about the ignored line out of the log checked below.
      LogCapture pass;
      ASSERT_TRUE(r.ParseCallLines(c.deck)) << c.what;
    }
    r.maxBoundaryId = c.maxBoundaryId;
    r.maxVolumeId = c.maxVolumeId;
    LogCapture log;
    EXPECT_FALSE(DeckChecks(r)) << c.what;
    // The cause must be the final line, after the heading and the pair of counts.
    EXPECT_EQ(log.Lines().back(), c.cause) << c.what;
    // The stored cause has to be word for word the logged line, since the console shows this text.
    EXPECT_EQ(RefusalCause(), c.cause) << c.what;
  }
  // Leaves no cause behind for tests that run later in the same process.
  ClearRefusalCause();
}

}  // namespace
