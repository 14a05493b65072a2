#pragma once
// The process's transportation manager: the global field manager and the tracking navigator.

#include <memory>

#include "globals.hh"

class G4FieldManager;
class G4Navigator;

class G4TransportationManager {
public:
  static G4TransportationManager* GetTransportationManager();
  ~G4TransportationManager();

  G4FieldManager* GetFieldManager() const { return fieldManager.get(); }
  G4Navigator* GetNavigatorForTracking() const { return trackingNavigator.get(); }

private:
  G4TransportationManager();
  std::unique_ptr<G4FieldManager> fieldManager;
  std::unique_ptr<G4Navigator> trackingNavigator;
};
