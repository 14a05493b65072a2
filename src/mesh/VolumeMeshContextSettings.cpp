/*
 * Supplies the transport settings: defaults first, then changes from each deck line handed in.
 * Each key found gets its own stream over the line, so reading one key does not disturb the next,
 * and a later line replaces what an earlier one set.
 */
#include "mesh/VolumeMeshContextSettings.h"

#include <sstream>

namespace {
void SkipWords(std::istringstream& in, int count) {
  std::string word;
  for (int i = 0; i < count; ++i) in >> word;
}

template <typename T>
std::vector<T> ReadUntilFailure(std::istringstream& in) {
  std::vector<T> values;
  T value{};
  while (in >> value) values.push_back(value);
  return values;
}
}  // namespace

TransportCallKeys DefaultTransportCallKeys(bool esdOn) {
  TransportCallKeys keys;
  keys.timestepControlsA = {esdOn ? 1000000 : 1};
  keys.timestepControlsB = {1.0};
  keys.arcStepSize = 1.0e-4;
  return keys;
}

void ApplyTransportCallKeys(const std::string& line, TransportCallKeys& keys) {
  if (line.find("Timestep Controls A") != std::string::npos) {
    std::istringstream in(line);
    // The key itself takes three of the five words: "Timestep Controls A x = 5 10" gives 5 and 10.
    SkipWords(in, 5);
    keys.timestepControlsA = ReadUntilFailure<int>(in);
  }
  if (line.find("Timestep Controls B") != std::string::npos) {
    std::istringstream in(line);
    SkipWords(in, 5);
    keys.timestepControlsB = ReadUntilFailure<double>(in);
  }
  if (line.find("ArcStep Size") != std::string::npos) {
    std::istringstream in(line);
    SkipWords(in, 3);
    in >> keys.arcStepSize;
  }
}
