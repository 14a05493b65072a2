#pragma once
// The general particle source: a list of single sources with intensities, one of them current.
// Its "/gps/" commands act on the current source of the latest general particle source made that
// still exists.
//
// On the stand-in GeneratePrimaryVertex makes no vertex: it makes current the source that a
// replayed event names, or else draws one by intensity from the toolkit's random engine.

#include <memory>
#include <vector>

#include "G4SingleParticleSource.hh"
#include "G4VPrimaryGenerator.hh"
#include "globals.hh"

class G4GeneralParticleSource : public G4VPrimaryGenerator {
public:
  // Starts with one source of intensity 1.
  G4GeneralParticleSource();
  ~G4GeneralParticleSource() override;

  void GeneratePrimaryVertex(G4Event* evt) override;

  // A new source of the given intensity, made current.
  void AddaSource(G4double intensity);
  G4int GetNumberofSource() const { return static_cast<G4int>(sources.size()); }
  void ListSource() const;
  // Makes source i current; out of range reports a warning and changes nothing.
  void SetCurrentSourceto(G4int i);
  G4int GetCurrentSourceIndex() const { return currentSourceIndex; }
  G4SingleParticleSource* GetCurrentSource() const { return sources[currentSourceIndex].get(); }
  void SetCurrentSourceIntensity(G4double intensity);
  G4double GetCurrentSourceIntensity() const { return intensities[currentSourceIndex]; }
  // Removes every source but one new default source.
  void ClearAll();
  void DeleteaSource(G4int index);

  void SetParticleDefinition(G4ParticleDefinition* aParticleDefinition) {
    GetCurrentSource()->SetParticleDefinition(aParticleDefinition);
  }
  G4ParticleDefinition* GetParticleDefinition() const {
    return GetCurrentSource()->GetParticleDefinition();
  }

  // Stand-in only.
  G4SingleParticleSource* GetSource(G4int i) const { return sources.at(i).get(); }
  G4double GetSourceIntensity(G4int i) const { return intensities.at(i); }
  // Primary vertices asked for so far.
  G4int GetNumberOfGeneratedVertices() const { return generatedVertices; }

private:
  std::vector<std::unique_ptr<G4SingleParticleSource>> sources;
  std::vector<G4double> intensities;
  G4int currentSourceIndex = 0;
  G4int generatedVertices = 0;
};
