// baseObject.xml, the surface model exported by the object-cast run.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "surface/MeshInitialize.h"

namespace {

using namespace surface_decks;

// Three triangles on four nodes; materials with a name to escape, derived ranges and rejected
// yield parameters.
void Model(ReadNew& r) {
  ScratchDirectory::Write("environments.dat", "SEY 1\n");
  Nodes("Nodes", {"1 0 0 0 1 a", "2 0.5 0 0 1 a", "3 0.5 0.125 0 1 a", "4 -1.5 0.125 2e-3 1 a"});
  Mesh({"1 2 3", "1 3 4", "2 3 4"});
  Values mixed = Dielectric();
  mixed[2] = 1e7;
  mixed[3] = 13;
  mixed[5] = 0.3;
  mixed[6] = -1;
  mixed[14] = 2700;
  Values rejected = Dielectric();
  rejected[5] = 0;
  Materials({Block("Kapton", Dielectric()), Block("A&B", mixed), Block("Rejected", rejected)});
  Lines("elements_materials.dat", {"Kapton 1 -1 0 0", "A&B 2 -1 0 0", "Kapton 1 -1 0 0"});
  r.surfaceTables.elementChassis = {{0, 1}, {1, 1}, {2, 1}};
  r.objectCast = true;
}

// Every process builds the object; the root alone writes the file in the job's directory.
TEST(BaseObjectXml, TheObjectCastRunWritesTheGoldenFile) {
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-base-object-");
  ReadNew r;
  Model(r);
  LogCapture log;
  const mesh_initialize m(-1, r);
  EXPECT_TRUE(m.baseObjectWritten);
  const std::string written = ReadFile("baseObject.xml");
  EXPECT_EQ(written, ReadFile(std::filesystem::path(PLEXA_SURFACE_GOLDEN_DIR) / "baseObject.xml"));
  std::ostringstream streamed;
  m.WriteBaseObjectXml(streamed);
  EXPECT_EQ(streamed.str(), written);
}

TEST(BaseObjectXml, AFileThatCannotBeWrittenIsReportedOnEveryProcess) {
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-base-object-");
  ReadNew r;
  Model(r);
  if (IsRoot()) std::filesystem::create_directory("baseObject.xml");
  LogCapture log;
  const mesh_initialize m(-1, r);
  EXPECT_FALSE(m.baseObjectWritten);
  // The log is the root's, which is also the writer.
  if (IsRoot()) {
    EXPECT_TRUE(log.HasLine("Error writing baseObject.xml"));
  }
}

// Values written with the stream's default format when there are no nodes, and the colour table
// starting again after ten materials.
TEST(BaseObjectXml, ColoursRepeatAfterTenAndNoNodesKeepTheDefaultFormat) {
  ScratchDirectory dir;
  ReadNew r;
  ScratchDirectory::Write("environments.dat", "SEY 1\n");
  Nodes("Nodes", {});
  Mesh({});
  std::vector<std::string> blocks;
  for (int k = 0; k < 12; ++k) blocks.push_back(Block("M" + std::to_string(k), Dielectric()));
  Materials(blocks);
  Lines("elements_materials.dat", {});
  LogCapture log;
  const mesh_initialize m(-1, r);
  std::ostringstream out;
  m.WriteBaseObjectXml(out);
  const std::string text = out.str();
  std::vector<std::string> colours;
  const std::regex colour("Color=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), colour);
       it != std::sregex_iterator(); ++it) {
    colours.push_back((*it)[1]);
  }
  EXPECT_EQ(colours, (std::vector<std::string>{"255", "14323994", "13369548", "16776960",
                                               "10066431", "3407871", "52224", "32768", "13741333",
                                               "72896", "255", "14323994"}));
  EXPECT_NE(text.find("<Mesh NElt=\"0\" NNodes=\"0\">\n<Nodes>\n</Nodes>\n<Elements>\n"
                      "</Elements>\n<Commands/>\n</Mesh>\n"),
            std::string::npos);
  EXPECT_NE(text.find("<Property Index=\"0\" Name=\"Dielectric Constant\" Value=\"3.5\"/>"),
            std::string::npos);
  EXPECT_NE(text.find("<Property Index=\"13\" Name=\"Surface Resistivity(ohms/square)\" "
                      "Value=\"1e+16\"/>"),
            std::string::npos);
}

}  // namespace
