/*
 * Reduces values stored per mesh element to one value at a node by taking the maximum, the minimum
 * or the mean over the elements in the node's list. Density and temperature share one reduction
 * and let picElementWrite choose the rule, while the plain average ignores that setting. Nothing
 * is stored: each call walks the node's element list again.
 */
#include "core/NodeMoments.h"

#include <cstddef>

namespace {

// An element without an entry in the row reads as 0 and still counts in a mean: a value of 6 and a
// missing one average to 3.
double ValueAt(std::span<const double> values, int element) {
  const auto e = static_cast<std::size_t>(element);
  return element >= 0 && e < values.size() ? values[e] : 0.0;
}

std::span<const std::pair<int, int>> ElementsOf(const MeshArrays& mesh, int node) {
  if (node < 0 || node >= static_cast<int>(mesh.nodeElements.size())) return {};
  return mesh.nodeElements[static_cast<std::size_t>(node)];
}

}  // namespace

NodeValueRule ElementWriteRule(int picElementWrite) {
  if (picElementWrite == 1) return NodeValueRule::maximum;
  if (picElementWrite == 2) return NodeValueRule::minimum;
  return NodeValueRule::average;
}

double NodeElementValue(std::span<const std::pair<int, int>> nodeElements,
                        std::span<const double> elementValues, NodeValueRule rule) {
  const auto count = static_cast<double>(nodeElements.size());
  switch (rule) {
    case NodeValueRule::maximum: {
      // Starting at 0 means a negative value never wins.
      double best = 0.0;
      for (const auto& entry : nodeElements) {
        const double v = ValueAt(elementValues, entry.first);
        if (v > best) best = v;
      }
      return best;
    }
    case NodeValueRule::minimum: {
      // A node without elements gets this start value back.
      double best = 1e50;
      for (const auto& entry : nodeElements) {
        const double v = ValueAt(elementValues, entry.first);
        if (v < best) best = v;
      }
      return best;
    }
    case NodeValueRule::average:
      break;
  }
  double sum = 0.0;
  for (const auto& entry : nodeElements) {
    // An empty list skips the loop, so a count of 0 never divides.
    sum += ValueAt(elementValues, entry.first) / count;
  }
  return sum;
}

double NodeDensity(const MeshArrays& mesh, int node, std::span<const double> densityRow,
                   int picElementWrite) {
  return NodeElementValue(ElementsOf(mesh, node), densityRow, ElementWriteRule(picElementWrite));
}

double NodeTemperature(const MeshArrays& mesh, int node, std::span<const double> temperatureRow,
                       int picElementWrite) {
  return NodeElementValue(ElementsOf(mesh, node), temperatureRow,
                          ElementWriteRule(picElementWrite)) *
         kJouleToElectronVolt;
}

double NodeElementAverage(const MeshArrays& mesh, int node, std::span<const double> values) {
  return NodeElementValue(ElementsOf(mesh, node), values, NodeValueRule::average);
}
