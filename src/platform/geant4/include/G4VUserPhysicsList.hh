#pragma once
// Base of a physics list. The run manager asks it for its particles when it is handed over and
// for its processes and cuts at initialisation; on the stand-in no process acts on a track.

#include "G4ParticleTable.hh"
#include "globals.hh"

class G4VUserPhysicsList {
public:
  G4VUserPhysicsList() = default;
  virtual ~G4VUserPhysicsList() = default;
  G4VUserPhysicsList(const G4VUserPhysicsList&) = delete;
  G4VUserPhysicsList& operator=(const G4VUserPhysicsList&) = delete;

  virtual void ConstructParticle() = 0;
  virtual void ConstructProcess() = 0;
  virtual void SetCuts() {}

  void SetDefaultCutValue(G4double newCutValue) { defaultCutValue = newCutValue; }
  G4double GetDefaultCutValue() const { return defaultCutValue; }
  void SetVerboseLevel(G4int value) { verboseLevel = value; }
  G4int GetVerboseLevel() const { return verboseLevel; }

protected:
  // Attaches the transportation process to every particle of the table.
  void AddTransportation();
  G4ParticleTable::G4PTblDicIterator* GetParticleIterator() const {
    return G4ParticleTable::GetParticleTable()->GetIterator();
  }

  G4double defaultCutValue = 0.7;  // [mm]
  G4int verboseLevel = 1;
};
