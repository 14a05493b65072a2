/*
 * Answers the questions the rate tables put to the bound models: how many species there are, what
 * a particle species weighs, and which limits partner checks must respect. It also enters heavy
 * elastic partners in the stabilisation lists, which belong to the models and are reached through
 * pointers in the inputs. An absent model is a null pointer and yields zero, default bounds or no
 * entry.
 */
#include "plasma/CollisionRateTables.h"

#include "core/Constants.h"
#include "plasma/RateFileGrammar.h"

int CollisionRateTables::ParticleSpeciesCount() const {
  return inputs.environments != nullptr ? static_cast<int>(inputs.environments->size()) : 0;
}

int CollisionRateTables::FluidSpeciesCount() const { return inputs.componentCount; }

double CollisionRateTables::ParticleMass(int s) const {
  if (inputs.environments == nullptr || s < 0 ||
      static_cast<std::size_t>(s) >= inputs.environments->size()) {
    return 0.0;
  }
  const PlasmaEnvironment& environment = (*inputs.environments)[static_cast<std::size_t>(s)];
  return environment.massMultiplier * (environment.species == 1 ? electronMass : protonMass);
}

RateCheckBounds CollisionRateTables::CheckBounds(int backgrounds) const {
  RateCheckBounds bounds;
  bounds.fluidOn = inputs.fluidOn;
  bounds.fluidAllocated =
      inputs.massDensity != nullptr ? static_cast<int>(inputs.massDensity->size()) : 0;
  bounds.backgrounds = backgrounds;
  // Row 0 is the sum over all species, so four rows mean three species.
  if (inputs.elementDensity != nullptr && !inputs.elementDensity->empty()) {
    bounds.particleRows = static_cast<int>(inputs.elementDensity->size()) - 1;
  }
  return bounds;
}

// A negative j or index turns into a huge value in the casts and fails the size tests.
void CollisionRateTables::RecordElasticPartner(bool fluid, int index, int j) {
  auto* particleLists = inputs.particleElasticPartners;
  auto* fluidLists = inputs.fluidElasticPartners;
  const auto jj = static_cast<std::size_t>(j);
  const auto ii = static_cast<std::size_t>(index);
  // A partner outside the lists is a fluid partner the checks refuse: nothing is recorded.
  if (!fluid) {
    if (particleLists == nullptr || jj >= particleLists->size()) return;
    if (inputs.environments == nullptr || ii >= inputs.environments->size()) return;
    // Electrons, species 1, are left out.
    if ((*inputs.environments)[ii].species != 1) (*particleLists)[jj].push_back(index);
    return;
  }
  if (fluidLists == nullptr || jj >= fluidLists->size() || ii >= fluidLists->size()) return;
  const auto* masses = inputs.fluidParticleMass;
  const double mass = masses != nullptr && ii < masses->size() ? (*masses)[ii] : 0.0;
  // A missing mass reads as 0 and fails this test. A fluid pair is entered in both lists, so each
  // partner finds the other.
  if (mass > electronMass) {
    (*fluidLists)[jj].push_back(index);
    (*fluidLists)[ii].push_back(j);
  }
}
