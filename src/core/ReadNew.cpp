/*
 * Defines the global simulation object and the single heap block that holds its out-of-line
 * records. The constructor allocates the block, binds the class's references to its parts and then
 * lets modelMaker, if set, create the models. A new record needs a member in Records, a reference
 * in the class and an initialiser here.
 */
#include "core/ReadNew.h"

#include "core/AdaptiveLayers.h"
#include "core/CouplingSettings.h"
#include "core/FemSettings.h"
#include "core/FemStepSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/NodeConstraints.h"
#include "core/NodeMoments.h"
#include "core/OutputDeckSettings.h"
#include "core/OutputViews.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/SurfaceMaterial.h"
#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"

// Built during static initialisation, when modelMaker is still null, so this object starts without
// models.
ReadNew sim;

struct ReadNew::Records {
  ScheduleSettings scheduleSettings;
  CouplingSettings couplingSettings;
  FluidSettings fluidSettings;
  MeshSettings meshSettings;
  FemSettings femSettings;
  PicSettings picSettings;
  TransportSettings transportSettings;
  SetupSwitches setupSwitches;
  NodeConstraintTables nodeConstraints;
  OutputState outputState;
  OutputDeckSettings outputDeckSettings;
  SurfaceMaterialTable surfaceMaterialTable;
  SurfaceTables surfaceTables;
  SurfaceRunSettings surfaceRunSettings;
  AdaptiveLayerResults adaptiveLayers;
  FemStepSettings femStepSettings;
  VolumeSourceTables volumeSources;
  FluidHandOver fluidHandOver;
  ParticleElementMoments elementMoments;
  PicGlobalArrays picArrays;
};

// Members initialise in declaration order, so `records` must stay declared ahead of the
// references, which would otherwise be bound through an unset pointer.
ReadNew::ReadNew()
    : records(std::make_unique<Records>()),
      scheduleSettings(records->scheduleSettings),
      couplingSettings(records->couplingSettings),
      fluidSettings(records->fluidSettings),
      meshSettings(records->meshSettings),
      femSettings(records->femSettings),
      picSettings(records->picSettings),
      transportSettings(records->transportSettings),
      setupSwitches(records->setupSwitches),
      nodeConstraints(records->nodeConstraints),
      outputState(records->outputState),
      outputDeckSettings(records->outputDeckSettings),
      surfaceMaterialTable(records->surfaceMaterialTable),
      surfaceTables(records->surfaceTables),
      surfaceRunSettings(records->surfaceRunSettings),
      adaptiveLayers(records->adaptiveLayers),
      femStepSettings(records->femStepSettings),
      volumeSources(records->volumeSources),
      fluidHandOver(records->fluidHandOver),
      elementMoments(records->elementMoments),
      picArrays(records->picArrays),
      rng(std::mt19937_64::default_seed) {
  // Runs last, so the maker receives an object whose records and members are all constructed.
  if (modelMaker) modelMaker(*this);
}

// Defined here because deleting Records needs its complete type. `records` is declared before the
// models and so is destroyed after them.
ReadNew::~ReadNew() = default;
