#pragma once
// A physics constructor: a named set of processes that a physics list asks to make its particles
// and to attach its processes. Every constructor in existence is known to the constructor
// registry.

#include <vector>

#include "G4BuilderType.hh"
#include "G4ParticleTable.hh"
#include "globals.hh"

class G4VPhysicsConstructor {
public:
  explicit G4VPhysicsConstructor(const G4String& name = "");
  G4VPhysicsConstructor(const G4String& name, G4int physics_type);
  virtual ~G4VPhysicsConstructor();
  G4VPhysicsConstructor(const G4VPhysicsConstructor&) = delete;
  G4VPhysicsConstructor& operator=(const G4VPhysicsConstructor&) = delete;

  virtual void ConstructParticle() = 0;
  virtual void ConstructProcess() = 0;
  virtual void TerminateWorker() {}

  void SetPhysicsName(const G4String& name) { namePhysics = name; }
  const G4String& GetPhysicsName() const { return namePhysics; }
  void SetPhysicsType(G4int val) { typePhysics = val; }
  G4int GetPhysicsType() const { return typePhysics; }
  void SetVerboseLevel(G4int value) { verboseLevel = value; }
  G4int GetVerboseLevel() const { return verboseLevel; }

protected:
  G4ParticleTable::G4PTblDicIterator* GetParticleIterator() const;

  G4int verboseLevel = 0;
  G4String namePhysics;
  G4int typePhysics = bUnknown;
};

// Stand-in only: the constructors of the toolkit whose ConstructProcess ran, by class name, oldest
// first (the toolkit's own constructors attach nothing on the stand-in).
std::vector<G4String>& G4StandInConstructedPhysics();
