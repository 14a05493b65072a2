#pragma once
// The thruster plume source: point sources of the general particle source around the thruster,
// fired as a run of their own once per run block.

class G4GeneralParticleSource;

class PlumeSource {
public:
  // Reads the plume deck and its XML file. Until the plume source is built it reads nothing and
  // adds no source.
  PlumeSource();
  PlumeSource(const PlumeSource&) = delete;
  PlumeSource& operator=(const PlumeSource&) = delete;

  // The general particle source of the primary generator, given by the run action.
  G4GeneralParticleSource* particleSource = nullptr;

  // Adds the plume's sources to particleSource.
  void AddSources();
  // Applies "/run/beamOn " followed by plumeStatistics.
  void BeamOn();
};
