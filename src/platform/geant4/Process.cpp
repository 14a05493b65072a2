// The process base, the discrete process and the particle changes of the stand-in.

#include <array>
#include <cmath>
#include <limits>

#include "G4DynamicParticle.hh"
#include "G4ParticleChange.hh"
#include "G4ParticleTable.hh"
#include "G4Proton.hh"
#include "G4StandInParticles.hh"
#include "G4Step.hh"
#include "G4Track.hh"
#include "G4VDiscreteProcess.hh"
#include "G4VProcess.hh"
#include "Randomize.hh"

G4VParticleChange::~G4VParticleChange() = default;

// Clears whatever the previous step left, so one change object can serve many steps. The track is
// kept by address and must outlive the use of this change. The announced count drops to 0, so
// AddSecondary rejects everything until SetNumberOfSecondaries is called again.
void G4VParticleChange::Initialize(const G4Track& track) {
  theCurrentTrack = &track;
  localEnergyDeposit = 0.0;
  nonIonizingEnergyDeposit = 0.0;
  trackStatus = fAlive;
  parentWeight = track.GetWeight();
  isParentWeightProposed = false;
  trueStepLength = track.GetStep() ? track.GetStep()->GetStepLength() : 0.0;
  secondaries.clear();
  announcedSecondaries = 0;
}

// Call this before adding secondaries, since it deletes those already stored. The count is an
// upper limit for AddSecondary, and fewer may be added.
void G4VParticleChange::SetNumberOfSecondaries(G4int count) {
  secondaries.clear();
  announcedSecondaries = count;
}

// Takes ownership at once, so a rejected secondary is deleted on return. With 2 announced, the
// third call warns and drops its track while the first two stay.
void G4VParticleChange::AddSecondary(G4Track* secondary) {
  std::unique_ptr<G4Track> owned(secondary);
  if (GetNumberOfSecondaries() >= announcedSecondaries) {
    G4ExceptionDescription message;
    message << "more secondaries than the " << announcedSecondaries << " announced";
    G4Exception("G4VParticleChange::AddSecondary", "TRACK101", JustWarning, message);
    return;
  }
  secondaries.push_back(std::move(owned));
}

G4Track* G4VParticleChange::GetSecondary(G4int index) const {
  if (index < 0 || index >= GetNumberOfSecondaries()) return nullptr;
  return secondaries[index].get();
}

// The proposals start from the track's present state, so a process that proposes nothing leaves
// energy, direction, position and time as they were. The base part runs first to reset the shared
// fields.
void G4ParticleChange::Initialize(const G4Track& track) {
  G4VParticleChange::Initialize(track);
  proposedKineticEnergy = track.GetKineticEnergy();
  proposedMomentumDirection = track.GetMomentumDirection();
  proposedPosition = track.GetPosition();
  proposedGlobalTime = track.GetGlobalTime();
}

// The secondary starts at the current track's position and time, with that track as parent; before
// any Initialize it starts at the origin at time 0. The flag is ignored. The announced limit of
// the base method applies here too.
void G4ParticleChange::AddSecondary(G4DynamicParticle* particle, G4bool) {
  const G4ThreeVector position = theCurrentTrack ? theCurrentTrack->GetPosition() : G4ThreeVector();
  const G4double time = theCurrentTrack ? theCurrentTrack->GetGlobalTime() : 0.0;
  auto* secondary = new G4Track(particle, time, position);
  if (theCurrentTrack) secondary->SetParentID(theCurrentTrack->GetTrackID());
  G4VParticleChange::AddSecondary(secondary);
}

// The pointer starts at the process's own change object. PostStepDoIt returns whatever it points
// to, so a derived process can redirect it to another change object.
G4VProcess::G4VProcess(const G4String& processName, G4ProcessType type)
    : theProcessName(processName), theProcessType(type) {
  pParticleChange = &aParticleChange;
}

// The value -1 marks the interaction lengths as not sampled. A new track therefore draws a fresh
// number at its first PostStepGetPhysicalInteractionLength and inherits nothing from the track
// before it.
void G4VProcess::StartTracking(G4Track*) {
  currentInteractionLength = -1.0;
  theNumberOfInteractionLengthLeft = -1.0;
  theInitialNumberOfInteractionLength = -1.0;
}

void G4VProcess::EndTracking() {
  currentInteractionLength = -1.0;
  theNumberOfInteractionLengthLeft = -1.0;
  theInitialNumberOfInteractionLength = -1.0;
}

// The names must stay in the order of the G4ProcessType values, which serve as indices. A negative
// value becomes very large when cast to std::size_t, so one comparison catches both ends and gives
// "---".
const G4String& G4VProcess::GetProcessTypeName(G4ProcessType type) {
  static const std::array<G4String, 13> names = {
      "NotDefined",  "Transportation", "Electromagnetic",
      "Optical",     "Hadronic",       "Photolepton_hadron",
      "Decay",       "General",        "Parameterisation",
      "UserDefined", "Parallel",       "Phonon",
      "UCN"};
  static const G4String unknown = "---";
  const auto i = static_cast<std::size_t>(type);
  return i < names.size() ? names[i] : unknown;
}

// Draws the distance to the next interaction in units of the mean free path, exponentially
// distributed with mean 1. A random number of 0.5 gives about 0.693 interaction lengths.
void G4VProcess::ResetNumberOfInteractionLengthLeft() {
  theNumberOfInteractionLengthLeft = -std::log(G4UniformRand());
  theInitialNumberOfInteractionLength = theNumberOfInteractionLengthLeft;
}

void G4VProcess::ClearNumberOfInteractionLengthLeft() {
  theInitialNumberOfInteractionLength = -1.0;
  theNumberOfInteractionLengthLeft = -1.0;
}

// Converts the distance travelled into interaction lengths: with 2.0 left, a 5 mm step at a mean
// free path of 10 mm leaves 1.5. With no valid mean free path yet, nothing is subtracted. Rounding
// below zero is cut to 0, which makes the process due immediately.
void G4VProcess::SubtractNumberOfInteractionLengthLeft(G4double previousStepSize) {
  if (currentInteractionLength <= 0.0) return;
  theNumberOfInteractionLengthLeft -= previousStepSize / currentInteractionLength;
  if (theNumberOfInteractionLengthLeft < 0.0) theNumberOfInteractionLengthLeft = 0.0;
}

G4VDiscreteProcess::G4VDiscreteProcess(const G4String& processName, G4ProcessType type)
    : G4VProcess(processName, type) {}

G4double G4VDiscreteProcess::PostStepGetPhysicalInteractionLength(const G4Track& track,
                                                                  G4double previousStepSize,
                                                                  G4ForceCondition* condition) {
  // A fresh number is drawn at the start of a track and after an interaction; otherwise the last
  // step is charged against the old one. This must come before currentInteractionLength is
  // replaced below, because that step was travelled under the previous mean free path.
  if (previousStepSize < 0.0 || theNumberOfInteractionLengthLeft <= 0.0) {
    ResetNumberOfInteractionLengthLeft();
  } else if (previousStepSize > 0.0) {
    SubtractNumberOfInteractionLengthLeft(previousStepSize);
  }
  *condition = NotForced;
  // The condition is set to NotForced before this call so that GetMeanFreePath can still override
  // it.
  currentInteractionLength = GetMeanFreePath(track, previousStepSize, condition);
  constexpr G4double largest = std::numeric_limits<G4double>::max();
  // The largest double stands for a process that does not occur. It is returned unchanged, because
  // multiplying it by a number above 1 would overflow to infinity.
  return currentInteractionLength < largest
             ? theNumberOfInteractionLengthLeft * currentInteractionLength
             : largest;
}

// Clearing the sampled number makes the next length request draw a new one. A derived process that
// overrides this method needs the same reset, for example by ending with a call to this one.
G4VParticleChange* G4VDiscreteProcess::PostStepDoIt(const G4Track&, const G4Step&) {
  ClearNumberOfInteractionLengthLeft();
  return pParticleChange;
}

// Fills the whole particle table if the proton is not there yet, so it can be used before any
// physics list has constructed particles.
G4ParticleDefinition* G4Proton::Proton() {
  G4ParticleTable* table = G4ParticleTable::GetParticleTable();
  if (G4ParticleDefinition* proton = table->FindParticle("proton")) return proton;
  G4ConstructStandInParticles();
  return table->FindParticle("proton");
}
