#include "fluid/femFluidSetup.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/OutputFormat.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fluid/femFluid.h"

namespace {

bool IsRootProcess() { return worldRank == rootRank; }

// Empties a file the run appends to later; a file that cannot be written is reported once.
void Truncate(const std::string& name) {
  std::ofstream file(name, std::ios::out | std::ios::trunc);
  if (!file) ReportOutputFailure(name, "the file could not be opened");
}

// Truncates the file and opens it again for appending; a failed open is reported here, once, and
// the stream then drops its records.
void OpenResultStream(ResultStream& stream, const std::string& name) {
  if (!stream.Open(name)) ReportOutputFailure(name, "the file could not be opened");
}

}  // namespace

int CycleRecordCount(const std::vector<int>& intervals, const std::vector<double>& stepSizes,
                     double cycleTime) {
  int records = 0;
  double sum = 0.0;
  for (std::size_t stage = 0; stage < intervals.size() && stage < stepSizes.size(); ++stage) {
    for (int cycle = 0; cycle < intervals[stage]; ++cycle) {
      sum += stepSizes[stage];
      if (sum >= cycleTime) {
        ++records;
        sum = 0.0;
      }
    }
  }
  return records;
}

void femFluid::Setup(int /*mode*/) {
  ReadNew& r = sim;
  // 1.
  componentCount = std::max(r.fluidSettings.fluidComponentCount, 0);
  const auto components = static_cast<std::size_t>(componentCount);

  // 2. The plot, conservation and result files are emptied later, by OpenResultFiles.

  // 3.
  acceleratedMode = false;
  acceleratedStart = true;
  followUpCycle = false;
  done = false;
  stageStep = periodCycle = stageCycle = periodCount = stageIndex = 0;
  depositionOn = false;
  previousAverageCount = averageCount = 1.0;
  initialFileFound = false;
  r.fluidHandOver.fluidRecordCounter = r.fluidHandOver.cycleRecordCounter = 0;
  fluidTime = 0.0;
  picElectrons = electronFluid = false;
  electronComponent = picElectronEnvironment = 0;
  jouleHeating = r.fluidSettings.jouleHeating;

  // 4., 6. Text results: one file per component, opened on the root by OpenResultFiles.
  const bool cycleFiles = r.fluidSettings.fluidCycles || r.fluidSettings.coupledFluidCycles;
  r.fluidHandOver.fluidResultStreams = std::vector<ResultStream>(components);
  r.fluidHandOver.cycleResultStreams = std::vector<ResultStream>(cycleFiles ? components : 0);
  // 5.
  massFractions.assign(components, components > 0 ? 1.0 / static_cast<double>(components) : 0.0);

  // 7.
  bulkMass = boundaryMass = referenceMass = 0.0;
  bulkEnergy = boundaryEnergy = referenceEnergy = 0.0;
  bulkMomentumX = boundaryMomentumX = referenceMomentumX = 0.0;
  bulkMomentumY = boundaryMomentumY = referenceMomentumY = 0.0;
  bulkMomentumZ = boundaryMomentumZ = referenceMomentumZ = 0.0;
  conservationFirst = true;

  // 8.
  if (r.fluidSettings.normalVelocityPresent) SetupNormalBoundaries();

  // 9. Charged components, and the ion component the particle model reads.
  chargedComponents = false;
  r.fluidIonComponent = -1;
  for (std::size_t i = 0; i < components && i < r.fluidSettings.fluidParticleCharge.size(); ++i) {
    const double charge = r.fluidSettings.fluidParticleCharge[i];
    if (charge != 0.0) chargedComponents = true;  // a charge that is not a number counts
    if (charge > 0.0) r.fluidIonComponent = static_cast<int>(i);
  }
  if (r.femSettings.fluidSource) chargedComponents = true;
  const auto nodes = r.nodes.size();
  if (chargedComponents) {
    r.fluidHandOver.speciesChargeDensity.assign(components, NodeVector(nodes, 0.0));
    r.fluidHandOver.speciesChargeDensityPrevious.assign(components, NodeVector(nodes, 0.0));
  }

  // 10.
  massSource.assign(components, NodeVector(nodes, 0.0));
  heatSource.assign(components, NodeVector(nodes, 0.0));
  momentumSource.assign(components,
                        {NodeVector(nodes, 0.0), NodeVector(nodes, 0.0), NodeVector(nodes, 0.0)});

  // 11. The ElmerPost headers are written by OpenResultFiles.

  // 12. The fluid reductions and synchronisations run over the compute processes.
  r.partCount = computeCount;
  r.problemGroup = computeGroup;
  r.problemComm = computeComm;
}

void femFluid::OpenResultFiles() {
  ReadNew& r = sim;
  const auto components = static_cast<std::size_t>(componentCount);
  const bool cycleFiles = r.fluidSettings.fluidCycles || r.fluidSettings.coupledFluidCycles;
  // The plot and conservation tables are appended to by the root alone.
  if (IsRootProcess()) {
    Truncate("simple_plot_fluid.dat");
    Truncate("simple_plot_density.dat");
    if (r.fluidSettings.fluidTrackConserved) {
      for (const char* name :
           {"conserved_mass.dat", "conserved_energy.dat", "conserved_momentumx.dat",
            "conserved_momentumy.dat", "conserved_momentumz.dat"}) {
        Truncate(name);
      }
    }
  }
  if ((!r.setupSwitches.hdf5Output || r.elmerOutput) && IsRootProcess()) {
    for (std::size_t i = 0; i < components; ++i) {
      OpenResultStream(r.fluidHandOver.fluidResultStreams[i],
                       "fluid" + std::to_string(i) + "CHARGE_results.dat");
      if (cycleFiles) {
        OpenResultStream(r.fluidHandOver.cycleResultStreams[i],
                         "cycle" + std::to_string(i) + "CHARGE_results.dat");
      }
    }
  }
  // The ElmerPost headers announce the records the schedule will write.
  if (r.elmerOutput) {
    int fluidRecords = 0;
    for (const int cycles : r.scheduleSettings.fluidIntervals) fluidRecords += cycles;
    for (int i = 0; i < componentCount; ++i) WriteFluidElmerHeader(i, fluidRecords);
    if (r.fluidSettings.fluidCycles) {
      const int cycleRecords =
          CycleRecordCount(r.scheduleSettings.fluidIntervals, r.scheduleSettings.fluidStepSizes,
                           r.fluidSettings.fluidCycleTime);
      for (int i = 0; i < componentCount; ++i) WriteCycleElmerHeader(i, cycleRecords);
    } else if (r.fluidSettings.coupledFluidCycles) {
      int cycleRecords = 0;
      for (const int cycles : r.scheduleSettings.fluidIntervals)
        cycleRecords += r.fluidSettings.fluidMaxIterations * cycles;
      for (int i = 0; i < componentCount; ++i) WriteCycleElmerHeader(i, cycleRecords);
    }
  }
  if (IsRootProcess())
    OpenResultStream(r.fluidHandOver.depositionResultStream, "chemSURFACE_results.dat");
}

FemFluidSeamHooks& femFluidSeamHooks() {
  static FemFluidSeamHooks hooks;
  return hooks;
}
