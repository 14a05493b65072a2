/*
 * Wraps the change that matches the boundary type in one process and adds it to the process
 * manager of each particle it applies to. Those particles share the process and its change object,
 * so the change must be reset at each step.
 */
#include "transport/QuenBoundaryPhysics.h"

#include <memory>
#include <stdexcept>

#include "G4ParticleDefinition.hh"
#include "G4PhysicsConstructorFactory.hh"
#include "G4ProcessManager.hh"
#include "transport/QuenBoundaryParticleChange.h"
#include "transport/QuenBoundaryProcess.h"

G4_DECLARE_PHYSCONSTR_FACTORY(QuenBoundaryPhysics);

void QuenBoundaryPhysics::ConstructProcess() {
  std::unique_ptr<QuenBoundaryParticleChange> change;
  if (boundType == 1) {
    change = std::make_unique<QuenReflectiveBoundaryChange>(boundCode);
  } else if (boundType == 2) {
    change = std::make_unique<QuenPeriodicBoundaryChange>(boundCode);
  } else {
    G4cout << "ERROR: Requested boundary change is not implemented." << G4endl;
    throw std::logic_error("Boundary change not implemented.");
  }
  auto process =
      std::make_unique<QuenBoundaryProcess>("BOUND_PROCESS", std::move(change), boundCode);
  QuenBoundaryProcess* shared = process.get();

  auto* particleIterator = GetParticleIterator();
  particleIterator->reset();
  while ((*particleIterator)()) {
    G4ParticleDefinition* particle = particleIterator->value();
    G4ProcessManager* pmanager = particle->GetProcessManager();
    if (!pmanager) {
      G4Exception(
          "QuenBoundaryPhysics::ConstructProcess()", "", FatalException,
          ("Particle " + particle->GetParticleName() + "without a Process Manager").c_str());
      continue;
    }
    if (!shared->IsApplicable(*particle)) continue;
    // The two -1 values leave the process inactive at rest and along the step, so it acts only
    // after a step. A negative result means it was not added.
    if (pmanager->AddProcess(shared, -1, -1, 1000) < 0) continue;
    // Later passes release an already empty pointer, which does nothing. If no particle takes the
    // process, the pointer deletes it.
    process.release();  // held by the process table from its first particle on
    pmanager->SetProcessOrderingToLast(shared, idxPostStep);
  }
}
