#pragma once
// Registers a process for a particle with the orderings of the toolkit's ordering table. The
// stand-in adds the process through the particle's process manager (which refuses a process
// that is not applicable) and marks the entry as registered by the helper.

#include "globals.hh"

class G4ParticleDefinition;
class G4VProcess;

class G4PhysicsListHelper {
public:
  static G4PhysicsListHelper* GetPhysicsListHelper();
  G4bool RegisterProcess(G4VProcess* process, G4ParticleDefinition* particle);

private:
  G4PhysicsListHelper() = default;
};
