#pragma once
// Node values of per-element moments of the particle model: the mean over the elements around a
// node or, for density and temperature when the deck asks for it ("PIC_Elem_Write = Max" or
// "Min"), the largest or smallest of them. The kernels take one row of an element array (one row
// per environment selection) and serve every moment; the global object's operations of the same
// names (ReadNew::NodeDensity, ReadNew::NodeMomentumX, ...) read its own arrays.

#include <span>
#include <utility>
#include <vector>

#include "core/MeshArrays.h"

// The particle model's moments per volume element, members of the global object. The arrays with
// rows hold one row per environment selection: row 0 for all environments together, row k + 1 for
// environment k; a row holds one value per element. Empty until the particle model deposits.
struct ParticleElementMoments {
  std::vector<std::vector<double>> elementDensity;      // number density [1/m^3]
  std::vector<std::vector<double>> elementTemperature;  // mean particle energy [J]
  std::vector<std::vector<double>> elementMomentumX;    // momentum density
  std::vector<std::vector<double>> elementMomentumY;
  std::vector<std::vector<double>> elementMomentumZ;
  // Time accumulation of the momentum density (for time averages). Unlike the rows above, these
  // hold one row per environment (row k for environment k) and no row for all of them.
  std::vector<std::vector<double>> elementMomentumSumX;
  std::vector<std::vector<double>> elementMomentumSumY;
  std::vector<std::vector<double>> elementMomentumSumZ;
  std::vector<double> picElementCharge;  // charge density [C/m^3]
};

enum class NodeValueRule { average, maximum, minimum };

// picElementWrite 1 selects the maximum, 2 the minimum, anything else the average.
NodeValueRule ElementWriteRule(int picElementWrite);

// One node's value of `elementValues` over its (element, vertex) entries, in stored order; an
// element beyond the values counts as 0. Average: sum of value / count, 0 without elements.
// Maximum: starts at 0, so it is 0 when every value is <= 0 or there are none. Minimum: starts at
// 1e50, which it stays without elements.
double NodeElementValue(std::span<const std::pair<int, int>> nodeElements,
                        std::span<const double> elementValues, NodeValueRule rule);

inline constexpr double kJouleToElectronVolt = 6.242e18;

// Number density at a node by the deck's rule.
double NodeDensity(const MeshArrays& mesh, int node, std::span<const double> densityRow,
                   int picElementWrite);
// Temperature in eV at a node by the deck's rule (the element values are in joules); the factor
// applies to the element-less results as well.
double NodeTemperature(const MeshArrays& mesh, int node, std::span<const double> temperatureRow,
                       int picElementWrite);
// The element mean at a node, whatever the deck's rule: the momentum densities, their time
// sums and the charge density.
double NodeElementAverage(const MeshArrays& mesh, int node, std::span<const double> values);
