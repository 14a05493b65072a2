/*
 * Finds the buffer of the global sim object behind a coupling variable's name and wraps it for the
 * coupling library. Each of the four lookups logs the request, compares the name with the fixed
 * field names (vectors only) and then with the species rows in index order, and throws when
 * nothing matches. The input and output names of a quantity lead to the same buffer, so outputs
 * stored there replace the inputs received before.
 */
#include "coupling/CouplingCallbacks.h"

#include <ostream>
#include <stdexcept>

#include "core/Log.h"
#include "core/ReadNew.h"

namespace {

void LogExchange(const char* heading, const std::string& variable) {
  std::ostream& log = *logStream;
  log << '\n' << logFrame << '\n' << heading << variable << '\n' << logFrame << '\n' << '\n';
}

// Being noreturn, it lets each lookup end without a return value; prefix names the lookup that
// failed.
[[noreturn]] void Unknown(const char* prefix, const std::string& region,
                          const std::string& variable) {
  throw std::runtime_error(std::string(prefix) + "unknown variable " + variable + " on region " +
                           region);
}

// Whether `variable` is `stem` followed by species index i and the list has that row.
template <typename List>
bool Names(const std::string& variable, const char* stem, const std::string& index,
           const List& rows, std::size_t i) {
  // The bound is tested first because callers loop over speciesDensity but index this list after a
  // match: with 3 density rows and 2 mobility rows, "mobility_in_2" matches nothing and ends in
  // the exception. The whole name must be equal, so "density_in_01" does not find row 1.
  return i < rows.size() && variable == stem + index;
}

}  // namespace

sysc::InputScalarData getInputScalarData(const std::string& region, const std::string& variable) {
  // Logged before the search, so a refused name still appears in the log ahead of the exception.
  LogExchange("Solver Read In ", variable);
  for (std::size_t i = 0; i < sim.speciesDensity.size(); ++i) {
    const std::string index = std::to_string(i);
    if (Names(variable, "density_in_", index, sim.speciesDensity, i)) {
      return sysc::InputScalarData(sim.speciesDensity[i]);
    }
    if (Names(variable, "mobility_in_", index, sim.speciesMobility, i)) {
      return sysc::InputScalarData(sim.speciesMobility[i]);
    }
    if (Names(variable, "temp_in_", index, sim.speciesTemperature, i)) {
      return sysc::InputScalarData(sim.speciesTemperature[i]);
    }
  }
  Unknown("getInputScalarData error: ", region, variable);
}

sysc::InputVectorData getInputVectorData(const std::string& region, const std::string& variable) {
  LogExchange("Solver Read In ", variable);
  // Tested outside the loop, so the fields are found even when there are no species rows.
  if (variable == "efield_in") return sysc::InputVectorData(sim.couplingEField);
  if (variable == "bfield_in") return sysc::InputVectorData(sim.couplingBField);
  for (std::size_t i = 0; i < sim.speciesDensity.size(); ++i) {
    if (Names(variable, "momentum_density_in_", std::to_string(i), sim.speciesMomentumDensity, i)) {
      return sysc::InputVectorData(sim.speciesMomentumDensity[i]);
    }
  }
  Unknown("getInputVectorData error: ", region, variable);
}

sysc::OutputScalarData getOutputScalarData(const std::string& region, const std::string& variable) {
  LogExchange("Solver Output ", variable);
  for (std::size_t i = 0; i < sim.speciesDensity.size(); ++i) {
    const std::string index = std::to_string(i);
    if (Names(variable, "density_out_", index, sim.speciesDensity, i)) {
      return sysc::OutputScalarData(sim.speciesDensity[i]);
    }
    if (Names(variable, "temp_out_", index, sim.speciesTemperature, i)) {
      return sysc::OutputScalarData(sim.speciesTemperature[i]);
    }
  }
  Unknown("getOutputScalarData error: ", region, variable);
}

sysc::OutputVectorData getOutputVectorData(const std::string& region, const std::string& variable) {
  LogExchange("Solver Output ", variable);
  // With femChargeOn set, SendCouplingOutputs copies the FEM fields into these arrays before it
  // calls updateOutputs.
  if (variable == "efield_out") return sysc::OutputVectorData(sim.couplingEField);
  if (variable == "bfield_out") return sysc::OutputVectorData(sim.couplingBField);
  for (std::size_t i = 0; i < sim.speciesDensity.size(); ++i) {
    if (Names(variable, "momentum_density_out_", std::to_string(i), sim.speciesMomentumDensity,
              i)) {
      return sysc::OutputVectorData(sim.speciesMomentumDensity[i]);
    }
  }
  Unknown("getOutputVectorData error: ", region, variable);
}
