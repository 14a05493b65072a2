/*
 * Ties an equation of motion to the field it works on, as a base for concrete equations.
 */
#pragma once

#include "globals.hh"

class G4Field;

class G4EquationOfMotion {
public:
  explicit G4EquationOfMotion(G4Field* field) : itsField(field) {}
  virtual ~G4EquationOfMotion() = default;
  G4EquationOfMotion(const G4EquationOfMotion&) = delete;
  G4EquationOfMotion& operator=(const G4EquationOfMotion&) = delete;

  G4Field* GetFieldObj() const { return itsField; }
  void SetFieldObj(G4Field* field) { itsField = field; }

private:
  // Not owned: the destructor leaves the field alone, so it must outlive its use here.
  G4Field* itsField;
};
