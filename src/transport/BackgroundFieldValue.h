#pragma once
// The electric field that charged particles of the transport see: the field solver's node field
// averaged over the volume element that holds the point, so constant within an element.

#include <array>
#include <vector>

class VolumetricsContext;
class BaseTree;

// [V/m] at the point (x, y, z) [m]: the average of nodeEx, nodeEy, nodeEz (per node, 0-based) over
// the nodes of the element `find_element` returns, each term divided before it is added. Zero
// outside the box of the mesh nodes (its bounds count as inside), in no element, or for an element
// without nodes.
std::array<double, 3> BackgroundFieldAt(const VolumetricsContext& context, const BaseTree& tree,
                                        const std::vector<double>& nodeEx,
                                        const std::vector<double>& nodeEy,
                                        const std::vector<double>& nodeEz, double x, double y,
                                        double z);

// The toolkit's field unit is MV/mm: V/m times 1e-6 (volt to megavolt) divided by 1000 (per metre
// to per millimetre).
inline constexpr double VoltPerMetreToToolkit(double value) { return value * 1e-6 / 1000; }
