#pragma once
// Equation of motion of a charged particle in an electromagnetic field; the stand-in integrates
// nothing.

#include "G4ElectroMagneticField.hh"
#include "G4EquationOfMotion.hh"

class G4EqMagElectricField : public G4EquationOfMotion {
public:
  explicit G4EqMagElectricField(G4ElectroMagneticField* emField) : G4EquationOfMotion(emField) {}
};
