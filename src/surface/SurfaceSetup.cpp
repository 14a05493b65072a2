// Preparing one surface-charging solution for time stepping: the decks, the schedule, the element
// split, the capacitance report, the illumination, the bounding box, the matrices, the field
// lengths and the starting values, in a fixed order that every process of the surface
// communicator follows.

#include <mpi.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/BuildInfo.h"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceYields.h"
#include "surface/SurfacePotentials.h"
#include "surface/SurfaceSetupDecks.h"

namespace {

constexpr const char* timeStepsFileName = "timeSteps.dat";
constexpr const char* chargeLimitFileName = "chargeLimit.dat";
constexpr const char* toleranceFileName = "SurfaceConvergenceTolerance.in";
constexpr const char* stabilityFileName = "SurfaceStabilityControl.in";
constexpr double defaultTolerance = 1.0e-6;

// Frame, the lines, frame, an empty line; with `blank` an empty line first.
void Block(std::ostream& log, const std::string& text, bool blank = false) {
  if (blank) log << '\n';
  log << logFrame << '\n' << text << '\n' << logFrame << '\n' << '\n';
}

// "Jan 22 2025_13:45:37.dat" with blanks and colons made underscores, from the build banner.
std::string HistoryFileName(const std::string& banner) {
  // A banner holding "Compiled on A B at C:D" gives A_B_C_D.dat. The last " at " is taken as the
  // split. If either marker is missing, or they are in the wrong order, the whole banner becomes
  // the name, followed by an underscore and the ending.
  constexpr std::string_view on = "Compiled on ";
  constexpr std::string_view at = " at ";
  std::string date = banner;
  std::string time;
  const auto from = banner.find(on);
  const auto split = banner.rfind(at);
  if (from != std::string::npos && split != std::string::npos && split > from) {
    date = banner.substr(from + on.size(), split - from - on.size());
    time = banner.substr(split + at.size());
  }
  std::string name = date + "_" + time + ".dat";
  for (char& c : name) {
    if (c == ' ' || c == ':') c = '_';
  }
  return name;
}

}  // namespace

// Deck errors are gathered in refused and the values replaced by defaults, so that one run reports
// as many problems as it can before it stops. The outcome is left in checksPassed. With build
// false the work ends after the bounding box, without geometry, field lengths or starting values.
void ReadNew::SurfacePotentials::Initialize(mesh_initialize meshArgument, bool build) {
  std::ostream& log = *logStream;
  EnvironmentClock& clock = *sim.environmentClock;
  // A deck value that does not parse: every process reads the same files, so all of them stop
  // at the checks below together.
  bool refused = false;

  ++setupCount;
  // The name is made once and kept in the shared settings, so later solutions of the same run use
  // the first one's file.
  if (sim.surfaceRunSettings.surfaceHistoryFileName.empty()) {
    sim.surfaceRunSettings.surfaceHistoryFileName = HistoryFileName(BuildBanner());
  }

  // Both flags are cleared first because at most one may be set, and neither is when the
  // particle-in-cell part is off.
  particleInCellCharging = false;
  hybridCharging = false;
  if (sim.picOn) {
    if (sim.picSettings.picHybrid) {
      hybridCharging = true;
      Block(log, "Surface Charging: Hybrid Particle in Cell", true);
    } else {
      particleInCellCharging = true;
      Block(log, "Surface Charging: Particle in Cell", true);
    }
  }

  analyticFormalism = true;
  matrixError = false;
  sparseHashMode = true;
  // These index the two lists of normalFieldLevels allotted near the end; they must stay different
  // and within 0 and 1.
  currentLevel = 1;
  previousLevel = 0;
  perUnitArea = true;
  stepCounter = 0;
  // These six values hold unless the stability deck below replaces them. The deck may give only
  // the first few, so each needs a value here.
  smallDerivativeWeight = 2.0;
  smallDerivativeWidth = 5.0;
  minimumDerivativeOn = false;
  minimumDerivativeLow = 2.0;
  minimumDerivativeHigh = 1.0e6;
  minimumDerivativeNominal = 1.0;
  // The clock belongs to the whole simulation, so preparing any solution puts the common time back
  // to zero.
  clock.time = 0.0;

  // The files are emptied by the run's set-up once every check of the set-up has passed.
  resultFileName = "plexaSURF_results.dat";

  // Schedule and illumination periods. The periods are replaced, not appended to: every object
  // reads the same file, and the period switch of the time step walks this list.
  TimeStepDeck schedule;
  if (InputFile in = OpenInputFile(timeStepsFileName); in.is_open()) {
    schedule = ReadTimeStepDeck(in, timeStepsFileName, log);
    // Every surface object of the run reads the file; its unread lines are named once.
    static bool ignoredLinesNamed = false;
    if (!ignoredLinesNamed && !schedule.ignoredLines.empty()) {
      ignoredLinesNamed = true;
      IgnoredDeckLines ignored(log, timeStepsFileName);
      for (const auto& [number, text] : schedule.ignoredLines) ignored.Write(number, text);
    }
    if (schedule.refused) {
      refused = true;
      // A refused deck is dropped whole, so the steps below work on consistent defaults and not on
      // a half-read schedule. The run still stops at the later check of refused.
      schedule = TimeStepDeck{};
    }
  }
  sim.surfaceRunSettings.firstTimeStep = schedule.firstStep;
  sim.surfaceRunSettings.maximumTimeStep = schedule.largestStep;
  sim.surfaceRunSettings.growthStepCount = schedule.stepCount;
  sim.surfaceRunSettings.scheduleDuration = schedule.duration;
  // At least one period must exist: front() is used here and again for the shading message. The
  // first start is forced to 0, so that the periods cover the schedule from its beginning.
  if (schedule.periods.empty()) schedule.periods.push_back(IlluminationPeriodDeck{});
  schedule.periods.front().start = 0.0;
  clock.periodIntensity.clear();
  clock.periodSteps.clear();
  clock.periodStart.clear();
  clock.sunDirectionX.clear();
  clock.sunDirectionY.clear();
  clock.sunDirectionZ.clear();
  // The six lists are parallel, with entry i of each belonging to period i, so they must be
  // cleared and extended together.
  for (const IlluminationPeriodDeck& period : schedule.periods) {
    clock.periodIntensity.push_back(period.intensity);
    clock.periodSteps.push_back(period.steps);
    clock.periodStart.push_back(period.start);
    clock.sunDirectionX.push_back(period.sun[0]);
    clock.sunDirectionY.push_back(period.sun[1]);
    clock.sunDirectionZ.push_back(period.sun[2]);
  }
  clock.currentPeriod = 0;
  Block(log, "Surface Charging: Direct Solution Method");

  ChargeLimitDeck limits;
  if (InputFile in = OpenInputFile(chargeLimitFileName); in.is_open()) {
    limits = ReadChargeLimitDeck(in, chargeLimitFileName, log);
    if (limits.refused) {
      refused = true;
      limits = ChargeLimitDeck{};
    }
  }
  fieldChargeLimit = limits.fieldChargeLimit;
  photoBarrierLimit = limits.photoBarrierLimit;
  sim.surfaceRunSettings.stabilityLevel = limits.stabilityLevel;
  sim.surfaceRunSettings.shadingOn = limits.shadingOn;
  // Only a positive share replaces the value already in sim. The field coupling is likewise only
  // switched on here: a deck without it does not switch off a coupling set earlier.
  if (limits.fullFieldShare > 0.0) sim.fullFieldMatrix = limits.fullFieldShare;
  if (limits.fieldCoupling > 0.0) sim.femFieldCoupling = true;
  sim.surfaceRunSettings.adaptiveTimeStepping = limits.adaptiveTimeStepping;

  partCount = surfaceProcessCount;
  problemGroup = surfaceGroup;
  problemComm = surfaceComm;

  {
    std::ostringstream share;
    share << "Full E-field Matrix: " << sim.fullFieldMatrix;
    if (sim.fullFieldMatrix > 0.0 && sim.nearestNeighborOn) Block(log, share.str());
  }
  auto onOff = [](bool on) { return std::string(on ? "On" : "Off"); };
  Block(log, "E-field Charge Limit: " + onOff(fieldChargeLimit));
  Block(log, "Photo Barrier Charge Limit: " + onOff(photoBarrierLimit));
  Block(log, "Adaptive Time Stepping: " + onOff(sim.surfaceRunSettings.adaptiveTimeStepping));
  Block(log, "Stability Level: " + std::to_string(sim.surfaceRunSettings.stabilityLevel));
  if (clock.periodIntensity.front() > 1e-6)
    Block(log, "Shading is: " + onOff(sim.surfaceRunSettings.shadingOn));
  Block(log, "Analytic Formalism is: " + onOff(limits.analyticFormalism));

  // A period without a sun direction is dark; the others get a unit sun vector.
  for (std::size_t i = 0; i < clock.periodIntensity.size(); ++i) {
    double& x = clock.sunDirectionX[i];
    double& y = clock.sunDirectionY[i];
    double& z = clock.sunDirectionZ[i];
    // The substitute direction keeps the length from being zero, which would make the division
    // below yield NaN. The intensity of 0 makes sure that this made-up direction brings no light.
    // A given direction is scaled to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    if (x == 0.0 && y == 0.0 && z == 0.0) {
      y = 1.0;
      clock.periodIntensity[i] = 0.0;
    }
    const double length = std::sqrt(x * x + y * y + z * z);
    x /= length;
    y /= length;
    z /= length;
    log << logFrame << '\n'
        << "Illumination information: " << i + 1 << '\n'
        << "Intensity = " << clock.periodIntensity[i] << " Time Start = " << clock.periodStart[i]
        << '\n'
        << "Sun Illumination Vector: " << x << ' ' << y << ' ' << z;
    if (clock.periodSteps[i] > 0) log << " Steps = " << clock.periodSteps[i];
    log << '\n' << logFrame << '\n' << '\n';
  }

  sim.surfaceRunSettings.surfaceConvergenceTolerance = defaultTolerance;
  if (InputFile in = OpenInputFile(toleranceFileName); in.is_open()) {
    const std::optional<double> v = ReadToleranceValue(in);
    std::ostringstream text;
    // Both bounds are excluded, and NaN fails the comparisons as well. Unlike a refused deck, an
    // unusable tolerance does not stop the run; the default set above stays.
    if (v && *v > 0.0 && *v < 1.0) {
      sim.surfaceRunSettings.surfaceConvergenceTolerance = *v;
      text << "Surface Convergence Toleranc: " << *v << " (default is 1.0e-06) ";
    } else {
      text << "Surface Convergence Tolerance not interpreted correctly, using default of 1.0e-06";
    }
    Block(log, text.str(), true);
  }

  if (InputFile in = OpenInputFile(stabilityFileName); in.is_open()) {
    const std::vector<double> v = ReadStabilityValues(in, stabilityFileName, log);
    // The values are told apart by position alone. A deck with two numbers changes the weight and
    // the width and leaves the rest, and a third number other than 0 switches the minimum
    // derivative on.
    if (v.size() > 0) smallDerivativeWeight = v[0];
    if (v.size() > 1) smallDerivativeWidth = v[1];
    if (v.size() > 2) minimumDerivativeOn = v[2] != 0.0;
    if (v.size() > 3) minimumDerivativeLow = v[3];
    if (v.size() > 4) minimumDerivativeHigh = v[4];
    if (v.size() > 5) minimumDerivativeNominal = v[5];
    std::ostringstream text;
    text << "Surface Stability Controls: Small derivative weight " << smallDerivativeWeight
         << " (default is 4.0) \n"
         << "Small derivative width " << smallDerivativeWidth << " (default is 1.0) \n"
         << "Minimum Derivative is On/Off: " << (minimumDerivativeOn ? 1 : 0)
         << " (default is off) \n"
         << "Minimum derivative low ground value " << minimumDerivativeLow << " (default is 2.0) \n"
         << "Minimum derivative high ground value " << minimumDerivativeHigh
         << " (default is 100.0) \n"
         << "Minimum derivative nominal value " << minimumDerivativeNominal << " (default is 1.0) ";
    Block(log, text.str(), true);
  }

  // This has to follow the stability deck, because the nominal derivative is passed on to the
  // reading of the environments.
  if (!ReadSurfaceEnvironments(*this, {sim.surfaceTables.seyFormNumber, minimumDerivativeNominal},
                               sim.picOn, sim.picSettings.picHybrid, log)) {
    refused = true;
  }
  // The yield curve is chosen once as a function, so that later evaluations need not test the form
  // number. The null pointer goes together with refused, which ends the set-up before any time
  // step could call it.
  switch (sim.surfaceTables.seyFormNumber) {
    case 1:
      seyBaseForm = SEY_base_form1;
      break;
    case 2:
      seyBaseForm = SEY_base_form2;
      break;
    case 3:
      seyBaseForm = SEY_base_form3;
      break;
    default:
      // The current evaluation needs a yield curve for every electron environment.
      seyBaseForm = nullptr;
      log << "environments.dat: SEY form " << sim.surfaceTables.seyFormNumber
          << " is not one of 1, 2 or 3; surface charging cannot run\n";
      refused = true;
  }

  if (sim.sharedSurfaceMatrix) {
    // A negative chassis count is raised to 0, as converting it to an unsigned size would ask for
    // an enormous list.
    const auto chassis = static_cast<std::size_t>(std::max(sim.chassisCount, 0));
    chassisGroundPotentials.assign(chassis, 0.0);
    chassisCapacitance.assign(chassis, 0.0);
  }
  groundPotential = 0.0;
  vehicleCapacitance = 0.0;

  // The argument is moved from and must not be used after this line. The table pointers set next
  // decide whether the rest of the set-up works on the tables of the whole vehicle or on this
  // solution's own mesh, so later code should go through them.
  mesh = std::move(meshArgument);
  if (sim.wholeVehicleSetup) {
    nodeTable = &sim.surfaceTables.surfaceNodes;
    triangleTable = &sim.surfaceTables.surfaceTriangles;
    materialTable = &sim.surfaceTables.surfaceMaterials;
    elementTable = &sim.surfaceTables.surfaceElements;
  } else {
    nodeTable = &mesh.localNodes;
    triangleTable = &mesh.localTriangles;
    materialTable = &mesh.localElementMaterials;
    elementTable = &mesh.localElements;
  }
  // Gives one element record per triangle, so both tables can be walked with the same index.
  elementTable->resize(triangleTable->size());

  // Processes outside the communicator leave here, with the decks and tables in place, because a
  // barrier on a null communicator is an MPI error. This return does not touch checksPassed.
  if (problemComm == MPI_COMM_NULL) return;
  // A barrier returns only when every process of the communicator has called it. Any return added
  // below must therefore be taken by all of them alike, or the rest will wait forever.
  auto sync = [&] { MPI_Barrier(problemComm); };

  log << "ReadNew::SurfacePotentials::BasicChecks()\n";
  checksPassed = BasicChecks();
  if (!checksPassed) return;
  if (materialTable->size() != triangleTable->size()) {
    log << "Error in Surface Charging Materials: " << materialTable->size()
        << " element materials for " << triangleTable->size() << " elements\n";
    refused = true;
  }
  // Refusals are acted on only here, after the basic checks and the material count, so that their
  // messages appear in the log too.
  if (refused) {
    WriteFramed(log, {"Error in Surface Charging Input Files",
                      "A surface charging deck was refused (see above)"});
    checksPassed = false;
    return;
  }

  elementCount = static_cast<int>(triangleTable->size());
  distributedItemCount = elementCount;
  sync();

  timeStepList.clear();
  const std::size_t periods = clock.periodIntensity.size();
  // Turns false when a period has no steps, when its span is not positive, or when the total is
  // too large. All periods are then passed over in favour of one schedule across the full
  // duration.
  bool everyCountGiven = true;
  if (periods >= 2) {
    // A wide integer is used because the sum of several large counts could overflow an int before
    // it is compared with the maximum.
    long long total = 0;
    for (std::size_t i = 0; i < periods; ++i) {
      total += clock.periodSteps[i];
      if (clock.periodSteps[i] < 1) {
        everyCountGiven = false;
        Block(log, "Problem in time varying solar illumination", true);
      }
      // Each period fills the span up to the next one's start (the last up to the duration).
      const double end =
          i + 1 < periods ? clock.periodStart[i + 1] : sim.surfaceRunSettings.scheduleDuration;
      // Written as a negation so that NaN is refused as well. With starts at 0, 100 and 50 s, the
      // second period would end at 50 s, before it begins.
      if (!(end > clock.periodStart[i])) {
        everyCountGiven = false;
        log << "Illumination period " << i + 1 << " starting at " << clock.periodStart[i]
            << " s ends at " << end << " s: periods must start in increasing order within the "
            << "schedule duration\n";
        Block(log, "Problem in time varying solar illumination", true);
      }
    }
    if (total > maximumScheduleSteps) {
      everyCountGiven = false;
      log << "The illumination periods ask for " << total << " time steps, more than "
          << maximumScheduleSteps << '\n';
    }
  }
  if (periods >= 2 && everyCountGiven) {
    // BuildTimeSteps appends, so the list is emptied once above and the periods follow one
    // another. Starts at 0 and 600 s in a duration of 1000 s give spans of 600 and 400 s. Each
    // call begins again from the first small step, so the change of light is followed finely.
    for (std::size_t i = 0; i < periods; ++i) {
      const double end =
          i + 1 < periods ? clock.periodStart[i + 1] : sim.surfaceRunSettings.scheduleDuration;
      BuildTimeSteps(sim.surfaceRunSettings.firstTimeStep, sim.surfaceRunSettings.maximumTimeStep,
                     clock.periodSteps[i], end - clock.periodStart[i]);
    }
  } else {
    // Serves a single period as well as the fallback. The step count is the schedule's own, and
    // the counts of the periods are not used.
    BuildTimeSteps(sim.surfaceRunSettings.firstTimeStep, sim.surfaceRunSettings.maximumTimeStep,
                   sim.surfaceRunSettings.growthStepCount, sim.surfaceRunSettings.scheduleDuration);
  }

  sync();
  AssignElementOwners(0);
  sync();
  ownSolveItems.clear();
  solveItemOwner.clear();
  AssignSolveOwners();
  sync();

  log << "ReadNew::SurfacePotentials::DetermineCapacitance()\n";
  // The result is kept until after the barrier, so that every process reaches it before any of
  // them returns. The starting values at the end are handled in the same way.
  const bool layersSound = DetermineCapacitance();
  sync();
  if (!layersSound) {
    checksPassed = false;
    return;
  }

  log << "ReadNew::SurfacePotentials::DetermineIllum()\n";
  DetermineIllum();
  sync();

  ComputeBoundingBox(*nodeTable, *triangleTable);
  sync();

  // What follows is needed only by a solution that will be stepped in time. Without it, the
  // per-element lists below are not sized here and analyticFormalism keeps the true set at the
  // start.
  if (!build) return;

  ProcessGeometry();
  sync();
  // The counts are copied only after ProcessGeometry, and the second split follows with its own
  // lists emptied, so nothing from an earlier set-up is carried over.
  firstItemCount = dielectricCount;
  secondItemCount = conductorCount;
  ownFirstItems.clear();
  ownSecondItems.clear();
  AssignElementOwners(1);
  sync();

  const auto w = static_cast<std::size_t>(elementCount);
  elementPotential.assign(w, 0.0);
  elementPotentialCopy.assign(w, 0.0);
  // The deck's choice takes effect only here. ProcessGeometry has run with the flag at true,
  // whatever the deck says.
  analyticFormalism = limits.analyticFormalism;
  sync();

  fieldDistance.assign(w, 0.0);
  limitLength.assign(w, 0.0);
  sync();
  ComputeFieldLengths();
  minimumPotential = 0.0;
  sync();
  // Both lists are replaced by the root's copy, so that all processes go on with identical
  // lengths. Broadcasts are matched by their order, so every process must send or receive the two
  // lists in the same sequence.
  BroadcastVector(fieldDistance, rootRank);
  sync();
  BroadcastVector(limitLength, rootRank);

  // The potentials are zeroed again along with the fluxes, which gives the starting values a clean
  // base. This must stay ahead of ReadInitialValues, or any starting value stored in these lists
  // would be wiped.
  for (std::vector<double>* list :
       {&envFlux, &plasmaFlux, &bulkFlux, &photoFlux, &seyFlux, &peyFlux, &backsFlux, &barrier,
        &elementPotential, &elementPotentialCopy}) {
    list->assign(w, 0.0);
  }
  // One list is for the current level and one for the previous, matching the indices 1 and 0 set
  // at the start.
  normalFieldLevels.assign(2, std::vector<double>(w, 0.0));

  const bool startSound = ReadInitialValues();
  sync();
  if (!startSound) checksPassed = false;
}
