#include "run/Setup.h"

#include <mpi.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <numeric>
#include <ostream>
#include <set>
#include <string>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/SurfaceTables.h"
#include "core/TransportSettings.h"
#include "coupling/CouplingSeams.h"
#include "decks/Schedule.h"
#include "decks/ScheduleChecks.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "numerics/Broadcast.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "platform/sysc/SystemCoupling.h"
#include "run/MeshMotionSeams.h"
#include "run/ResultFiles.h"
#include "run/Shutdown.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"

bool IsComputeProcess() { return computeComm != MPI_COMM_NULL; }

void SyncSurfaceTimeSteps(ReadNew& r) {
  SyncSurfaceTimeSteps(r, r.surfaceDriver->surfaceStepSizes);
}

namespace {

// The root's value, on every process.
int BroadcastRootInt(int value) {
  MPI_Bcast(&value, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  return value;
}

// After a check that failed somewhere: when the root noted no cause (the input at fault was read
// by other processes alone, whose logs are discarded), the cause of the first process that noted
// one becomes the root's, for the log and the console. Collective on MPI_COMM_WORLD.
void BringCauseToRoot(bool passed) {
  int rootHasCause = worldRank == rootRank && !RefusalCause().empty() ? 1 : 0;
  MPI_Bcast(&rootHasCause, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  if (rootHasCause != 0) return;
  int from = !passed && !RefusalCause().empty() ? worldRank : worldSize;
  MPI_Allreduce(MPI_IN_PLACE, &from, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (from >= worldSize || from == rootRank) return;
  std::string cause = worldRank == from ? RefusalCause() : std::string();
  int length = static_cast<int>(cause.size());
  MPI_Bcast(&length, 1, MPI_INT, from, MPI_COMM_WORLD);
  cause.resize(static_cast<std::size_t>(length));
  MPI_Bcast(cause.data(), length, MPI_CHAR, from, MPI_COMM_WORLD);
  if (worldRank != rootRank) return;
  const std::string line = "Process " + std::to_string(from) + ": " + cause;
  WriteRefusal(*logStream, line);
}

// True only when the check passed on every process, so that all take the same exit.
bool PassedEverywhere(bool passed) {
  int ok = passed ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (ok != 1) BringCauseToRoot(passed);
  return ok == 1;
}

// FEMSOLVER charges the surface through the field solver's volumes: the vacuum next to the
// Surf_I_Charge boundaries takes the surface currents, the ground volume (the craft's structure)
// those of the conductors. A volume without elements would lose that charge while the run went on.
std::string FemSolverVolumesCause(const ReadNew& r) {
  bool ground = false, vacuum = false;
  for (const auto& entry : r.elements) {
    if (entry.empty()) continue;
    ground = ground || entry.back() == r.femSolverGround;
    vacuum = vacuum || entry.back() == r.femSolverVacuum;
  }
  const auto number = [](int volume) { return std::to_string(static_cast<long>(volume) + 1); };
  std::string missing;
  if (r.femSolverGround == r.femSolverVacuum) {
    missing = "the ground and the vacuum are both volume " + number(r.femSolverGround);
  } else if (!vacuum) {
    missing = "the vacuum volume " + number(r.femSolverVacuum) + " holds no element of charge.elmt";
  } else if (!ground) {
    missing = "the ground volume " + number(r.femSolverGround) + " holds no element of charge.elmt";
  }
  if (missing.empty()) return missing;
  return "globalSim.dat line 8, the values after FEMSOLVER (\"Ground G Vacuum V Layers L\"): " +
         missing +
         ". FEMSOLVER charges the surface through two volumes of charge.elmt: Vacuum, the space "
         "next to the Surf_I_Charge boundaries, which takes the surface currents, and Ground, the "
         "craft's meshed structure, which takes the conductors' current; give their numbers, or "
         "remove FEMSOLVER and the three values after it to have surface charging solve the "
         "surface itself";
}

// FEMSOLVER has one ground volume, the craft's structure, and every conductor's current goes into
// it: a second chassis, held apart from the first by its own resistor, would be charged as part
// of the first while its own elements showed nothing.
std::string FemSolverChassisCause(const ReadNew& r) {
  std::set<int> chassis;
  for (const auto& [element, c] : r.surfaceTables.elementChassis) chassis.insert(c);
  if (chassis.size() < 2) return {};
  std::string numbers;
  for (const int c : chassis) numbers += (numbers.empty() ? "" : ", ") + std::to_string(c);
  return "elements_chassis.dat puts the surface elements on " + std::to_string(chassis.size()) +
         " chassis (" + numbers +
         "), but FEMSOLVER (globalSim.dat line 7) charges one: its ground volume is the whole "
         "craft's structure. Put every element on chassis 1, or remove FEMSOLVER and the line of "
         "values after it to have surface charging solve the chassis itself";
}

SetupResult FailedCheck() { return {SetupResult::Next::exit, 1, "Exiting...", false}; }

void Frame(std::ostream& log) { log << logFrame << '\n'; }

// Step 3: the field solver and what hangs on it. Returns false with `exit` set to end the run.
bool SetupFieldSolver(ReadNew& r, SetupResult& exit) {
  std::ostream& log = *logStream;
  Trace(r, "SubTest AB101");
  Frame(log);
  log << (r.femSettings.fullWave ? "Using FullWave Solver" : "Using Quasistatic Solver") << '\n';
  Frame(log);
  log << '\n';

  r.SetupFemCharge();
  Trace(r, "SubTest AB102");
  Trace(r, "SubTest AB103");
  r.SetupG4Control();
  Trace(r, "SubTest AB104");
  if (broadcastForTransport) {
    Frame(log);
    log << "Using Broadcast for Transport" << '\n';
    Frame(log);
  }

  Trace(r, "SubTest AB105");
  r.fem->readCall();
  // A schedule the loop cannot follow (lists of different lengths, output periods of 0) is
  // refused here, before anything divides by a period or reads past a list. Every process read
  // the same deck, and the verdict is made common all the same.
  if (!PassedEverywhere(CheckCallSchedule(r))) {
    WriteFailureBanner({"charge.call Schedule Check Failed"});
    exit = FailedCheck();
    return false;
  }
  Trace(r, "SubTest AB106");

  if (r.scheduleSettings.surfaceSync) {
    Frame(log);
    if (r.surfaceChargingOn) {
      log << "Synchronizing Surface Charging"
          << " and FEM Time Steps" << '\n';
    } else {
      // Without surface charging there is no surface time list: the charge.call intervals stay.
      log << "Warning: Attempt to synchronize Surface"
          << " Charging and FEM Time Steps" << '\n';
      log << "Surface Charging is off" << '\n';
      log << "Using " << r.scheduleSettings.intervalSteps.size() << " Intervals" << '\n';
    }
    Frame(log);
  }
  Trace(r, "SubTest AB107");

  if (r.transportSettings.particleFlux) {
    Frame(log);
    log << "Calculate Particle Flux is ON" << '\n';
    log << "Grid Divisions: " << r.transportSettings.fluxGridDivisions[0] << " "
        << r.transportSettings.fluxGridDivisions[1] << " "
        << r.transportSettings.fluxGridDivisions[2] << '\n';
    Frame(log);
    log << '\n';
  }
  Trace(r, "SubTest AB108");

  if (!PassedEverywhere(r.fem->FilesQualityChecks())) {
    WriteFailureBanner({"femCharge Files Quality Checks Failed"});
    exit = FailedCheck();
    return false;
  }

  if (r.femSolverSurface && r.surfaceChargingOn) {
    const std::string cause = IsComputeProcess() ? FemSolverVolumesCause(r) : std::string();
    if (!PassedEverywhere(cause.empty())) {
      *logStream << cause << '\n';
      NoteRefusalCause(cause);
      WriteFailureBanner({"Surface Charging Files Quality Checks Failed"});
      exit = FailedCheck();
      return false;
    }
  }

  if (r.femSolverSurface && r.surfaceChargingOn && r.meshSettings.adaptMesh) {
    r.meshSettings.adaptMesh = false;
    Frame(log);
    log << "Adaptive Meshing Off" << '\n';
    Frame(log);
    log << '\n';
  }

  if (r.meshSettings.adaptMesh) {
    Trace(r, "Adaptive Mesh Test AC101");
    AdaptMesh(r);
    if (!PassedEverywhere(!r.adaptiveLayers.adaptMeshFailed)) {
      WriteFailureBanner({"Adaptive Mesh Failed"});
      exit = FailedCheck();
      return false;
    }
    if (PassedEverywhere(!r.meshSettings.adaptStackUpExit) == false) {
      exit = {SetupResult::Next::exit, 0, "Finished Adaptive Mesh, Exiting...", false};
      return false;
    }
    Trace(r, "Adaptive Mesh Test AC102");
    Trace(r, "SubTest AB109");
  }

  if (IsComputeProcess()) r.fem->InitialMatrices();
  Trace(r, "SubTest AB110");

  if (r.fluidOn && IsComputeProcess()) {
    log << "Starting Fluid Model..." << '\n';
    r.SetupFluid();
    r.fluid->InitialMatrices();
    r.fluid->BuildMatrices();
    Trace(r, "SubTest AB112");
    Trace(r, "SubTest AB113");
  }

  if (IsComputeProcess()) {
    if (r.transportSettings.transportOn) {
      r.transportActive = true;
    } else {
      Trace(r, "SubTest AB114");
      Trace(r, "SubTest AB115");
      if (r.picOn) {
        r.volumetricsOnly = true;
        r.SetupVolumetrics();
      }
      Trace(r, "SubTest AB116");
    }
    log << "femCharge::BuildMatrices()" << '\n';
    r.fem->BuildMatrices();
    Trace(r, "SubTest AB117");
    log << '\n';
    if (r.esdOn) r.SetupDischarge();
    Trace(r, "SubTest AB118");
  }
  return true;
}

// Field coupling (chargeLimit.dat line 5) has the surface take its element fields from the
// quasistatic field solver through the Surf_I_Charge faces it covers, and stop computing them
// itself. Where no field solver can hand them over, the flag would leave every element without a
// field: it is cleared, and the log says why, once.
void SettleFieldCoupling(ReadNew& r) {
  int coupling = r.femFieldCoupling ? 1 : 0;
  MPI_Bcast(&coupling, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  r.femFieldCoupling = coupling != 0;
  if (!r.femFieldCoupling) return;
  std::string cause;
  if (!r.femChargeOn) {
    cause = "the field solver is off (globalSim.dat line 1)";
  } else if (r.femSettings.fullWave) {
    cause = "the full-wave solver hands no surface fields over";
  } else if (!r.surfIChargePresent) {
    cause =
        "no boundary of charge.call is Surf_I_Charge, so no field-solver face lies under the "
        "surface elements";
  }
  if (cause.empty()) {
    *logStream << "femCharge field coupling is ON" << '\n';
    return;
  }
  r.femFieldCoupling = false;
  const std::string line = "Warning: chargeLimit.dat line 5 asks for field coupling, but " + cause +
                           ": field coupling is off and surface charging computes its own "
                           "element fields";
  *logStream << line << '\n';
  if (worldRank == rootRank) std::cerr << line << std::endl;
}

// Step 5: surface charging. Returns false with `exit` set when its set-up failed.
bool SetupSurfaceCharging(ReadNew& r, std::map<int, std::string>& boundaryCheckMap,
                          SetupResult& exit) {
  std::ostream& log = *logStream;
  int ok = 0;
  if (r.femChargeOn) {
    Trace(r, "SubTest AA101");
    r.ResetSurfaceCounters();
    ok = r.surfaceDriver->Setup();
    Trace(r, "SubTest AA102");
    ok = BroadcastRootInt(ok);
    SettleFieldCoupling(r);
    log << "ReadNew::WakeReduce()" << '\n';
    if (IsComputeProcess()) r.WakeReduce(r);
    log << "ReadNew::IndependentBoundaries()" << '\n';
    if (IsComputeProcess()) CheckSurfIChargeMatching(r);
  } else {
    Trace(r, "SubTest AA103");
    r.ResetSurfaceCounters();
    ok = BroadcastRootInt(r.surfaceDriver->Setup());
    SettleFieldCoupling(r);
  }
  if (ok == 0) {
    for (std::ostream* out : {logStream, consoleStream}) {
      *out << '\n';
      WriteFramed(*out, {"Surface Charging Files Quality Checks Failed"});
      *out << '\n' << "Exiting..." << std::endl;
      if (logStream == consoleStream) break;
    }
    WriteRefusalCause("Surface Charging Files Quality Checks Failed");
    exit = {SetupResult::Next::exit, 1, "", false};
    return false;
  }
  boundaryCheckMap = r.surfaceDriver->boundaryConditionMap;
  return true;
}

// The number of mesh nodes (0 until the mesh arrays carry them).
template <typename Sim>
int NodeCount(const Sim& r) {
  if constexpr (requires { r.nodes.size(); }) {
    return static_cast<int>(r.nodes.size());
  } else {
    return 0;
  }
}

void PrepareSurfaceBoundaries(ReadNew& r) {
  r.g4Control->nodeCount = NodeCount(r);
  if (r.surfIChargePresent) r.g4Control->surfaceFlag = true;
  r.surfaceDriver->PrepareBoundaryPotentials();
}

void SizeSpeciesBuffers(ReadNew& r, bool exchange) {
  const auto rows = static_cast<std::size_t>(std::max(r.picEnvironmentCount, 0));
  r.speciesDensity.resize(rows);
  r.speciesTemperature.resize(rows);
  r.speciesMobility.resize(rows);
  r.speciesMomentumDensity.resize(rows);
  if (exchange) {
    r.speciesDensityExchange.resize(rows);
    r.speciesTemperatureExchange.resize(rows);
    r.speciesMomentumExchange.resize(rows);
  }
}

}  // namespace

SetupResult RunSetup(ReadNew& r) {
  std::ostream& log = *logStream;
  SetupResult result;

  if (r.objectCast) {
    r.ResetSurfaceCounters();
    // A baseObject.xml that could not be written in full is a failed run.
    const bool written = r.surfaceDriver->MinimalSetup(1);
    return {SetupResult::Next::exit, written ? 0 : 1, "Exiting...", true};
  }
  Trace(r, "Main Test A101");

  if (r.femChargeOn && !SetupFieldSolver(r, result)) return result;

  Trace(r, "Main Test A102");
  RegisterCouplingMesh();
  if (couplingFailed) return FailedCheck();
  Trace(r, "Main Test A103");

  std::map<int, std::string> boundaryCheckMap;
  if (r.surfaceChargingOn && !SetupSurfaceCharging(r, boundaryCheckMap, result)) return result;

  if (r.femSolverSurface) r.femFieldCoupling = true;
  Trace(r, "Main Test A104");
  if (r.femSolverSurface && r.surfaceChargingOn) {
    const std::string cause = FemSolverChassisCause(r);
    if (!PassedEverywhere(cause.empty())) {
      if (!cause.empty()) WriteRefusal(*logStream, cause);
      WriteFailureBanner({"Surface Charging Files Quality Checks Failed"});
      return FailedCheck();
    }
    AdaptMesh(r);
    if (!PassedEverywhere(!r.adaptiveLayers.adaptMeshFailed)) {
      WriteFailureBanner({"Adaptive Mesh Failed"});
      return FailedCheck();
    }
    r.fem->RebuildAfterRemesh();
  }
  Trace(r, "Main Test A105");

  if (r.femChargeOn) {
    log << "femCharge::GeneralBoundaryChecks()" << '\n';
    int ok = 1;
    if (IsComputeProcess()) ok = r.fem->GeneralBoundaryChecks(boundaryCheckMap) ? 1 : 0;
    Trace(r, "Main Test B101");
    ok = BroadcastRootInt(ok);
    Trace(r, "Main Test B102");
    if (ok == 0) {
      WriteFailureBanner({"femCharge Boundary Checks Failed"});
      return FailedCheck();
    }
    Trace(r, "Main Test B103");
  }

  Trace(r, "Main Test B104");
  if (!r.femChargeOn) {
    // Surface charging alone: its set-up above was the last that could refuse the run.
    if (r.surfaceChargingOn) r.surfaceDriver->StartResultFiles();
    return {SetupResult::Next::shutdown, 0, "", false};
  }

  Trace(r, "Main Test B105");
  if (r.transportSettings.transportOn) {
    Trace(r, "G4InitialCall()");
    r.SetupVolumetrics();
    r.g4Control->Initialize();
    Trace(r, "G4 Test C102");
    Trace(r, "G4 Test C105");
    if (r.surfaceChargingOn) {
      Trace(r, "Surf Test C106");
      PrepareSurfaceBoundaries(r);
      Trace(r, "Surf Test C107");
      Trace(r, "Surf Test C108");
    }
  } else if (r.surfaceChargingOn) {
    Trace(r, "Surf Test C110");
    Trace(r, "Surf Test C112");
    PrepareSurfaceBoundaries(r);
    Trace(r, "Surf Test C114");
    Trace(r, "Surf Test C115");
  }
  Trace(r, "Main Test B106");

  // A value refused by a set-up above (a settings file of the volume-mesh context) ends the run
  // before any result file is written. Every process reaches this point.
  if (RunFailedAnywhere()) {
    // The toolkit goes now, while the objects it refers to live: left to the end of the program
    // it would be torn down after them.
    if (r.transportSettings.transportOn) r.g4Control->ReleaseRunManager();
    WriteRunFailureBanner();
    return {SetupResult::Next::exit, 1, "", false};
  }

  Trace(r, "Main Test B107");
  Trace(r, "Main Test B108");

  if (r.picOn) {
    // The particle-volume check runs on the compute processes; the root's verdict decides for all.
    int valid = 1;
    bool environments = true;
    bool partition = true;
    if (IsComputeProcess()) {
      Trace(r, "PIC Test D101");
      r.SetupPic();
      Trace(r, "PIC Test D102");
      Trace(r, "PIC Test D103");
      Trace(r, "PIC Test D104");
      valid = r.picVolumesValid ? 1 : 0;
      environments = r.pic->environmentsValid;
      partition = r.pic->partitionValid;
    }
    if (!PassedEverywhere(environments)) {
      WriteFailureBanner({"PIC Environments Check Failed", "Please check environmentsP.dat"});
      return FailedCheck();
    }
    if (!PassedEverywhere(partition)) {
      WriteFailureBanner({"PIC Element Partition Failed"});
      return FailedCheck();
    }
    if (BroadcastRootInt(valid) == 0) {
      WriteFailureBanner({"PIC Volume Definition Check Failed", "Please check charge.call format"});
      return FailedCheck();
    }
  }

  Trace(r, "Rate Processing Test G101");
  r.SetupRates();  // the particle step sizes the rate fields whether or not rate files are read
  if (r.fluidSettings.importRates) {
    // The rate readers fill one momentum-partner list per fluid component.
    if (r.fluidSettings.stabilizeMomentumTransfer) {
      const auto components = static_cast<std::size_t>(r.fluid->componentCount);
      r.fluid->fluidMomentumPartners.assign(components, {});
      r.fluid->picMomentumPartners.assign(components, {});
    }
    r.rates->ReadScatteringRates();
    r.rates->ReadIonizationRates();
    r.rates->ReadDepositionRates();
    if (r.fluidSettings.ratePreprocess) r.rates->ProcessRateCoefficients();
  }
  Trace(r, "Rate Processing Test G102");

  if (r.fluidOn) {
    Trace(r, "Fluid Test E101");
    if (r.picOn) r.fluid->picEnvironments = r.pic->environments;
    Trace(r, "Fluid Test E102");
    const bool ok = PassedEverywhere(r.fluid->QualityChecks());
    Trace(r, "Fluid Test E103");
    if (!ok) {
      WriteFailureBanner({"Fluid Files Quality Checks Failed"});
      return FailedCheck();
    }
  }
  Trace(r, "Main Test B109");

  if (r.surfaceChargingOn && r.scheduleSettings.surfaceSync) SyncSurfaceTimeSteps(r);
  Trace(r, "Main Test B110");
  Trace(r, "Main Test B112");

  const OutputRecordCount records = CountOutputRecords(
      r.scheduleSettings.intervalSteps, r.scheduleSettings.intervalOutputs, ScheduleModeOf(r),
      r.scheduleSettings.fluidIntervals, r.fluidSettings.fluidMaxIterations);
  outputRecordCount = records.count;
  r.outputRecordIndex = records.index;
  Trace(r, "Main Test B114");

  if (r.picOn && IsComputeProcess()) {
    Trace(r, "PIC Test D105");
    r.pic->Initialize();
  }
  if (r.picOn && !PassedEverywhere(!IsComputeProcess() || r.pic->sheathModelsValid)) {
    WriteFailureBanner({"PIC Sheath Model Set-up Failed",
                        "Please check the PIC Sheath Model lines of charge.call"});
    return FailedCheck();
  }
  if (r.picOn && !PassedEverywhere(!IsComputeProcess() || r.pic->initialValuesValid)) {
    WriteFailureBanner({"PIC Initial Values Check Failed", "Please check pic_initial.dat"});
    return FailedCheck();
  }
  Trace(r, "Main Test B115");

  // Every check of the set-up that can refuse the run has passed: only now are the result files
  // of a run before emptied. The sizes the set-up allocates by input were bounded before they
  // were allocated, and a refusal or a failure before this point leaves every file as it was.
  if (RunFailedAnywhere()) {
    WriteRunFailureBanner();
    return {SetupResult::Next::exit, 1, "", false};
  }
  if (worldRank == rootRank) {
    if (r.solutionBinary) resultFiles::OpenSolutionWriter();
    resultFiles::OpenResultFiles(r);
  }
  if (r.picOn && IsComputeProcess()) {
    r.pic->StartResultFiles();
    if (r.elmerOutput) resultFiles::WritePicElmerHeader(outputRecordCount);
  }
  if (r.fluidOn && IsComputeProcess()) r.fluid->OpenResultFiles();
  if (r.surfaceChargingOn) r.surfaceDriver->StartResultFiles();
  // chemSURFACE_results.dat takes one header, sized by the surface chemistry's deposition arrays
  // (none without it).
  if (r.fluidOn && r.elmerOutput && (r.fluidSettings.importRates || r.fluid->depositionOn)) {
    WriteDepositionElmerHeader(std::accumulate(r.scheduleSettings.fluidIntervals.begin(),
                                               r.scheduleSettings.fluidIntervals.end(), 0));
  }
  if (r.elmerOutput) {
    resultFiles::WriteFemElmerHeader(r, outputRecordCount);
    if (r.transportSettings.particleFlux) {
      for (int k = 0; k < 3; ++k) resultFiles::WriteFluxElmerHeader(outputRecordCount, k);
    }
  }
  Trace(r, "Main Test B116");
  resultFiles::WritePreResults(r);
  resultFiles::OpenSpaceChargeFile(r);
  Trace(r, "Main Test B117");

  if (sysCouplingOn && systemCoupling) {
    RegisterCouplingCallbacks();
    if (r.picOn) SizeSpeciesBuffers(r, false);
  }
  Trace(r, "Main Test B117");
  if (r.fluidOn && r.picOn) SizeSpeciesBuffers(r, true);
  Trace(r, "Main Test B118");

  SizeCouplingBuffers();
  if (!StartCouplingAnalysis()) return FailedCheck();

  globalStepCounter = 0;
  Trace(r, "Main Test B119");
  if (r.setupSwitches.picSurfaceEmission || r.setupSwitches.picFemSey) r.pic->BuildAngularTable();
  log.flush();
  return result;
}
