#pragma once
// A particle kind. Constructing one enters it in the particle table, which owns it from then on.

#include <memory>

#include "G4ProcessManager.hh"
#include "globals.hh"

class G4ParticleDefinition {
public:
  // Stand-in constructor: name, mass [MeV], charge [e], type ("lepton", "baryon", "nucleus",
  // "gamma", "geantino", ...), PDG code, whether the particle is short-lived.
  G4ParticleDefinition(const G4String& name, G4double mass, G4double charge, const G4String& type,
                       G4int encoding = 0, G4bool shortLived = false);
  virtual ~G4ParticleDefinition();
  G4ParticleDefinition(const G4ParticleDefinition&) = delete;
  G4ParticleDefinition& operator=(const G4ParticleDefinition&) = delete;

  const G4String& GetParticleName() const { return particleName; }
  G4double GetPDGMass() const { return pdgMass; }
  G4double GetPDGCharge() const { return pdgCharge; }
  const G4String& GetParticleType() const { return particleType; }
  G4int GetPDGEncoding() const { return pdgEncoding; }
  G4bool IsShortLived() const { return shortLived; }
  // Ions: proton and mass numbers (0 for other particles).
  G4int GetAtomicNumber() const { return atomicNumber; }
  G4int GetAtomicMass() const { return atomicMass; }
  void SetAtomicNumber(G4int z) { atomicNumber = z; }
  void SetAtomicMass(G4int a) { atomicMass = a; }
  // Mean life [ns]; negative for a stable particle (the default).
  G4double GetPDGLifeTime() const { return pdgLifeTime; }
  void SetPDGLifeTime(G4double value) { pdgLifeTime = value; }
  G4bool GetPDGStable() const { return pdgLifeTime < 0.0; }

  // The particle's process manager, made on first use; null after SetProcessManager(nullptr).
  G4ProcessManager* GetProcessManager() const;
  // Takes ownership.
  void SetProcessManager(G4ProcessManager* aProcessManager);

private:
  G4String particleName;
  G4double pdgMass;
  G4double pdgCharge;
  G4String particleType;
  G4int pdgEncoding;
  G4bool shortLived;
  G4int atomicNumber = 0;
  G4int atomicMass = 0;
  G4double pdgLifeTime = -1.0;
  mutable std::unique_ptr<G4ProcessManager> processManager;
  mutable G4bool processManagerSet = false;
};
