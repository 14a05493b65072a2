#pragma once
// Stand-in only: the models an electromagnetic process is given, owned by the process.

#include <memory>
#include <vector>

#include "G4VEmModel.hh"
#include "globals.hh"

class G4Region;

class G4StandInEmModels {
public:
  // The model of a slot (SetEmModel); the process owns it.
  void SetEmModel(G4VEmModel* model, G4int index = 0) {
    if (index < 0) return;
    Own(model);
    if (static_cast<std::size_t>(index) >= slots.size()) slots.resize(index + 1, nullptr);
    slots[index] = model;
  }
  G4VEmModel* EmModel(std::size_t index = 0) const {
    return index < slots.size() ? slots[index] : nullptr;
  }
  // A model added for a region (null: every region) with its order; the process owns it.
  void AddEmModel(G4int order, G4VEmModel* model, const G4Region* = nullptr) {
    Own(model);
    added.push_back({order, model});
  }
  struct Added {
    G4int order;
    G4VEmModel* model;
  };
  const std::vector<Added>& GetStandInAddedModels() const { return added; }

private:
  void Own(G4VEmModel* model) {
    for (const auto& held : owned) {
      if (held.get() == model) return;
    }
    owned.emplace_back(model);
  }
  std::vector<std::unique_ptr<G4VEmModel>> owned;
  std::vector<G4VEmModel*> slots;
  std::vector<Added> added;
};
