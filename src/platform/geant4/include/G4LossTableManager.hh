#pragma once
// The manager of the energy-loss tables; on the stand-in it holds the atomic de-excitation.

#include <memory>

#include "G4VAtomDeexcitation.hh"

class G4LossTableManager {
public:
  static G4LossTableManager* Instance();
  // Takes ownership; replaces (and deletes) the one set before.
  void SetAtomDeexcitation(G4VAtomDeexcitation* p) {
    if (p != atomDeexcitation.get()) atomDeexcitation.reset(p);
  }
  G4VAtomDeexcitation* AtomDeexcitation() const { return atomDeexcitation.get(); }

private:
  G4LossTableManager() = default;
  std::unique_ptr<G4VAtomDeexcitation> atomDeexcitation;
};
