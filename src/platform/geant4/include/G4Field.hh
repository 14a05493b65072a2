#pragma once

#include "globals.hh"

class G4Field {
public:
  explicit G4Field(G4bool gravityOn = false) : fGravityActive(gravityOn) {}
  virtual ~G4Field() = default;
  G4Field(const G4Field&) = delete;
  G4Field& operator=(const G4Field&) = delete;

  // Point: x, y, z, t; fieldArr: Bx, By, Bz, then Ex, Ey, Ez for an electromagnetic field.
  virtual void GetFieldValue(const G4double Point[4], G4double* fieldArr) const = 0;
  virtual G4bool DoesFieldChangeEnergy() const = 0;
  virtual G4Field* Clone() const { return nullptr; }
  G4bool IsGravityActive() const { return fGravityActive; }

private:
  G4bool fGravityActive;
};
