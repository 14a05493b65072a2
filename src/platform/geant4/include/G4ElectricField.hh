/*
 * Field base whose answer is that it changes a particle's energy.
 */
#pragma once

#include "G4ElectroMagneticField.hh"

class G4ElectricField : public G4ElectroMagneticField {
public:
  G4ElectricField() = default;
  G4bool DoesFieldChangeEnergy() const override { return true; }
};
