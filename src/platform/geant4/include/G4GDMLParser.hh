#pragma once
// The GDML reader. The stand-in parses no GDML (and needs no XML library): Read records the file
// name and the validation flag and fails, as the toolkit does, on a file that cannot be opened; the
// world and the auxiliary lists it then yields are those of the model a test built in code
// (SetStandInModel), or else a lone "World" box with no auxiliary entries.

#include <map>
#include <vector>

#include "G4GDMLAuxStructType.hh"
#include "globals.hh"

class G4LogicalVolume;
class G4VPhysicalVolume;

// Stand-in only: what Read yields. The volumes live as long as the process, as read volumes do.
struct G4GDMLStandInModel {
  G4VPhysicalVolume* world = nullptr;
  std::map<const G4LogicalVolume*, G4GDMLAuxListType> volumeAuxiliaries;
  G4GDMLAuxListType globalAuxiliaries;
};

class G4GDMLParser {
public:
  G4GDMLParser() = default;

  // A file that cannot be opened ends the program through a fatal G4Exception.
  void Read(const G4String& filename, G4bool validate = true);
  // Makes the regions that the read model declares.
  void ImportRegions() { regionsImported = true; }

  // The world of the named setup; null before Read and for a setup other than "Default".
  G4VPhysicalVolume* GetWorldVolume(const G4String& setupName = "Default") const;
  // The auxiliary entries of the volume (empty when it has none).
  G4GDMLAuxListType GetVolumeAuxiliaryInformation(G4LogicalVolume* logvol) const;
  // The model's global auxiliary entries.
  const G4GDMLAuxListType* GetAuxList() const { return &model.globalAuxiliaries; }

  // Stand-in only.
  static void SetStandInModel(const G4GDMLStandInModel& built);
  static void ClearStandInModel();
  const G4String& GetStandInFileName() const { return fileName; }
  G4bool GetStandInValidate() const { return validated; }
  G4bool GetStandInRegionsImported() const { return regionsImported; }

private:
  G4String fileName;
  G4bool validated = false;
  G4bool regionsImported = false;
  G4bool read = false;
  G4GDMLStandInModel model;
};
