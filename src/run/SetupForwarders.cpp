// One-line forwarders from the global object to the models' set-up.

#include <unordered_set>

#include "core/FemSettings.h"
#include "core/MeshSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"
#include "fluid/femFluid.h"
#include "mesh/OctTree.h"
#include "mesh/VolumeMeshContextInput.h"
#include "mesh/VolumetricsContext.h"
#include "pic/picCharge.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"
#include "transport/SourceMacros.h"

void ReadNew::SetupFemCharge() { fem->InitOutputFiles(); }
void ReadNew::SetupG4Control() { g4Control->Reset(); }
void ReadNew::SetupFluid() { fluid->Setup(0); }
// Reached by one of two routes: with transport on, RunSetup calls it just before
// g4Control->Initialize(); with transport off and picOn set, the field-solver step calls it on
// compute processes, after setting volumetricsOnly. That flag is read here, so it has to be set
// before the call.
void ReadNew::SetupVolumetrics() {
  // The context reads the material table as rows of doubles.
  std::vector<std::vector<double>> materialRows;
  materialRows.reserve(femSettings.materials.size());
  for (const auto& m : femSettings.materials) materialRows.emplace_back(m.begin(), m.end());

  VolumeMeshInput input;
  input.nodes = nodes;
  input.elements = elements;
  input.bodies = femSettings.bodies;
  input.materials = materialRows;
  input.volumetricsOnly = volumetricsOnly;
  input.esdOn = esdOn;
  input.meshMotion = setupSwitches.meshMotion;
  input.minVolumeFilter = meshSettings.minVolumeFilter;
  input.minVolumeValue = minVolumeValue;
  input.particleFlux = transportSettings.particleFlux;
  input.fluxEnergyBins = transportSettings.fluxEnergyBins;
  input.trackInfoOn = transportSettings.trackInfoOn;
  // Passed by address, so the context works with this object's own member, which has to outlive
  // any use of the pointer.
  input.radiationInducedConductivity = &radiationInducedConductivity;
  input.buildSourceMacros = BuildSourceMacros;
  // Dereferences octree, so the tree must exist before this call.
  volumetrics->RunSetupMeshAndSources(input, *octree);
}
void ReadNew::SetupDischarge() { InitDischargePaths(dischargedNodes); }
// Runs on compute processes only; RunSetup reads the volume, environment and partition verdicts
// straight afterwards.
void ReadNew::SetupPic() { pic->Setup(0); }

// Called ahead of surfaceDriver's Setup or MinimalSetup on every set-up path.
void ReadNew::ResetSurfaceCounters() { surfaceDriver->ResetCounters(); }
