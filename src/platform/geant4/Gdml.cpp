// The GDML reader of the stand-in: the model built in code, or a lone "World" box.

#include <fstream>
#include <optional>

#include "G4Box.hh"
#include "G4Exception.hh"
#include "G4GDMLParser.hh"
#include "G4LogicalVolume.hh"
#include "G4PVPlacement.hh"
#include "platform/InputBounds.h"

namespace {
// Answers a GDML read without parsing the file's contents. Read checks that the file can be
// opened, then copies into the parser either the model registered through SetStandInModel or a
// lone world box. The registered model is shared by all parsers, so it must be set before Read;
// later changes do not reach a parser that has already read.
std::optional<G4GDMLStandInModel>& BuiltModel() {
  static std::optional<G4GDMLStandInModel> model;
  return model;
}

// One lone world per process, made at the first read that needs it.
G4VPhysicalVolume* LoneWorld() {
  // The lambda runs once, and the volumes are never freed. G4Box takes half-lengths, so each edge
  // is 2000 long.
  static G4VPhysicalVolume* world = [] {
    auto* box = new G4Box("World", 1000.0, 1000.0, 1000.0);
    auto* volume = new G4LogicalVolume(box, nullptr, "World");
    return static_cast<G4VPhysicalVolume*>(
        new G4PVPlacement(nullptr, G4ThreeVector(), volume, "World", nullptr, false, 0));
  }();
  return world;
}
}  // namespace

void G4GDMLParser::SetStandInModel(const G4GDMLStandInModel& built) { BuiltModel() = built; }

void G4GDMLParser::ClearStandInModel() { BuiltModel().reset(); }

void G4GDMLParser::Read(const G4String& filename, G4bool validate) {
  fileName = filename;
  validated = validate;
  if (!plexa_platform::UnreadableInput(filename).empty() || !std::ifstream(filename)) {
    const G4String message = "Unable to open document: " + filename;
    G4Exception("G4GDMLRead::Read()", "InvalidRead", FatalException, message.c_str());
    // Reached only when an installed exception handler chose to go on. The model and the read flag
    // then keep their earlier values.
    return;
  }
  if (BuiltModel()) {
    model = *BuiltModel();
  } else {
    model = {};
    model.world = LoneWorld();
  }
  read = true;
}

G4VPhysicalVolume* G4GDMLParser::GetWorldVolume(const G4String& setupName) const {
  // Null until a read has succeeded, and for any setup name other than "Default".
  if (!read || setupName != "Default") return nullptr;
  return model.world;
}

G4GDMLAuxListType G4GDMLParser::GetVolumeAuxiliaryInformation(G4LogicalVolume* logvol) const {
  const auto found = model.volumeAuxiliaries.find(logvol);
  return found == model.volumeAuxiliaries.end() ? G4GDMLAuxListType() : found->second;
}
