// Every process builds the same surface input, and stops the construction together.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"
#include "surface/MeshInitialize.h"

namespace {

using namespace surface_decks;

// Writes one material as one line, its fields in a fixed order. A null pointer still gets a line,
// "none", so a missing entry shows up in the compared text instead of vanishing.
void Material(std::ostream& out, const SurfaceMaterial* m) {
  if (!m) {
    out << "none\n";
    return;
  }
  out << m->name;
  for (const double v : {m->dielectricConstant,
                         m->thickness,
                         m->bulkConductivity,
                         m->atomicNumber,
                         m->deltaMax,
                         m->eMax,
                         m->range1,
                         m->exponent1,
                         m->range2,
                         m->exponent2,
                         m->protonYield,
                         m->protonMax,
                         m->photoemission,
                         m->surfaceResistivity,
                         m->density,
                         m->extraValue,
                         m->seyRangeScale,
                         m->yieldPeakEnergy,
                         m->triboValue,
                         m->form2Coefficient1,
                         m->form2Coefficient2,
                         m->form2Exponent,
                         m->form2ExponentOffset}) {
    out << ' ' << v;
  }
  out << ' ' << m->isConductor << ' ' << m->hasTriboTable;
  for (const TimeRow& row : m->triboTable) out << ' ' << row.time << ':' << row.value;
  out << '\n';
}

// Everything an object and the global tables hold, as text.
std::string Tables(const ReadNew& r, const std::vector<const mesh_initialize*>& objects) {
  std::ostringstream out;
  // Seventeen significant digits tell any two different finite doubles apart; the default six
  // would hide small differences between processes.
  out.precision(17);
  const auto nodes = [&](const NodeList& list) {
    for (const auto& p : list) out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  };
  const auto triangles = [&](const std::vector<std::array<int, 3>>& list) {
    for (const auto& t : list) out << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
  };
  // A std::map iterates in key order, so the keys need no sorting. The values keep their stored
  // order, so a different order counts as a difference.
  const auto lists = [&](const std::map<int, std::vector<int>>& map) {
    for (const auto& [key, values] : map) {
      out << key << ':';
      for (const int v : values) out << ' ' << v;
      out << '\n';
    }
  };
  nodes(r.surfaceTables.surfaceNodes);
  triangles(r.surfaceTables.surfaceTriangles);
  // Materials are compared by content, since pointer values may differ from process to process.
  for (const auto& m : r.surfaceTables.surfaceMaterials) Material(out, m.get());
  out << r.surfaceTables.seyFormNumber << ' ' << r.surfaceTables.lowConductivityClamp << '\n';
  for (const mesh_initialize* o : objects) {
    out << "object " << o->dielectricElementCount << ' ' << o->materialNameWidth << ' '
        << o->meshElementCount << ' ' << o->materialLineCount << ' ' << o->meshValid << ' '
        << o->filesOpened << ' ' << o->materialsValid << '\n';
    nodes(o->localNodes);
    triangles(o->localTriangles);
    for (const auto& m : o->localElementMaterials) Material(out, m.get());
    for (const auto& m : o->materialList) Material(out, m.get());
    lists(o->boundaryElementLists);
    lists(o->nodeElementLists);
    // Sorted by old number, so the text does not depend on the iteration order of the container.
    std::vector<std::pair<int, int>> renumbering(o->nodeRenumbering.begin(),
                                                 o->nodeRenumbering.end());
    std::sort(renumbering.begin(), renumbering.end());
    for (const auto& [from, to] : renumbering) out << from << '>' << to << '\n';
  }
  return out.str();
}

// The root's text, on every process.
std::string RootText(std::string text) {
  // The length goes first because the receivers must size their buffer before the second
  // broadcast. Both broadcasts are collective: every process has to call this function, and at the
  // same point.
  int length = static_cast<int>(text.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
  text.resize(static_cast<std::size_t>(length));
  MPI_Bcast(text.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
  return text;
}

TEST(SurfaceInputProcesses, EveryProcessBuildsTheSameTables) {
  ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surface-input-");
  if (IsRoot()) {
    ScratchDirectory::Write("environments.dat", "SEY 1\n");
    // The ids run 1, 2, 3, 9, 4, 5, so they are out of order and leave a gap. The mesh names
    // corners 1, 2, 3, 5 and 6, but never 4.
    Nodes("Nodes Clean True", {"1 0 0 0 1 a", "2 1 0 0 1 a", "3 1 1 0 1 a", "9 5 5 5 1 a",
                               "4 0 1 0 1 a", "5 0.1234567 -0.000005 2 1 a"});
    Mesh({"1 2 3", "3 5 1", "2 6 3", "5 6 1"});
    // Indices count from zero while Block() numbers from one: aluminium[2] is written as Value3.
    // Entries not set here keep the dielectric's values.
    Values aluminium = Dielectric();
    aluminium[2] = 1e-10;
    aluminium[3] = 13;
    aluminium[5] = 0.3;
    aluminium[6] = -1;
    aluminium[14] = 2700;
    Materials({Block("Kapton", Dielectric(), "Tribo tribo.dat\n"), Block("Al", aluminium)});
    ScratchDirectory::Write("tribo.dat", "0 1e-9\n100 2e-9\n");
    // One line for each of the four mesh triangles, in step with the four entries of
    // elementChassis.
    Lines("elements_materials.dat",
          {"Kapton 3 -1 0 0", "Al 3 -1 0 0", "Kapton 4 -1 0 0", "Al 5 1 0 0"});
    ScratchDirectory::Write("chargeLimit.dat", "NOCL\n");
  }
  // Only the root writes the files, so the others wait here until they are complete.
  MPI_Barrier(MPI_COMM_WORLD);
  ReadNew r;
  r.surfaceTables.elementChassis = {{0, 1}, {1, 2}, {2, 1}, {3, 2}};
  LogCapture log;
  // The constructors synchronise the processes, so every process must build the same objects in
  // the same order.
  const mesh_initialize whole(-1, r);
  const mesh_initialize first(1, r);
  const mesh_initialize second(2, r);
  EXPECT_TRUE(whole.meshValid && whole.filesOpened && whole.materialsValid);
  // Elements 1 and 3 map to chassis 2, hence two triangles.
  EXPECT_EQ(second.localTriangles.size(), 2u);
  // The checks above are EXPECT, not ASSERT: a process that returned early would leave the others
  // waiting in the broadcast. On the root the text is compared with itself, so a mismatch shows on
  // another process.
  const std::string mine = Tables(r, {&whole, &first, &second});
  EXPECT_EQ(mine, RootText(mine));
}

// A process that cannot read nodes.dat ends the construction after the mesh on every process,
// also when the others renumber their nodes; none waits in a barrier that another skips.
TEST(SurfaceInputProcesses, AProcessMissingAFileStopsWithTheOthers) {
  // A single process is both root and last rank; it would write nodes.dat and nothing would be
  // missing.
  if (Size() < 2) GTEST_SKIP() << "needs two processes";
  ScratchDirectory dir;  // one directory per process
  ScratchDirectory::Write("environments.dat", "SEY 1\n");
  const std::vector<std::string> nodes{"1 0 0 0 1 a", "2 1 0 0 1 a", "3 1 1 0 1 a"};
  // With three processes, rank 0 asks for cleaning, rank 1 has a plain header and rank 2 gets no
  // nodes.dat. With two, rank 1 is the one without.
  if (IsRoot()) Nodes("Nodes Clean True", nodes);
  if (!IsRoot() && Rank() != Size() - 1) Nodes("Nodes", nodes);
  Mesh({"1 2 3"});
  Materials({Block("Kapton", Dielectric())});
  Lines("elements_materials.dat", {"Kapton 1 -1 0 0"});
  ReadNew r;
  r.surfaceTables.elementChassis = {{0, 1}};
  LogCapture log;
  const mesh_initialize m(-1, r);
  // Expected on every process, including those that could read their own nodes.dat. The absent
  // ReadMaterials() line shows that construction stopped before the materials.
  EXPECT_FALSE(m.meshValid);
  EXPECT_FALSE(log.HasLine("mesh_initialize::ReadMaterials()"));
  EXPECT_TRUE(log.HasLine("mesh_initialize::CleanNodes()"));
}

}  // namespace
