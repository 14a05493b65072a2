#pragma once
// Every solid made, in the order made.

#include <vector>

#include "G4VSolid.hh"

class G4SolidStore : public std::vector<G4VSolid*> {
public:
  static G4SolidStore* GetInstance();
  static void Register(G4VSolid* pSolid);
  static void DeRegister(G4VSolid* pSolid);
  // Deletes every solid in the store.
  static void Clean();

private:
  G4SolidStore() = default;
};
