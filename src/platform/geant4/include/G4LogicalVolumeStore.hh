#pragma once
// Every logical volume made, in the order made, with a name map for look-ups.

#include <map>
#include <vector>

#include "G4LogicalVolume.hh"

class G4LogicalVolumeStore : public std::vector<G4LogicalVolume*> {
public:
  static G4LogicalVolumeStore* GetInstance();
  static void Register(G4LogicalVolume* pVolume);
  static void DeRegister(G4LogicalVolume* pVolume);
  // Deletes every logical volume in the store.
  static void Clean();

  // The first volume of that name (the last with reverseSearch); null when there is none, and
  // with verbose set a warning says so.
  G4LogicalVolume* GetVolume(const G4String& name, G4bool verbose = true,
                             G4bool reverseSearch = false) const;
  // Rebuilds the name map from the volumes' present names.
  void UpdateMap();
  // Stand-in only: how often UpdateMap ran.
  G4int GetStandInMapUpdates() const { return mapUpdates; }

private:
  G4LogicalVolumeStore() = default;
  std::map<G4String, std::vector<G4LogicalVolume*>> bmap;
  G4int mapUpdates = 0;
};
