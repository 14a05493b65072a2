#pragma once

// The fate a particle change can propose for a track.
enum G4TrackStatus {
  fAlive,
  fStopButAlive,
  fStopAndKill,
  fKillTrackAndSecondaries,
  fSuspend,
  fPostponeToNextEvent
};
