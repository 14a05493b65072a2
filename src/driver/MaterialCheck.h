#pragma once
// materials_defined.dat read for the secondary-emission check, and the check of one material's
// secondary-electron-yield (SEY) parameters with the fit of its yield curve's scale.


#include "surface/SurfaceMaterial.h"

class ReadNew;

// Reads materials_defined.dat of the working directory into definedMaterials (resized to the count
// on its first line) and runs CheckSeyFit on each material as it is read. False, after the
// reason on the log, when the file does not open, its count is unusable or a material fails
// (later materials are then not read).
bool ReadMaterialsDefined(ReadNew& r);

// True when the material's yield parameters are usable and a scale was found (stored in
// seyScale). A b1 of exactly -1 asks for a single-term curve derived from value 4 and value 15
// (values 7 to 10 rewritten); otherwise bad parameters are reported, DMAX and the scale set to 0.
bool CheckSeyFit(ReadNew& r, SurfaceMaterial& material);

// The scale search of the fit on its own: the scale v of the curve (1 - exp(-v S(E))) / S'(E),
// with S(E) = b1 E^q1 + b2 E^q2, whose maximum lies at emax. Returns false when no scale is found
// within the outer iteration bound or when the inner maximum search stops making progress.
struct SeyFitResult {
  bool found = false;
  double scale = 0.0;
  int iterations = 0;
};
SeyFitResult FitSeyScale(double emax, double b1, double q1, double b2, double q2);
