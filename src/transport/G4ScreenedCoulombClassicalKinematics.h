#pragma once
// The stages that solve one screened nuclear collision of the recoil process, run in order on the
// process's per-interaction state: the classical kinematics (angle and energy transfer, and the
// deposits of what stops), then the single scatter (the projectile's new direction and energy and
// the recoil secondary).

#include "globals.hh"
#include "transport/ScreenedScatteringAngle.h"

class G4ScreenedNuclearRecoil;
class G4Step;
class G4Track;
struct ScreeningRecord;

class G4ScreenedCollisionStage {
public:
  G4ScreenedCollisionStage() = default;
  G4ScreenedCollisionStage(const G4ScreenedCollisionStage&) = delete;
  G4ScreenedCollisionStage& operator=(const G4ScreenedCollisionStage&) = delete;
  virtual void ProcessCollision(G4ScreenedNuclearRecoil& process, const G4Track& track,
                                const G4Step& step) = 0;
  virtual ~G4ScreenedCollisionStage() = default;
};

class G4ScreenedCoulombClassicalKinematics : public G4ScreenedCollisionStage {
public:
  // Nothing for an invalid collision. A collision whose nuclei would touch, or whose distance of
  // closest approach is not found (reported on G4cout), is dropped: no deflection, no deposit.
  void ProcessCollision(G4ScreenedNuclearRecoil& process, const G4Track& track,
                        const G4Step& step) override;
  // false when the collision is to be dropped; otherwise sets the process's recoil angle.
  G4bool ComputeScatteringAngle(G4ScreenedNuclearRecoil& process, const ScreeningRecord& record,
                                G4double eps, G4double beta);

private:
  ScreenedCoulombAngle angle;
};

class G4SingleScatter : public G4ScreenedCollisionStage {
public:
  // Turns the projectile (unless it was stopped) away from the recoil's momentum, lowers its
  // energy by the recoil energy, and makes the recoil a secondary when the process kept its
  // definition.
  void ProcessCollision(G4ScreenedNuclearRecoil& process, const G4Track& track,
                        const G4Step& step) override;
};
