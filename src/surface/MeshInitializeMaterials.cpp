// The materials of the surface input: materials_defined.dat with its tribo data files, and the
// material and FEM boundary of every element from elements_materials.dat.

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <unordered_map>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "decks/EnvironmentText.h"
#include "decks/MaterialDeck.h"
#include "decks/SeyFit.h"
#include "surface/MeshInitialize.h"

namespace {

// Being negative, it has two effects below: a missing boundary number fails the test for a
// positive one, while a missing sign field after a given boundary number counts as lying on that
// boundary.
constexpr int missingField = -1000;

}  // namespace

void mesh_initialize::ReadMaterials() { ReadMaterialsOf(-1); }
void mesh_initialize::ReadMaterials(int chassis) { ReadMaterialsOf(chassis); }

// Works in two passes: the deck fills materialList and a name lookup, then each assignment line is
// resolved through that lookup into the element table. ReadMeshOf must have run before, because
// the triangle table sets the size of the element table.
void mesh_initialize::ReadMaterialsOf(int chassis) {
  std::ostream& log = *logStream;
  const bool whole = chassis == -1;
  const auto& elementChassis = global_->surfaceTables.elementChassis;

  // Name -> position in materialList; a name defined twice maps to its later block.
  std::unordered_map<std::string, std::size_t> position;
  const std::string deckName = "materials_defined.dat";
  InputFile deckFile;
  if (!OpenEnvironmentInput(deckName, deckFile)) {
    filesOpened = false;
    log << "error opening materials_defined.dat" << '\n';
    NoteMissingSurfaceFile(deckName);
  } else {
    materialsValid = true;
    MaterialDeck deck(deckFile, deckName);
    int count = 0;
    if (!deck.ReadCount(count, log)) {
      materialsValid = false;
      // With no blocks the lookup stays empty, so every element line read below is reported as
      // naming an unknown material.
      count = 0;
    }
    materialList.clear();
    for (int r = 0; r < count; ++r) materialList.push_back(std::make_shared<SurfaceMaterial>());
    materialNameWidth = 1;
    const MaterialBlockOptions options{global_->surfaceTables.seyFormNumber,
                                       global_->surfaceTables.lowConductivityClamp};
    for (std::size_t r = 0; r < materialList.size(); ++r) {
      SurfaceMaterial& material = *materialList[r];
      const MaterialDeck::Block block = deck.ReadBlock(material, options, log);
      if (block != MaterialDeck::Block::read) materialsValid = false;
      // A block that is cut short ends the reading; the records after it keep their default values
      // and never enter the lookup. After other bad blocks the reading goes on, so one run can
      // report several.
      if (block == MaterialDeck::Block::cutShort) break;
      materialNameWidth = std::max(materialNameWidth, static_cast<int>(material.name.size()) + 1);
      // Unnamed blocks stay out of the lookup, so an empty assignment line, whose name is empty,
      // cannot match one.
      if (!material.name.empty()) position[material.name] = r;
      if (!CheckSEYParameters(global_->surfaceTables.seyFormNumber, material, log,
                              deck.ValueLine(0)))
        materialsValid = false;
      FitYieldEnergy(material);
    }
  }

  auto& elementMaterials = whole ? global_->surfaceTables.surfaceMaterials : localElementMaterials;
  // New slots are null and stay so for elements whose line is missing or names an unknown
  // material; users of the table must test for that.
  elementMaterials.resize(whole ? global_->surfaceTables.surfaceTriangles.size()
                                : localTriangles.size());

  const std::string assignmentName = "elements_materials.dat";
  InputFile assignments;
  if (!OpenEnvironmentInput(assignmentName, assignments)) {
    filesOpened = false;
    log << "error opening elements_materials.dat" << '\n';
    NoteMissingSurfaceFile(assignmentName);
    return;
  }
  materialLineCount = 0;
  std::size_t i = 0;
  bool surplusReported = false;
  std::set<std::string> unknownNames;
  constexpr std::size_t shownNames = 10;
  for (std::string line; std::getline(assignments, line);) {
    // Counted before any line is skipped, so the total covers all chassis and can be compared with
    // meshElementCount.
    ++materialLineCount;
    const int number = materialLineCount;
    if (!whole) {
      const auto found = elementChassis.find(materialLineCount - 1);
      if ((found == elementChassis.end() ? 0 : found->second) != chassis) continue;
    }
    if (i >= elementMaterials.size()) {
      // The line names an element that mesh.dat does not have: counted for the size check of the
      // solution, never stored.
      if (!surplusReported) {
        log << assignmentName << " line " << number << ": more element lines than the "
            << elementMaterials.size() << " elements of mesh.dat"
            << (whole ? "" : " on chassis " + std::to_string(chassis))
            << "; this line and any later ones are not used" << '\n';
        surplusReported = true;
      }
      continue;
    }
    const auto tokens = EnvironmentTokens(line);
    const std::string name = tokens.empty() ? std::string() : std::string(tokens[0]);
    int fields[4] = {missingField, missingField, missingField, missingField};
    for (std::size_t f = 0; f < 4 && f + 1 < tokens.size(); ++f) {
      if (!ParseEnvironmentInt(tokens[f + 1], fields[f])) {
        log << assignmentName << " line " << number << ": field " << f + 2 << ", \""
            << tokens[f + 1] << "\", is not a whole number" << '\n';
        fields[f] = missingField;
        materialsValid = false;
      }
    }
    const auto found = position.find(name);
    if (found != position.end()) {
      const int boundary = fields[0];
      // For example, boundary 3 followed by -1 puts the element in list 3; 3 followed by 1 does
      // not.
      if (boundary > 0 && fields[1] < 0) {
        boundaryElementLists[boundary].push_back(static_cast<int>(i));
      }
      // Elements of one material share a single record, so a change made through one is seen by
      // all of them.
      elementMaterials[i] = materialList[found->second];
      if (!elementMaterials[i]->isConductor) ++dielectricElementCount;
    } else {
      materialsValid = false;
      log << "problem with material name" << '\n';
      // The first line of each unknown name says which name, where, and the names there are.
      if (unknownNames.insert(name).second) {
        std::string known;
        for (std::size_t m = 0; m < materialList.size() && m < shownNames; ++m) {
          known += (m == 0 ? "" : ", ") + materialList[m]->name;
        }
        if (materialList.size() > shownNames) known += ", ...";
        WriteRefusal(log, assignmentName + " line " + std::to_string(number) + ": the material \"" +
                              name + "\" is not defined in " + deckName + " (" +
                              (known.empty() ? "which defines none" : "which defines " + known) +
                              "); name one of its materials, or add a block for it there");
      }
    }
    // Advances after an unknown material too; otherwise every later material would land on the
    // wrong triangle.
    ++i;
  }
}
