#pragma once
// materials_defined.dat read for the secondary-emission check, and the check of one material's
// secondary-electron-yield (SEY) parameters with the fit of its yield curve's scale. The file's
// grammar and the fit are surface charging's (decks/MaterialDeck.h, decks/SeyFit.h).

#include "core/SurfaceMaterial.h"
#include "decks/SeyFit.h"

class ReadNew;

// Reads materials_defined.dat of the working directory into definedMaterials (resized to the count
// on its first line) and runs CheckSeyFit on each material as it is read. Values 7 to 10 are
// always the first yield form's, and no conductivity clamp applies. False, after the reason on
// the log, when the file does not open, its count is unusable, a line cannot be read (named by
// file and line) or a material fails (later materials are then not read).
bool ReadMaterialsDefined(ReadNew& r);

// True when the material's yield parameters are usable and a scale was found (stored in
// seyRangeScale: the midpoint of the search's final bracket). A range1 of exactly -1 asks for a
// single-term curve derived from Z and the density; otherwise bad parameters are reported,
// deltaMax and the scale set to 0.
bool CheckSeyFit(ReadNew& r, SurfaceMaterial& material);
