/*
 * Writes field-solver records and the pre-run node table for small hand-made meshes, then compares
 * the files with literal text, golden files or a table built in memory. One set of node vectors
 * feeds both the direct checks of derived values and the file tests. A file test chooses its
 * settings, opens the streams, writes records, closes and only then reads. The output state lives
 * across records and carries the first-record flag, the record counter and the accumulated doses,
 * so the outcome of a write depends on the writes before it.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/FemResults.h"
#include "output/NodeTable.h"
#include "output/PreResults.h"
#include "output/SolutionWriter.h"

namespace {

// Field-solver vectors of a mesh of two tetrahedra over five nodes, filled with distinct values.
struct FemFixtureData {
  std::vector<std::array<double, 3>> nodes = {
      {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  // The last entry is the body index from 0; the entries before it are nodes.
  std::vector<std::vector<int>> elements = {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}};
  std::vector<double> potential = {1.0, -2.5, 3.25e-3, 0.0, 1e5};
  std::array<std::vector<double>, 3> e = {std::vector<double>{1, 0, -1, 2, 0.5},
                                          std::vector<double>{0, 3, 0, 0, 0.5},
                                          std::vector<double>{0, 0, 4, 0, 0.5}};
  std::array<std::vector<double>, 3> b = {std::vector<double>{0, 0, 0, 0, 1e-5},
                                          std::vector<double>{0, 0, 0, 0, 0},
                                          std::vector<double>{0, 0, 0, 0, -1e-5}};
  std::vector<double> sigma = {1e-10, 2.0, 0.0, 0.5, 1e-3};
  // Chosen for truncation towards zero: 0.7 becomes 0 and -1.5 becomes -1.
  std::vector<double> arc = {0.7, -1.5, 3.0, 2.0, 0.0};
  std::vector<double> divergence = {1.0, 2.0, 0.0, -4.0, 0.5};
  // Node 0 has 8.85e-12, slightly off the vacuum constant, which lets the energy check tell which
  // of the two was used.
  std::vector<double> permittivity = {8.85e-12, 8.85e-12, 1.77e-11, 8.85e-12, 8.85e-12};
  std::vector<double> idose = {1.0, 2.0, 3.0, 4.0, 5.0};
  std::vector<double> nonIdose = {0.5, 0.5, 0.5, 0.5, 0.5};
  std::vector<double> let = {10, 20, 30, 40, 50};
  std::vector<double> transport = {-1, -2, -3, -4, -5};
  std::vector<std::vector<double>> integrals;
  // Nodes 0, 2 and 3 have discharged at some time, but only node 3 in the current episode. Node 2
  // is therefore the one that an arc reset hides.
  std::unordered_set<int> cumulative = {0, 2, 3};
  std::unordered_set<int> episode = {3};

  FemFixtureData() {
    // The first entry depends on k, so a file's total reveals which integral it received: 0.00012
    // for the first and 0.00132 for the eleventh.
    for (int k = 0; k < 11; ++k) integrals.push_back({0.00012 * (k + 1), 1.2e-05, -3.0, 1e7});
  }

  MeshView Mesh() const {
    MeshView mesh;
    mesh.nodes = nodes;
    mesh.elements = elements;
    return mesh;
  }
  FemRecordView Record(double t, double dt) const {
    FemRecordView r;
    r.recordTime = t;
    r.timeStep = dt;
    r.potential = potential;
    for (int c = 0; c < 3; ++c) {
      r.eField[c] = e[c];
      r.bField[c] = b[c];
    }
    r.nodeConductivity = sigma;
    r.arcNode = arc;
    r.divergence = divergence;
    r.nodePermittivity = permittivity;
    // Both sets are passed as pointers to members, so a record must not outlive the fixture it
    // came from.
    r.cumulativeDischargedNodes = &cumulative;
    r.episodeDischargedNodes = &episode;
    r.ionizingDose = idose;
    r.nonIonizingDose = nonIdose;
    r.linearEnergyTransfer = let;
    r.transport = transport;
    r.boundaryIntegrals = integrals;
    return r;
  }
};

TEST(FemNodeValues, DerivedQuantities) {
  FemFixtureData d;
  const FemRecordView r = d.Record(0.0, 1.0);
  const FemNodeValues v0 = ComputeFemNodeValues(r, false, 0);
  // Half the vacuum permittivity times E squared, with E squared equal to 1. Using the node's own
  // 8.85e-12 would give 4.425e-12 instead.
  EXPECT_DOUBLE_EQ(v0.energyDens, 4.4270939064e-12);  // E = (1, 0, 0), whatever the material
  EXPECT_EQ(v0.arcNode, 0);                           // 0.7 truncates to 0
  EXPECT_EQ(ComputeFemNodeValues(r, false, 1).arcNode, -1);
  const FemNodeValues v1 = ComputeFemNodeValues(r, false, 1);
  // Current density is conductivity times field: 2 × 3 = 6 at node 1.
  EXPECT_DOUBLE_EQ(v1.jy, 6.0);
  // The divergence of 2 times the node's permittivity, with the sign turned.
  EXPECT_DOUBLE_EQ(v1.chargeDens, -2.0 * 8.85e-12);
  // ArcReset hides nodes of earlier episodes only.
  EXPECT_EQ(ComputeFemNodeValues(r, true, 2).arcNode, 0);
  EXPECT_EQ(ComputeFemNodeValues(r, true, 3).arcNode, 2);
  EXPECT_EQ(ComputeFemNodeValues(r, false, 2).arcNode, 3);
}

// FluxDens is the node's fluence summed over every charge group and energy group; a group or bin
// list shorter than the mesh reads as zero beyond its end.
TEST(FemNodeValues, FluxDensIsTheFluenceOverEveryGroupAndBin) {
  FemFixtureData d;
  FemRecordView r = d.Record(0.0, 1.0);
  // Each value is a different power of two, so a sum shows exactly which bins went into it.
  const std::vector<std::vector<std::vector<double>>> fluence = {
      {{1.0, 2.0, 4.0}, {8.0, 16.0, 32.0}}, {{64.0, 128.0}}, {{256.0, 512.0, 1024.0}, {}}};
  r.fluence = fluence;
  OutputState state;
  const struct {
    std::size_t node;
    // Node 2 adds 4 + 32 + 1024 and gets nothing from the middle group, whose list ends at node 1.
    // Node 4 lies beyond every list and gives 0.
    double fluxDens;
  } cases[] = {{0, 1 + 8 + 64 + 256}, {1, 2 + 16 + 128 + 512}, {2, 4 + 32 + 1024}, {4, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TakeRadNodeValues(r, state, c.node).fluxDens, c.fluxDens) << "node " << c.node;
  }
  r.fluence = {};
  // Node 0 was already read with a fluence of 329. Getting zero now shows that this value is not
  // accumulated in the state, unlike the dose totals.
  EXPECT_EQ(TakeRadNodeValues(r, state, 0).fluxDens, 0.0);
}

class TextResults : public ScratchDirTest {
protected:
  FemFixtureData d;
  OutputSettings settings;
  OutputState state;
  ResultStreams streams;
  FemOutputTargets targets;

  // Call after the settings are final, since they are read while opening. The targets point at
  // members of the fixture, and the solution target is left for the test to set.
  void Open() {
    OpenResultStreams(streams, settings);
    targets.fem = &streams.fem;
    targets.rad = &streams.rad;
    targets.integrals = &streams.integrals;
    targets.log = &log;
  }
  // Needed before ReadFile, so that buffered text is on disk. A solution writer is not closed
  // here.
  void Close() {
    streams.fem.Close();
    streams.rad.Close();
    for (auto& s : streams.integrals) s.Close();
  }
};

TEST_F(TextResults, TablesOfTwoRecordsMatchGolden) {
  settings.transportOn = true;
  Open();
  // The second argument is the time step that weights this record's doses: 2 here and 0.5 in the
  // next record.
  WriteFemResults(d.Mesh(), d.Record(0.0, 2.0), settings, state, targets);
  WriteFemResults(d.Mesh(), d.Record(1.5e-6, 0.5), settings, state, targets);
  Close();
  ExpectGolden(ReadFile("femCHARGE_results.dat"), "fem_table.txt");
  ExpectGolden(ReadFile("radCHARGE_results.dat"), "rad_table.txt");
  // Totals grow once per record: 4 × 2 + 4 × 0.5 at node 3.
  EXPECT_DOUBLE_EQ(state.totalIonizingDose[3], 10.0);
  // Node 4 receives 50 × 2 + 50 × 0.5 = 125.
  EXPECT_DOUBLE_EQ(state.totalLinearEnergyTransfer[4], 125.0);
  EXPECT_EQ(state.femRecordCounter, 0);
}

TEST_F(TextResults, IntegralFilesCarryTheirHeadOnceAndGeneralNumbers) {
  Open();
  // Gives the log a notation and precision of its own, to show that neither reaches the integral
  // files and that the writer replaces the precision.
  log << std::scientific;
  log.precision(2);
  WriteFemResults(d.Mesh(), d.Record(0.0, 1.0), settings, state, targets);
  WriteFemResults(d.Mesh(), d.Record(0.00125, 1.0), settings, state, targets);
  Close();
  // General notation drops trailing zeros, so 1e7 appears as 1e+07 and -3.0 as -3. The head comes
  // only with the first record.
  EXPECT_EQ(ReadFile("JxIntegralIn.dat"),
            "Time Total\tB1\tB2\tB3\n"
            "0   0.00012   1.2e-05   -3   1e+07\n"
            "0.00125   0.00012   1.2e-05   -3   1e+07\n");
  // The total 0.00132 is 0.00012 × 11, which marks this file as the eleventh integral.
  EXPECT_EQ(ReadFile("TransportIntegral.dat"),
            "Time Total\tB1\tB2\tB3\n"
            "0   0.00132   1.2e-05   -3   1e+07\n"
            "0.00125   0.00132   1.2e-05   -3   1e+07\n");
  // The log keeps its notation and takes precision 6 from the writer.
  const std::string block =
      "\nJx Information: In\nTotal\tB1\tB2\tB3\n"
      "1.200000e-04   1.200000e-05   -3.000000e+00   1.000000e+07\n\n"
      "Jy Information: In\n";
  EXPECT_EQ(log.str().substr(0, block.size()), block);
  EXPECT_EQ(log.str().size(), 2 * (log.str().size() / 2));
}

TEST_F(TextResults, ElmerRecordsShareTheirNumberAcrossFemAndRad) {
  settings.transportOn = true;
  settings.elmerOutput = true;
  Open();
  WriteFemResults(d.Mesh(), d.Record(0.5, 1.0), settings, state, targets);
  WriteFemResults(d.Mesh(), d.Record(1.0, 1.0), settings, state, targets);
  Close();
  const std::string fem = ReadFile("femCHARGE_results.dat");
  const std::string rad = ReadFile("radCHARGE_results.dat");
  // The file begins directly with the record: the mesh header is a separate call, which this test
  // does not make.
  EXPECT_EQ(fem.rfind("#time      1     1  5.000000000e-01\n", 0), 0u);
  EXPECT_NE(fem.find("#time      2     2  1.000000000e+00\n"), std::string::npos);
  EXPECT_EQ(rad.rfind("#time      1     1  5.000000000e-01\n", 0), 0u);
  // Node 1: potential, E, B, J, Sigma, ArcNode, EnergyDens, ChargeDens; no leading spaces.
  const std::string line1 =
      "-2.500000e+00  0.000000e+00   3.000000e+00   0.000000e+00   0.000000e+00   "
      "0.000000e+00   0.000000e+00   0.000000e+00   6.000000e+00   0.000000e+00   "
      "2.000000e+00   -1             3.984385e-11   -1.770000e-11  \n";
  // The newline put in front ties the match to the start of a line, so leading spaces would make
  // it fail.
  EXPECT_NE(fem.find("\n" + line1), std::string::npos);
  // Two records written to two files each count as two, not four; the radiation record reuses the
  // number of the field record.
  EXPECT_EQ(state.femRecordCounter, 2);
}

TEST_F(TextResults, SuppressedRecordsWriteNothing) {
  for (int which = 0; which < 2; ++which) {
    // Starts from default settings in each pass, so only one of the two switches is on at a time.
    OutputSettings s;
    s.minimalFileWriting = which == 0;
    s.fieldsOff = which == 1;
    settings = s;
    Open();
    WriteFemResults(d.Mesh(), d.Record(0.0, 1.0), settings, state, targets);
    Close();
    // The files exist because opening creates them, but not even a heading may be in them.
    EXPECT_EQ(ReadFile("femCHARGE_results.dat"), "");
    EXPECT_EQ(ReadFile("ChargeIntegral.dat"), "");
    EXPECT_EQ(log.str(), "");
    // A suppressed record must not use up the first-record flag, or the integral files would later
    // lack their head.
    EXPECT_TRUE(state.femFirstRecord);
  }
}

// Goes through the change to a final file: close the field stream, reopen it under a new name,
// reset counter and flag, write the header, then the record.
TEST_F(TextResults, FinalFileStartsItsNumberingAgain) {
  settings.elmerOutput = true;
  Open();
  WriteFemResults(d.Mesh(), d.Record(0.5, 1.0), settings, state, targets);
  WriteFemResults(d.Mesh(), d.Record(1.0, 1.0), settings, state, targets);
  streams.fem.Close();
  streams.fem.Open("femCHARGE_results_final.dat");
  // Without this reset the final file's record would be numbered 3.
  state.femRecordCounter = 0;
  state.femFirstRecord = true;
  WriteFemElmerHeaderFromMesh(1, d.Mesh(), settings, targets);
  WriteFemResults(d.Mesh(), d.Record(2.0, 1.0), settings, state, targets);
  Close();
  const std::string final = ReadFile("femCHARGE_results_final.dat");
  // Five nodes, two elements and 14 values per node; the last number is the one passed to the
  // header call.
  EXPECT_EQ(final.rfind("   5   2   14   1 ", 0), 0u);
  EXPECT_NE(final.find("#endgroup all\n#time      1     1  2.000000000e+00\n"), std::string::npos);
  const std::string charge = ReadFile("ChargeIntegral.dat");
  EXPECT_EQ(charge.find("Time Total"), 0u);
  // The integral streams stay open across the change, so resetting the first-record flag puts a
  // second head in the middle of the file. The search starts at 1 to pass over the first head.
  EXPECT_NE(charge.find("\nTime Total", 1), std::string::npos);
}

TEST_F(TextResults, SolutionWriterReceivesEveryTableRecord) {
  settings.solutionBinary = true;
  {
    // The inner block ends the writer's life before the file is opened for reading. As
    // targets.solution points to this local, no record may be written after the block.
    SolutionWriter writer(true);
    writer.Open();
    targets.solution = &writer;
    Open();
    // The last two times both print as 1.000000 with six decimals, so the second one needs the
    // suffix _1 to get a dataset of its own.
    for (double t : {0.0, 0.5, 1.0, 1.0000001})
      WriteFemResults(d.Mesh(), d.Record(t, 1.0), settings, state, targets);
    Close();
  }
  H5::H5File file("femCHARGE_results.h5", H5F_ACC_RDONLY);
  for (const char* name :
       {"TimeStep_0.000000", "TimeStep_0.500000", "TimeStep_1.000000", "TimeStep_1.000000_1"}) {
    ASSERT_TRUE(file.nameExists(name)) << name;
    H5::DataSet dataset = file.openDataSet(name);
    hsize_t dims[2] = {0, 0};
    dataset.getSpace().getSimpleExtentDims(dims);
    EXPECT_EQ(dims[0], 5u);
    EXPECT_EQ(dims[1], 15u);
    EXPECT_EQ(dataset.getCreatePlist().getLayout(), H5D_CONTIGUOUS);
    // Five nodes by 15 columns, read into one flat row-major buffer.
    std::vector<double> rows(75);
    dataset.read(rows.data(), H5::PredType::NATIVE_DOUBLE);
    for (int g = 0; g < 5; ++g) {
      const double* row = &rows[15 * g];
      EXPECT_EQ(row[0], g);
      EXPECT_EQ(row[1], d.nodes[g][0]);
      EXPECT_EQ(row[4], d.potential[g]);
      // Columns 5 to 7 are the field, 8 to 10 the current density and 11 the conductivity, so this
      // checks J = sigma × E within the row itself.
      for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(row[8 + c], row[11] * row[5 + c]);
      EXPECT_EQ(row[12], TruncateToInt(d.arc[g]));
    }
  }
}

TEST(SolutionWriterName, FixedSixDecimals) {
  EXPECT_EQ(SolutionWriter::DatasetName(0.00125), "TimeStep_0.001250");
  EXPECT_EQ(SolutionWriter::DatasetName(2.5), "TimeStep_2.500000");
  // The flag chooses the file: false gives the text name, while the writer made with true above
  // produced the .h5 file.
  EXPECT_EQ(SolutionWriter(false).FileName(), "femCHARGE_results.dat");
}

class PreResultsText : public ScratchDirTest {};

TEST_F(PreResultsText, ColumnsFromFirstFaceAndFirstElement) {
  const auto nodes = CubeNodes();
  // Node 9 lies in no element; volume 3 (index 2) has no Body line.
  const std::vector<std::vector<int>> elements = {
      {0, 1, 3, 4, 0}, {1, 2, 3, 6, 1}, {4, 5, 6, 7, 8, 2}};
  // The last entry is the boundary number, written as it is stored. Node 1 is in the first two
  // faces and keeps 4 from the first one; nodes 4, 5, 7 and 9 are in no face and get -1.
  const std::vector<std::vector<int>> faces = {{0, 1, 3, 4}, {1, 2, 6, 1}, {3, 0, 8, 2}};
  // Pairs of volume number from 1 and material. Body index 0 therefore looks up volume 1 and gets
  // 7, index 1 gets 9, and index 2 finds nothing and gets -1.
  const std::vector<std::vector<int>> bodies = {{1, 7}, {2, 9}};
  const MeshView mesh{nodes, elements, faces, bodies, {}};  // no process elements
  const PreResultColumns c = ComputePreResults(mesh, log);
  EXPECT_EQ(c.boundary, (std::vector<int>{4, 4, 1, 4, -1, -1, 1, -1, 2, -1}));
  // The first element containing a node decides. Node 4 is in elements 0 and 2 and gets 0; node 6
  // is in elements 1 and 2 and gets 1.
  EXPECT_EQ(c.body, (std::vector<int>{0, 0, 1, 0, 0, 2, 1, 2, 2, -1}));
  EXPECT_EQ(c.material, (std::vector<int>{7, 7, 9, 7, 7, -1, 9, -1, -1, -1}));
  // The messages count volumes from 1 but nodes from 0, as the two inputs do.
  EXPECT_EQ(log.str(),
            "Warning: volume 3 has no Body entry: its nodes are written with Material -1\n"
            "Warning: 1 node(s) lie in no element (first: node 9): written with Body and "
            "Material -1\n");

  const std::vector<double> bx = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<double> zero(10, 0.0);
  OutputSettings settings;
  WritePreResults(mesh, {bx, zero, zero}, settings, log);
  ExpectGolden(ReadFile("preCHARGE_results.dat"), "pre_table.txt");
  settings.mappedBFields = true;
  WritePreResults(mesh, {bx, zero, zero}, settings, log);
  ExpectGolden(ReadFile("preCHARGE_results.dat"), "pre_table_mapped.txt");
  settings.worldRank = 1;
  // Removes the table left by the calls above, so that the check sees only what rank 1 does.
  std::filesystem::remove("preCHARGE_results.dat");
  WritePreResults(mesh, {bx, zero, zero}, settings, log);
  EXPECT_FALSE(std::filesystem::exists("preCHARGE_results.dat"));
}

TEST_F(PreResultsText, LargeMeshFileIsTheWholeTableAcrossWriteBlocks) {
  // More nodes than one write block holds, the last block partly filled: the file is the table
  // text made in one piece, with and without the mapped field columns.
  const std::size_t n = 40003;
  std::vector<std::array<double, 3>> nodes(n);
  std::vector<double> bx(n), by(n), bz(n);
  for (std::size_t g = 0; g < n; ++g) {
    const double x = static_cast<double>(g);
    nodes[g] = {x * 1e-3, -x * 7e-5, 0.5 + x};
    bx[g] = x * 0.25;
    by[g] = -x;
    bz[g] = 1.0 / (1.0 + x);
  }
  std::vector<std::vector<int>> elements;
  // Neighbouring tetrahedra share a node, and the last one starts at 39999 and ends at 40002.
  // Every node thus has an element, and the body index is 0 or 1, both of which have a material.
  for (int g = 0; g + 3 < static_cast<int>(n); g += 3)
    elements.push_back({g, g + 1, g + 2, g + 3, g % 2});
  // One face at each end of the mesh, so boundary numbers also occur in the last, partly filled
  // block.
  const std::vector<std::vector<int>> faces = {{0, 1, 2, 0}, {40000, 40001, 40002, 3}};
  const std::vector<std::vector<int>> bodies = {{1, 7}, {2, 9}};
  const MeshView mesh{nodes, elements, faces, bodies, {}};  // no process elements
  const NodeField field{bx, by, bz};
  for (const bool mapped : {false, true}) {
    OutputSettings settings;
    settings.mappedBFields = mapped;
    WritePreResults(mesh, field, settings, log);
    std::string whole;
    // Uses the same columns and field as the writer, so a difference can only come from how the
    // text is cut into blocks and written.
    AppendPreResultsTable(whole, mesh, ComputePreResults(mesh, log), field, mapped);
    const std::string written = ReadFile("preCHARGE_results.dat");
    EXPECT_EQ(written.size(), whole.size()) << mapped;
    // Compared as a plain bool, so a mismatch does not print two tables of 40003 nodes; the size
    // check above gives the first hint.
    EXPECT_TRUE(written == whole) << mapped;
  }
  std::filesystem::remove("preCHARGE_results.dat");
}

}  // namespace
