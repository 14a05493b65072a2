#pragma once
// One source of the general particle source: its particle, its distributions and the settings its
// commands gave.

#include <map>

#include "G4SPSAngDistribution.hh"
#include "G4SPSEneDistribution.hh"
#include "G4SPSPosDistribution.hh"
#include "G4VPrimaryGenerator.hh"
#include "globals.hh"

class G4ParticleDefinition;

class G4SingleParticleSource : public G4VPrimaryGenerator {
public:
  void GeneratePrimaryVertex(G4Event*) override {}

  void SetParticleDefinition(G4ParticleDefinition* aParticleDefinition) {
    definition = aParticleDefinition;
  }
  G4ParticleDefinition* GetParticleDefinition() const { return definition; }
  void SetParticleCharge(G4double value) { charge = value; }
  G4double GetParticleCharge() const { return charge; }
  void SetNumberOfParticles(G4int value) { numberOfParticles = value; }
  G4int GetNumberOfParticles() const { return numberOfParticles; }
  G4SPSPosDistribution* GetPosDist() { return &posDistribution; }
  G4SPSAngDistribution* GetAngDist() { return &angDistribution; }
  G4SPSEneDistribution* GetEneDist() { return &eneDistribution; }

  // Stand-in only: every command given to this source, by command path, with its last parameter
  // text ("/gps/pos/type" -> "Plane").
  std::map<G4String, G4String>& Settings() { return settings; }
  const std::map<G4String, G4String>& Settings() const { return settings; }

private:
  G4ParticleDefinition* definition = nullptr;
  G4double charge = 0.0;
  G4int numberOfParticles = 1;
  G4SPSPosDistribution posDistribution;
  G4SPSAngDistribution angDistribution;
  G4SPSEneDistribution eneDistribution;
  std::map<G4String, G4String> settings;
};
