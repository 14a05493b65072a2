#pragma once
// The external source fields of the field solver: the electric field E [V/m] and the magnetic
// field strength H [A/m] that imported time-harmonic fields and the EMWAVE plane wave impose at
// the mesh nodes. The steps add E to the electric field and mu0 H to the magnetic field.
// Plain functions so that tests can run them without the global object; femCharge::AssembleSources
// runs them on the global object.

#include <array>
#include <functional>
#include <vector>

#include "core/MeshTypes.h"

// The plane wave of an "EMWAVE" volume source: E along `component` (1, 2, 3 = x, y, z), travelling
// along +`direction` at the speed of light.
struct PlaneWave {
  int component = 1;
  int direction = 1;
  double amplitude = 1.0;  // [V/m]
  double frequency = 1e9;  // [Hz]
};

// The contribution of one source at one node.
struct SourceTerms {
  std::array<double, 3> e{0.0, 0.0, 0.0};  // [V/m]
  std::array<double, 3> h{0.0, 0.0, 0.0};  // [A/m]
};

// The plane wave at `position` and time t: s = amplitude sin(2 pi f (c t - x_d) / c) on E's
// component, and h = s / (c mu0) on the component of H that completes the travelling wave (as
// direction x E; a component along the direction itself takes the sign of its neighbours in the
// table of the steps). A component or direction outside 1..3 gives no terms.
SourceTerms PlaneWaveTerms(const PlaneWave& wave, const Point3& position, double t);

// The six source vectors (x, y, z of E, then of H), one entry per node.
struct SourceFields {
  std::vector<double>& ex;
  std::vector<double>& ey;
  std::vector<double>& ez;
  std::vector<double>& hx;
  std::vector<double>& hy;
  std::vector<double>& hz;
};

// What the source assembly reads.
struct ExternalSourceInputs {
  explicit ExternalSourceInputs(const NodeList& meshNodes) : nodes(meshNodes) {}

  const NodeList& nodes;
  double time = 0.0;  // [s] the end-of-step clock
  // Imported fields: E and H at a node at a time (sums over every imported file).
  bool fieldImportOn = false;
  std::function<std::array<double, 3>(double t, int node)> importedElectric;
  std::function<std::array<double, 3>(double t, int node)> importedMagnetic;
  // The plane wave, at the nodes whose entry in nodeEmWaveSource is not -1.
  bool emWaveOn = false;
  PlaneWave wave;
  const std::vector<int>* nodeEmWaveSource = nullptr;
};

// Refills the source vectors when either source is on: every vector becomes one zero per node,
// then the imported fields are added at every node and the plane wave at its nodes. Both sources
// add up. With neither on the vectors are left as they are.
void AssembleExternalSources(const ExternalSourceInputs& in, const SourceFields& out);
