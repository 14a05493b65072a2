#pragma once
// Ions by proton number Z, mass number A and excitation energy. An ion is made at its first
// request and entered in the particle table; its charge is Z (fully stripped) and, on the stand-in,
// its mass is A atomic mass units plus the excitation energy.

#include "globals.hh"

class G4ParticleDefinition;

class G4IonTable {
public:
  static G4IonTable* GetIonTable();

  // Null (with a warning) for Z below 1 or above 118, or A below Z.
  G4ParticleDefinition* GetIon(G4int Z, G4int A, G4double E, G4int J = 0);
  // "He4", "Xe131[100.000]" (excitation energy in keV).
  static G4String GetIonName(G4int Z, G4int A, G4double E);
  // "H", "He", ...; empty outside 1 to 118.
  static G4String GetElementName(G4int Z);
};
