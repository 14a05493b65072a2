#include "pic/picChargeSetup.h"

#include <mpi.h>

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "pic/ParticleCreation.h"
#include "pic/PicArrays.h"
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

}  // namespace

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
  initialValuesFile = false;
  initialValuesValid = true;
  updateCount = 0;
  fluxInterval = r.picFluxPeriod;
  particleCount = 0;
  escapedParticles = 0.0;
  refillPending = true;
  driftOn = false;
  renormalizeOn = true;
  storeSurfaceVelocities = true;
  if (r.slpicFixedVelocityOn) speedBound = r.slpicFixedVelocity;
  // One list of absorbed particles per element of the whole-vehicle surface.
  if (r.surfaceChargingOn) surfaceHitParticles.resize(r.surfaceTriangles.size());

  ResetEnvironmentDefaults();
  ReadPicEnvironments();
  // A moving mesh always locates particles through the search tree.
  if (r.meshMotion) gridOff = true;
  if (environmentsValid) environmentsValid = SetGridCellCount();
  environmentsValid = OnEveryPicProcess(environmentsValid);
  if (!environmentsValid) return;

  partitionValid = PartitionElements();
  if (!partitionValid) return;

  const std::size_t environmentCount = environments.size();
  for (std::size_t body = 0; body < r.picBodyCodes.size(); ++body) {
    const bool shortProbabilities = body < r.picBodyProbabilities.size() &&
                                    r.picBodyProbabilities[body].size() < environmentCount;
    if (r.picBodyCodes[body].size() < environmentCount || shortProbabilities) {
      r.picVolumesValid = false;
    }
  }
  // Every element needs its body's codes: without them no environment has a target there and the
  // per-element targets would divide by a count of zero.
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const int body = r.elements[e].back();
    if (body < 0 || static_cast<std::size_t>(body) >= r.picBodyCodes.size()) {
      if (r.picVolumesValid) {
        *logStream << "PIC_Body: volume " << body + 1 << " (element " << e
                   << ") has no PIC_Body line" << '\n';
      }
      r.picVolumesValid = false;
      break;
    }
  }
  renormalizeOn = r.picRenormalize;
  particleCollisions = r.picParticleScatter;

  const std::size_t elements = r.elements.size();
  const std::size_t nodes = r.nodes.size();
  const std::size_t rows = environmentCount + 1;
  for (auto* table : {&r.elementDensity, &r.elementTemperature, &r.elementEnergy,
                      &r.elementMomentumX, &r.elementMomentumY, &r.elementMomentumZ}) {
    table->assign(rows, std::vector<double>(elements, 0.0));
  }
  // A temperature taken before the first moments divides by a weight of 1.
  r.elementWeight.assign(rows, std::vector<double>(elements, 1.0));
  initialElementDensity.assign(environmentCount, std::vector<double>(elements, 0.0));
  elementParticles.assign(environmentCount,
                          std::vector<std::unordered_set<ParticleIndex>>(elements));
  surfaceVelocities.assign(environmentCount, {});
  r.picElementCharge.assign(elements, 0.0);
  for (auto* list : {&r.nodeCurrentX, &r.nodeCurrentY, &r.nodeCurrentZ, &r.nodeChargeDensity}) {
    list->assign(nodes, 0.0);
  }
  if (r.picFluxOn) fluxTally.assign(rows, std::vector<double>(nodes, 0.0));

  environmentsValid = OnEveryPicProcess(SizeParticleArrays());
  if (!environmentsValid) return;

  elementCentroids.resize(elements);
  for (std::size_t e = 0; e < elements; ++e) {
    elementCentroids[e] = r.ElementCentroid(static_cast<int>(e));
  }
}

// Of the initial state, so far the geometry with the grid and the initial moments.
void picCharge::Initialize() {
  SetupBoundaries();
  BuildGeometry();
  exitFlag.resize(particleCount, -1);
  AllocateMomentArrays();
}

void picCharge::BuildAngularTable() {}
void picCharge::Update(double /*stepSize*/) {}
void picCharge::Finish() {}

void WriteSheathSurfaceResults() {}
