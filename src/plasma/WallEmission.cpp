/*
 * Turns wall conditions into electron counts per step: the thermionic rate uses the
 * Schottky-lowered work function, the field rate stands alone, and ApplyEmissionLimit clips either
 * to what a step may emit.
 */
#include "plasma/WallEmission.h"

#include <algorithm>
#include <cmath>

#include "core/Constants.h"

namespace {
constexpr double pi = 3.14159265;
constexpr double electronVoltsPerJoule = 6.242e18;
constexpr double kelvinPerElectronVolt = 11604.525;
constexpr double richardsonConstant = 1.2e6;  // [A m^-2 K^-2]
}  // namespace

double SchottkyLowering(double wallField) {
  const double e = elementaryCharge;
  // The root is in joules and is converted to eV; a field of 1e9 V/m lowers the barrier by about
  // 1.2 eV.
  return electronVoltsPerJoule * std::sqrt(e * e * e * wallField / (4.0 * pi * vacuumPermittivity));
}

double ThermionicElectrons(double workFunction, double temperature, double wallField, double area,
                           double dt) {
  const double effective = std::max(0.0, workFunction - SchottkyLowering(wallField));
  const double kelvin = temperature * kelvinPerElectronVolt;
  return kelvin * kelvin * (area * dt * richardsonConstant) * std::exp(-effective / temperature) /
         elementaryCharge;
}

double FieldEmissionElectrons(double workFunction, double wallField, double area, double dt) {
  const double F = std::min(10.0, 1e-9 * wallField);  // [V/nm]
  // Leaving here keeps F and y above zero for the logarithm and the division below.
  if (F <= 1e-6) return 0.0;
  const double y = 1.439964 * F / (workFunction * workFunction);
  const double v = 1.0 - y + y * std::log(y) / 6.0;
  const double G = 1e9 * F;
  return std::exp(-6.83089 * v * std::pow(workFunction, 1.5) / F) * (area * dt * 1.541434e-6) * G *
         G / workFunction / elementaryCharge;
}

void ApplyEmissionLimit(double electrons, bool& flag, double& amount) {
  if (electrons > 1000.0) {
    flag = true;
    amount = 1000.0;
    return;
  }
  // Zeroing a tiny amount makes the flag test below fail, so amount stays untouched.
  if (electrons < 1e-6) electrons = 0.0;
  flag = electrons > 0.0;
  if (flag) amount = electrons;
}
