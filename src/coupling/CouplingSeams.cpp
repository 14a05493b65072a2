#include "coupling/CouplingSeams.h"

#include "driver/ProcessLayout.h"
#include "platform/sysc/SystemCoupling.h"

void RegisterCouplingMesh() {}
void SizeCouplingBuffers() {}

void SendCouplingOutputs() {
  if (sysCouplingOn && systemCoupling) systemCoupling->updateOutputs();
}
