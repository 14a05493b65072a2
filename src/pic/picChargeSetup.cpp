#include "pic/picChargeSetup.h"

#include <mpi.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>

#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunProgress.h"
#include "core/SetupSwitches.h"
#include "core/SurfaceTables.h"
#include "fem/femCharge.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"

namespace {

constexpr int samplerNormalisationDraws = 10000;

// Whether `passed` holds on every particle process. Collective on computeComm.
bool OnEveryPicProcess(bool passed) {
  int ok = passed ? 1 : 0;
  if (computeComm != MPI_COMM_NULL) {
    MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, computeComm);
  }
  return ok == 1;
}

// Opens the file for writing and closes it at once, leaving it empty.
void Truncate(const char* name) { std::ofstream truncated(name, std::ios::trunc); }

}  // namespace

// The per-element particle target of one environment: targetParticles shared equally among the
// environments and then among the elements that admit this one, rounded up and made even (the
// population is created in pairs). An environment no element admits gets 0.
int ElementTargetFor(double targetParticles, std::size_t environmentCount, int admittingElements) {
  if (admittingElements <= 0 || environmentCount == 0) return 0;
  const double t = targetParticles / static_cast<double>(environmentCount) /
                   static_cast<double>(admittingElements);
  auto target = static_cast<long long>(std::ceil(t));
  if (target % 2 != 0) target += 1;
  return static_cast<int>(target);
}

namespace {}  // namespace

// Of the set-up, so far the counters, the environments, the partition, the body check and the
// sizes of every per-element, per-node and per-particle array. Collective on computeComm; stops
// early on every process when environmentsValid or partitionValid is cleared.
void picCharge::Setup(int /*mode*/) {
  ReadNew& r = sim;
  // The mean of the flux-energy sampler, which element temperatures and rate coefficients divide
  // by.
  double samplerSum = 0.0;
  for (int k = 0; k < samplerNormalisationDraws; ++k) samplerSum += SampleFluxEnergyPic(0.0);
  r.picSamplerNormalisation = samplerSum / samplerNormalisationDraws;
  // Each process draws from its own stream; the first compute process's mean holds for all, so
  // that a node's temperature is the same number on every process.
  if (computeComm != MPI_COMM_NULL) {
    MPI_Bcast(&r.picSamplerNormalisation, 1, MPI_DOUBLE, 0, computeComm);
  }
  initialValuesFile = false;
  initialValuesValid = true;
  updateCount = 0;
  fluxInterval = r.picFluxPeriod;
  std::ostream& log = *logStream;
  if (r.picSettings.picFluxOn && worldRank == rootRank) {
    log << '\n'
        << logFrame << '\n'
        << "Writing PIC Flux results every " << fluxInterval << " time steps." << '\n'
        << logFrame << '\n'
        << '\n';
  }
  particleCount = 0;
  escapedParticles = 0.0;
  refillPending = true;
  driftOn = false;
  renormalizeOn = true;
  storeSurfaceVelocities = true;
  if (r.picSettings.slpicFixedVelocityOn) speedBound = r.picSettings.slpicFixedVelocity;
  // One list of absorbed particles per element of the whole-vehicle surface.
  if (r.surfaceChargingOn) surfaceHitParticles.resize(r.surfaceTables.surfaceTriangles.size());

  ResetEnvironmentDefaults();
  ReadPicEnvironments();
  // A moving mesh always locates particles through the search tree.
  if (r.setupSwitches.meshMotion) gridOff = true;
  // The particle processes that share this one's host, and so its memory.
  int processesOnHost = 1;
  if (computeComm != MPI_COMM_NULL) {
    MPI_Comm host = MPI_COMM_NULL;
    MPI_Comm_split_type(computeComm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &host);
    MPI_Comm_size(host, &processesOnHost);
    MPI_Comm_free(&host);
  }
  if (environmentsValid) environmentsValid = SetGridCellCount();
  if (environmentsValid) environmentsValid = GridFitsMemory(processesOnHost);
  if (environmentsValid) environmentsValid = StoreFitsMemory(processesOnHost);
  environmentsValid = OnEveryPicProcess(environmentsValid);
  if (!environmentsValid) return;

  partitionValid = PartitionElements();
  if (!partitionValid) return;

  const std::size_t environmentCount = environments.size();
  for (std::size_t body = 0; body < r.picSettings.picBodyCodes.size(); ++body) {
    const bool shortProbabilities =
        body < r.picSettings.picBodyProbabilities.size() &&
        r.picSettings.picBodyProbabilities[body].size() < environmentCount;
    if (r.picSettings.picBodyCodes[body].size() < environmentCount || shortProbabilities) {
      r.picVolumesValid = false;
    }
  }
  // Every element needs its body's codes: without them no environment has a target there and the
  // per-element targets would divide by a count of zero.
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const int body = r.elements[e].back();
    if (body < 0 || static_cast<std::size_t>(body) >= r.picSettings.picBodyCodes.size()) {
      if (r.picVolumesValid) {
        const std::string message = "PIC_Body: volume " + std::to_string(body + 1) + " (element " +
                                    std::to_string(e) + ") has no PIC_Body line";
        *logStream << message << '\n';
        NoteRefusalCause("charge.call has no \"PIC_Body " + std::to_string(body + 1) +
                         "\" line: a particle run needs one for each volume of charge.elmt "
                         "(examples/probe shows one)");
      }
      r.picVolumesValid = false;
      break;
    }
  }
  renormalizeOn = r.picSettings.picRenormalize;
  particleCollisions = r.picSettings.picParticleScatter;

  const std::size_t elements = r.elements.size();
  const std::size_t nodes = r.nodes.size();
  const std::size_t rows = environmentCount + 1;
  for (auto* table : {&r.elementMoments.elementDensity, &r.elementMoments.elementTemperature,
                      &r.picArrays.elementEnergy, &r.elementMoments.elementMomentumX,
                      &r.elementMoments.elementMomentumY, &r.elementMoments.elementMomentumZ}) {
    table->assign(rows, std::vector<double>(elements, 0.0));
  }
  // A temperature taken before the first moments divides by a weight of 1.
  r.picArrays.elementWeight.assign(rows, std::vector<double>(elements, 1.0));
  initialElementDensity.assign(environmentCount, std::vector<double>(elements, 0.0));
  elementParticles.assign(environmentCount, std::vector<ElementSlots>(elements));
  surfaceVelocities.assign(environmentCount, {});
  r.elementMoments.picElementCharge.assign(elements, 0.0);
  for (auto* list : {&r.picArrays.nodeCurrentX, &r.picArrays.nodeCurrentY,
                     &r.picArrays.nodeCurrentZ, &r.picArrays.nodeChargeDensity}) {
    list->assign(nodes, 0.0);
  }
  if (r.picSettings.picFluxOn) fluxTally.assign(rows, std::vector<double>(nodes, 0.0));

  Trace(r, "PIC Test DA101");
  environmentsValid = OnEveryPicProcess(SizeParticleArrays());
  if (!environmentsValid) return;
  Trace(r, "PIC Test DA102");
  Trace(r, "PIC Test DA103");
  Trace(r, "PIC Test DA104");

  elementCentroids.resize(elements);
  for (std::size_t e = 0; e < elements; ++e) {
    elementCentroids[e] = r.ElementCentroid(static_cast<int>(e));
  }
  Trace(r, "PIC Test DA105");
  log << '\n';
  if (r.picSettings.picFluxOn) {
    log << logFrame << '\n'
        << "Particle-In-Cell Flux Tracking is On " << '\n'
        << logFrame << '\n'
        << '\n';
  }
  log << '\n';
  if (computeComm != MPI_COMM_NULL) MPI_Barrier(computeComm);
}

void picCharge::StartResultFiles() {
  Truncate("simple_plot_pic_dens.dat");
  Truncate("simple_plot_pic_temp.dat");
  if (sim.picSettings.eedfPlot) Truncate("simple_plot_eedf.dat");
  Truncate("energy_tracking.dat");
  OpenResultFiles();
}

void picCharge::Initialize() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  const std::size_t environmentCount = environments.size();
  const std::size_t elementCount = r.elements.size();
  Trace(r, "PIC Test DA201");
  Trace(r, "PIC Test DA202");
  elementTarget.assign(environmentCount, 0);
  Trace(r, "PIC Test DA203");
  replacementElements.assign(environmentCount, {});
  replacementCount.assign(environmentCount, 0);
  Trace(r, "PIC Test DA204");

  // Elements admitting each environment (codes k + 1 name environment k).
  std::vector<int> admitting(environmentCount, 0);
  for (std::size_t e = 0; e < elementCount; ++e) {
    const int body = r.elements[e].back();
    if (body < 0 || static_cast<std::size_t>(body) >= r.picSettings.picBodyCodes.size()) continue;
    for (const int code : r.picSettings.picBodyCodes[static_cast<std::size_t>(body)]) {
      if (code != -9999 && code >= 1 && static_cast<std::size_t>(code) <= environmentCount) {
        admitting[static_cast<std::size_t>(code - 1)] += 1;
      }
    }
  }
  Trace(r, "PIC Test DA205");
  for (std::size_t k = 0; k < environmentCount; ++k) {
    elementTarget[k] = ElementTargetFor(targetParticles, environmentCount, admitting[k]);
  }
  Trace(r, "PIC Test DA206");
  double totalVolume = 0.0;
  for (std::size_t e = 0; e < elementCount; ++e) {
    totalVolume += r.GetElementVolume(static_cast<int>(e));
  }
  Trace(r, "PIC Test DA207");
  // Environment 0's list serves any re-injection while the first population is made.
  if (environmentCount > 0 && totalVolume > 0.0) {
    for (std::size_t e = 0; e < elementCount; ++e) {
      const auto copies = static_cast<long long>(r.GetElementVolume(static_cast<int>(e)) /
                                                 totalVolume * targetParticles);
      for (long long c = 0; c < copies; ++c) {
        replacementElements[0].push_back(static_cast<int>(e));
        replacementCount[0] += 1;
      }
    }
  }
  Trace(r, "PIC Test DA209");
  log << '\n'
      << logFrame << '\n'
      << "Next Phase for Initial Density" << '\n'
      << logFrame << '\n'
      << '\n';
  collidingEnvironments.assign(environmentCount, true);

  SetupBoundaries();
  BuildGeometry();
  Trace(r, "PIC Test DA210");
  log << '\n' << logFrame << '\n';

  if (environmentCount > 0) {
    replacementElements[0].clear();
    replacementCount[0] = 0;
  }
  const std::size_t progressStep = elementCount / 50;
  for (std::size_t i = 0; i < elementCount; ++i) {
    const int e = static_cast<int>(i);
    if (elementCount > 50 && i % progressStep == 0) {
      log << "Evaluating Replacement Elements"
          << " Approximate: " << std::fixed << std::setprecision(0)
          << static_cast<double>(i) * 100.0 / static_cast<double>(elementCount) << "%" << '\n';
    }
    const double x =
        totalVolume > 0.0 ? r.GetElementVolume(e) / totalVolume * targetParticles : 0.0;
    // One draw per element, whatever the count turns out to be.
    const double u = r.uniform01(r.rng);
    double copies = std::floor(x);
    if (x - copies > u) copies += 1.0;
    const int body = r.elements[i].back();
    const bool hasCodes =
        body >= 0 && static_cast<std::size_t>(body) < r.picSettings.picBodyCodes.size();
    for (int c = 0; c < static_cast<int>(copies); ++c) {
      for (std::size_t k = 0; k < environmentCount; ++k) {
        if (r.picSettings.picBodyCodes.empty() || !hasCodes) continue;
        const std::vector<int>& codes = r.picSettings.picBodyCodes[static_cast<std::size_t>(body)];
        if (k < codes.size() && codes[k] == -9999) continue;
        const double lag = k < environmentDt.size() ? environmentDt[k] : 1e-6;
        const Point3& centre = elementCentroids[i];
        const Point3 upstream{centre[0] - lag * driftVelocity[0],
                              centre[1] - lag * driftVelocity[1],
                              centre[2] - lag * driftVelocity[2]};
        const int f = LocateParticle(centre, upstream, e);
        replacementElements[k].push_back(f != -1 && f != e ? f : e);
        replacementCount[k] += 1;
      }
    }
  }
  Trace(r, "PIC Test DA211");
  log << logFrame << '\n' << '\n';
  exitFlag.resize(particleCount, -1);
  Trace(r, "PIC Test DA212");
  AllocateMomentArrays();
  Trace(r, "PIC Test DA213");
  if (r.picSettings.picFluxOn && r.elmerOutput) WritePicFluxHeader(*this, outputRecordCount);
  ReportDensityDeviation();
}

void picCharge::ReportDensityDeviation() {
  ReadNew& r = sim;
  double expected = 0.0;
  for (const PlasmaEnvironment& environment : environments) {
    expected += environment.DensityAt(r.fem->currentTime);
  }
  const std::size_t elementCount = r.elements.size();
  double deviation = 0.0;
  for (std::size_t e = 0; e < elementCount; ++e) {
    const double density =
        !r.elementMoments.elementDensity.empty() && e < r.elementMoments.elementDensity[0].size()
            ? r.elementMoments.elementDensity[0][e]
            : 0.0;
    deviation += std::abs(density - expected);
  }
  deviation /= static_cast<double>(elementCount) * expected;
  std::ostream& log = *logStream;
  log << '\n'
      << logFrame << '\n'
      << "Initial Density Distribution"
      << " Deviation: " << std::scientific << std::setprecision(4) << deviation << '\n'
      << "A smaller deviation indicates better "
      << "statistical uniformity in the system." << '\n'
      << "For example, a deviation less than 0.1 may"
      << " provide reasonable results." << '\n'
      << logFrame << '\n'
      << '\n';
}
