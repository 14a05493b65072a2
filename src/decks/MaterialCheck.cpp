/*
 * Loads the material definitions and checks each material's secondary-emission curve as soon as
 * its block is read. MaterialDeck does the parsing, and CheckSeyFit then prepares the yield
 * parameters and stores the fitted scale in the same table entry. The first failure ends the
 * reading, leaving the table at full size with the later entries still at their defaults.
 */
#include "decks/MaterialCheck.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/SurfaceMaterial.h"
#include "decks/EnvironmentText.h"
#include "decks/MaterialDeck.h"

bool CheckSeyFit(ReadNew&, SurfaceMaterial& material) {
  std::ostream& log = *logStream;
  if (!PrepareSeyParameters(material, log)) return false;
  // The fit runs only on parameters that the preparation accepted, and it must read them
  // afterwards because that step works on the material itself.
  const SeyFitResult fit = FitSeyScale(material.eMax, material.range1, material.exponent1,
                                       material.range2, material.exponent2);
  if (!fit.found) {
    log << "Bad SEY Fit for Material " << material.name << '\n';
    return false;
  }
  material.seyRangeScale = fit.scale;
  return true;
}

bool ReadMaterialsDefined(ReadNew& r) {
  const std::string fileName = "materials_defined.dat";
  InputFile file;
  if (!OpenEnvironmentInput(fileName, file)) {
    *logStream << "error opening materials_defined.dat" << '\n';
    return false;
  }
  MaterialDeck deck(file, fileName);
  int count = 0;
  if (!deck.ReadCount(count, *logStream)) return false;
  // ReadCount lets a negative count through, as it only compares positive ones with the file's
  // length. Cast to an unsigned size below, -1 would become a huge allocation. A count of 0 is
  // valid and gives an empty table.
  if (count < 0) {
    *logStream << "materials_defined.dat: material count " << count << " is out of range" << '\n';
    return false;
  }
  r.surfaceMaterialTable.definedMaterials.assign(static_cast<std::size_t>(count),
                                                 SurfaceMaterial{});
  r.surfaceMaterialTable.materialNameWidth = 1;
  for (SurfaceMaterial& material : r.surfaceMaterialTable.definedMaterials) {
    if (deck.ReadBlock(material, MaterialBlockOptions{}, *logStream) != MaterialDeck::Block::read) {
      return false;
    }
    // The width is the longest name plus one for a gap: with "Gold" and "Kapton" it ends at 7.
    r.surfaceMaterialTable.materialNameWidth = std::max(r.surfaceMaterialTable.materialNameWidth,
                                                        static_cast<int>(material.name.size()) + 1);
    if (!CheckSeyFit(r, material)) return false;
  }
  return true;
}
