#pragma once
// What a process proposes for a track at one of its actions: deposits, the track's status and
// the secondaries it made. On the stand-in the particle change owns its secondaries until it is
// initialised again (or told a new number of secondaries), since no stepping manager takes them.

#include <memory>
#include <vector>

#include "G4TrackStatus.hh"
#include "globals.hh"

class G4Step;
class G4Track;

class G4VParticleChange {
public:
  G4VParticleChange() = default;
  virtual ~G4VParticleChange();
  G4VParticleChange(const G4VParticleChange&) = delete;
  G4VParticleChange& operator=(const G4VParticleChange&) = delete;

  // Clears the proposals and the secondaries and takes status and weight from the track.
  virtual void Initialize(const G4Track& track);

  // Write the proposals into the step: the deposits are added to the step's totals and a proposed
  // weight goes to the post-step point.
  virtual G4Step* UpdateStepForAtRest(G4Step* step);
  virtual G4Step* UpdateStepForAlongStep(G4Step* step);
  virtual G4Step* UpdateStepForPostStep(G4Step* step);
  // Writes the proposals on G4cout.
  virtual void DumpInfo() const;
  virtual G4bool CheckIt(const G4Track& track);

  void ProposeLocalEnergyDeposit(G4double energy) { localEnergyDeposit = energy; }
  G4double GetLocalEnergyDeposit() const { return localEnergyDeposit; }
  void ProposeNonIonizingEnergyDeposit(G4double energy) { nonIonizingEnergyDeposit = energy; }
  G4double GetNonIonizingEnergyDeposit() const { return nonIonizingEnergyDeposit; }
  void ProposeTrackStatus(G4TrackStatus status) { trackStatus = status; }
  G4TrackStatus GetTrackStatus() const { return trackStatus; }
  void ProposeWeight(G4double weight) {
    parentWeight = weight;
    isParentWeightProposed = true;
  }
  G4bool IsParentWeightProposed() const { return isParentWeightProposed; }
  G4double GetWeight() const { return parentWeight; }
  void ProposeTrueStepLength(G4double length) { trueStepLength = length; }
  G4double GetTrueStepLength() const { return trueStepLength; }

  // Announces how many secondaries follow; drops the secondaries held so far.
  void SetNumberOfSecondaries(G4int count);
  G4int GetNumberOfSecondaries() const { return static_cast<G4int>(secondaries.size()); }
  // Takes ownership. More secondaries than announced are refused (G4Exception) and deleted.
  void AddSecondary(G4Track* secondary);
  // Null out of range.
  G4Track* GetSecondary(G4int index) const;

protected:
  G4double localEnergyDeposit = 0.0;
  G4double nonIonizingEnergyDeposit = 0.0;
  G4TrackStatus trackStatus = fAlive;
  G4double parentWeight = 1.0;
  G4double trueStepLength = 0.0;
  const G4Track* theCurrentTrack = nullptr;
  G4bool isParentWeightProposed = false;

  G4Step* UpdateStepInfo(G4Step* step);

private:
  std::vector<std::unique_ptr<G4Track>> secondaries;
  G4int announcedSecondaries = 0;
};
