#pragma once
// The modular physics list of the radiation transport: transportation, one EM constructor chosen
// by name ("/testem/phys/addPhysics"), optional hadron elastic physics, decay, the step limiter
// and, when the run asks for "FTFP_BERT", screened nuclear recoil with atomic de-excitation.

#include <memory>

#include "G4VModularPhysicsList.hh"
#include "globals.hh"

class G4VPhysicsConstructor;
class PhysicsListMessenger;

// Set by the run control from geo_plexa_int.in before the list is made: an "addPhysics FTFP_BERT"
// line, and the default production cut of a "G4Cut" line [mm].
inline bool ftfpBertRequested = false;
inline double g4CutValue = 0.0001;

class PhysicsList : public G4VModularPhysicsList {
public:
  PhysicsList();
  ~PhysicsList() override;

  void ConstructParticle() override;
  void ConstructProcess() override;

  // Installs the EM constructor of that name (or hadron elastic physics for "had_elastic"); with
  // an FTFP_BERT request, whatever the name, a new standard set named "FTFP_BERT".
  void AddPhysicsList(const G4String& name);

  const G4String& GetEmName() const { return emName; }
  const G4VPhysicsConstructor* GetEmPhysicsList() const { return emPhysicsList.get(); }
  const G4VPhysicsConstructor* GetHadronElasticPhysics() const {
    return hadronElasticPhysics.get();
  }

private:
  void AddDecay();
  void AddStepMax();
  void AddScreenedNuclearRecoil();

  std::unique_ptr<PhysicsListMessenger> messenger;
  G4String emName;
  std::unique_ptr<G4VPhysicsConstructor> emPhysicsList;
  std::unique_ptr<G4VPhysicsConstructor> hadronElasticPhysics;
};
