// charge.scattering.rates, charge.ionization.rates, charge.deposition.rates and the kinetics
// library's gas-phase and surface files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "plasma/CollisionRateTables.h"
#include "platform/kinetics/Mechanism.h"

namespace {

// Runs the rest of the input through one of five readers picked by the first byte modulo 5: three
// rate tables, then the gas and surface mechanism files. The rate tables work on model data they
// do not own, so RateModels supplies a small set of it and Bind connects the two before anything
// is read. The mechanism readers need none of this and collect their messages in a list.
PlasmaEnvironment Species(int kind) {
  PlasmaEnvironment environment;
  environment.species = kind;
  return environment;
}

// An electron and an ion species over two elements, and one fluid component over two nodes.
struct RateModels {
  std::vector<PlasmaEnvironment> environments{Species(1), Species(2)};
  RateInputs::Rows elementRows = RateInputs::Rows(3, std::vector<double>(2, 1.0));
  RateInputs::Rows fluidRows = RateInputs::Rows(1, std::vector<double>(2, 1.0));
  std::vector<std::array<std::vector<double>, 3>> fluidVelocity{
      {std::vector<double>(2, 0.0), std::vector<double>(2, 0.0), std::vector<double>(2, 0.0)}};
  std::vector<double> fluidParticleMass{1e-26};
  std::vector<std::vector<int>> fluidElasticPartners, particleElasticPartners;
  double samplerMean = 1.0;
  double particleDt = 1e-9;
  double fluidTimeStep = 1e-6;

  // Stores addresses of this object's members, not copies, so the object must stay in place and
  // outlive the use of the tables. The caller declares it before the tables, so it is destroyed
  // after them.
  void Bind(CollisionRateTables& tables) {
    RateInputs& in = tables.inputs;
    in.picOn = true;
    in.fluidOn = true;
    in.ratePreprocessPoints = 200;
    in.environments = &environments;
    // Several inputs share one set of rows, so a change to elementRows would alter density,
    // temperature and all three momentum components together.
    in.elementDensity = in.elementTemperature = &elementRows;
    in.elementMomentumX = in.elementMomentumY = in.elementMomentumZ = &elementRows;
    in.samplerMean = &samplerMean;
    in.particleDt = &particleDt;
    in.componentCount = 1;
    in.massDensity = in.fluidTemperature = &fluidRows;
    in.fluidVelocity = &fluidVelocity;
    in.fluidParticleMass = &fluidParticleMass;
    in.fluidTimeStep = &fluidTimeStep;
    in.fluidElasticPartners = &fluidElasticPartners;
    in.particleElasticPartners = &particleElasticPartners;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 5);
  std::istringstream in(input.text);
  if (input.selector < 3) {
    RateModels models;
    CollisionRateTables tables;
    models.Bind(tables);
    switch (input.selector) {
      case 0:
        tables.ReadScatteringRates(&in, FuzzNullStream());
        break;
      case 1:
        tables.ReadIonizationRates(&in, FuzzNullStream());
        break;
      default:
        tables.ReadDepositionRates(&in, FuzzNullStream());
        break;
    }
    // The flags decide this step, not the selector, so a deposition input gets here only if one of
    // them is set.
    if (tables.scatteringOn || tables.ionizationOn) {
      tables.ProcessRateCoefficients(FuzzNullStream());
    }
    return 0;
  }
  kinetics::Mechanism mechanism;
  std::vector<std::string> errors;
  if (input.selector == 3) {
    kinetics::ReadGasMechanism(in, "chem.inp", mechanism, errors);
  } else {
    kinetics::ReadSurfaceMaterials(in, "surf.inp", mechanism, errors);
  }
  return 0;
}
