// Mesh options from charge.call text to the mesh stage that acts on them: the deck is read into
// the global object by the main pass, and the field solver's mesh stages then run on it in a shared
// working directory. With three processes world rank 1 runs off the main host.

#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/MeshSettings.h"
#include "core/NodeConstraints.h"
#include "core/NodeMoments.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/VolumeSources.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "support/GlobalMesh.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

// The deck's records and the switches the cases set, emptied so that the next deck starts clean.
void ClearDeck() {
  sim.ResetCallDefaults();
  sim.femSettings.bodies.clear();
  sim.femSettings.materials.clear();
  sim.femSettings.boundaryConditions.clear();
  sim.femSettings.volumeSources.clear();
  sim.femSettings.volumeSourceTables.clear();
  sim.meshSettings.minVolumeFilter = false;
  sim.minVolumeValue = 1.0e-15;
  sim.meshSettings.adaptMesh = false;
  sim.meshSettings.adaptStackUpExit = false;
  sim.meshSettings.adaptBoundaryOrder.clear();
  sim.femSettings.mappedBField = false;
  sim.femSettings.mappedBFieldValues.clear();
  sim.deckError = false;
}

// A job directory holding `files` (written by the root), the layout of a run with a process off
// the main host, and the deck `lines` read into the global object on every compute process.
class DeckCase {
public:
  DeckCase(const std::string& name, const std::vector<std::string>& lines,
           const std::vector<std::pair<std::string, std::string>>& files)
      : directory_(ScratchDirectory::Scope::job, "plexa-deck-stage-" + name + "-"),
        layout_(ProcessLayoutScope::Hosts::rankOneElsewhere),
        savedProblemComm_(sim.problemComm),
        savedPartCount_(sim.partCount) {
    if (IsRoot()) {
      for (const auto& [file, text] : files) ScratchDirectory::Write(file, text);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    sim.problemComm = computeComm;
    sim.partCount = computeCount;
    ClearDeck();
    ClearGlobalMesh();
    if (Compute()) read_ = sim.ParseCallLines(lines);
  }
  ~DeckCase() {
    ClearDeck();
    sim.problemComm = savedProblemComm_;
    sim.partCount = savedPartCount_;
  }
  DeckCase(const DeckCase&) = delete;
  DeckCase& operator=(const DeckCase&) = delete;

  bool Compute() const { return layout_.Compute(); }
  bool Read() const { return read_; }

private:
  ScratchDirectory directory_;
  ProcessLayoutScope layout_;
  MPI_Comm savedProblemComm_;
  int savedPartCount_;
  bool read_ = false;
};

std::string MeshText(void (*writer)(std::ostream&, const BoxMesh&), const BoxMesh& box) {
  std::ostringstream out;
  writer(out, box);
  return out.str();
}

// The mesh files of a generated box.
std::vector<std::pair<std::string, std::string>> BoxFiles(const BoxMeshSpec& spec) {
  const BoxMesh box = GenerateBoxMesh(spec);
  return {{"charge.pts", MeshText(WriteNodeFile, box)},
          {"charge.elmt", MeshText(WriteElementFile, box)},
          {"charge.bnd", MeshText(WriteBoundaryFile, box)}};
}

// Two tetrahedra on the triangle of nodes 1, 2, 3: the first reaches up to node 4, the second is
// flat, its fourth node (5) lying in the triangle's plane.
const std::vector<std::pair<std::string, std::string>> flatTetrahedronFiles = {
    {"charge.pts", "1 -1 0 0 0\n2 -1 1 0 0\n3 -1 0 1 0\n4 -1 0 0 1\n5 -1 0.25 0.25 0\n"},
    {"charge.elmt", "1 1 504 1 2 3 4\n2 1 504 1 2 3 5\n"}};

// Without the filter the flat one is not dropped but refused: the run stops through the deck
// checks, the element named.
TEST(DeckToStage, MinVolDropsAFlatTetrahedronAsTheElementsAreRead) {
  struct Case {
    const char* name;
    std::vector<std::string> deck;
    std::size_t elements;
    bool refused;
  };
  const Case cases[] = {{"filter", {"MinVol = True"}, 1, false},
                        {"filter above the cone", {"MinVol = True", "MinVolVal = 0.2"}, 0, false},
                        {"no filter", {"MinVolVal = 0.2"}, 1, true}};
  for (const Case& c : cases) {
    DeckCase deck("minvol", c.deck, flatTetrahedronFiles);
    if (!deck.Compute()) continue;
    ASSERT_TRUE(deck.Read()) << c.name;
    LogCapture log;
    sim.fem->fillNodes();
    sim.fem->fillElements();
    EXPECT_EQ(sim.elements.size(), c.elements) << c.name;
    // The dropped elements' nodes still count as used: the node count check passes.
    EXPECT_EQ(sim.deckError, c.refused) << c.name << log.str();
    EXPECT_EQ(log.HasLine("charge.elmt line 2: element 2 is degenerate (volume 0, 0 of its longest "
                          "edge cubed); element not stored"),
              c.refused)
        << c.name << log.str();
    const bool flatDropped = c.elements < 2 && !c.refused;
    EXPECT_EQ(log.Count("Near zero volume element 2 0\n"), flatDropped ? 1 : 0) << c.name;
    EXPECT_EQ(log.HasLine("Element 2 will not be included in the simulation"), flatDropped)
        << c.name;
    // The cone of volume 1/6 falls below a limit of 0.2 as well.
    EXPECT_EQ(log.Count("Near zero volume element 1 "), c.elements == 0 ? 1 : 0) << c.name;
  }
}

TEST(DeckToStage, ReverseBoundariesLetsTheFirstFaceOfANodeDecide) {
  // The corner at the origin lies on the z-low, y-low and x-low sides, whose faces the box's
  // charge.bnd lists in that order (boundaries 5, 3, 1).
  struct Case {
    const char* name;
    bool reverse;
    int boundary;  // index governing the corner
  };
  const Case cases[] = {{"last face", false, 0}, {"first face", true, 4}};
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"Source 1 = Analytic 0", "Material 1 = 1 0 0 0 0",
                                      "Body 1 = 1 1"};
    for (int b = 1; b <= 6; ++b)
      lines.push_back("Boundary " + std::to_string(b) + " = " + std::to_string(10 * b));
    if (c.reverse) lines.emplace_back("ReverseBoundaries = True");
    DeckCase deck("reverse", lines, BoxFiles({}));
    if (!deck.Compute()) continue;
    ASSERT_TRUE(deck.Read()) << c.name;
    LogCapture log;
    ReadGlobalMesh();
    ASSERT_FALSE(sim.deckError) << log.str();
    sim.nodeConstraints.nodeBoundary.clear();
    sim.fem->NodeCst();
    ASSERT_EQ(sim.nodes[0], (Point3{0.0, 0.0, 0.0}));
    EXPECT_EQ(sim.nodeConstraints.nodeBoundary[0], c.boundary) << c.name;
    // Where this process holds the corner, it is held at that boundary's potential.
    const auto me = static_cast<std::size_t>(ComputeIndex());
    const auto& held = sim.dirichletNodes[me];
    for (std::size_t p = 0; p < held.size(); ++p) {
      if (held[p] == 0) {
        EXPECT_EQ(sim.nodeConstraints.dirichletRegularValue[p], 10.0 * (c.boundary + 1)) << c.name;
      }
    }
  }
}

TEST(DeckToStage, AdaptiveMeshingKeepsTheInputMeshAsItIsRead) {
  struct Case {
    const char* name;
    std::vector<std::string> deck;
    const char* copy;  // extension-less name of the copy, or none
  };
  const Case cases[] = {{"adaptive meshing", {"AdaptMesh = True 1e-4 2 1"}, "charge_orig"},
                        {"stack-up", {"AdaptMesh = True StackUp 1e-4 2 1"}, "charge_orig_v2"},
                        {"fixed mesh", {"MinVol = True"}, nullptr}};
  for (const Case& c : cases) {
    DeckCase deck("adapt", c.deck, BoxFiles({}));
    if (!deck.Compute()) continue;
    ASSERT_TRUE(deck.Read()) << c.name;
    LogCapture log;
    sim.fem->fillNodes();
    sim.fem->fillElements();
    MPI_Barrier(computeComm);
    if (!IsRoot()) continue;
    for (const char* name : {"charge_orig", "charge_orig_v2"}) {
      const bool expected = c.copy != nullptr && std::string(name) == c.copy;
      for (const char* extension : {".pts", ".elmt"}) {
        const std::string file = std::string(name) + extension;
        EXPECT_EQ(fs::exists(file), expected) << c.name << ": " << file;
        if (expected) {
          std::ifstream copy(file), input(std::string("charge") + extension);
          std::ostringstream a, b;
          a << copy.rdbuf();
          b << input.rdbuf();
          EXPECT_EQ(a.str(), b.str()) << c.name << ": " << file;
        }
      }
    }
  }
}

TEST(DeckToStage, CurrentAndVelocitySourcesSizeTheElementNodeVectors) {
  struct Case {
    const char* name;
    const char* source;
    bool sized;
  };
  const Case cases[] = {{"charge source", "Source 1 = Analytic 0", false},
                        {"current source", "Source 1 = Analytic Current 2.0 3", true},
                        {"velocity source", "Source 1 = XVel 1.5", true}};
  for (const Case& c : cases) {
    DeckCase deck("vectors", {c.source}, BoxFiles({{2, 1, 1}, {}, {2, 1, 1}}));
    if (!deck.Compute()) continue;
    ASSERT_TRUE(deck.Read()) << c.name;
    LogCapture log;
    sim.elementNodeVectorX.clear();
    ReadGlobalMesh();
    ASSERT_FALSE(sim.deckError) << log.str();
    ASSERT_EQ(sim.elements.size(), 2u);
    if (!c.sized) {
      EXPECT_TRUE(sim.elementNodeVectorX.empty()) << c.name;
      continue;
    }
    for (const auto* vectors :
         {&sim.elementNodeVectorX, &sim.elementNodeVectorY, &sim.elementNodeVectorZ}) {
      ASSERT_EQ(vectors->size(), 2u) << c.name;
      for (const auto& v : *vectors) EXPECT_EQ(v, std::vector<double>(8, 0.0)) << c.name;
    }
  }
}

TEST(DeckToStage, AMappedFieldOfTheWrongSizeIsReportedByTheNodeReader) {
  struct Case {
    const char* name;
    int rows;
    bool warned;
  };
  // The box of one hexahedron has 8 nodes.
  const Case cases[] = {{"one row per node", 8, false}, {"too few rows", 5, true}};
  for (const Case& c : cases) {
    auto files = BoxFiles({});
    std::string table = "x y z Bx By Bz\n";
    for (int i = 0; i < c.rows; ++i) table += "0 0 0 1e-5 0 0\n";
    files.emplace_back("bfield.dat", table);
    DeckCase deck("bfield", {"Mapped BFields = bfield.dat"}, files);
    if (!deck.Compute()) continue;
    ASSERT_TRUE(deck.Read()) << c.name;
    ASSERT_TRUE(sim.femSettings.mappedBField) << c.name;
    LogCapture log;
    sim.fem->fillNodes();
    EXPECT_EQ(log.HasLine("Warning: Mapped B-Field has wrong size"), c.warned) << c.name;
  }
}

TEST(DeckToStage, PicElemWriteChoosesHowNodeDensityAndTemperatureTakeTheirElements) {
  // Two hexahedra side by side in x: node 1, at (1, 0, 0), belongs to both; node 0 to the first.
  struct Case {
    const char* name;
    std::vector<std::string> deck;
    double density;      // node 1, row 1
    double temperature;  // [J] node 1, row 1, before the factor to eV
  };
  const Case cases[] = {{"mean", {}, 4.0, 2e-19},
                        {"largest", {"PIC_Elem_Write = Max"}, 6.0, 3e-19},
                        {"smallest", {"PIC_Elem_Write = Min"}, 2.0, 1e-19}};
  BoxMeshSpec spec;
  spec.cells = {2, 1, 1};
  for (const Case& c : cases) {
    DeckCase deck("elemwrite", c.deck, BoxFiles(spec));
    if (!deck.Compute()) continue;
    ASSERT_TRUE(deck.Read()) << c.name;
    LogCapture log;
    sim.fem->fillNodes();
    sim.fem->fillElements();
    ASSERT_EQ(sim.elements.size(), 2U);
    ASSERT_EQ(sim.nodeElements[1].size(), 2U);
    // Row 0 holds all environments together, row 1 the first environment.
    sim.elementMoments.elementDensity = {{1.0, 1.0}, {2.0, 6.0}};
    sim.elementMoments.elementTemperature = {{0.0, 0.0}, {1e-19, 3e-19}};
    sim.elementMoments.elementMomentumX = {{0.0, 0.0}, {-1.0, 5.0}};
    sim.elementMoments.elementMomentumY = {{0.0, 0.0}, {2.0, 2.0}};
    sim.elementMoments.elementMomentumZ = {{0.0, 0.0}, {0.0, -4.0}};
    sim.elementMoments.elementMomentumSumX = {{0.0, 0.0}, {10.0, 30.0}};
    sim.elementMoments.elementMomentumSumY = {{0.0, 0.0}, {-10.0, -30.0}};
    sim.elementMoments.elementMomentumSumZ = {{0.0, 0.0}, {1.0, 1.0}};
    sim.elementMoments.picElementCharge = {-4.0, 8.0};
    EXPECT_DOUBLE_EQ(sim.NodeDensity(1, 1), c.density) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeTemperature(1, 1), c.temperature * 6.242e18) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeDensity(0, 1), 2.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeDensity(1, 0), 1.0) << c.name;
    // The momenta, their sums and the charge density take the mean whatever the deck says.
    EXPECT_DOUBLE_EQ(sim.NodeMomentumX(1, 1), 2.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeMomentumY(1, 1), 2.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeMomentumZ(1, 1), -2.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeMomentumSumX(1, 1), 20.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeMomentumSumY(1, 1), -20.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeMomentumSumZ(1, 1), 1.0) << c.name;
    EXPECT_DOUBLE_EQ(sim.NodeElementAverage(1), 2.0) << c.name;
    // A row the particle model has not written reads as zeros.
    EXPECT_EQ(sim.NodeDensity(1, 5), 0.0) << c.name;
    EXPECT_EQ(sim.NodeMomentumX(1, -1), 0.0) << c.name;
    sim.elementMoments = ParticleElementMoments{};
  }
}

}  // namespace
