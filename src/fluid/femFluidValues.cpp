// Read-only lookups of the fluid state: element means of a component, and the electron number
// density and temperature at a node from whichever electron source the run has.

#include <cstddef>
#include <vector>

#include "core/Constants.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The mean over the element's nodes (its entry without the trailing volume index).
double ElementMean(int element, const std::vector<double>& value) {
  if (element < 0 || U(element) >= sim.elements.size()) return 0.0;
  const auto& entry = sim.elements[U(element)];
  const auto N = static_cast<long long>(entry.size()) - 1;
  if (N <= 0) return 0.0;
  double sum = 0.0;
  for (long long l = 0; l < N; ++l) sum += value[U(entry[static_cast<std::size_t>(l)])] / N;
  return sum;
}

double At(const std::vector<std::vector<double>>& rows, int row, int n) {
  if (row < 0 || U(row) >= rows.size() || n < 0 || U(n) >= rows[U(row)].size()) return 0.0;
  return rows[U(row)][U(n)];
}

double At(const std::vector<double>& v, int n) { return n >= 0 && U(n) < v.size() ? v[U(n)] : 0.0; }

}  // namespace

double femFluid::ElementDensity(int element, int component) const {
  return ElementMean(element, massDensity[U(component)]);
}

double femFluid::ElementTemperature(int element, int component) const {
  return ElementMean(element, temperature[U(component)]);
}

double femFluid::ElementVelocity(int element, int component, int axis) const {
  if (axis < 0 || axis > 2) return 0.0;
  return ElementMean(element, velocity[U(component)][U(axis)]);
}

// In accelerated stepping every caller sees the electron state averaged over the window; before a
// cycle was added to it there is no average, and the current state stands in.
double femFluid::ElectronDensityAt(int node) const {
  const ReadNew& r = sim;
  if (acceleratedMode && averageCount > 0.0) return At(electronDensitySum, node) / averageCount;
  if (r.chemkinOn) {
    if (reactor.electronsModelled == 0) {
      if (reactor.electronTracking == 1) return At(reactorElectronMassDensity, node) / electronMass;
      return reactor.electronBackgroundDensity / electronMass;
    }
    if (electronFluid) return At(massDensity, electronComponent, node) / electronMass;
    return At(r.speciesDensity, reactor.chemkinElectronEnvironment, node);
  }
  if (picElectrons) return At(r.speciesDensity, picElectronEnvironment, node);
  if (electronFluid) return At(massDensity, electronComponent, node) / electronMass;
  return 0.0;
}

double femFluid::ElectronTemperatureAt(int node) const {
  const ReadNew& r = sim;
  if (acceleratedMode && averageCount > 0.0) {
    return At(electronTemperatureSum, node) / averageCount;
  }
  if (r.chemkinOn) {
    if (reactor.electronsModelled == 0) {
      if (reactor.electronTracking == 1) return At(reactorElectronTemperature, node) / kelvinPerEv;
      return reactor.electronBackgroundTemperature / kelvinPerEv;
    }
    if (electronFluid) return At(temperature, electronComponent, node) / kelvinPerEv;
    return At(r.speciesTemperature, reactor.chemkinElectronEnvironment, node);
  }
  if (picElectrons) return At(r.speciesTemperature, picElectronEnvironment, node);
  if (electronFluid) return At(temperature, electronComponent, node) / kelvinPerEv;
  return 0.0;
}
