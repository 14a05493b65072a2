#include "driver/Log.h"
#include "driver/ReadNew.h"
#include "pic/picCharge.h"

void picCharge::ReadPicEnvironments() {
  environmentsValid =
      ReadPicEnvironmentFile(*this, sim.electronEnvironment, sim.ionEnvironment, *logStream);
}
