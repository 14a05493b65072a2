/*
 * Books a finished track as charge moved from the element of its birth to the element of its end,
 * so the tally holds net charge per volume and a track that starts and ends in one element cancels
 * out. TrackEnded finds the weight, then the two elements, then updates the charge and, if
 * switched on, the counts. When only one end lies in the mesh, that end is booked alone.
 */
#include "transport/QuenTrackingAction.h"

#include <string>

#include "G4ParticleDefinition.hh"
#include "G4Step.hh"
#include "G4Track.hh"
#include "core/Log.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "transport/EndOnException.h"
#include "transport/QuenPrimaryGeneratorAction.h"
#include "transport/QuenRunAction.h"
#include "transport/QuenSteppingAction.h"
#include "transport/SourceWeight.h"

void QuenTrackingAction::PostUserTrackingAction(const G4Track* track) {
  try {
    TrackEnded(track);
  } catch (...) {
    EndOnException("the tracking action");
  }
}

void QuenTrackingAction::TrackEnded(const G4Track* track) {
  VolumetricsContext& c = *runAction->volumetrics;
  const G4ThreeVector& end = track->GetPosition();
  const G4ThreeVector& vertex = track->GetVertexPosition();
  const double T[3] = {end.x() / 1000.0, end.y() / 1000.0, end.z() / 1000.0};
  const double O[3] = {vertex.x() / 1000.0, vertex.y() / 1000.0, vertex.z() / 1000.0};
  const double q = track->GetDynamicParticle()->GetCharge();

  // The charge formed from this is set to 0 for zero particles, which avoids a division by zero.
  // Scale 1, charge -1, spectra 2, flux 1e10 and 1e5 particles give a = -2e5.
  const SourceWeight s =
      LookupSourceWeight(c, runAction->primaryGenerator->particleSource->GetCurrentSourceIndex(),
                         runAction->runNumber, false, *logStream);
  // Charge [e] per track, not divided by the elementary charge as the step weight is.
  const double a = s.particles == 0.0 ? 0.0 : s.scale * q * s.spectra * s.flux / s.particles;

  // One flag for both ends: the material of the last step's pre-step point.
  const G4Step* last = track->GetStep();
  // A track without a last step is treated like one in vacuum and books nothing.
  const bool skip = last == nullptr || IsVacuumMaterial(last->GetPreStepPoint()->GetMaterial());
  const bool endInside = !skip && runAction->InsideMeshBox(T[0], T[1], T[2]);
  const bool vertexInside = !skip && runAction->InsideMeshBox(O[0], O[1], O[2]);
  const int endElement = endInside ? runAction->elementTree->find_element(T[0], T[1], T[2]) : -1;
  const int vertexElement =
      vertexInside ? runAction->elementTree->find_element(O[0], O[1], O[2]) : -1;

  // Neutral tracks have a = 0 and skip this. For a = -2e5 and element volumes of 2e-9, the tally
  // falls by 1e14 at the end and rises by 1e14 at the start.
  if (a != 0.0) {
    if (endElement >= 0 && !c.badElements.contains(endElement))
      c.elementChargeTally[static_cast<std::size_t>(endElement)] +=
          a / c.volumes[static_cast<std::size_t>(endElement)];
    if (vertexElement >= 0 && !c.badElements.contains(vertexElement))
      c.elementChargeTally[static_cast<std::size_t>(vertexElement)] -=
          a / c.volumes[static_cast<std::size_t>(vertexElement)];
  }
  if (runAction->trackInfoOn) {
    // Bad elements are counted too.
    const std::string& name = track->GetDefinition()->GetParticleName();
    if (endElement >= 0 && static_cast<std::size_t>(endElement) < c.trackInfo.size()) {
      // The plain name counts ends, the _abs name ends minus starts: 3 ends and 5 starts give 3
      // and -2.
      auto& counts = c.trackInfo[static_cast<std::size_t>(endElement)];
      counts[name] += 1;
      counts[name + "_abs"] += 1;
    }
    if (vertexElement >= 0 && static_cast<std::size_t>(vertexElement) < c.trackInfo.size())
      c.trackInfo[static_cast<std::size_t>(vertexElement)][name + "_abs"] -= 1;
  }
}
