/*
 * Frames the runs of the transport: a start clears the tallies, the stepping and tracking actions
 * then add to them, and the end turns those of a run that ProcessesRun accepts into results before
 * the next start clears them again. PrepareRun has to come first, since it sizes the result lists
 * and sets the run counter to 0. The counter advances only outside plume runs, and it selects the
 * traced run, the source weights and the last time step. The destructor writes the energy and
 * track summaries and detaches the field.
 */
#include "transport/QuenRunAction.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "G4ChordFinder.hh"
#include "G4DormandPrince745.hh"
#include "G4EqMagElectricField.hh"
#include "G4FieldManager.hh"
#include "G4Run.hh"
#include "G4RunManager.hh"
#include "G4UImanager.hh"
#include "G4VIntegrationDriver.hh"
#include "Randomize.hh"
#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SurfaceTables.h"
#include "mesh/VolumetricsContext.h"
#include "transport/EmExitSignal.h"
#include "transport/PlumeSource.h"
#include "transport/PlumeState.h"
#include "transport/QuenBackgroundField.h"
#include "transport/QuenPrimaryGeneratorAction.h"
#include "transport/RunSeeds.h"

QuenRunAction::QuenRunAction() = default;

QuenRunAction::~QuenRunAction() {
  // Only the root writes the summaries: every process would write its own values into the same
  // working directory.
  if (worldRank == rootRank && volumetrics) {
    std::ostream& log = *logStream;
    if (trackEnergyOn) {
      std::ofstream out("mesh.energy", std::ios::trunc);
      WriteMeshEnergy(out);
      // Flushing first brings a failed buffered write into the stream state; otherwise it would
      // show only when the stream is destroyed, after the check.
      out.flush();
      if (!out) NoteRunFailure("Error writing result file mesh.energy", FailureScope::local);
    }
    if (trackInfoOn) {
      std::ofstream out("mesh.track_info", std::ios::trunc);
      const bool scaled = WriteTrackInfo(out);
      out.flush();
      if (!out) NoteRunFailure("Error writing result file mesh.track_info", FailureScope::local);
      if (!scaled) {
        log << "mesh.track_info holds no particle counts: run " << runNumber
            << " is no time step of spectrum 0\n";
      }
    }
  }
  // The global field manager outlives this action: it must not keep the field or chord finder.
  if (fieldManager) {
    // The pointers are compared so that a field or chord finder installed by other code stays in
    // place.
    if (fieldManager->GetDetectorField() == backgroundField.get()) {
      fieldManager->SetDetectorField(nullptr);
    }
    if (fieldManager->GetChordFinder() == chordFinder_.get()) fieldManager->SetChordFinder(nullptr);
  }
}

void QuenRunAction::PrepareRun() {
  if (sim.plumeSimulation) {
    plumeSource = std::make_unique<PlumeSource>();
    if (primaryGenerator) plumeSource->particleSource = primaryGenerator->particleSource.get();
  }
  runNumber = 0;
  std::remove("az94lgg2y_G4exit.txt");
  SizeResultLists();
  SetUpBackgroundField();
}

void QuenRunAction::BeginOfRunAction(const G4Run*) {
  if (!sim.picSettings.deterministic) {
    CLHEP::HepRandomEngine* engine = CLHEP::HepRandom::getTheEngine();
    // With std::rand() giving 12345 the first seed is 2346; rank 2 drawing 250 next then takes
    // 2346 x (50 + 2) = 121992.
    engine->setSeed(FirstRunSeed(std::rand()), 4);
    if (worldRank != 0) {
      const long seed = static_cast<std::int32_t>(engine->getSeed());
      engine->setSeed(RankRunSeed(seed, std::rand(), worldRank), 4);
    }
  }
  ZeroRunTallies();
  if (G4RunManager* manager = G4RunManager::GetRunManager()) {
    manager->SetRandomNumberStore(sim.picSettings.deterministic);
  }
  std::ostream& log = *logStream;
  if (!plumeRunActive) {
    // A plume run keeps the number of the run before it, so weights looked up by run number stay
    // those of that time step.
    ++runNumber;
    log << "Run Number: " << runNumber << '\n';
  }
  if (runNumber == tracedRun && worldRank == rootRank) {
    volumetrics->simulationTracksFile.open("SimulationTracks.dat", std::ios::trunc);
    if (!volumetrics->simulationTracksFile.is_open())
      ReportOutputFailure("SimulationTracks.dat", "the file could not be opened");
  }
  CheckEmExitSignal();
  ZeroSurfaceTallies(sim.surfaceTables.surfaceElements, sim.surfaceTables.surfaceTriangles.size(),
                     plumeRunActive);
  if (plumeRunActive) plumeEventCount = 0;
}

void QuenRunAction::EndOfRunAction(const G4Run* run) {
  std::ostream& log = *logStream;
  WriteEndOfRun(log, run->GetNumberOfEvent());
  if (ProcessesRun()) {
    // Both calls read tallies that the next BeginOfRunAction zeroes, so they have to happen here.
    AccumulateRunTallies();
    AverageDoseToNodes();
  }
  const int s0 = SpectrumStepCount();
  if (runNumber == s0 && worldRank == rootRank && volumetrics->simulationTracksFile.is_open()) {
    volumetrics->simulationTracksFile.close();
    // The failure flag is sticky: it also reports a line lost earlier, not just a failed close.
    if (volumetrics->simulationTracksFile.fail())
      ReportOutputFailure("SimulationTracks.dat", "writing failed");
  }
  if (runNumber == s0) log << "G4 finishing up" << '\n';
}

void QuenRunAction::SilenceSources() {
  G4UImanager* ui = G4UImanager::GetUIpointer();
  // Order matters: a set command selects the source that the intensity command after it changes.
  for (const std::string& command : SilenceSourceCommands()) ui->ApplyCommand(command);
}

void QuenRunAction::RestoreSourceIntensities() {
  G4UImanager* ui = G4UImanager::GetUIpointer();
  for (const std::string& command : RestoreSourceCommands()) ui->ApplyCommand(command);
}
