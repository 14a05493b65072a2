// The step of the fluid cycle that hands the particle model's plasma state to the reactor: the
// node density and temperature of every particle species, which the reactor reads for the
// electrons it does not model itself.

#include <cstddef>
#include <ostream>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"

void femFluid::UpdatePlasmaInputs() {
  ReadNew& r = sim;
  *logStream << '\n' << "Update Plasma Inputs for Fluid Solver..." << '\n';
  const std::size_t nodes = r.nodes.size();
  for (std::size_t row = 0; row < r.speciesDensity.size(); ++row) {
    const int moment = static_cast<int>(row) + 1;
    std::vector<double>& density = r.speciesDensity[row];
    density.assign(nodes, 0.0);
    for (std::size_t j = 0; j < nodes; ++j) density[j] = r.NodeDensity(static_cast<int>(j), moment);
    if (row < r.speciesTemperature.size()) {
      std::vector<double>& temperature = r.speciesTemperature[row];
      temperature.assign(nodes, 0.0);
      for (std::size_t j = 0; j < nodes; ++j) {
        temperature[j] = r.NodeTemperature(static_cast<int>(j), moment);
      }
    }
  }
}
