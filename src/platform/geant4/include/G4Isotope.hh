#pragma once
// An isotope: proton number Z, nucleon number N and molar mass A (toolkit units, g/mole scale).

#include "globals.hh"

class G4Isotope {
public:
  // A of 0 takes N grams per mole.
  G4Isotope(const G4String& name, G4int z, G4int n, G4double a = 0.0);
  G4Isotope(const G4Isotope&) = delete;
  G4Isotope& operator=(const G4Isotope&) = delete;

  const G4String& GetName() const { return name; }
  G4int GetZ() const { return z; }
  G4int GetN() const { return n; }
  G4double GetA() const { return a; }

private:
  G4String name;
  G4int z;
  G4int n;
  G4double a;
};
