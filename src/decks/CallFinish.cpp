// The work after the last line of the charge.call pass: imported fields, switches that depend on
// each other or on globalSim.dat, charge_nodal.conductor, the material reports, the fluid
// averaging coefficients and the fluid schedule.

#include <fstream>
#include <ios>
#include <sstream>
#include <string>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "decks/CallKeyHandlers.h"
#include "decks/FieldImportReader.h"

namespace {

constexpr double defaultAveraging = 1e-4;

// Scientific notation with two digits after the point; stays set on the log afterwards.
void UseReportFormat(std::ostream& log) {
  log << std::scientific;
  log.precision(2);
}

void ReportBackgroundFields(const ReadNew& r, std::ostream& log) {
  bool anyConstant = false;
  for (int k = 0; k < 3; ++k)
    anyConstant =
        anyConstant || r.picSettings.externalE[k] != 0.0 || r.picSettings.externalB[k] != 0.0;
  if (!anyConstant) {
    if (r.picSettings.picBackgroundOn) WriteBlockB(log, "PIC Background Fields: Data File(s)");
    return;
  }
  WriteBlockB(log, "PIC Background Fields: ", r.picSettings.externalE[0], " ",
              r.picSettings.externalE[1], " ", r.picSettings.externalE[2], " ",
              r.picSettings.externalB[0], " ", r.picSettings.externalB[1], " ",
              r.picSettings.externalB[2]);
}

// One node index per line, the first token of the line; a line that does not start with a number
// names no node and is skipped. A mistyped index is refused with its line.
void ReadConductorNodes(ReadNew& r) {
  constexpr const char* name = "charge_nodal.conductor";
  InputFile file = OpenInputFile(name);
  if (!file) return;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    std::istringstream in(line);
    std::string token;
    in >> token;
    int node = 0;
    const NumberCheck check = ParseNumber(token, node);
    if (check == NumberCheck::ok) {
      r.femSettings.conductorNodes.insert(node);
    } else if (check != NumberCheck::notNumber || StartsLikeNumber(token)) {
      WriteBlockB(*logStream, BadNumberMessage(name, number, token, check));
      r.deckError = true;
    }
  }
}

void ReportMaterials(const ReadNew& r, std::ostream& log) {
  for (const auto& material : r.femSettings.materials) {
    UseReportFormat(log);
    WriteBlockB(log, "Material Definition Intepreted ", material[0], " ", material[1], " ",
                material[2], " ", material[3], " ", material[4], " ", material[5]);
  }
}

// The fluid material report, and the two averaging coefficients as the means of its values.
void ReportFluidMaterials(ReadNew& r, std::ostream& log) {
  int count = 0;
  double thermal = 0.0;
  double kinematic = 0.0;
  for (std::size_t c = 0; c < r.fluidSettings.fluidMaterials.size(); ++c) {
    for (const FluidMaterial& material : r.fluidSettings.fluidMaterials[c]) {
      UseReportFormat(log);
      WriteBlockB(log, "Fluid Material Definition Intepreted: ", "Component ", c + 1, " ",
                  material.kinematic, " ", material.thermal);
      thermal += material.thermal;
      kinematic += material.kinematic;
      ++count;
    }
  }
  // With no fluid material there is nothing to average: the defaults stand in rather than a
  // division by zero.
  if (count == 0) {
    r.fluidSettings.thermalAveraging = defaultAveraging;
    r.fluidSettings.kinematicAveraging = defaultAveraging;
    return;
  }
  r.fluidSettings.thermalAveraging = (r.fluidSettings.thermalAveraging + thermal) / count;
  r.fluidSettings.kinematicAveraging = (r.fluidSettings.kinematicAveraging + kinematic) / count;
}

void FrameOpen(std::ostream& log, std::string_view message) {
  log << '\n' << logFrame << '\n' << message << '\n' << logFrame << '\n';
}

void CheckAveraging(const ReadNew& r, double& value, std::string_view label, std::ostream& log) {
  if (!((value < 0.0 || value > 10.0) && r.fluidOn && !r.fluidSettings.fluidStatic)) return;
  UseReportFormat(log);
  log << '\n' << logFrame << '\n' << label << value << '\n';
  log << "Using default value of 1.0e-04" << '\n' << logFrame << '\n';
  value = defaultAveraging;
}

}  // namespace

void ReadNew::FinishCall() {
  std::ostream& log = *logStream;

  // 1. Imported fields.
  BuildFieldImports(*this, ReadFieldImport);
  // 2. Without the particle model there are no particle sheaths.
  if (!picOn) setupSwitches.picSheathModel = false;
  // 3. ECSim needs the particle model; its deck choices hold either way.
  if (setupSwitches.ecsim) {
    if (!picOn) setupSwitches.ecsim = false;
    femSettings.debyeRadiusFactor = 0.0;
    femSettings.asymptoticInitialPotentials = false;
  }
  // 4. Node sets only with node-based sources.
  if (!femSettings.nodeBasedSources) femSettings.sourceNodeSets.clear();
  // 5. Background fields.
  ReportBackgroundFields(*this, log);
  // 6. Conductor nodes.
  ReadConductorNodes(*this);
  // 7. to 9. Materials, fluid materials, averaging coefficients.
  ReportMaterials(*this, log);
  ReportFluidMaterials(*this, log);
  // 10. Imported fluid rates need a model that uses them.
  if (fluidSettings.importRates && !fluidOn && !picOn) {
    FrameOpen(log, "Turning off Import Fluid Rates");
    fluidSettings.importRates = false;
  }
  // 11. Fluid cycles need the fluid model.
  if (!fluidOn) {
    if (fluidSettings.coupledFluidCycles) FrameOpen(log, "Turning off fluid cycles");
    fluidSettings.coupledFluidCycles = false;
  }
  // 12., 13. Averaging coefficients out of range.
  CheckAveraging(*this, fluidSettings.thermalAveraging, "Problem in Thermal Averaging: ", log);
  CheckAveraging(*this, fluidSettings.kinematicAveraging, "Problem in Kinematic Averaging: ", log);
  // 14. Fluid particle report and the fluid schedule.
  if (fluidOn) {
    for (int i = 0; i < fluidSettings.fluidComponentCount; ++i) {
      const auto at = static_cast<std::size_t>(i);
      UseReportFormat(log);
      WriteBlockB(
          log, "Fluid Particle Mass/Charge ", "Component ", i + 1, ": ",
          at < fluidSettings.fluidParticleMass.size() ? fluidSettings.fluidParticleMass[at] : 0.0,
          " (kg)/",
          at < fluidSettings.fluidParticleCharge.size() ? fluidSettings.fluidParticleCharge[at]
                                                        : 0.0,
          " (e)");
    }
    if (scheduleSettings.fluidIntervals.empty()) {
      scheduleSettings.fluidIntervals = scheduleSettings.intervalSteps;
      scheduleSettings.fluidOutputs = scheduleSettings.intervalOutputs;
      scheduleSettings.fluidStepSizes = scheduleSettings.intervalSizes;
    }
  }
}
