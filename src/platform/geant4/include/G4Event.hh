#pragma once

#include "globals.hh"

class G4Event {
public:
  explicit G4Event(G4int eventID = 0) : eventID(eventID) {}

  G4int GetEventID() const { return eventID; }
  void SetEventID(G4int id) { eventID = id; }

  // Stand-in only: the particle-source index that the replayed event names (-1 when the event
  // replays nothing and the source is drawn by intensity).
  G4int GetReplaySourceIndex() const { return replaySourceIndex; }
  void SetReplaySourceIndex(G4int index) { replaySourceIndex = index; }

private:
  G4int eventID;
  G4int replaySourceIndex = -1;
};
