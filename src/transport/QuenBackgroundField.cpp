/*
 * Hands the solved electric field to Geant4 as a six-component field, and at run setup builds the
 * integration chain that tracks particles through it. The chain goes from field to equation of
 * motion, stepper, driver and chord finder. Each link keeps a plain pointer to the one before, so
 * the run action must hold them all while tracking uses the global field manager.
 */
#include "transport/QuenBackgroundField.h"

#include <ostream>

#include "G4ChordFinder.hh"
#include "G4DormandPrince745.hh"
#include "G4EqMagElectricField.hh"
#include "G4FieldManager.hh"
#include "G4InterpolationDriver.hh"
#include "G4TransportationManager.hh"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "transport/BackgroundFieldValue.h"
#include "transport/QuenRunAction.h"

void QuenBackgroundField::GetFieldValue(const G4double point[4], G4double* field) const {
  for (int i = 0; i < 6; ++i) field[i] = 0.0;
  // Toolkit millimetres to metres.
  const double x = point[0] * 0.001;
  const double y = point[1] * 0.001;
  const double z = point[2] * 0.001;
  const std::array<double, 3> e =
      BackgroundFieldAt(*runAction->volumetrics, *runAction->elementTree, runAction->nodeEx,
                        runAction->nodeEy, runAction->nodeEz, x, y, z);
  // The electric part sits in slots 3 to 5, so the magnetic slots 0 to 2 keep the zeros set above.
  for (int a = 0; a < 3; ++a) field[3 + a] = VoltPerMetreToToolkit(e[a]);
}

void QuenRunAction::SetUpBackgroundField() {
  std::ostream& log = *logStream;
  log << "********Background field info**************" << '\n';
  if (!backgroundFieldOn) {
    log << "********Background field is OFF**************" << '\n';
    return;
  }
  log << "********Background field is ON**************" << '\n';
  backgroundField = std::make_unique<QuenBackgroundField>(this);
  equationOfMotion = std::make_unique<G4EqMagElectricField>(backgroundField.get());
  minimumStep = 0.01;
  // This is the toolkit's own global manager, so the run action only borrows it.
  fieldManager = G4TransportationManager::GetTransportationManager()->GetFieldManager();
  fieldManager->SetDetectorField(backgroundField.get(), 0);
  // Eight variables: position, momentum, energy and time, since the field changes the energy.
  stepper_ = std::make_unique<G4DormandPrince745>(equationOfMotion.get(), 8);
  driver_ = std::make_unique<G4InterpolationDriver<G4DormandPrince745>>(
      minimumStep, stepper_.get(), stepper_->GetNumberOfVariables(), 0);
  chordFinder_ = std::make_unique<G4ChordFinder>(driver_.get());
  fieldManager->SetChordFinder(chordFinder_.get());
  // A tolerance of zero or less leaves the toolkit's own value in force.
  if (kminEps > 0) fieldManager->SetMinimumEpsilonStep(kminEps);
  if (kmaxEps > 0) fieldManager->SetMaximumEpsilonStep(kmaxEps);
  if (sim.kDeltaOneStep > 0) {
    fieldManager->SetDeltaOneStep(sim.kDeltaOneStep);
    chordFinder_->SetDeltaChord(sim.kDeltaOneStep);
  }
}
