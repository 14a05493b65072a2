/*
 * Watches each step for a particle leaving the cell into the World and sends it back by reflection
 * or wrapping. PostStepDoIt resets the change object, finds the crossed face, lets the change
 * compute the new direction and position, and moves the navigators there. The toolkit applies the
 * returned change afterwards. Corners and face code must be set before the changes are applied,
 * because those read them.
 */
#include "transport/QuenBoundaryProcess.h"

#include <cfloat>
#include <cmath>

#include "G4AntiNeutrinoE.hh"
#include "G4AntiNeutrinoMu.hh"
#include "G4AntiNeutrinoTau.hh"
#include "G4EventManager.hh"
#include "G4GeometryTolerance.hh"
#include "G4LogicalVolume.hh"
#include "G4Navigator.hh"
#include "G4NeutrinoE.hh"
#include "G4NeutrinoMu.hh"
#include "G4NeutrinoTau.hh"
#include "G4OpticalPhoton.hh"
#include "G4PathFinder.hh"
#include "G4Step.hh"
#include "G4Track.hh"
#include "G4TrackingManager.hh"
#include "G4TransportationManager.hh"
#include "G4VPhysicalVolume.hh"
#include "G4VSolid.hh"
#include "G4VTrajectory.hh"

QuenBoundaryProcess::QuenBoundaryProcess(const G4String& name,
                                         std::unique_ptr<QuenBoundaryParticleChange> change,
                                         G4int boundCode)
    : G4VDiscreteProcess(name, fNotDefined), change(std::move(change)), boundCode(boundCode) {
  // The parameter of the same name has been moved from, so the member must be named through this.
  // The base class returns this pointer from its own PostStepDoIt.
  pParticleChange = this->change.get();
}

QuenBoundaryProcess::~QuenBoundaryProcess() = default;

G4bool QuenBoundaryProcess::IsApplicable(const G4ParticleDefinition& particle) {
  const G4ParticleDefinition* p = &particle;
  return p != G4AntiNeutrinoE::Definition() && p != G4NeutrinoE::Definition() &&
         p != G4AntiNeutrinoMu::Definition() && p != G4NeutrinoMu::Definition() &&
         p != G4AntiNeutrinoTau::Definition() && p != G4NeutrinoTau::Definition() &&
         p != G4OpticalPhoton::Definition();
}

G4double QuenBoundaryProcess::GetMeanFreePath(const G4Track&, G4double,
                                              G4ForceCondition* condition) {
  *condition = Forced;
  return DBL_MAX;
}

G4VParticleChange* QuenBoundaryProcess::PostStepDoIt(const G4Track& track, const G4Step& step) {
  // Must come first, since the early returns below hand back this same object and it then has to
  // propose the track's own values.
  change->Initialize(track);

  // Act only on a real step (longer than the surface tolerance) out of the cell into the World,
  // whose first daughter is the cell.
  const G4StepPoint* post = step.GetPostStepPoint();
  if (post->GetStepStatus() != fGeomBoundary) return G4VDiscreteProcess::PostStepDoIt(track, step);
  const G4VPhysicalVolume* entered = post->GetPhysicalVolume();
  const G4LogicalVolume* world = entered ? entered->GetLogicalVolume() : nullptr;
  const G4VPhysicalVolume* cellPlacement =
      world && world->GetNoDaughters() > 0 ? world->GetDaughter(0) : nullptr;
  const G4LogicalVolume* cell = cellPlacement ? cellPlacement->GetLogicalVolume() : nullptr;
  // A plain logical volume answers false to IsExtended, so entering some other volume that has
  // daughters does not count.
  if (!cell || !cell->IsExtended() ||
      !(track.GetStepLength() > G4GeometryTolerance::GetInstance()->GetSurfaceTolerance())) {
    return G4VDiscreteProcess::PostStepDoIt(track, step);
  }

  const G4ThreeVector p = post->GetPosition();
  const G4ThreeVector d = track.GetMomentumDirection();
  G4Navigator* navigator =
      G4TransportationManager::GetTransportationManager()->GetNavigatorForTracking();
  G4bool valid = false;
  G4ThreeVector n = navigator->GetGlobalExitNormal(p, &valid);
  if (!valid) {
    G4ExceptionDescription description;
    description << "QuenBoundaryProcess::PostStepDoIt "
                << "-- navigator return invalid normal" << G4endl;
    G4Exception("QuenBoundaryProcess::PostStepDoIt", "BOUND", EventMustBeAborted, description,
                "Invalid surface normal");
  }
  if (!(n.dot(d) > 0.0)) n = -n;

  // The cell's corners in World coordinates: its box's limits about the box's centre, moved by
  // the cell's placement, so that a cell off the World origin wraps onto its own faces.
  G4ThreeVector lower, upper;
  // A box of half length 20 placed at x = 10 has limits -20 and 20, which become -10 and 30.
  cell->GetSolid()->BoundingLimits(lower, upper);
  lower += cellPlacement->GetTranslation();
  upper += cellPlacement->GetTranslation();
  change->SetWrapCorners(lower, upper);

  G4int code = 0;
  const G4ThreeVector axes[3] = {G4ThreeVector(1, 0, 0), G4ThreeVector(0, 1, 0),
                                 G4ThreeVector(0, 0, 1)};
  for (int i = 0; i < 3; ++i) {
    // The parallel test ignores the sign of the normal, so the position decides between the lower
    // and upper face.
    if (!n.isParallel(axes[i], CLHEP::Hep3Vector::getTolerance())) continue;
    const G4double tolerance = lowerFaceTolerance * (upper[i] - lower[i]);
    const bool onLowerFace = std::abs(p[i] - lower[i]) <= tolerance;
    // Lower y gives 1 << 2 = 4 and upper z gives 2 << 4 = 32. A normal along no axis leaves the
    // code 0, and both changes then keep their input.
    code = (onLowerFace ? 1 : 2) << (2 * i);
    break;
  }
  change->SetPlaneCode(code);
  change->ApplyMomentumChange(d);
  change->ApplyPositionChange(p);

  const G4ThreeVector q = change->GetProposedPosition();
  const G4ThreeVector e = change->GetProposedMomentumDirection();
  G4PathFinder* pathFinder = G4PathFinder::GetInstance();
  // The navigators still stand at the exit point. Without the move, the next step would be
  // computed from the volume just entered and not from q.
  pathFinder->ReLocate(q);
  pathFinder->ComputeSafety(q);
  navigator->SetGeometricallyLimitedStep();
  // The search starts from the top of the World, as q may lie at the far side of the cell. Since q
  // is on a face, the direction e decides which side the particle is on.
  navigator->LocateGlobalPointAndSetup(q, &e, false, false);
  navigator->ComputeSafety(q, DBL_MAX, true);

  if (G4VTrajectory* trajectory =
          G4EventManager::GetEventManager()->GetTrackingManager()->GimmeTrajectory()) {
    // The step still ends at the exit point here, so the trajectory records the crossing before
    // the change is applied. The pointer is null when trajectories are not stored.
    trajectory->AppendStep(&step);
  }
  return change.get();
}
