/*
 * Finds what share of an energy is non-ionising, treating a compound as if it were made of its
 * most numerous element alone. That element's charge and molar mass are read from the material and
 * passed with the projectile's to LindhardRobinsonFraction, together with the power table filled
 * once at construction.
 */
#include "transport/G4LindhardRobinsonPartition.h"

#include "G4Material.hh"

G4LindhardRobinsonPartition::G4LindhardRobinsonPartition() : z23(LindhardTwoThirdsPowers()) {}

G4double G4LindhardRobinsonPartition::NielFraction(G4int z1, G4double a1,
                                                   const G4Material* material,
                                                   G4double energy) const {
  const std::size_t count = material ? material->GetNumberOfElements() : 0;
  if (count == 0) return 0.0;
  const G4double* atoms = material->GetVecNbOfAtomsPerVolume();
  std::size_t target = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (atoms[i] > atoms[target]) target = i;
  }
  const G4Element* element = material->GetElement(static_cast<G4int>(target));
  const G4int z2 = static_cast<G4int>(element->GetZ());
  // The molar mass in g/mole: toolkit units have 6.241508573669132e21 per gram.
  const G4double a2 = element->GetA() / 6.241508573669132e21;
  const auto outside = [this](G4int z) { return z < 1 || z >= static_cast<G4int>(maxZ); };
  // This block reports and changes neither number. The flag has to be mutable because the method
  // is const.
  if ((outside(z1) || outside(z2)) && !reportedOutOfRange) {
    reportedOutOfRange = true;
    G4ExceptionDescription message;
    message << "charge number " << z1 << " or atomic number " << z2 << " (in "
            << material->GetName() << ") is outside 1 to " << maxZ - 1
            << "; the nearest end is used (reported once)";
    G4Exception("G4LindhardRobinsonPartition::NielFraction", "em_niel01", JustWarning, message);
  }
  return LindhardRobinsonFraction(z23, z1, a1, z2, a2, energy);
}
