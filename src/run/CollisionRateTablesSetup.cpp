#include "run/CollisionRateTablesSetup.h"

#include <fstream>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "decks/EnvironmentText.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "pic/picCharge.h"

namespace {

// Every compute process reads the same files with the same species, so the switches agree; they
// are combined anyway because the rate updates take collective branches on them. Collective on
// computeComm (nothing elsewhere).
void AgreeOnSwitch(bool& flag, MPI_Op op) {
  if (computeComm == MPI_COMM_NULL) return;
  int value = flag ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, op, computeComm);
  flag = value != 0;
}

template <typename Read>
void ReadFromWorkingDirectory(const char* name, Read read) {
  InputFile file;
  read(OpenEnvironmentInput(name, file) ? &file : nullptr, *logStream);
}

}  // namespace

void CollisionRateTables::Setup() {
  ReadNew& r = sim;
  inputs.picOn = r.picOn;
  inputs.fluidOn = r.fluidOn;
  inputs.ratePreprocess = r.fluidSettings.ratePreprocess;
  inputs.ratePreprocessPoints = r.fluidSettings.ratePreprocessPoints;
  inputs.stabilizeMomentumTransfer = r.fluidSettings.stabilizeMomentumTransfer;
  inputs.picElementWriteMode = r.picSettings.picElementWriteMode;
  picCharge& pic = *r.pic;
  inputs.environments = &pic.environments;
  // The particle model's element moments (summed over the particle processes, so every compute
  // process holds every element), the mean of its energy sampler and its step. Their rows also
  // bound the particle species of the rate checks: the particle set-up has sized them by then,
  // and without the particle model they stay empty (no bound).
  inputs.elementDensity = &r.elementMoments.elementDensity;
  inputs.elementTemperature = &r.elementMoments.elementTemperature;
  inputs.elementMomentumX = &r.elementMoments.elementMomentumX;
  inputs.elementMomentumY = &r.elementMoments.elementMomentumY;
  inputs.elementMomentumZ = &r.elementMoments.elementMomentumZ;
  inputs.samplerMean = &r.picSamplerNormalisation;
  inputs.particleDt = &pic.dt;
  // The collision hook: the particle model's Monte-Carlo collisions, or with them off the
  // collision frequencies of every species in each particle element of this process.
  inputs.particleCollisions = [] { sim.pic->ApplyCollisions(); };
  femFluid& fluid = *r.fluid;
  inputs.componentCount = fluid.componentCount;
  inputs.massDensity = &fluid.massDensity;
  inputs.fluidTemperature = &fluid.temperature;
  inputs.fluidVelocity = &fluid.velocity;
  inputs.fluidElasticPartners = &fluid.fluidMomentumPartners;
  inputs.particleElasticPartners = &fluid.picMomentumPartners;
  inputs.fluidParticleMass = &r.fluidSettings.fluidParticleMass;
  inputs.fluidTimeStep = &r.fem->timeStep;
  inputs.mesh = &r;
  inputs.ownedNodes = &r.ownedNodes;
  inputs.ownedPart = ComputeIndex();
  inputs.computeProcess = computeComm != MPI_COMM_NULL;
  inputs.sumComm = computeComm;
  inputs.nodeOwner = &r.nodeOwner;
  inputs.fluidDone = &fluid.done;
  inputs.electronEnvironment = &r.electronEnvironment;
}

void CollisionRateTables::ReadScatteringRates() {
  ReadFromWorkingDirectory("charge.scattering.rates", [this](std::istream* in, std::ostream& log) {
    ReadScatteringRates(in, log);
  });
  AgreeOnSwitch(scatteringOn, MPI_MIN);
  AgreeOnSwitch(fluidScattering, MPI_MAX);
}

void CollisionRateTables::ReadIonizationRates() {
  ReadFromWorkingDirectory("charge.ionization.rates", [this](std::istream* in, std::ostream& log) {
    ReadIonizationRates(in, log);
  });
  AgreeOnSwitch(ionizationOn, MPI_MIN);
  AgreeOnSwitch(fluidIonization, MPI_MAX);
}

void CollisionRateTables::ReadDepositionRates() {
  ReadFromWorkingDirectory("charge.deposition.rates", [this](std::istream* in, std::ostream& log) {
    ReadDepositionRates(in, log);
  });
}

void CollisionRateTables::ProcessRateCoefficients() { ProcessRateCoefficients(*logStream); }
