/*
 * Turns a target and impact parameter already chosen by the process into the outcome of the
 * collision, in two stages that hand results on through the process object. The kinematics stage
 * solves for the recoil angle, derives the energy transfer and deposits the energy of whatever
 * stops. The scatter stage then reads the angle, the transfer and the recoil definition to set the
 * projectile's new motion and create the secondary, so it must run second. A cleared
 * validCollision makes either stage return at once.
 */
#include "transport/G4ScreenedCoulombClassicalKinematics.h"

#include <cmath>

#include "G4DynamicParticle.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhysicalConstants.hh"
#include "G4Track.hh"
#include "Randomize.hh"
#include "transport/G4ScreenedNuclearRecoil.h"

G4bool G4ScreenedCoulombClassicalKinematics::ComputeScatteringAngle(
    G4ScreenedNuclearRecoil& process, const ScreeningRecord& record, G4double eps, G4double beta) {
  const G4double au = record.au;
  // Lets the solver reject a distance at which the nuclei touch; recoilMass and projectileMass
  // must therefore be set before the stage runs.
  const auto insideNuclei = [&](G4double distance) {
    return process.IsNuclearCollision(process.recoilMass, process.projectileMass, distance);
  };
  const ScatteringSolution s = angle.Solve(record.screening, au, eps, beta, insideNuclei);
  switch (s.outcome) {
    case ScatteringSolution::Outcome::nuclearCollision:
      return false;
    case ScatteringSolution::Outcome::rootNotFound:
      G4cout << "Screened Coulomb Root Finder Error" << G4endl;
      G4cout << "au " << au << " A " << process.recoilMass << " a1 " << process.projectileMass
             << " xx1 " << s.x1 << " eps " << eps << " beta " << beta << G4endl;
      G4cout << " xmin " << s.xmin << " xmax " << s.xmax << " f(xmin) " << s.fxmin << " f(xmax) "
             << s.fxmax << " xstart " << s.xstart << " target " << s.target << G4endl;
      return false;
    case ScatteringSolution::Outcome::solved:
      break;
  }
  process.sinRecoilAngle = s.sinPsi;
  process.cosRecoilAngle = s.cosPsi;
  return true;
}

void G4ScreenedCoulombClassicalKinematics::ProcessCollision(G4ScreenedNuclearRecoil& process,
                                                            const G4Track& track, const G4Step&) {
  if (!process.validCollision) return;
  const G4DynamicParticle* incident = track.GetDynamicParticle();
  const G4double energy = incident->GetKineticEnergy();
  const G4ParticleDefinition* recoil = process.recoilDefinition;
  // Adding 0.5 before truncation rounds to the nearest integer, so 13.9999 gives 14.
  const G4int z2 = static_cast<G4int>(recoil->GetPDGCharge() / eplus + 0.5);
  const ScreeningRecord& record = process.currentCrossSection->GetScreening(z2);
  const G4double restEnergy = incident->GetDefinition()->GetPDGMass();
  // The projectile's mass number weighted by its Lorentz factor.
  const G4double a1 = (energy / restEnergy + 1.0) * process.projectileMass;
  const G4double a2 = recoil->GetPDGMass() / amuEnergy;
  // Reduced energy: the share a2 / (a2 + a1) of the kinetic energy, one half for equal masses,
  // divided by the Coulomb energy of the two charges at one screening length.
  const G4double eps = a2 / (a2 + a1) * energy / (z2 * record.z1 * coulombEnergyLength / record.au);
  const G4double beta = process.impactParameter / record.au;
  try {
    if (!ComputeScatteringAngle(process, record, eps, beta)) {
      process.validCollision = false;
      return;
    }
  } catch (const c2_exception& error) {
    G4ExceptionDescription message;
    message << "screened collision dropped: " << error.what();
    G4Exception("G4ScreenedCoulombClassicalKinematics::ProcessCollision", "em_recoil01",
                JustWarning, message);
    process.validCollision = false;
    return;
  }
  const G4double transfer =
      RecoilEnergy(energy, restEnergy, process.projectileMass, a2, process.cosRecoilAngle).energy;
  process.recoilEnergy = transfer;
  // The threshold is per mass unit, so a1 = 28 with 100 eV stops a projectile left with less than
  // 2.8 keV. The zero energy proposed here is also what tells the scatter stage to leave the
  // projectile alone.
  if (a1 * process.recoilThreshold > energy - transfer) {
    process.GetParticleChange().ProposeEnergy(0.0);
    process.DepositEnergy(static_cast<G4int>(record.z1), a1, process.currentMaterial,
                          energy - transfer);
  }
  // The transfer is either deposited here or carried off by a secondary, never both. A null
  // definition is the scatter stage's signal to create none.
  if (!(process.makeRecoils && transfer > process.recoilMass * process.recoilThreshold)) {
    process.recoilDefinition = nullptr;
    process.DepositEnergy(z2, a2, process.currentMaterial, transfer);
  }
}

void G4SingleScatter::ProcessCollision(G4ScreenedNuclearRecoil& process, const G4Track& track,
                                       const G4Step&) {
  if (!process.validCollision) return;
  const G4DynamicParticle* incident = track.GetDynamicParticle();
  const G4double energy = incident->GetKineticEnergy();
  const G4double transfer = process.recoilEnergy;
  const G4ThreeVector incidentDirection = incident->GetMomentumDirection();
  const G4double azimuth = twopi * G4UniformRand();
  const G4double sinPsi = process.sinRecoilAngle, cosPsi = process.cosRecoilAngle;
  // Built about the z axis, then rotated so that z lies along the incident direction.
  G4ThreeVector recoilDirection(sinPsi * std::cos(azimuth), sinPsi * std::sin(azimuth), cosPsi);
  recoilDirection.rotateUz(incidentDirection);
  // Non-relativistic momentum sqrt(2 T M) for the recoil, whereas the projectile's below is
  // relativistic, sqrt(T^2 + 2 T m).
  const G4double recoilMomentum = std::sqrt(2.0 * transfer * process.recoilMass * amuEnergy);
  G4ParticleChange& change = process.GetParticleChange();
  if (change.GetEnergy() != 0.0) {
    const G4double mass = incident->GetDefinition()->GetPDGMass();
    const G4double momentum = std::sqrt(energy * energy + 2.0 * energy * mass);
    // Momentum conservation: what the recoil takes is subtracted from the incident momentum, and
    // the remainder gives the new direction.
    G4ThreeVector direction = momentum * incidentDirection - recoilMomentum * recoilDirection;
    if (direction.mag2() > 0.0) direction = direction.unit();
    change.ProposeMomentumDirection(direction);
    change.ProposeEnergy(energy - transfer);
  }
  if (process.recoilDefinition) {
    // The list must be sized before a secondary is added; the particle change then takes over the
    // new particle.
    change.SetNumberOfSecondaries(1);
    change.AddSecondary(new G4DynamicParticle(process.recoilDefinition, recoilDirection, transfer));
  }
}
