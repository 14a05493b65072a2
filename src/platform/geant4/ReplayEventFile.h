#pragma once
// The event file the stand-in run manager replays (format: EVENTS.md beside this file). Plain
// records in toolkit units (mm, MeV, g/cm3, elementary charges); no toolkit type.

#include <array>
#include <istream>
#include <string>
#include <vector>

struct G4ReplayMaterial {
  std::string name;
  double density = 0.0;  // [g/cm3]
  int line = 0;
};

struct G4ReplayStep {
  double charge = 0.0;              // [e] of the track after the step
  std::array<double, 3> pre{};      // [mm]
  std::array<double, 3> post{};     // [mm]
  double kineticEnergy = 0.0;       // [MeV] after the step
  double energyDeposit = 0.0;       // [MeV]
  double nonIonizingDeposit = 0.0;  // [MeV]
  std::string material;             // of the pre-step point
  int line = 0;
};

struct G4ReplayTrack {
  int trackId = 0;
  std::string particle;
  std::vector<G4ReplayStep> steps;
};

struct G4ReplayEvent {
  int sourceIndex = 0;
  int rank = -1;  // -1: every rank replays it
  std::vector<G4ReplayTrack> tracks;
  int line = 0;
};

struct G4ReplayFile {
  std::vector<G4ReplayMaterial> materials;
  std::vector<G4ReplayEvent> events;
};

// Reads the whole file. Returns an empty string on success, else one message naming the file
// (`fileName`), the line and what is wrong; `file` then holds what was read before that line.
std::string ReadReplayEvents(std::istream& in, const std::string& fileName, G4ReplayFile& file);
