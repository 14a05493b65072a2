/*
 * Turns a toolkit step into weighted additions to the run's tallies, which live in the run action
 * and its volumetrics. Step looks up the weight of the event's source, converts positions to
 * metres and then feeds the fluence, the track file, the dose of one element, the energy sums and
 * the surface currents in turn. Vacuum shuts out only the dose part and the deposited energy. The
 * run action's volumetrics, element tree and primary generator must be in place before the first
 * step.
 */
#include "transport/QuenSteppingAction.h"

#include <string>

#include "G4Material.hh"
#include "G4Navigator.hh"
#include "G4ParticleDefinition.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4TransportationManager.hh"
#include "Randomize.hh"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "plasma/RadiationHitCharge.h"
#include "transport/EndOnException.h"
#include "transport/PlumeState.h"
#include "transport/QuenEventAction.h"
#include "transport/QuenPrimaryGeneratorAction.h"
#include "transport/QuenRunAction.h"
#include "transport/SurfaceFluxTally.h"
#include "transport/TrackGeometry.h"

namespace {

Point3 Metres(const G4ThreeVector& p) { return {p.x() / 1000.0, p.y() / 1000.0, p.z() / 1000.0}; }

double HitCharge(const SurfaceElement& element, double KE, double q, int j) {
  return Geant4HitCharge(element, KE, q, j);
}

}  // namespace

// The density limit catches a vacuum by another name: G4_Galactic, at 1e-25 g/cm3, is 1e-22 kg/m3.
bool IsVacuumMaterial(const G4Material* material) {
  if (material == nullptr) return true;
  return material->GetName().find("vacuum") != std::string::npos ||
         material->GetDensity() / (kg / m3) <= 1.01e-19;
}

QuenSteppingAction::QuenSteppingAction(QuenEventAction* eventAction, QuenRunAction* runAction)
    : eventAction(eventAction), runAction(runAction) {
  if (runAction->trackWarningsOff)
    G4TransportationManager::GetTransportationManager()
        ->GetNavigatorForTracking()
        ->SetPushVerbosity(false);
}

SourceWeight QuenSteppingAction::LookupSourceWeight() const {
  // The leading :: reaches the free function, which the member of the same name hides.
  return ::LookupSourceWeight(*runAction->volumetrics,
                              runAction->primaryGenerator->particleSource->GetCurrentSourceIndex(),
                              runAction->runNumber, true, *logStream);
}

void QuenSteppingAction::TallyTrackLength(const Point3& A, const Point3& B, double W, double KE,
                                          double q) const {
  ::TallyTrackLength(*runAction->volumetrics, *runAction->elementTree, A, B, W, ChargeGroup(q),
                     runAction->FindEnergyBin(KE));
}

void QuenSteppingAction::UserSteppingAction(const G4Step* step) {
  // A tally left half-done is no result: nothing thrown goes back into the toolkit.
  try {
    Step(step);
  } catch (...) {
    EndOnException("the stepping action");
  }
}

void QuenSteppingAction::Step(const G4Step* step) {
  VolumetricsContext& c = *runAction->volumetrics;
  const int e = eventAction->eventId;
  if (e == lastEventId) {
    ++eventStepCount;
  } else {
    lastEventId = e;
    eventStepCount = 1;
  }
  const G4StepPoint* pre = step->GetPreStepPoint();
  const bool skip = IsVacuumMaterial(pre->GetMaterial());

  const G4Track* track = step->GetTrack();
  const double q = track->GetDynamicParticle()->GetCharge();
  const double rho = pre->GetMaterial() ? pre->GetMaterial()->GetDensity() / (kg / m3) : 0.0;
  // Toolkit lengths are in mm, so this is the step length in cm.
  const double L = step->GetStepLength() / 10.0;
  const double deposit = step->GetTotalEnergyDeposit();
  const double niel = step->GetNonIonizingEnergyDeposit();
  // The toolkit has already updated the track, so this is the energy left after the step.
  const double KE = track->GetKineticEnergy();
  const SourceWeight source = LookupSourceWeight();
  const double W = StepWeight(source);
  const double K = EnergyFactor(source);
  const double ws = source.scale;

  const Point3 A = Metres(pre->GetPosition());
  const Point3 B = Metres(step->GetPostStepPoint()->GetPosition());
  // Drawn for vacuum steps too; moving it into the branch below would shift the random sequence.
  const double xi = G4UniformRand();

  if (runAction->particleFlux) TallyTrackLength(A, B, W, KE, q);

  // With a step limit of 11 the first 10 steps of an event are written, as the count is already 1
  // at the first step.
  if (runAction->runNumber == runAction->tracedRun && trackLineCount < trackLineLimit &&
      worldRank == rootRank && eventStepCount < trackStepLimit) {
    // Lost while the stream is closed or failed; counted all the same.
    c.simulationTracksFile << track->GetDefinition()->GetParticleName() << ' ' << A[0] << ' '
                           << A[1] << ' ' << A[2] << ' ' << B[0] << ' ' << B[1] << ' ' << B[2]
                           << '\n'
                           << std::flush;
    ++trackLineCount;
  }

  if (!skip) {
    // The whole deposit goes to one element, found at a random point of the step; over many steps
    // the elements share it by the length inside them. From x = 0 to 0.004 with xi = 0.25 the
    // point is at 0.001.
    const int k = runAction->elementTree->find_element(
        A[0] + xi * (B[0] - A[0]), A[1] + xi * (B[1] - A[1]), A[2] + xi * (B[2] - A[2]));
    const double I = ws * deposit * K;
    // Summed before the element test, so energy left outside the mesh or in a bad element still
    // counts.
    if (runAction->trackEnergyOn) runAction->depositedEnergy += I;
    if (k >= 0 && !c.badElements.contains(k)) {
      const auto i = static_cast<std::size_t>(k);
      const double mass = rho * c.volumes[i];
      const double v = source.particles * 1.60218e-19;
      c.elementDoseTally[i] += I / mass;
      // The two parts add up to the dose above: a deposit of 5 with 1 of it non-ionising is split
      // into 4 and 1.
      c.elementIonizingDoseTally[i] += ws * (deposit - niel) * K / mass;
      c.elementNonIonizingDoseTally[i] += ws * niel * K / mass;
      if (L > 0.0) c.elementLetTally[i] += (I / (1.60218e-11 / v)) / (L * rho);
    }
  }

  if (runAction->trackEnergyOn && e != lastEnergyEvent) {
    // Marked before the charge test, so an event whose first step belongs to another charge adds
    // nothing. For chargeValue 0 the rest energy is included.
    lastEnergyEvent = e;
    if (q == static_cast<double>(runAction->chargeValue)) {
      runAction->totalEnergy += runAction->chargeValue == 0
                                    ? (KE + track->GetDynamicParticle()->GetMass()) * ws * K
                                    : KE * ws * K;
    }
  }

  SurfaceMeshView surface{sim.surfaceTables.surfaceElements, sim.surfaceTables.surfaceTriangles,
                          sim.surfaceTables.surfaceNodes};
  // A plume run takes precedence over the flux source, the same choice ZeroSurfaceTallies makes
  // when it clears the fluxes.
  if (plumeRunActive) {
    TallyPlumeSurfaceFlux(surface, A, B, KE, q, plumeIonScale, plumeStatistics, HitCharge);
  } else if (runAction->fluxSourceOn) {
    TallyRadiationSurfaceFlux(surface, A, B, KE, q, W, HitCharge);
  }
}
