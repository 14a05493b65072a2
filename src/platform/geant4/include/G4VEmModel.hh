#pragma once
// An electromagnetic model: on the stand-in, its name and the settings a physics constructor gives
// it. A locked model keeps its settings.

#include "globals.hh"

class G4VEmModel {
public:
  explicit G4VEmModel(const G4String& nam) : name(nam) {}
  virtual ~G4VEmModel() = default;
  G4VEmModel(const G4VEmModel&) = delete;
  G4VEmModel& operator=(const G4VEmModel&) = delete;

  const G4String& GetName() const { return name; }
  void SetPolarAngleLimit(G4double val) {
    if (!isLocked) polarAngleLimit = val;
  }
  G4double PolarAngleLimit() const { return polarAngleLimit; }
  void SetLocked(G4bool val) { isLocked = val; }
  G4bool IsLocked() const { return isLocked; }

private:
  G4String name;
  G4double polarAngleLimit = 3.141592653589793;  // [rad]
  G4bool isLocked = false;
};

#define G4_STANDIN_EM_MODEL(ClassName, defaultName)                            \
  class ClassName : public G4VEmModel {                                        \
  public:                                                                      \
    explicit ClassName(const G4String& nam = defaultName) : G4VEmModel(nam) {} \
  };
