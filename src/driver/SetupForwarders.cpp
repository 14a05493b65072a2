// One-line forwarders from the global object to the models' set-up.

#include <unordered_set>

#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"
#include "fluid/femFluid.h"
#include "pic/picCharge.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"

void ReadNew::SetupFemCharge() { fem->InitOutputFiles(); }
void ReadNew::SetupG4Control() { g4Control->Reset(); }
void ReadNew::SetupFluid() { fluid->Setup(0); }
// The volume-mesh context and search tree; reached by the volume-mesh set-up when it lands.
void ReadNew::SetupVolumetrics() {}
void ReadNew::SetupDischarge() { InitDischargePaths(dischargedNodes); }
void ReadNew::SetupPic() { pic->Setup(0); }

void ReadNew::ResetSurfaceCounters() {
  SurfaceChargingDriver& surface = *surfaceDriver;
  surface.surfaceTime = 0.0;
  surface.stepIndex = 0;
  surface.resultsAvailable = false;
  surface.complete = false;
}
