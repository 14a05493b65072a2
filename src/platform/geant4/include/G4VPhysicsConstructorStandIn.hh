/*
 * Generates a concrete toolkit physics constructor from one macro call. The generated class passes
 * its name and builder type to the base, makes no particles, and appends to the shared list on
 * each ConstructProcess call, so the list keeps call order and repeats.
 */
#pragma once
// Stand-in only: a toolkit physics constructor that attaches nothing and records that it was
// asked to (G4StandInConstructedPhysics).

#include "G4VPhysicsConstructor.hh"

// The recorded text is the class name as spelt in the macro call, so an instance given another
// name is still listed under its class.
#define G4_STANDIN_PHYSICS_CONSTRUCTOR(ClassName, defaultName, builderType)                   \
  class ClassName : public G4VPhysicsConstructor {                                            \
  public:                                                                                     \
    explicit ClassName(G4int ver = 1, const G4String& name = defaultName)                     \
        : G4VPhysicsConstructor(name, builderType) {                                          \
      SetVerboseLevel(ver);                                                                   \
    }                                                                                         \
    void ConstructParticle() override {}                                                      \
    void ConstructProcess() override { G4StandInConstructedPhysics().push_back(#ClassName); } \
  };
