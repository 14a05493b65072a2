// Field manager and transportation manager of the stand-in.

#include <cfloat>

#include "G4FieldManager.hh"
#include "G4Navigator.hh"
#include "G4TransportationManager.hh"

// Stores the detector field and its accuracy limits, and hands out one process-wide transportation
// manager that owns the field manager and a navigator.
G4bool G4FieldManager::SetDetectorField(G4Field* detectorField, G4int mode) {
  field = detectorField;
  failMode = mode;
  return true;
}

G4bool G4FieldManager::SetMinimumEpsilonStep(G4double newEpsMin) {
  // Written as negated comparisons so that NaN is refused too. The second test refuses values too
  // small to change 1.0 in double precision, such as 1e-17.
  if (!(newEpsMin > 0.0) || !(1.0 + newEpsMin > 1.0)) return false;
  epsilonMin = newEpsMin;
  return true;
}

G4bool G4FieldManager::SetMaximumEpsilonStep(G4double newEpsMax) {
  // A maximum below the current minimum is also refused, so a new minimum should be set first.
  if (!(newEpsMax > 0.0) || !(1.0 + newEpsMax > 1.0) || newEpsMax < epsilonMin) return false;
  epsilonMax = newEpsMax;
  return true;
}

G4TransportationManager::G4TransportationManager()
    : fieldManager(std::make_unique<G4FieldManager>()),
      trackingNavigator(std::make_unique<G4Navigator>()) {}

G4TransportationManager::~G4TransportationManager() = default;

G4TransportationManager* G4TransportationManager::GetTransportationManager() {
  static G4TransportationManager* const instance = new G4TransportationManager();
  return instance;
}
