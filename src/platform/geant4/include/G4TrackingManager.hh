#pragma once
// The tracking manager of the event manager; on the stand-in it only holds the trajectory of the
// present track, if any (SetStandInTrajectory).

#include "G4VTrajectory.hh"

class G4TrackingManager {
public:
  G4VTrajectory* GimmeTrajectory() const { return trajectory; }
  // Stand-in only; not owned.
  void SetStandInTrajectory(G4VTrajectory* value) { trajectory = value; }

private:
  G4VTrajectory* trajectory = nullptr;
};
