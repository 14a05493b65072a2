#pragma once
// The three charge.call keys that only radiation transport uses, read by the volume-mesh context
// from every line of the deck (no comment handling; one line may carry several keys).

#include <string>
#include <vector>

struct TransportCallKeys {
  std::vector<int> timestepControlsA;
  std::vector<double> timestepControlsB;
  double arcStepSize = 1.0e-4;
};

// The defaults: "Timestep Controls A" one entry, 1000000 when discharges are on, else 1;
// "Timestep Controls B" one entry 1.0; "ArcStep Size" 1e-4.
TransportCallKeys DefaultTransportCallKeys(bool esdOn);

// Applies every key found in the line (by substring), in the order A, B, ArcStep:
//  "Timestep Controls A": skip five words, then integers until one fails; they replace the list;
//  "Timestep Controls B": skip five words, then doubles until one fails; they replace the list;
//  "ArcStep Size": skip three words, then one double.
void ApplyTransportCallKeys(const std::string& line, TransportCallKeys& keys);
