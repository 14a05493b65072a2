/*
 * Turns the global object into the plain views the result writers take: settings are copied, while
 * mesh and field views are built over its members. The transport column is the exception, since it
 * lives in a static vector here that PrepareTransportColumn refills and FemRecordViewOf exposes.
 * Both preparation steps therefore have to run before the record view is taken, and a view taken
 * earlier may point at replaced storage.
 */
#include "run/OutputAdapter.h"

#include <cstddef>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"

namespace {

// The Transport column of the record about to be written (PrepareTransportColumn).
std::vector<double>& TransportColumn() {
  // Kept between calls so the record's view can borrow it after PrepareTransportColumn returns; it
  // is empty until the first fill.
  static std::vector<double> column;
  return column;
}

std::span<const double> NodeVectorAt(const std::vector<std::vector<double>>& vectors,
                                     std::size_t k) {
  // A component the solver has not allocated gives an empty span instead of an out-of-range read.
  return k < vectors.size() ? std::span<const double>(vectors[k]) : std::span<const double>();
}

}  // namespace

MeshView MeshViewOf(const ReadNew& r) {
  MeshView mesh;
  mesh.nodes = r.nodes;
  mesh.elements = r.elements;
  mesh.boundaryFaces = r.boundaryFaces;
  mesh.bodies = r.femSettings.bodies;
  // The lists are per part, and a process's part is its compute index.
  const std::size_t me = ComputeIndex();
  // An index beyond the partition leaves processElements at its default.
  if (me < r.meshProcessElements.size()) mesh.processElements = r.meshProcessElements[me];
  return mesh;
}

OutputSettings OutputSettingsOf(const ReadNew& r) {
  OutputSettings s;
  s.elmerOutput = r.elmerOutput;
  s.hdf5Output = r.setupSwitches.hdf5Output;
  s.hdf5Parallel = r.setupSwitches.hdf5Parallel;
  s.fieldsOff = r.femSettings.fieldsOff;
  s.transportOn = r.transportSettings.transportOn;
  s.particleFlux = r.transportSettings.particleFlux;
  s.solutionBinary = r.solutionBinary;
  s.mappedBFields = r.femSettings.mappedBField;
  s.picOn = r.picOn;
  s.picBarometric = r.femSettings.picBarometric;
  s.picNonlinear = r.femSettings.picNonlinear;
  s.hdf5Deflate = r.outputDeckSettings.hdf5Deflate;
  s.minimalFileWriting = r.outputDeckSettings.minimalFileWriting;
  s.arcReset = r.outputDeckSettings.arcReset;
  s.worldRank = worldRank;
  s.rootRank = rootRank;
  return s;
}

FemRecordView FemRecordViewOf(const ReadNew& r) {
  const femCharge& fem = *r.fem;
  FemRecordView v;
  v.recordTime = r.fluidSettings.coupledFluidCycles ? fem.resultTime : fem.currentTime;
  v.timeStep = fem.timeStep;
  v.potential = fem.potential;
  for (std::size_t k = 0; k < 3; ++k) {
    v.eField[k] = NodeVectorAt(fem.eField, k);
    v.bField[k] = NodeVectorAt(fem.bField, k);
  }
  v.nodeConductivity = fem.nodeConductivity;
  v.arcNode = fem.arcNode;
  // The fourth vector of fieldBlock; with three or fewer vectors the span is empty.
  v.divergence = NodeVectorAt(fem.fieldBlock, 3);
  v.nodePermittivity = fem.nodePermittivity;
  // The discharge sets are passed by address, so later changes to them show through the view.
  v.cumulativeDischargedNodes = &fem.arcedNodes;
  v.episodeDischargedNodes = &fem.arcedNodesThisEvent;
  if (r.transportSettings.transportOn) {
    v.transport = TransportColumn();
    if (r.transportSettings.particleFlux) v.fluence = r.nodeFluence;
    v.ionizingDose = r.nodeIonizingDose;
    v.nonIonizingDose = r.nodeNonIonizingDose;
    v.linearEnergyTransfer = r.nodeLinearEnergyTransfer;
  }
  v.boundaryIntegrals = fem.boundaryIntegrals;
  return v;
}

NodeField PreResultBField(const ReadNew& r) {
  NodeField b;
  // Without a field solver the caller gets the default NodeField.
  if (!r.fem) return b;
  for (std::size_t k = 0; k < 3; ++k) b[k] = NodeVectorAt(r.fem->bField, k);
  return b;
}

// Dereferences r.fem unchecked, so callers test it first.
void PrepareBoundaryIntegrals(ReadNew& r) { r.fem->BoundaryIntegrals(); }

void PrepareTransportColumn(ReadNew& r) {
  if (!r.transportSettings.transportOn || !r.fem) return;
  // The node form reads the deck, the mesh and the transported deposit only.
  VolumeSourceState state;
  state.elementChargeDensity = &r.elementChargeDensity;
  // The sources are evaluated at currentTime even when coupled fluid cycles stamp the record with
  // resultTime.
  const double t = r.fem->currentTime;
  std::vector<double>& column = TransportColumn();
  // Resizing to the present node count keeps the column in step with a mesh that has changed.
  column.assign(r.nodes.size(), 0.0);
  for (std::size_t i = 0; i < column.size(); ++i)
    column[i] = VolumeSourceValue(r.femSettings, r, state, static_cast<int>(i), -1, t);
}
