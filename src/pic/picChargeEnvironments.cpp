/*
 * Reads the particle environments through ReadPicEnvironmentFile and keeps its result in
 * environmentsValid.
 */
#include "core/Log.h"
#include "core/ReadNew.h"
#include "pic/picCharge.h"

void picCharge::ReadPicEnvironments() {
  environmentsValid =
      ReadPicEnvironmentFile(*this, sim.electronEnvironment, sim.ionEnvironment, *logStream);
}
