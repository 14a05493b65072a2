// The source build from deck text to the tables and macro files it leaves: the user's deck and
// spectrum files in a scratch working directory, the tables of the volume-mesh context and the
// macro files compared with hand-written ones.

#include <gtest/gtest.h>
#include <mpi.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "G4GeneralParticleSource.hh"
#include "G4RunManager.hh"
#include "G4UImanager.hh"
#include "mesh/VolumetricsContext.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"
#include "transport/SourceMacros.h"

namespace {

// One time block of a spectrum file. SpectrumText reads a weight for each energy by index, so
// weights must hold at least as many values as the energies passed with it.
struct Block {
  double flux;
  std::vector<double> weights;  // one per energy
};

// A spectrum file laid out by line position: comment lines between the values.
std::string SpectrumText(int sources, long long particles, const std::string& stepsLine,
                         const std::vector<double>& energies, const std::vector<Block>& blocks,
                         const std::string& chargeLine = "#Electrons") {
  std::ostringstream out;
  out << "#sources\n"
      << sources << "\n#\n#particles per step\n"
      << particles << "\n#\n#steps\n"
      << stepsLine << "\n#\n#energies\n"
      << energies.size() << '\n';
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    out << "#block " << b << '\n'
        << chargeLine << '\n'
        << blocks[b].flux << " 0\n#\n#energy weight\n";
    for (std::size_t j = 0; j < energies.size(); ++j) {
      out << energies[j] << ' ' << blocks[b].weights[j] << '\n';
    }
  }
  return out.str();
}

// Blocks whose flux is their number plus 1, so the flux of a step names the block it came from.
std::vector<Block> NumberedBlocks(int count, int energies) {
  std::vector<Block> blocks;
  for (int b = 0; b < count; ++b) {
    // The weights follow from the block number as well: block 2 gets flux 3 and the weight 21 at
    // every energy. A test can thus work out the weights it expects from the flux alone, as 10
    // (flux - 1) + 1.
    blocks.push_back(
        {b + 1.0, std::vector<double>(static_cast<std::size_t>(energies), 10.0 * b + 1)});
  }
  return blocks;
}

// googletest makes a new fixture for each test, so a test starts with its own directory, tables
// and log. The cases looped over inside one test share all three, which is why those loops remove
// files left by the case before.
class SourceBuild : public testing::Test {
protected:
  bool Build(int processes = 1, bool interpolation = false) {
    SourceBuildOptions options;
    options.interpolation = interpolation;
    options.processes = processes;
    // With the communicator of this process alone, the process count is just a number for the
    // sharing of particles. A test can ask for 1000 processes without any of them running.
    options.comm = MPI_COMM_SELF;
    // Emptied before each build, so Logged and LogCount see the last build only. This clears the
    // text but not the number format of the stream.
    log.str("");
    return BuildSources(context, options, log);
  }
  static void Write(const std::string& name, const std::string& text) {
    ScratchDirectory::Write(name, text);
  }
  bool Logged(const std::string& text) const { return log.str().find(text) != std::string::npos; }
  int LogCount(const std::string& text) const {
    int n = 0;
    const std::string s = log.str();
    for (auto p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
    return n;
  }

  // These scales serve the spectra after the first: a deck with spectrum_1.dat is refused when the
  // list is empty, while the world test builds from spectrum.dat alone without setting any.
  void SetUp() override { context.spectrumScales = {1.0, 1.0}; }

  ScratchDirectory dir;
  VolumetricsContext context;
  std::ostringstream log;
};

TEST_F(SourceBuild, OneHistogramSourceGivesTheMasterMacroLineByLine) {
  const std::string deck = "/gps/particle e-\n/gps/source/intensity 0.5 # half\n";
  Write("geo_plexa_int.in", deck);
  Write("spectrum.dat",
        SpectrumText(1, 250, "2 2", {0.1, 0.2}, {{3.0, {0.25, 0.75}}, {5.0, {1, 2}}}));
  ASSERT_TRUE(Build()) << log.str();

  // A step selects its source, enters the points, fires, and only then resets the histogram.
  // Without the reset the points of step 2 would be added to those of step 1. The lines holding a
  // single space are part of the expected text, as the whole file is compared.
  const std::string step1 =
      "#run 1\n\n"
      "/gps/source/set 0\n/gps/hist/type energy\n"
      "/gps/hist/point 1.0000e-01   2.5000e-01\n/gps/hist/point 2.0000e-01   7.5000e-01\n \n"
      "/run/beamOn 250\n \n \n"
      "/gps/source/set 0\n/gps/hist/reset energy\n \n";
  const std::string step2 =
      "#run 2\n\n"
      "/gps/source/set 0\n/gps/hist/type energy\n"
      "/gps/hist/point 1.0000e-01   1.0000e+00\n/gps/hist/point 2.0000e-01   2.0000e+00\n \n"
      "/run/beamOn 250\n \n \n"
      "/gps/source/set 0\n/gps/hist/reset energy\n \n";
  // The distribution type is set once per source ahead of the first run block and is not repeated
  // in the steps, since the reset concerns the histogram.
  EXPECT_EQ(ReadFile("mast_plexa_int.in"),
            "/gps/source/set 0\n/gps/ene/type User\n \n" + step1 + step2);

  // The user's deck stays as written; the run deck carries the normalised intensity.
  EXPECT_EQ(ReadFile("geo_plexa_int.in"), deck);
  // The run deck drops the trailing "# half" and writes the intensity with eight decimals.
  EXPECT_EQ(ReadFile("geo_plexa_int_run.in"),
            "/gps/particle e-\n/gps/source/intensity 5.00000000e-01\n");
  // This macro resets the sources of a point cloud, and the deck here has none.
  EXPECT_FALSE(std::filesystem::exists("reset.mac"));
  EXPECT_FALSE(std::filesystem::exists("mast_plexa_int.in.partial"));

  EXPECT_EQ(context.sourceIntensities, (std::vector<double>{0.5}));
  EXPECT_EQ(context.spectrumIndex, (std::unordered_map<int, int>{{0, 0}}));
  EXPECT_EQ(context.spectrumFlux, (std::vector<std::vector<double>>{{3.0, 5.0}}));
  EXPECT_EQ(context.spectrumTimeSteps, (std::vector<int>{2}));
  EXPECT_EQ(context.totalTimeSteps, 2);
  EXPECT_EQ(context.particlesPerStep, 250u);
  // Two steps of 250 particles make 500 events, and one percent of them is 5.
  EXPECT_EQ(context.expectedEventCount, 500u);
  EXPECT_EQ(context.eventsPerPercent, 5u);
  // The working lists are emptied once the macros are written.
  for (const auto& energies : context.spectrumEnergies) EXPECT_TRUE(energies.empty());
  for (const auto& weights : context.spectrumWeights) EXPECT_TRUE(weights.empty());
  // The log keeps the scientific notation of the flux lines.
  EXPECT_TRUE(Logged("Current Flux 2: 5.0000e+00\n"));
  // Written by the test after the build to probe the state of the stream: in the default format
  // this would come out as "0.5" and the check below would fail.
  log << 0.5;
  EXPECT_TRUE(Logged("5.0000e-01"));
}

// Decks and spectra against lines their master macro must hold (or must not hold).
TEST_F(SourceBuild, MacroLinesOfTheSourceKinds) {
  struct Case {
    const char* name;
    std::string deck;
    std::vector<std::pair<std::string, std::string>> spectra;  // file, text
    bool interpolation;
    std::vector<std::string> present, absent;
  };
  // One block with two weights, to go with two energies. The number of energies decides the kind
  // of source: a single one gives a /gps/energy line, two give a histogram.
  const std::vector<Block> two = {{1.0, {0.5, 0.5}}};
  // The cases run in this order in one directory. In the point-cloud case the plain section takes
  // source 0, so the 100 points are sources 1 to 100, and the loop command runs the histogram
  // macro once for each. Its 40 particles come from spectrum.dat, as spectrum_1.dat announces 0.
  const std::vector<Case> cases = {
      {"mono-energetic",
       "/gps/source/intensity 1\n",
       {{"spectrum.dat", SpectrumText(1, 40, "1 1", {2.5}, {{1.0, {1.0}}})}},
       false,
       {"/gps/source/set 0\n/gps/energy 2.5000e+00 MeV\n \n/run/beamOn 40\n"},
       {"/gps/ene/type", "/gps/hist/"}},
      {"a step without flux fires 10 events",
       "/gps/source/intensity 1\n",
       {{"spectrum.dat", SpectrumText(1, 40, "3 3", {2.5}, {{5, {1}}, {0, {1}}, {5, {1}}})}},
       false,
       {"#run 1\n\n/gps/source/set 0\n/gps/energy 2.5000e+00 MeV\n \n/run/beamOn 40\n",
        "#run 2\n\n/gps/source/set 0\n/gps/energy 2.5000e+00 MeV\n \n/run/beamOn 10\n",
        "#run 3\n\n/gps/source/set 0\n/gps/energy 2.5000e+00 MeV\n \n/run/beamOn 40\n"},
       {}},
      {"point cloud after a plain section",
       "/gps/source/intensity 1\n#new spectrum section\n#pointcloud 100\n/run/initialize\n",
       {{"spectrum.dat", SpectrumText(1, 40, "1 1", {0.1, 0.2}, two)},
        {"spectrum_1.dat", SpectrumText(1, 0, "1 1", {0.1, 0.2}, two)}},
       false,
       {"/gps/source/set 0\n/gps/ene/type User\n \n#run 1\n",
        "#run 1\n\n/control/loop hist_1_0.mac pointID 1 100 1\n/run/beamOn 40\n \n \n"
        "/gps/source/set 0\n/gps/hist/reset energy\n \n"
        "/control/loop reset.mac pointID 1 100 1\n"},
       {"/gps/source/set 1"}},
      {"interpolation on",
       "/gps/source/intensity 1\n",
       {{"spectrum.dat", SpectrumText(1, 40, "1 1", {0.1, 0.2}, two)}},
       true,
       {"/gps/source/set 0\n/gps/ene/type Arb\n \n",
        "/gps/hist/type arb\n/gps/hist/point 1.0000e-01   5.0000e-01\n"
        "/gps/hist/point 2.0000e-01   5.0000e-01\n/gps/hist/inter Lin\n \n",
        "/gps/source/set 0\n/gps/hist/reset arb\n \n"},
       {"User", "hist/type energy", "reset energy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("geo_plexa_int.in", c.deck);
    // Only the point-cloud case writes this file, and the case after it must not find it.
    std::filesystem::remove("spectrum_1.dat");
    for (const auto& [file, text] : c.spectra) Write(file, text);
    ASSERT_TRUE(Build(1, c.interpolation)) << log.str();
    const std::string master = ReadFile("mast_plexa_int.in");
    for (const std::string& text : c.present)
      EXPECT_NE(master.find(text), std::string::npos) << text << "\n in \n" << master;
    for (const std::string& text : c.absent)
      EXPECT_EQ(master.find(text), std::string::npos) << text;
  }
  // The point-cloud macros carry the source's lines in the default number format.
  EXPECT_EQ(ReadFile("hist_1_0.mac"),
            "/gps/source/set {pointID}\n/gps/ene/type User\n/gps/hist/type energy\n"
            "/gps/hist/point 0.1   0.5\n/gps/hist/point 0.2   0.5\n \n");
  // Both point macros were written by the third case. The last case has no point cloud and leaves
  // them in place, so they can still be read after the loop.
  EXPECT_EQ(ReadFile("reset.mac"), "/gps/source/set {pointID}\n/gps/hist/reset energy\n");
}

// The time blocks each step reads, by the spectrum's time steps T, the EM step count E and the
// repeat counts of spectrum.multiples: the flux of block b is b + 1.
TEST_F(SourceBuild, TimeBlocksFitTheEmSteps) {
  struct Case {
    int blocks;
    std::string stepsLine;
    std::string multiples;  // empty: no file
    std::vector<double> fluxes;
    std::vector<std::string> logged;
  };
  // Repeat counts are applied first, then the list is fitted to E. For "2 7" with counts 2 and
  // 3.9, the second count is cut to 3, giving 1 1 2 2 2. Two steps are still missing, so the last
  // one is repeated up to seven. The log says "3 times" because it counts the step itself: 7 - 5 +
  // 1. Surplus counts are dropped and absent ones taken as 1: "3 5" with the single count 2 gives
  // 1 1 2 3, then one more 3.
  const std::vector<Case> cases = {
      {3,
       "3 5",
       "",
       {1, 2, 3, 3, 3},
       {"EM Total Time Steps More than G4\nThe last time step in spectrum will be executed: \n"
        "3 times\n********************************\n",
        "Spectrum Total Time Steps: 3\nEM Total Time Steps: 5\n"}},
      {5,
       "5 3",
       "",
       {1, 2, 3},
       {"EM Total Time Steps Less than G4\nScaling G4 Time Steps Equal to EM\n"}},
      {2,
       "2 0",
       "",
       {1, 2},
       {"*****IMPORTANT WARNING**********\nEM Total Time Steps Not Provided\n"
        "Assuming EM Time Steps Same as G4\n"}},
      {2,
       "2 5",
       "2\n3\n",
       {1, 1, 2, 2, 2},
       {"Spectrum Multiples Size: 2\nSpectrum Multiples Sum: 5\n"
        "Spectrum Multiples Correlations: 5\n"}},
      {2, "2 7", "2\n3.9\n", {1, 1, 2, 2, 2, 2, 2}, {"3 times\n"}},
      {2,
       "2 3",
       "1\n2\n4\n",
       {1, 2, 2},
       {"ERROR\nSpectrum multiples does not match spectrum.dat size\nResizing spectrum multiples\n"
        "Updated:\nSpectrum Multiples Size: 2\nSpectrum Multiples Sum: 3\n"}},
      {3, "3 5", "2\n", {1, 1, 2, 3, 3}, {"Resizing spectrum multiples\n"}},
      {2, "2 tstart 3600", "", {1, 2}, {"Spectrum Total Time Steps: 2\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepsLine + " / " + c.multiples);
    Write("geo_plexa_int.in", "/gps/source/intensity 1\n");
    // A file left by the case before would still be applied to a case that has none.
    std::filesystem::remove("spectrum.multiples");
    if (!c.multiples.empty()) Write("spectrum.multiples", c.multiples);
    Write("spectrum.dat",
          SpectrumText(1, 10, c.stepsLine, {0.1, 0.2}, NumberedBlocks(c.blocks, 2)));
    ASSERT_TRUE(Build()) << log.str();
    EXPECT_EQ(context.spectrumFlux, (std::vector<std::vector<double>>{c.fluxes}));
    EXPECT_EQ(context.spectrumTimeSteps, (std::vector<int>{static_cast<int>(c.fluxes.size())}));
    EXPECT_EQ(context.totalTimeSteps, static_cast<int>(c.fluxes.size()));
    for (const std::string& line : c.logged) EXPECT_TRUE(Logged(line)) << line << log.str();
    // The histogram of every step comes from the block its flux came from: block b has weights
    // 10 b + 1.
    const std::string master = ReadFile("mast_plexa_int.in");
    // For a step with flux 3 the expected weight is 10 (3 - 1) + 1 = 21, written 2.1000e+01. The
    // search text starts with the run number, so a right histogram under the wrong step does not
    // match.
    for (std::size_t s = 0; s < c.fluxes.size(); ++s) {
      std::ostringstream expected;
      expected << "#run " << s + 1 << "\n\n/gps/source/set 0\n/gps/hist/type energy\n"
               << "/gps/hist/point 1.0000e-01   " << std::scientific;
      expected.precision(4);
      expected << 10.0 * (c.fluxes[s] - 1) + 1 << '\n';
      EXPECT_NE(master.find(expected.str()), std::string::npos) << expected.str() << master;
    }
  }
  // This reads what the last build left in the context, so the case with "tstart 3600" has to stay
  // the last in the list.
  EXPECT_EQ(context.spectrumStartTime, 3600.0);
}

TEST_F(SourceBuild, ParticlesAreSharedByTheProcesses) {
  Write("geo_plexa_int.in", "/gps/source/intensity 1\n");
  Write("spectrum.dat", SpectrumText(1, 1000, "1 1", {1.0}, {{1.0, {1.0}}}));
  // The share is rounded down, and the double holds the rounded value too: 1000 particles on 3
  // processes give 333 in both. With 1000 processes the share is 1, the smallest that is accepted;
  // 10 particles on 11 processes are refused in a later test.
  const std::vector<std::pair<int, unsigned>> shares = {{4, 250}, {3, 333}, {1, 1000}, {1000, 1}};
  for (const auto& [processes, share] : shares) {
    ASSERT_TRUE(Build(processes)) << log.str();
    EXPECT_EQ(context.particlesPerStep, share);
    EXPECT_EQ(context.particlesPerStepDouble, share);
    EXPECT_TRUE(Logged("Particles fired per time step (scaled by number of processes): " +
                       std::to_string(share) + "\n"));
  }
}

TEST_F(SourceBuild, DeckSectionsNumberTheSourcesAndSpectra) {
  const std::string deck =
      "/run/initialize\n"
      "# /gps/source/add 7 is a comment\n"
      "/gps/source/add 2\n"
      "#new spectrum section\n"
      "/gps/source/add 0.25\n"
      "/gps/source/intensity 3 extra words\n";
  Write("geo_plexa_int.in", deck);
  Write("spectrum.dat", SpectrumText(2, 8, "3 3", {1.0}, NumberedBlocks(3, 1)));
  // The same numbered blocks as in spectrum.dat but marked neutral, with a particle count of 0
  // that must not affect the run.
  Write("spectrum_1.dat", SpectrumText(2, 0, "2 2", {1.0}, NumberedBlocks(2, 1), "#Neutrals"));
  ASSERT_TRUE(Build()) << log.str();

  EXPECT_EQ(ReadFile("geo_plexa_int_run.in"),
            "/run/initialize\n# /gps/source/add 7 is a comment\n/gps/source/add 2.00000000e+00\n"
            "#new spectrum section\n/gps/source/add 2.50000000e-01\n"
            "/gps/source/intensity 3.00000000e+00\n");
  // The table starts with 1.0, followed by the deck's three values in order; the 7 of the
  // commented line is not among them. The section line stands between the values 2 and 0.25, so
  // sources 0 and 1 take spectrum 0, and sources 2 and 3 take spectrum 1.
  EXPECT_EQ(context.sourceIntensities, (std::vector<double>{1.0, 2.0, 0.25, 3.0}));
  EXPECT_EQ(context.spectrumIndex, (std::unordered_map<int, int>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(context.spectrumSourceCount, (std::vector<int>{2, 2}));
  // Steps of both spectra; the particles of a step come from spectrum.dat alone.
  EXPECT_EQ(context.totalTimeSteps, 5);
  EXPECT_EQ(context.particlesPerStep, 8u);
  // Spectra run side by side, so the longer one sets the number of run blocks: 3 blocks of 8
  // particles make 24 events, although totalTimeSteps adds up to 5.
  EXPECT_EQ(context.expectedEventCount, 24u);
  // A neutral spectrum keeps its fluxes as charge fluxes; the log shows the file's values.
  ASSERT_EQ(context.spectrumFlux.size(), 2u);
  // Neutral fluxes are multiplied by the elementary charge in coulombs. The log check below finds
  // the plain 2.0000e+00 twice, once per spectrum, which shows that the value is logged as it
  // stands in the file.
  EXPECT_EQ(context.spectrumFlux[1], (std::vector<double>{1.602176634e-19, 2 * 1.602176634e-19}));
  EXPECT_EQ(LogCount("Current Flux 2: 2.0000e+00\n"), 2);
  // Both spectra's blocks are numbered from 0 in every run block.
  const std::string master = ReadFile("mast_plexa_int.in");
  // Source 3 is the last one of a run block, so its energy line is followed directly by the firing
  // command.
  EXPECT_NE(master.find("/gps/source/set 3\n/gps/energy 1.0000e+00 MeV\n \n/run/beamOn 8\n"),
            std::string::npos);

  // Without sources the deck's single source takes spectrum 0.
  Write("geo_plexa_int.in", "/gps/particle proton\n");
  ASSERT_TRUE(Build()) << log.str();
  EXPECT_TRUE(Logged("Single source, single spectrum...\n"));
  EXPECT_TRUE(context.sourceIntensities.empty());
  EXPECT_EQ(context.spectrumIndex.at(0), 0);
  EXPECT_EQ(context.spectrumIndex.at(1), 0);
  // A second build starts from empty tables.
  EXPECT_EQ(context.spectrumFlux.size(), 1u);
  // spectrum_1.dat is still in the directory, but without a section line in the deck it is not
  // read: the 3 steps are those of spectrum.dat alone.
  EXPECT_EQ(context.totalTimeSteps, 3);
}

TEST_F(SourceBuild, ShortSpectrumReadsOnesForTheMissingLines) {
  Write("geo_plexa_int.in", "/gps/source/intensity 1\n");
  // Two blocks announced, the second cut after its flux line's predecessor.
  std::string text = SpectrumText(1, 10, "2 2", {0.1, 0.2}, NumberedBlocks(2, 2));
  // After the cut, five lines of the second block are missing: its flux, two comment lines and two
  // weight lines.
  text = text.substr(0, text.find("#block 1"));
  Write("spectrum.dat", text + "#block 1\n#Electrons\n");
  ASSERT_TRUE(Build()) << log.str();
  EXPECT_EQ(context.spectrumFlux[0], (std::vector<double>{1.0, 1.0}));
  const std::string wrong = "SPECTRUM FILE HAS WRONG FORMAT - SEE MANUAL\n";
  EXPECT_TRUE(Logged(wrong + wrong + wrong + wrong + "\n"));
  EXPECT_NE(ReadFile("mast_plexa_int.in")
                .find("#run 2\n\n/gps/source/set 0\n/gps/hist/type energy\n"
                      "/gps/hist/point 1.0000e-01   1.0000e+00\n"
                      "/gps/hist/point 2.0000e-01   1.0000e+00\n"),
            std::string::npos);
}

// Input the build refuses: false, the message naming file and line, and a master macro that
// fires nothing.
TEST_F(SourceBuild, RefusedInputLeavesAMacroThatFiresNothing) {
  struct Case {
    const char* name;
    std::string deck;
    std::string spectrum;   // "" for no spectrum.dat
    std::string multiples;  // "" for none
    int processes;
    std::vector<std::string> logged;
  };
  const std::string good = SpectrumText(1, 10, "1 1", {1.0}, {{1.0, {1.0}}});
  std::string badFlux = good;
  // The search text runs on into the comment lines below the flux, which ties the replacement to
  // the flux line. "nan" can be read as a number, so it must be caught by the finiteness check,
  // unlike "1x" in a later case.
  badFlux.replace(badFlux.find("1 0\n#\n#energy"), 1, "nan");
  // Each case has one fault. A header cut short is refused, whereas missing lines in a block are
  // only replaced by ones. The step-count cases have no blocks at all, so the header must be
  // enough to refuse them; 2000000000 still fits a 32-bit int, so it is the bound that stops it
  // and not an overflow.
  const std::vector<Case> cases = {
      {"no spectrum file",
       "/gps/source/add 1\n",
       "",
       "",
       1,
       {"ERROR opening spectrum.dat\nSimulation will run without a traditional spectrum\n"}},
      {"no scale for spectrum 1",
       "/gps/source/add 1\n#new spectrum section\n/gps/source/add 1\n",
       good,
       "",
       1,
       {"ERROR xyar9139.dat line 1: no scale for spectrum_1.dat\n"}},
      {"fewer particles than processes",
       "/gps/source/add 1\n",
       good,
       "",
       11,
       {"ERROR spectrum.dat line 5: 10 particles per time step cannot be shared by 11 processes"}},
      {"flux not finite",
       "/gps/source/add 1\n",
       badFlux,
       "",
       1,
       {"ERROR spectrum.dat line 14: \"nan\" is not finite"}},
      {"intensity not a number",
       "/gps/source/add 1x\n",
       good,
       "",
       1,
       {"ERROR geo_plexa_int.in line 1: \"1x\" is not a number"}},
      {"point count missing",
       "#pointcloud\n",
       good,
       "",
       1,
       {"ERROR geo_plexa_int.in line 1: #pointcloud needs a point count"}},
      {"header cut short",
       "/gps/source/add 1\n",
       "#\n1\n",
       "",
       1,
       {"SPECTRUM FILE HAS WRONG FORMAT - SEE MANUAL\n\n",
        "ERROR spectrum.dat has 2 lines; its header needs 11"}},
      {"no time steps",
       "/gps/source/add 1\n",
       SpectrumText(1, 10, "0 4", {1.0}, {}),
       "",
       1,
       {"ERROR spectrum.dat line 8: the time-step count must lie in 1 to"}},
      {"steps beyond the bound",
       "/gps/source/add 1\n",
       SpectrumText(1, 10, "1 2000000000", {1.0}, {}),
       "",
       1,
       {"ERROR spectrum.dat line 8: the EM step count must be at most"}},
      {"negative repeat count",
       "/gps/source/add 1\n",
       good,
       "1\n-2\n",
       1,
       {"ERROR spectrum.multiples line 2: a repeat count cannot be negative"}},
      {"repeat counts of no step",
       "/gps/source/add 1\n",
       good,
       "0\n",
       1,
       {"ERROR spectrum.multiples: the repeat counts of spectrum.dat add up to 0 steps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for each case: if a failed build merely returned false, this macro would stay and
    // fire 5 events.
    Write("mast_plexa_int.in", "/run/beamOn 5\n");  // an earlier run's macro
    Write("geo_plexa_int.in", c.deck);
    std::filesystem::remove("spectrum.dat");
    std::filesystem::remove("spectrum.multiples");
    if (!c.spectrum.empty()) Write("spectrum.dat", c.spectrum);
    if (!c.multiples.empty()) Write("spectrum.multiples", c.multiples);
    // Needed for the case without a scale. The other cases use at most spectrum.dat, which needs
    // none, so they still fail for their own reason.
    context.spectrumScales.clear();
    EXPECT_FALSE(Build(c.processes));
    for (const std::string& line : c.logged) EXPECT_TRUE(Logged(line)) << log.str();
    EXPECT_EQ(ReadFile("mast_plexa_int.in"), "#No traditional spectrum processed\n");
  }

  // Without the deck there is no run deck either: nothing of an earlier run is executed.
  std::filesystem::remove("geo_plexa_int.in");
  // A run deck of an earlier build, which a failed build has to remove and not just leave
  // unwritten.
  Write("geo_plexa_int_run.in", "/gps/source/add 9\n");
  EXPECT_FALSE(Build());
  EXPECT_TRUE(Logged("ERROR opening geo_plexa_int.in\n"));
  EXPECT_FALSE(std::filesystem::exists("geo_plexa_int_run.in"));
  EXPECT_TRUE(context.sourceIntensities.empty());
  EXPECT_EQ(ReadFile("mast_plexa_int.in"), "#No traditional spectrum processed\n");
}

// Every line of a master macro is a command the toolkit accepts, and every block leaves each
// source with the spectrum of its step.
TEST_F(SourceBuild, TheToolkitAppliesEveryMasterMacroLine) {
  Write("geo_plexa_int.in",
        "/gps/source/intensity 1\n#new spectrum section\n/gps/source/add 1\n"
        "#new spectrum section\n#pointcloud 2\n/run/initialize\n");
  Write("spectrum.dat", SpectrumText(1, 4, "2 2", {0.1, 0.2}, NumberedBlocks(2, 2)));
  Write("spectrum_1.dat", SpectrumText(1, 0, "1 1", {5.0}, NumberedBlocks(1, 1)));
  Write("spectrum_2.dat", SpectrumText(1, 0, "2 2", {0.3, 0.4}, NumberedBlocks(2, 2)));
  for (bool interpolation : {false, true}) {
    SCOPED_TRACE(interpolation);
    ASSERT_TRUE(Build(1, interpolation)) << log.str();
    // The manager and the sources are made anew in each pass, so the histograms and types of the
    // first pass cannot make the second succeed. The command interface outlives the pass, and its
    // list of applied commands is therefore cleared by hand.
    G4RunManager manager;  // "/run/beamOn" without a geometry runs nothing
    G4GeneralParticleSource gps;
    // The particle source starts with one source, so three more give the numbers 0 to 3 that the
    // macro selects. They must exist before the first line is applied.
    for (int i = 0; i < 3; ++i) gps.AddaSource(1.0);  // the deck's second source and the points
    G4UImanager* ui = G4UImanager::GetUIpointer();
    ui->ClearAppliedCommands();
    const auto histogram = [&](int source) {
      const G4SPSEneDistribution& energy = *gps.GetSource(source)->GetEneDist();
      return interpolation ? energy.GetArbEnergyHisto() : energy.GetUserEnergyHisto();
    };
    using Histogram = std::vector<std::array<double, 2>>;
    std::istringstream master(ReadFile("mast_plexa_int.in"));
    int blocks = 0;
    for (std::string line; std::getline(master, line);) {
      // Blank lines, lines of one space and the "#run" comments go through the toolkit as well and
      // must be accepted like commands.
      EXPECT_EQ(ui->ApplyCommand(line.c_str()), 0) << line;
      // The histograms are looked at right after the firing command, because the lines that follow
      // it reset them.
      if (line.rfind("/run/beamOn", 0) != 0) continue;
      // What each source fires in this block: block b of each spectrum has weights 10 b + 1.
      const double w = 10.0 * blocks + 1;
      // Exact comparison works because these values survive the macro's four decimals: 11 is
      // written 1.1000e+01 and read back as 11.
      EXPECT_EQ(histogram(0), (Histogram{{0.1, w}, {0.2, w}})) << "block " << blocks;
      // Spectrum 1 has a single step, and its source keeps the energy 5 in the second block too.
      EXPECT_EQ(gps.GetSource(1)->GetEneDist()->GetMonoEnergy(), 5.0);
      for (int point : {2, 3}) {
        EXPECT_EQ(histogram(point), (Histogram{{0.3, w}, {0.4, w}})) << "point " << point;
        EXPECT_EQ(gps.GetSource(point)->GetEneDist()->GetEnergyDisType(), "User");
      }
      ++blocks;
    }
    EXPECT_EQ(blocks, 2);
    // Read after the final reset: the type set at the top of the macro is still in force.
    EXPECT_EQ(gps.GetSource(0)->GetEneDist()->GetEnergyDisType(), interpolation ? "Arb" : "User");
    for (const auto& applied : ui->GetAppliedCommands()) {
      EXPECT_EQ(applied.status, 0) << applied.command;
    }
  }
}

// On the world communicator: every process has the same tables and the root wrote the files
// before anyone read them.
TEST(SourceBuildWorld, EveryProcessBuildsTheSameTables) {
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-sources.");
  // Only the root writes the input; all processes then work in the one directory of the job.
  if (IsRoot()) {
    ScratchDirectory::Write("geo_plexa_int.in", "/gps/source/add 0.5\n");
    ScratchDirectory::Write("spectrum.dat",
                            SpectrumText(1, 1000, "2 2", {1.0}, NumberedBlocks(2, 1)));
  }
  VolumetricsContext context;
  SourceBuildOptions options;
  options.rank = Rank();
  options.processes = Size();
  std::ostringstream log;
  ASSERT_TRUE(BuildSources(context, options, log)) << log.str();
  // The share is cut to a whole number, as the integer division in the macro check below does: 3
  // processes get 333 each in both.
  EXPECT_EQ(context.particlesPerStep, static_cast<std::uint64_t>(1000.0 / Size()));
  EXPECT_EQ(context.sourceIntensities, (std::vector<double>{0.5}));
  EXPECT_EQ(context.spectrumFlux, (std::vector<std::vector<double>>{{1.0, 2.0}}));
  EXPECT_NE(ReadFile("mast_plexa_int.in").find("/run/beamOn " + std::to_string(1000 / Size())),
            std::string::npos);

  // A deck only the root could not read fails the build everywhere.
  MPI_Barrier(MPI_COMM_WORLD);
  if (IsRoot()) std::filesystem::remove("geo_plexa_int.in");
  EXPECT_FALSE(BuildSources(context, options, log));
  // The context still held the fluxes of the first build; a failed build must empty them on every
  // process.
  EXPECT_TRUE(context.spectrumFlux.empty());
}

}  // namespace
