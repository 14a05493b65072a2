#include "run/OutputAdapter.h"

#include <cstddef>
#include <vector>

#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"

namespace {

// The Transport column of the record about to be written (PrepareTransportColumn).
std::vector<double>& TransportColumn() {
  static std::vector<double> column;
  return column;
}

std::span<const double> NodeVectorAt(const std::vector<std::vector<double>>& vectors,
                                     std::size_t k) {
  return k < vectors.size() ? std::span<const double>(vectors[k]) : std::span<const double>();
}

}  // namespace

MeshView MeshViewOf(const ReadNew& r) {
  MeshView mesh;
  mesh.nodes = r.nodes;
  mesh.elements = r.elements;
  mesh.boundaryFaces = r.boundaryFaces;
  mesh.bodies = r.bodies;
  // The lists are per part, and a process's part is its compute index.
  const std::size_t me = ComputeIndex();
  if (me < r.meshProcessElements.size()) mesh.processElements = r.meshProcessElements[me];
  return mesh;
}

OutputSettings OutputSettingsOf(const ReadNew& r) {
  OutputSettings s;
  s.elmerOutput = r.elmerOutput;
  s.hdf5Output = r.hdf5Output;
  s.hdf5Parallel = r.hdf5Parallel;
  s.fieldsOff = r.fieldsOff;
  s.transportOn = r.transportOn;
  s.particleFlux = r.particleFlux;
  s.solutionBinary = r.solutionBinary;
  s.mappedBFields = r.mappedBField;
  s.picOn = r.picOn;
  s.picBarometric = r.picBarometric;
  s.picNonlinear = r.picNonlinear;
  s.hdf5Deflate = r.hdf5Deflate;
  s.minimalFileWriting = r.minimalFileWriting;
  s.arcReset = r.arcReset;
  s.worldRank = worldRank;
  s.rootRank = rootRank;
  return s;
}

FemRecordView FemRecordViewOf(const ReadNew& r) {
  const femCharge& fem = *r.fem;
  FemRecordView v;
  v.recordTime = r.coupledFluidCycles ? fem.resultTime : fem.currentTime;
  v.timeStep = fem.timeStep;
  v.potential = fem.potential;
  for (std::size_t k = 0; k < 3; ++k) {
    v.eField[k] = NodeVectorAt(fem.eField, k);
    v.bField[k] = NodeVectorAt(fem.bField, k);
  }
  v.nodeConductivity = fem.nodeConductivity;
  v.arcNode = fem.arcNode;
  v.divergence = NodeVectorAt(fem.fieldBlock, 3);
  v.nodePermittivity = fem.nodePermittivity;
  v.cumulativeDischargedNodes = &fem.arcedNodes;
  v.episodeDischargedNodes = &fem.arcedNodesThisEvent;
  if (r.transportOn) {
    v.transport = TransportColumn();
    if (r.particleFlux) v.fluence = r.nodeFluence;
    v.ionizingDose = r.nodeIonizingDose;
    v.nonIonizingDose = r.nodeNonIonizingDose;
    v.linearEnergyTransfer = r.nodeLinearEnergyTransfer;
  }
  v.boundaryIntegrals = fem.boundaryIntegrals;
  return v;
}

NodeField PreResultBField(const ReadNew& r) {
  NodeField b;
  if (!r.fem) return b;
  for (std::size_t k = 0; k < 3; ++k) b[k] = NodeVectorAt(r.fem->bField, k);
  return b;
}

void PrepareBoundaryIntegrals(ReadNew& r) { r.fem->BoundaryIntegrals(); }

void PrepareTransportColumn(ReadNew& r) {
  if (!r.transportOn || !r.fem) return;
  // The node form reads the deck, the mesh and the transported deposit only.
  VolumeSourceState state;
  state.elementChargeDensity = &r.elementChargeDensity;
  const double t = r.fem->currentTime;
  std::vector<double>& column = TransportColumn();
  column.assign(r.nodes.size(), 0.0);
  for (std::size_t i = 0; i < column.size(); ++i)
    column[i] = VolumeSourceValue(r, r, state, static_cast<int>(i), -1, t);
}
