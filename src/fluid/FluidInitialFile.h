#pragma once
// The optional per-component initial-value file fluid<i>_initial.dat: a header line, then one
// record per node in node order. A record is a run of whitespace-separated numbers (it may go on
// over several lines); the rest of the line holding its last number is discarded. With the
// ElmerPost layout a record holds eight numbers: temperature [K], mass density [kg/m^3], three
// ignored, velocity x, y, z [m/s]; otherwise eleven: x, y, z (ignored), then the same eight.

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

struct FluidInitialRead {
  std::size_t records = 0;  // nodes filled, from node 0
  // Empty, or the line and token where a record stopped at something that is not a finite number.
  std::string badValue;
};

// Reads records into the first nodes of the vectors (each at least nodeCount long) until the
// input ends, a record cannot be read whole, or nodeCount records were read; the nodes after the
// last whole record keep their values.
FluidInitialRead ReadFluidInitialRecords(std::istream& in, bool elmerLayout, std::size_t nodeCount,
                                         std::vector<double>& temperature,
                                         std::vector<double>& massDensity,
                                         std::array<std::vector<double>, 3>& velocity);
