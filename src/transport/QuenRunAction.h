#pragma once
// The transport's run action: sizes and zeroes the tallies at every run start, turns them into
// element and node results at the run's end, keeps the field solver's node field for the
// background field, owns the plume source and writes mesh.energy and mesh.track_info when the run
// manager deletes it at shutdown. What needs no toolkit is RunTallies.

#include <memory>
#include <string>
#include <vector>

#include "G4UserRunAction.hh"
#include "transport/RunTallies.h"

class G4EqMagElectricField;
class G4FieldManager;
class G4DormandPrince745;
class G4VIntegrationDriver;
class G4ChordFinder;
class QuenBackgroundField;
class QuenPrimaryGeneratorAction;
class PlumeSource;

class QuenRunAction : public G4UserRunAction, public RunTallies {
public:
  QuenRunAction();
  ~QuenRunAction() override;

  void BeginOfRunAction(const G4Run* run) override;
  void EndOfRunAction(const G4Run* run) override;
  void SetMaster(G4bool val = true) override { isMaster = val; }

  // Once, after the settings were copied: the plume source, the result lists, the removal of the
  // partner's exit file and the background field.
  void PrepareRun();
  // Installs the background field as the global field of the geometry (with backgroundFieldOn).
  void SetUpBackgroundField();
  // Around a plume beam: the deck's sources silenced, then given their intensities back.
  void SilenceSources();
  void RestoreSourceIntensities();

  QuenPrimaryGeneratorAction* primaryGenerator = nullptr;  // set by the action initialization
  std::unique_ptr<PlumeSource> plumeSource;

  // The background field and its integration machinery, owned here for the whole run; the global
  // field manager refers to them while they live.
  std::unique_ptr<QuenBackgroundField> backgroundField;
  std::unique_ptr<G4EqMagElectricField> equationOfMotion;
  G4FieldManager* fieldManager = nullptr;
  double minimumStep = 0.01;  // [mm] of the integration driver

private:
  std::unique_ptr<G4DormandPrince745> stepper_;
  std::unique_ptr<G4VIntegrationDriver> driver_;
  std::unique_ptr<G4ChordFinder> chordFinder_;
};
