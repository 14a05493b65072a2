#pragma once
// The naturally occurring isotopes of the elements Z = 1 to 92 with their abundances in percent
// (the natural isotopic composition). Isotopes are numbered from 0 in order of Z, then nucleon
// count; an element without a stable isotope (Tc, Pm, Po to Ac, and Z above 92) has none.

#include "globals.hh"

class G4StableIsotopes {
public:
  G4StableIsotopes() = default;

  // 0 for Z without listed isotopes (or outside 1 to 92).
  G4int GetNumberOfIsotopes(G4int Z) const;
  // The number of the first isotope of Z; -1 when Z has none.
  G4int GetFirstIsotope(G4int Z) const;
  // Nucleon count and abundance [percent] of isotope number `number`; 0 out of range.
  G4int GetIsotopeNucleonCount(G4int number) const;
  G4double GetAbundance(G4int number) const;
  // The element's symbol ("H", "He", ...); empty outside 1 to 118.
  G4String GetName(G4int Z) const;
};
