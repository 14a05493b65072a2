#pragma once
// The tracking action: at a track's end, its weighted charge goes to the element where it stopped
// and is taken from the element where it began; with trackInfoOn the track is counted in both.

#include "G4UserTrackingAction.hh"

class QuenRunAction;

class QuenTrackingAction : public G4UserTrackingAction {
public:
  explicit QuenTrackingAction(QuenRunAction* runAction) : runAction(runAction) {}
  ~QuenTrackingAction() override = default;

  void PreUserTrackingAction(const G4Track*) override {}
  void PostUserTrackingAction(const G4Track* track) override;

  QuenRunAction* runAction;

private:
  void TrackEnded(const G4Track* track);
};
