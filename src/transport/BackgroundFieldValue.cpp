/*
 * Turns a point into a mesh element by a box test and a tree search, then averages the solver's
 * node values over that element. Each step that finds nothing returns the still zeroed array.
 */
#include "transport/BackgroundFieldValue.h"

#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"

std::array<double, 3> BackgroundFieldAt(const VolumetricsContext& context, const BaseTree& tree,
                                        const std::vector<double>& nodeEx,
                                        const std::vector<double>& nodeEy,
                                        const std::vector<double>& nodeEz, double x, double y,
                                        double z) {
  std::array<double, 3> field{};
  const double p[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    if (p[a] < context.meshBoxMin[a] || p[a] > context.meshBoxMax[a]) return field;
  }
  const int e = tree.find_element(x, y, z);
  if (e < 0 || e >= static_cast<int>(context.elementNodes.size())) return field;
  const std::vector<int>& nodes = context.elementNodes[e];
  const double n = static_cast<double>(nodes.size());
  // Node numbers count from 1 and the field arrays from 0; a number of 0 would turn into a huge
  // index and fail the size tests.
  for (int m : nodes) {
    // Node copies not yet refreshed from the field solver contribute nothing.
    const std::size_t k = static_cast<std::size_t>(m - 1);
    if (k < nodeEx.size()) field[0] += nodeEx[k] / n;
    if (k < nodeEy.size()) field[1] += nodeEy[k] / n;
    if (k < nodeEz.size()) field[2] += nodeEz[k] / n;
  }
  return field;
}
