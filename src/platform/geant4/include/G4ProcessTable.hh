#pragma once
// Every process added to a process manager, owned here (each once, whatever the number of
// particles it serves) until Clean.

#include <memory>
#include <vector>

#include "globals.hh"

class G4VProcess;

class G4ProcessTable {
public:
  static G4ProcessTable* GetProcessTable();

  // Takes ownership of a process not held yet.
  void Insert(G4VProcess* aProcess);
  G4bool Contains(const G4VProcess* aProcess) const;
  // Stand-in only: deletes every process and empties every particle's process manager.
  static void Clean();

private:
  G4ProcessTable() = default;
  std::vector<std::unique_ptr<G4VProcess>> processes;
};
