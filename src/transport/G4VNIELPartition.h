#pragma once
// How the energy a nucleus deposits splits into non-ionising and ionising parts.

#include "globals.hh"

class G4Material;

class G4VNIELPartition {
public:
  G4VNIELPartition() = default;
  virtual ~G4VNIELPartition() = default;
  G4VNIELPartition(const G4VNIELPartition&) = delete;
  G4VNIELPartition& operator=(const G4VNIELPartition&) = delete;

  // The non-ionising fraction, in [0, 1], of `energy` [MeV] deposited by a projectile of charge
  // number z1 and mass number a1 in `material`.
  virtual G4double NielFraction(G4int z1, G4double a1, const G4Material* material,
                                G4double energy) const = 0;
};
