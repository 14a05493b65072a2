#pragma once
// The volume-source tables of the global object: per element and per node, what the conduction
// step sums without map searches. The field model builds them and evaluates the sources
// (fem/VolumeSourceValues.h).

#include <vector>

// Tables built once per element read. Per-element tables have one entry per element, per-node
// tables one per node.
struct VolumeSourceTables {
  std::vector<double> elementAnalyticSource;  // sum of the body's "Analytic" values
  std::vector<double> elementCoupledSource;   // 1 where the body has that source type, else 0
  std::vector<double> elementPicSource;
  std::vector<double> elementFluidSource;
  std::vector<double> elementParticlePicSource;
  bool regFileOn = false;                    // some element's body has a "RegFile" source
  std::vector<int> elementRegFileSource;     // index of the body's (last) RegFile source, else 0
  std::vector<double> elementRegFileWeight;  // 1 where the body has a RegFile source
  std::vector<double> nodeBasedSource;       // NodeBased shares, or NodeBFile weights
  std::vector<int> nodeBFileSource;          // index of the node's NodeBFile source, else 0
};
