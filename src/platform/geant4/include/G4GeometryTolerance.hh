/*
 * Supplies the surface thickness, which stays at 1e-9 mm because no setter exists.
 */
#pragma once

#include "globals.hh"

class G4GeometryTolerance {
public:
  static G4GeometryTolerance* GetInstance();
  // Thickness of a surface [mm].
  G4double GetSurfaceTolerance() const { return fCarTolerance; }

private:
  G4GeometryTolerance() = default;
  G4double fCarTolerance = 1e-9;
};
