#pragma once
// Builds the transport's user actions and hands each to the run manager, which owns them from
// then on.

#include "G4VUserActionInitialization.hh"

class VolumetricsContext;
class BaseTree;
class QuenRunAction;

class QuenActionInitialization : public G4VUserActionInitialization {
public:
  ~QuenActionInitialization() override = default;

  // Primary generator, run action (given the mesh, the tree and the generator), event action,
  // tracking action and stepping action, each registered as soon as it exists.
  void Build() const override;
  void BuildForMaster() const override {}

  VolumetricsContext* volumetrics = nullptr;  // set before the run manager receives this object
  const BaseTree* elementTree = nullptr;
  // The run action Build made; owned by the run manager. Build is const for the toolkit yet
  // records it.
  mutable QuenRunAction* runAction = nullptr;
};
