/*
 * Common base for electromagnetic fields, adding no behaviour to G4Field.
 */
#pragma once

#include "G4Field.hh"

class G4ElectroMagneticField : public G4Field {
public:
  G4ElectroMagneticField() = default;
};
