#pragma once
// Rate files written in code and the particle and fluid models the rate tables read, for the rate
// tests.

#include <sstream>
#include <string>
#include <vector>

#include "plasma/CollisionRateTables.h"

// One rate block: its species line, its product line and its data rows. The terminator row and
// the "Rate" line that leads to the next block are added by RateFile.
struct RateBlock {
  std::string species;
  std::string slots = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  std::vector<std::string> rows;
  std::string terminator = "-99 -99";
};

// A scattering or ionization file: the block count (the number of blocks unless given), the
// background densities, then the blocks.
inline std::string RateFile(const std::vector<std::string>& backgrounds,
                            const std::vector<RateBlock>& blocks, int announced = -1) {
  std::ostringstream out;
  out << "Number of Rates " << (announced < 0 ? static_cast<int>(blocks.size()) : announced)
      << "\n";
  out << "--\n";
  out << "Background Gases " << backgrounds.size() << "\n";
  for (const auto& density : backgrounds) out << density << "\n";
  out << "--\n--\nSpecies Threshold Partners\n";
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const RateBlock& block = blocks[b];
    out << block.species << "\n";
    out << "Final states\n--\n";
    out << block.slots << "\n";
    out << "Energy (eV) Cross-section (m^2)\n--\n";
    for (const auto& row : block.rows) out << row << "\n";
    out << block.terminator << "\n";
    if (b + 1 < blocks.size()) out << "Rate " << b + 2 << "\n--\n";
  }
  return out.str();
}

inline PlasmaEnvironment Species(int kind, double massMultiplier) {
  PlasmaEnvironment environment;
  environment.species = kind;
  environment.massMultiplier = massMultiplier;
  return environment;
}

// The models the tables read: particle species, their moment rows (sized for `elements`), fluid
// components with node arrays (sized for `nodes`) and the stabilisation lists.
struct RateModels {
  std::vector<PlasmaEnvironment> environments{Species(1, 1.0), Species(2, 1.0)};
  RateInputs::Rows elementDensity, elementTemperature, elementMomentumX, elementMomentumY,
      elementMomentumZ;
  RateInputs::Rows massDensity, fluidTemperature;
  std::vector<std::array<std::vector<double>, 3>> fluidVelocity;
  std::vector<double> fluidParticleMass;
  std::vector<std::vector<int>> fluidElasticPartners, particleElasticPartners;
  double samplerMean = 1.0;
  double particleDt = 0.0;
  double fluidTimeStep = 0.0;

  // Moment rows for every particle species (row 0 and one per species) over `elements`.
  void SizeMoments(std::size_t elements) {
    const std::size_t rows = environments.size() + 1;
    for (auto* table : {&elementDensity, &elementTemperature, &elementMomentumX, &elementMomentumY,
                        &elementMomentumZ}) {
      table->assign(rows, std::vector<double>(elements, 0.0));
    }
  }
  // `components` fluid components of particle mass `mass` over `nodes`.
  void SizeFluid(std::size_t components, std::size_t nodes, double mass = 1e-26) {
    massDensity.assign(components, std::vector<double>(nodes, 0.0));
    fluidTemperature.assign(components, std::vector<double>(nodes, 0.0));
    fluidVelocity.assign(components,
                         {std::vector<double>(nodes, 0.0), std::vector<double>(nodes, 0.0),
                          std::vector<double>(nodes, 0.0)});
    fluidParticleMass.assign(components, mass);
  }

  void Bind(CollisionRateTables& tables, bool fluidOn) {
    RateInputs& in = tables.inputs;
    in.environments = &environments;
    in.elementDensity = &elementDensity;
    in.elementTemperature = &elementTemperature;
    in.elementMomentumX = &elementMomentumX;
    in.elementMomentumY = &elementMomentumY;
    in.elementMomentumZ = &elementMomentumZ;
    in.samplerMean = &samplerMean;
    in.particleDt = &particleDt;
    in.fluidOn = fluidOn;
    in.componentCount = static_cast<int>(massDensity.size());
    in.massDensity = &massDensity;
    in.fluidTemperature = &fluidTemperature;
    in.fluidVelocity = &fluidVelocity;
    in.fluidParticleMass = &fluidParticleMass;
    in.fluidTimeStep = &fluidTimeStep;
    in.fluidElasticPartners = &fluidElasticPartners;
    in.particleElasticPartners = &particleElasticPartners;
  }
};

inline std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool HasLogLine(const std::string& text, const std::string& line) {
  for (const auto& l : LogLines(text)) {
    if (l == line) return true;
  }
  return false;
}
