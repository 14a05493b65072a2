#pragma once
// A navigator. The stand-in keeps its settings, records the locating calls made to it, and answers
// GetGlobalExitNormal with the exit normal of the step being replayed (SetStandInExitNormal).

#include <cfloat>
#include <vector>

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4VPhysicalVolume;

// Stand-in only: one call made to a navigator or the path finder.
struct G4StandInNavigationCall {
  G4String what;  // the operation's name
  G4ThreeVector point;
  G4ThreeVector direction;  // LocateGlobalPointAndSetup only, when a direction was given
  G4bool hasDirection = false;
  G4bool relativeSearch = false;
  G4bool ignoreDirection = false;
  G4double maxLength = 0.0;  // ComputeSafety only
  G4bool keepState = false;  // ComputeSafety only
};

class G4Navigator {
public:
  G4Navigator() = default;
  virtual ~G4Navigator() = default;
  G4Navigator(const G4Navigator&) = delete;
  G4Navigator& operator=(const G4Navigator&) = delete;

  void SetPushVerbosity(G4bool mode) { pushVerbosity = mode; }
  G4bool GetPushVerbosity() const { return pushVerbosity; }
  void SetVerboseLevel(G4int level) { verboseLevel = level; }
  G4int GetVerboseLevel() const { return verboseLevel; }

  virtual G4ThreeVector GetGlobalExitNormal(const G4ThreeVector& point, G4bool* valid);
  virtual G4VPhysicalVolume* LocateGlobalPointAndSetup(const G4ThreeVector& point,
                                                       const G4ThreeVector* direction = nullptr,
                                                       const G4bool pRelativeSearch = true,
                                                       const G4bool ignoreDirection = true);
  virtual G4double ComputeSafety(const G4ThreeVector& globalpoint,
                                 const G4double pProposedMaxLength = DBL_MAX,
                                 const G4bool keepState = true);
  void SetGeometricallyLimitedStep();

  // Stand-in only.
  void SetStandInExitNormal(const G4ThreeVector& normal, G4bool valid = true) {
    exitNormal = normal;
    exitNormalValid = valid;
  }
  const std::vector<G4StandInNavigationCall>& GetStandInCalls() const { return calls; }
  void ClearStandInCalls() { calls.clear(); }

private:
  G4bool pushVerbosity = true;
  G4int verboseLevel = 0;
  G4ThreeVector exitNormal;
  G4bool exitNormalValid = false;
  std::vector<G4StandInNavigationCall> calls;
};
