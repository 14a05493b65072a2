// Steps of the fluid cycle that the reactor coupling and the fluid writers fill. Until they land no
// reactor runs and no fluid record is written; the cycle, its clock and its cadence run all the
// same. A test can watch the records the cycle asks for through the hook of femFluidSetup.h.

#include <cstddef>

#include "driver/ReadNew.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"

namespace {

void Record(const char* writer, int component) {
  if (const auto& hook = femFluidSeamHooks().record) hook(writer, component);
}

}  // namespace

void femFluid::UpdatePlasmaInputs() {}
void femFluid::UpdateReactor(int /*node*/) {}
void femFluid::UpdateAveragedReactor() {}
void femFluid::FinishReactor() {}
void femFluid::ReportUpdate() {}
void femFluid::WriteFluidElmerHeader(int /*component*/, int /*recordCount*/) {}
void femFluid::WriteCycleElmerHeader(int /*component*/, int /*recordCount*/) {}

void femFluid::WriteFluidResults(int component) { Record("WriteFluidResults", component); }
void femFluid::WriteFluidResultsH5(int component) { Record("WriteFluidResultsH5", component); }
void femFluid::WriteFluidResultsProcessH5(int component) {
  Record("WriteFluidResultsProcessH5", component);
}
void femFluid::WriteCycleResults(int component) { Record("WriteCycleResults", component); }
void femFluid::WriteCycleResultsH5(int component) { Record("WriteCycleResultsH5", component); }
void femFluid::WriteCycleResultsProcessH5(int component) {
  Record("WriteCycleResultsProcessH5", component);
}
void femFluid::WriteDepositionResults() { Record("WriteDepositionResults", -1); }
