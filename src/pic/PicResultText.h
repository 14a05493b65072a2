#pragma once
// The text of the particle model's node result files: picFLUX_results.dat (boundary flux),
// cycle0CHARGE_results.dat (cycle averages) and sheathSURFACE_results.dat (sheath quantities).
// Each has an ElmerPost header (written once) and records in the ElmerPost layout or in the
// "Simulation Update" table layout. Plain functions of plain values, so that the layouts can be
// checked byte for byte without a model.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "output/ElmerPost.h"

using NodeCoordinates = std::span<const std::array<double, 3>>;

// picFLUX_results.dat header: nEnv + 1 values per node, "scalar: Flux0" ... in fields of 18.
std::string PicFluxHeader(NodeCoordinates nodes, const ElmerElementLists& lists,
                          std::size_t environmentCount, int recordCount);
// One flux record: per node the rows of `tally` (row 0 all environments, row k + 1 environment
// k) divided by `steps`, the booked flux averaged over the update's particle steps. `record` is
// the ElmerPost record number (unused by the table layout).
std::string PicFluxRecord(NodeCoordinates nodes, std::span<const std::vector<double>> tally,
                          double steps, bool elmer, int record, double time);

// The window sums of the cycle averages; every sum is divided by `samples` when written.
struct CycleSums {
  double samples = 0.0;
  std::span<const double> potential;                 // per node
  std::span<const std::vector<double>> density;      // per environment, per node
  std::span<const std::vector<double>> temperature;  // per environment, per node
};
// cycle0CHARGE_results.dat header: Potential, then Density k and Temp k per environment.
std::string CycleHeader(NodeCoordinates nodes, const ElmerElementLists& lists,
                        std::size_t environmentCount, int recordCount);
std::string CycleRecord(NodeCoordinates nodes, const CycleSums& sums, bool elmer, int record,
                        double time);
// The windows of length cycleTime that the fluid schedule (step counts and sizes) completes.
int CycleRecordCount(std::span<const int> intervals, std::span<const double> stepSizes,
                     double cycleTime);

// The eleven sheath quantities of a node, in the order they are written.
inline constexpr std::size_t sheathQuantityCount = 11;
struct SheathNodeValues {
  std::span<const double> plasmaPotential;
  std::array<std::span<const double>, 6> momentum;  // electron x, y, z, ion x, y, z
  std::span<const double> debyeLength;
  std::span<const double> bulkPotential;
  std::span<const double> edgeVelocity;
  std::span<const double> radius;
  // The values of node i; zeros for a node on no sheath boundary or past a list's end.
  std::array<double, sheathQuantityCount> At(std::size_t i, bool onSheath) const;
};
std::string SheathHeader(NodeCoordinates nodes, const ElmerElementLists& lists, int recordCount);
// `onSheath` holds, per node, whether it lies on a sheath boundary.
std::string SheathRecord(NodeCoordinates nodes, const SheathNodeValues& values,
                         std::span<const char> onSheath, bool elmer, int record, double time);
