#pragma once
// What the kinetics library's C interface does not report: the integrator's statistics of the
// last KINAll0D_Calculate, for tests and benchmarks.

#include "platform/kinetics/BdfIntegrator.h"

namespace kinetics {

const BdfResult& LastIntegration();

}  // namespace kinetics
