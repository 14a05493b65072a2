#pragma once
// The processes of one particle with their orderings. The stand-in records what was added and
// how; no process is invoked from here. A process that is not applicable to the particle is
// refused. Processes are owned by the process table, not by the managers they are added to.

#include <vector>

#include "globals.hh"

class G4ParticleDefinition;
class G4VProcess;

enum G4ProcessVectorDoItIndex {
  idxAll = -1,
  idxInvalid = -1,
  idxAtRest = 0,
  idxAlongStep,
  idxPostStep
};
enum G4ProcessVectorOrdering { ordInActive = -1, ordDefault = 1000, ordLast = 9999 };

// Stand-in only: one process of a particle as it was added.
struct G4StandInProcessEntry {
  G4VProcess* process = nullptr;
  G4int ordering[3] = {ordInActive, ordInActive, ordInActive};  // at rest, along step, post step
  G4bool last[3] = {false, false, false};                       // set to run last in that action
  G4bool viaHelper = false;  // registered through the physics-list helper's ordering table
};

class G4ProcessManager {
public:
  explicit G4ProcessManager(const G4ParticleDefinition* aParticleType)
      : theParticleType(aParticleType) {}
  G4ProcessManager(const G4ProcessManager&) = delete;
  G4ProcessManager& operator=(const G4ProcessManager&) = delete;

  // The index of the process in the list; -1 when it is refused (not applicable, or added already).
  G4int AddProcess(G4VProcess* aProcess, G4int ordAtRestDoIt = ordInActive,
                   G4int ordAlongSteptDoIt = ordInActive, G4int ordPostStepDoIt = ordInActive);
  G4int AddDiscreteProcess(G4VProcess* aProcess, G4int ord = ordDefault) {
    return AddProcess(aProcess, ordInActive, ordInActive, ord);
  }
  void SetProcessOrdering(G4VProcess* aProcess, G4ProcessVectorDoItIndex idDoIt,
                          G4int ordDoIt = ordDefault);
  void SetProcessOrderingToLast(G4VProcess* aProcess, G4ProcessVectorDoItIndex idDoIt);

  G4int GetProcessListLength() const { return static_cast<G4int>(entries.size()); }
  // The first process of that name; null when there is none.
  G4VProcess* GetProcess(const G4String& processName) const;
  const G4ParticleDefinition* GetParticleType() const { return theParticleType; }

  // Stand-in only.
  const std::vector<G4StandInProcessEntry>& GetStandInEntries() const { return entries; }
  const G4StandInProcessEntry* GetStandInEntry(const G4VProcess* aProcess) const;
  // Marks the entry of the process as registered by the physics-list helper.
  void SetStandInViaHelper(G4VProcess* aProcess);

private:
  const G4ParticleDefinition* theParticleType;
  std::vector<G4StandInProcessEntry> entries;
};
