#pragma once
// The stepping action: turns every step into the tallies of the current run (dose, ionising and
// non-ionising dose, LET, the track-length fluence, the surface current densities, the run's
// energy sums) and writes the first steps of each event of the traced run to
// SimulationTracks.dat.

#include "G4UserSteppingAction.hh"
#include "core/MeshTypes.h"
#include "transport/SourceWeight.h"

class G4Material;
class QuenEventAction;
class QuenRunAction;

// Process-wide, never reset during a program run (tests excepted).
inline int trackLineCount = 0;      // SimulationTracks.dat lines written by this process
inline int trackLineLimit = 20000;  // the most lines a process writes
inline int lastEnergyEvent = -5;    // id of the last event whose energy went to totalEnergy

// A material of no mass for the tallies: "vacuum" anywhere in its name (case-sensitive), or a
// density of at most 1.01e-19 kg/m^3.
bool IsVacuumMaterial(const G4Material* material);

class QuenSteppingAction : public G4UserSteppingAction {
public:
  // With the run action's trackWarningsOff, silences the tracking navigator's push warnings.
  QuenSteppingAction(QuenEventAction* eventAction, QuenRunAction* runAction);
  ~QuenSteppingAction() override = default;

  void UserSteppingAction(const G4Step* step) override;

  // The weights of the current event's source at the current run.
  SourceWeight LookupSourceWeight() const;
  // The fluence tally of the step A->B [m] of weight W for a track of kinetic energy KE [MeV] and
  // charge q [e].
  void TallyTrackLength(const Point3& A, const Point3& B, double W, double KE, double q) const;

  QuenEventAction* eventAction;
  QuenRunAction* runAction;
  int eventStepCount = 0;    // steps of the current event so far
  int lastEventId = -10000;  // event id at the previous step
  int trackStepLimit = 11;   // steps below this count of an event go to SimulationTracks.dat

private:
  void Step(const G4Step* step);
};
