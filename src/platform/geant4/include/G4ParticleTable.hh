#pragma once
// The process's particle table: every particle definition made, by name, in the order made.

#include <map>
#include <memory>
#include <vector>

#include "globals.hh"

class G4ParticleDefinition;
class G4IonTable;

class G4ParticleTable {
public:
  // Walks the particles in name order: reset(), then while (it()) { it.value(); }.
  class G4PTblDicIterator {
  public:
    explicit G4PTblDicIterator(const G4ParticleTable& table) : table(table) {}
    void reset() { started = false; }
    G4bool operator()();
    G4ParticleDefinition* value() const { return current; }

  private:
    const G4ParticleTable& table;
    std::map<G4String, std::unique_ptr<G4ParticleDefinition>>::const_iterator position;
    G4bool started = false;
    G4ParticleDefinition* current = nullptr;
  };

  static G4ParticleTable* GetParticleTable();
  ~G4ParticleTable();

  // Null when no particle of that name was made.
  G4ParticleDefinition* FindParticle(const G4String& particleName) const;
  G4ParticleDefinition* FindParticle(G4int pdgEncoding) const;
  G4bool contains(const G4String& particleName) const { return FindParticle(particleName); }
  G4int entries() const { return static_cast<G4int>(order.size()); }
  // The i-th particle made (0-based); null out of range.
  G4ParticleDefinition* GetParticle(G4int index) const;
  G4IonTable* GetIonTable() const { return ionTable.get(); }
  G4PTblDicIterator* GetIterator() const { return iterator.get(); }

  // Takes ownership; a second particle of one name is refused (G4Exception) and deleted.
  G4ParticleDefinition* Insert(G4ParticleDefinition* particle);

private:
  G4ParticleTable();
  std::map<G4String, std::unique_ptr<G4ParticleDefinition>> byName;
  std::vector<G4ParticleDefinition*> order;
  std::unique_ptr<G4IonTable> ionTable;
  std::unique_ptr<G4PTblDicIterator> iterator = std::make_unique<G4PTblDicIterator>(*this);
};
