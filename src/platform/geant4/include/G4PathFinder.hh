#pragma once
// The path finder of the process. The stand-in records the calls made to it.

#include <vector>

#include "G4Navigator.hh"
#include "G4ThreeVector.hh"
#include "globals.hh"

class G4PathFinder {
public:
  static G4PathFinder* GetInstance();

  void ReLocate(const G4ThreeVector& position);
  G4double ComputeSafety(const G4ThreeVector& globalPoint);

  // Stand-in only.
  const std::vector<G4StandInNavigationCall>& GetStandInCalls() const { return calls; }
  void ClearStandInCalls() { calls.clear(); }

private:
  G4PathFinder() = default;
  std::vector<G4StandInNavigationCall> calls;
};
