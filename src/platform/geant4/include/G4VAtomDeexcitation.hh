#pragma once
// Atomic de-excitation after ionisation: fluorescence, Auger emission and PIXE. Each of the three
// setters takes effect only while its setting is unlocked, and then locks it.

#include "globals.hh"

class G4VAtomDeexcitation {
public:
  explicit G4VAtomDeexcitation(const G4String& modname = "Deexcitation") : name(modname) {}
  virtual ~G4VAtomDeexcitation() = default;
  G4VAtomDeexcitation(const G4VAtomDeexcitation&) = delete;
  G4VAtomDeexcitation& operator=(const G4VAtomDeexcitation&) = delete;

  const G4String& GetName() const { return name; }
  void SetFluo(G4bool val) {
    if (!isActiveLocked) {
      isActive = val;
      isActiveLocked = true;
    }
  }
  G4bool IsFluoActive() const { return isActive; }
  void SetAuger(G4bool val) {
    if (!isAugerLocked) {
      flagAuger = val;
      isAugerLocked = true;
    }
  }
  G4bool IsAugerActive() const { return flagAuger; }
  void SetPIXE(G4bool val) {
    if (!isPIXELocked) {
      flagPIXE = val;
      isPIXELocked = true;
    }
  }
  G4bool IsPIXEActive() const { return flagPIXE; }
  // Stand-in only.
  G4bool IsFluoLocked() const { return isActiveLocked; }
  G4bool IsAugerLocked() const { return isAugerLocked; }
  G4bool IsPIXELocked() const { return isPIXELocked; }

private:
  G4String name;
  G4bool isActive = false;
  G4bool flagAuger = false;
  G4bool flagPIXE = false;
  G4bool isActiveLocked = false;
  G4bool isAugerLocked = false;
  G4bool isPIXELocked = false;
};
