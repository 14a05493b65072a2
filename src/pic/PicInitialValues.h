#pragma once
// pic_initial.dat: initial node values of the particle model's environments.
//
// One line per mesh node, in node order, of whitespace-separated numbers: three coordinates (only
// when the text results are not in the ElmerPost layout), six values, then per environment its
// number density [m^-3], momentum density x, y, z and temperature [eV]. All of them are read and
// must be finite; lines beyond the node count are not read.

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

// Per environment, per node: density, momentum x, y, z, temperature.
struct PicInitialNodeValues {
  std::vector<std::vector<std::array<double, 5>>> environments;
};

// Reads `nodes` lines for `environmentCount` environments from `in`. False, after naming the file
// and the line in `log`, for a line with too few numbers, a token that is not a finite number,
// or a file that ends before the last node.
bool ReadPicInitialStream(std::istream& in, const std::string& fileName, bool elmerOutput,
                          std::size_t nodes, std::size_t environmentCount,
                          PicInitialNodeValues& values, std::ostream& log);
