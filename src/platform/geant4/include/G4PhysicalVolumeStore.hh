#pragma once
// Every placed volume made, in the order made.

#include <vector>

#include "G4VPhysicalVolume.hh"

class G4PhysicalVolumeStore : public std::vector<G4VPhysicalVolume*> {
public:
  static G4PhysicalVolumeStore* GetInstance();
  static void Register(G4VPhysicalVolume* pVolume);
  static void DeRegister(G4VPhysicalVolume* pVolume);
  // Deletes every placed volume in the store.
  static void Clean();
  G4VPhysicalVolume* GetVolume(const G4String& name, G4bool verbose = true) const;

private:
  G4PhysicalVolumeStore() = default;
};
