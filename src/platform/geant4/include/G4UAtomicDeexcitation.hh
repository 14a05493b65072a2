#pragma once

#include "G4VAtomDeexcitation.hh"

// Supplies only a fixed name; settings and their locks are inherited.
class G4UAtomicDeexcitation : public G4VAtomDeexcitation {
public:
  G4UAtomicDeexcitation() : G4VAtomDeexcitation("UAtomDeexcitation") {}
};
