/*
 * Abstract base for sources of primary vertices: a derived class implements GeneratePrimaryVertex
 * for the event it is handed and can start from the position and time kept here, which callers set
 * beforehand.
 */
#pragma once

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4Event;

class G4VPrimaryGenerator {
public:
  G4VPrimaryGenerator() = default;
  virtual ~G4VPrimaryGenerator() = default;
  G4VPrimaryGenerator(const G4VPrimaryGenerator&) = delete;
  G4VPrimaryGenerator& operator=(const G4VPrimaryGenerator&) = delete;

  virtual void GeneratePrimaryVertex(G4Event* evt) = 0;

  const G4ThreeVector& GetParticlePosition() const { return particle_position; }
  void SetParticlePosition(const G4ThreeVector& aPosition) { particle_position = aPosition; }
  G4double GetParticleTime() const { return particle_time; }
  void SetParticleTime(G4double aTime) { particle_time = aTime; }

protected:
  G4ThreeVector particle_position;
  // Stays 0 until SetParticleTime is called.
  G4double particle_time = 0.0;
};
