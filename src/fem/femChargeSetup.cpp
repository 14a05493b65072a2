/*
 * Takes the field solver from its mesh files to its starting state, then recomputes material
 * values on request. The process layout is first copied into the global sim, which nearly every
 * step here reads or writes. The checks then read the mesh, prepare its topology and constraints
 * and list this process's nodes; the field arrays are sized from those results, so they must come
 * after. Conductivities and permittivities are derived from the material inputs, and node
 * conductivities are then exchanged between processes.
 */
#include "fem/femChargeSetup.h"

#include <mpi.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/FemSetupChecks.h"
#include "fem/MaterialValues.h"
#include "fem/femCharge.h"
#include "mesh/NodeTopology.h"

// The static is built on first use and returned by reference, so a hook assigned through one call
// is seen by all later calls in this process.
FemChargeSeamHooks& femChargeSeamHooks() {
  static FemChargeSeamHooks hooks;
  return hooks;
}

namespace {

const char* const stars = "*************************************";

// Guards the collective calls below: MPI does not allow a reduction on MPI_COMM_NULL.
bool OnComputeProcess() { return computeComm != MPI_COMM_NULL; }

void Label(const char* label) { *logStream << label << '\n'; }

bool Owned(int node) { return sim.OwnerOf(node) == static_cast<int>(ComputeIndex()); }

// Node vectors are exchanged only where the field solver's problem exists.
void SyncFromOwners(std::vector<double>& v) {
  if (sim.problemComm != MPI_COMM_NULL) sim.SyncNodeVector(v, 0);
}

}  // namespace

// Opens no file. It resets the solver and copies the compute layout into sim; ParallelSums later
// divides by partCount, and SyncFromOwners exchanges nothing while problemComm is null.
void femCharge::InitOutputFiles() {
  ResetState();
  sim.partCount = computeCount;
  sim.problemGroup = computeGroup;
  sim.problemComm = computeComm;
}

// With a hook set, its verdict replaces the whole sequence: no mesh is read, and partitionReady is
// not set here.
bool femCharge::FilesQualityChecks() {
  if (const auto& hook = femChargeSeamHooks().filesQualityChecks) return hook();
  // The mesh files are read in turn; one that cannot be opened ends the reading: the files after
  // it would only be checked against a mesh that is not there (every face of charge.bnd on a node
  // that charge.pts did not define).
  Label("femCharge::fillNodes()");
  // Every compute process decides alike: the readers meet at barriers.
  const auto missingAnywhere = [] {
    // The maximum spreads one failure to all: local values 0, 1, 0 become 1 everywhere, so no
    // process enters the next reader alone and waits at its barrier.
    int missing = sim.meshFileMissing ? 1 : 0;
    if (OnComputeProcess()) {
      MPI_Allreduce(MPI_IN_PLACE, &missing, 1, MPI_INT, MPI_MAX, computeComm);
    }
    return missing != 0;
  };
  fillNodes();
  if (!missingAnywhere()) {
    Label("femCharge::fillElements()");
    fillElements();
  }
  if (!missingAnywhere()) {
    Label("femCharge::fillBoundary()");
    fillBoundary();
  }
  // The node topology, the partition and the constraints are collective over the compute
  // processes; a process outside them keeps the mesh as read and takes no part in the field
  // solver.
  // A mesh file that was missing or refused a line leaves no mesh to partition: the deck checks
  // below name it. Every compute process read the same files; the verdict is made common.
  int meshRead = sim.meshFileError ? 0 : 1;
  // The minimum needs every process to agree: 1, 0, 1 gives 0 and all skip the collective steps.
  // Elsewhere the value stays local and is not used.
  if (OnComputeProcess()) MPI_Allreduce(MPI_IN_PLACE, &meshRead, 1, MPI_INT, MPI_MIN, computeComm);
  if (OnComputeProcess() && meshRead == 1) {
    Label("femCharge::NodeNeighbors()");
    NodeNeighbors();
    Label("femCharge::NodeMatForce()");
    NodeMatForce();
    Label("femCharge::NodeCst()");
    NodeCst();
    Label("femCharge::NodeAreas()");
    NodeAreas();
    Label("femCharge::VolumeBoundary()");
    FindVolumeBoundary();
  }
  // A refused table only marks the deck as wrong, so the basic checks still run and can log their
  // own findings.
  if (!CheckMappedBField(sim.femSettings.mappedBField, sim.femSettings.mappedBFieldValues.size(),
                         sim.nodeCount, *logStream)) {
    sim.deckError = true;
  }
  Label("femCharge::BasicChecks()");
  if (!BasicChecks()) {
    *logStream << "The basic femCharge checks failed." << '\n';
    *logStream << "Please make sure charge.call "
               << "is compatible with the simulation files." << '\n';
    *logStream << "Exit Failure" << '\n';
    return false;
  }
  // Must be set before ParallelSums, whose loops run up to ownershipNodeCount.
  sim.ownershipNodeCount = sim.nodeCount;
  sim.distributedItemCount = sim.nodeCount;
  Label("femCharge::ParallelSums()");
  ParallelSums();
  sim.partitionReady = true;
  return true;
}

// Adds nothing up: it rebuilds ownItems as the ascending list of nodes this process owns. Clearing
// first lets it run again without duplicates.
void femCharge::ParallelSums() {
  sim.ownItems.clear();
  const int me = static_cast<int>(ComputeIndex());
  // At least one part, so that the remainder below never divides by zero.
  const int parts = sim.partCount > 0 ? sim.partCount : 1;
  // Only a single-process run fills nodeOwner here; otherwise the existing owners are used. With
  // one part, i % 1 is 0 for each node, so the process with index 0 takes them all. Nodes not
  // taken stay at -1.
  if (worldSize == 1) {
    sim.nodeOwner.assign(static_cast<std::size_t>(sim.ownershipNodeCount), -1);
    for (int i = 0; i < sim.ownershipNodeCount; ++i) {
      if (me == i % parts) sim.nodeOwner[static_cast<std::size_t>(i)] = worldRank;
    }
  }
  for (int i = 0; i < sim.ownershipNodeCount; ++i) {
    if (sim.OwnerOf(i) == me) sim.ownItems.push_back(i);
  }
}

void femCharge::InitialMatrices() {
  Label("femCharge::InitialMatrices()");
  InitialFields();
}

// Overwrites every array it sizes, unlike RebuildAfterRemesh, which keeps the old nodes' fields
// and potentials.
void femCharge::InitialFields() {
  const int me = static_cast<int>(ComputeIndex());
  meshNodeCount = static_cast<std::uint64_t>(sim.nodeCount);
  meshElementCount = sim.elements.size();
  // An index beyond the per-process lists counts as owning no nodes.
  ownedNodeCount = static_cast<std::size_t>(me) < sim.ownedNodes.size()
                       ? sim.ownedNodes[static_cast<std::size_t>(me)].size()
                       : 0;
  ownedDirichletCount = static_cast<std::size_t>(me) < sim.dirichletNodes.size()
                            ? sim.dirichletNodes[static_cast<std::size_t>(me)].size()
                            : 0;
  const std::size_t n = meshNodeCount;
  const NodeVector zeros(n, 0.0);
  eField.assign(4, zeros);
  eFieldPrevious.assign(3, zeros);
  // These stay unsized without fullWave, so code that indexes them must test the same setting.
  if (sim.femSettings.fullWave) {
    vectorPotential.assign(3, zeros);
    vectorPotentialPrevious.assign(3, zeros);
    vectorPotentialPrevious2.assign(3, zeros);
  }
  bField.assign(3, zeros);
  // A table of another length was refused by the file checks.
  if (sim.femSettings.mappedBField && n > 0 && sim.femSettings.mappedBFieldValues.size() == n) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t c = 0; c < 3; ++c) bField[c][i] = sim.femSettings.mappedBFieldValues[i][c];
    }
  }
  fieldBlock.assign(4, zeros);
  fieldBlockPrevious.assign(4, zeros);
  // RebuildAfterRemesh gives added nodes this same value; change both together.
  potential.assign(n, 1e-100);
  potentialPrevious.assign(n, 1e-100);
  potentialPrevious2.assign(n, 1e-100);
  nodeConductivity = zeros;
  elementPermittivity.assign(meshElementCount, 0.0);
  elementConductivity.assign(meshElementCount, 0.0);
  nodePermittivity = zeros;
  arcNode = zeros;
  UpdateConductivity();
  UpdatePermittivity();

  std::ostream& log = *logStream;
  // The file's presence alone turns the flag on; this first stream is only a test, and the file is
  // reopened for reading. If the flag was already set and the file is absent, that is logged and
  // the run continues from the values above.
  if (OpenInputFile("fem_initial.dat").is_open()) {
    log << stars << '\n' << "FEM: Initial Value Problem" << '\n' << stars << '\n';
    initialValueProblem = true;
  }
  if (initialValueProblem) {
    InputFile in = OpenInputFile("fem_initial.dat");
    if (!in.is_open()) {
      log << stars << '\n' << "FEM: NO fem_initial.dat FOUND" << '\n' << stars << '\n';
    } else {
      ReadInitialValues(in, sim.elmerOutput, *this, log);
    }
  }
  PrintVolumeInformation(sim, static_cast<int>(sim.femSettings.bodies.size()), log);
}

void femCharge::BuildMatrices() { AssembleMassMatrix(); }

bool femCharge::GeneralBoundaryChecks(const std::map<int, std::string>& boundaryCheckMap) {
  if (const auto& hook = femChargeSeamHooks().generalBoundaryChecks) return hook();
  std::set<int> surfaceChargingBoundaries;
  // Only the boundary numbers are compared; the strings mapped to them play no part.
  for (const auto& entry : boundaryCheckMap) surfaceChargingBoundaries.insert(entry.first);
  return CompareSurfChargeBoundaries(sim.femSettings.boundaryConditions, surfaceChargingBoundaries,
                                     *logStream);
}

// Full refresh: recomputes the element values, raises conductivityChanged and passes
// arcedNodesThisEvent on to the node calculation. The exchange comes last, once the local node
// values are in place.
void femCharge::UpdateConductivity() {
  conductivityChanged = true;
  const std::size_t nodes = static_cast<std::size_t>(sim.nodeCount);
  nodeConductivity.assign(nodes, 0.0);
  arcNode.assign(nodes, 0.0);
  const MaterialInputs in = GlobalMaterialInputs();
  elementConductivity = ElementConductivities(in);
  NodeConductivities(
      in, [&](int e) { return ElementMaterial(in, e)[1]; }, Owned, &arcedNodesThisEvent, arcedNodes,
      nodeConductivity, arcNode);
  SyncFromOwners(nodeConductivity);
  SyncFromOwners(arcNode);
}

// Lighter than UpdateConductivity: it averts recomputing stored element values, leaves
// conductivityChanged alone and passes no arcedNodesThisEvent.
void femCharge::UpdateNodeConductivity() {
  const std::size_t nodes = static_cast<std::size_t>(sim.nodeCount);
  nodeConductivity.assign(nodes, 0.0);
  arcNode.assign(nodes, 0.0);
  const MaterialInputs in = GlobalMaterialInputs();
  // Only a changed element count triggers recomputing, say 500 stored against 520 in the mesh.
  // With equal counts the stored values are used even if materials have changed;
  // UpdateConductivity refreshes them.
  if (elementConductivity.size() != sim.elements.size()) {
    elementConductivity = ElementConductivities(in);
  }
  NodeConductivities(
      in, [&](int e) { return elementConductivity[static_cast<std::size_t>(e)]; }, Owned, nullptr,
      arcedNodes, nodeConductivity, arcNode);
  SyncFromOwners(nodeConductivity);
  SyncFromOwners(arcNode);
}

// Unlike the conductivities, this takes no ownership test and is followed by no exchange.
void femCharge::UpdatePermittivity() {
  Permittivities(GlobalMaterialInputs(), sim.nodeCount, elementPermittivity, nodePermittivity);
}
