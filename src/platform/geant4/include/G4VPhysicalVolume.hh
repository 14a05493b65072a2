#pragma once
// A placed volume; on the stand-in only its name and, for the world, nothing else.

#include "globals.hh"

class G4VPhysicalVolume {
public:
  explicit G4VPhysicalVolume(const G4String& name) : name(name) {}
  virtual ~G4VPhysicalVolume() = default;
  G4VPhysicalVolume(const G4VPhysicalVolume&) = delete;
  G4VPhysicalVolume& operator=(const G4VPhysicalVolume&) = delete;

  const G4String& GetName() const { return name; }
  void SetName(const G4String& value) { name = value; }

private:
  G4String name;
};
