#pragma once
// Lindhard's non-ionising fraction in Robinson's form, for the material's most abundant element
// (by atoms per volume, the first on ties).

#include <cstdint>

#include "transport/G4VNIELPartition.h"
#include "transport/LindhardRobinson.h"

class G4LindhardRobinsonPartition : public G4VNIELPartition {
public:
  G4LindhardRobinsonPartition();

  // A charge or atomic number outside 1 ... 119 is taken as the nearest end, and the first such
  // number is reported (a warning, once per partition). A material without elements gives 0.
  G4double NielFraction(G4int z1, G4double a1, const G4Material* material,
                        G4double energy) const override;

  // z^(2/3) by z.
  const LindhardPowers z23;
  const std::uint64_t maxZ = lindhardMaxZ;

private:
  mutable bool reportedOutOfRange = false;
};
