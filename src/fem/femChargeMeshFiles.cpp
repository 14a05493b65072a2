// The mesh file stages of the field solver's set-up: charge.pts, charge.elmt and charge.bnd read
// into the global object's mesh arrays.

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/MeshFiles.h"
#include "mesh/MeshStages.h"
#include "mesh/NodeTopology.h"

namespace {

// Whether the saved copy of the mesh file exists. The root decides and tells the other compute
// processes, so that no process picks up a copy that the root is still writing in this run.
bool SavedCopyPresent(const std::string& savedName) {
  int present = 0;
  if (worldRank == rootRank) present = std::filesystem::exists(savedName) ? 1 : 0;
  if (computeComm != MPI_COMM_NULL) MPI_Bcast(&present, 1, MPI_INT, 0, computeComm);
  return present != 0;
}

// The node file read last (charge.pts or its saved copy) and whether it refused lines, for the
// messages of the element file.
std::string nodeFileName = "charge.pts";
bool nodeLinesRefused = false;

// A mesh file that is missing or refused a line: the deck checks stop the run on it.
void MeshFileError() {
  sim.deckError = true;
  sim.meshFileError = true;
}

// A mesh file that could not be opened (missing, unreadable or not a regular file).
void MeshFileMissing(const std::string& name) {
  *logStream << "Error opening " << name << '\n';
  std::error_code error;
  const auto here = std::filesystem::current_path(error);
  NoteRefusalCause("Error opening " + name + (error ? "" : " in " + here.string()) +
                   ": the mesh files charge.pts, charge.elmt and charge.bnd must be in the "
                   "working directory (tools/msh2charge.py writes them from a Gmsh mesh)");
  sim.meshFileMissing = true;
  MeshFileError();
}

struct MeshSource {
  InputFile in;
  std::string name;
  std::unique_ptr<std::ofstream> copy;
  std::string copyName;  // written under copyName + ".partial" until it is whole
};

// The saved copy, once the mesh file has been read: a later run reads it as the mesh, so it is put
// in place only when the file was read whole (`read`) and the disk took the copy whole. A copy that
// could not be written is reported.
void FinishCopy(MeshSource& source, bool read) {
  if (!source.copy) return;
  source.copy->close();
  const bool written = !source.copy->fail();
  source.copy.reset();
  const std::string partial = source.copyName + ".partial";
  std::error_code error;
  if (written && read) std::filesystem::rename(partial, source.copyName, error);
  if (!written || !read || error) std::filesystem::remove(partial, error);
  if (!written) ReportOutputFailure(source.copyName, "writing failed; the copy is not kept");
}

// Opens the saved copy when present, otherwise the mesh file; on the root, when no copy was found
// and adaptive meshing or FEMSOLVER surface charging will rewrite the mesh, opens the copy to
// write. `base` is "charge" and `extension` "pts" or "elmt".
MeshSource OpenMeshSource(const std::string& extension, const MeshDeckSettings& deck) {
  MeshSource source;
  const std::string saved = "charge_orig." + extension;
  const std::string plain = "charge." + extension;
  bool fromSaved = false;
  if (SavedCopyPresent(saved)) {
    source.in = OpenInputFile(saved);
    fromSaved = source.in.is_open();
  }
  if (fromSaved) {
    source.name = saved;
    return source;
  }
  source.in = OpenInputFile(plain);
  source.name = plain;
  if (!source.in.is_open()) return source;
  const bool writeCopy = worldRank == rootRank &&
                         (deck.adaptMesh || (deck.femSolverSurface && deck.surfaceChargingOn));
  if (writeCopy) {
    source.copyName = deck.adaptStackUpExit ? "charge_orig_v2." + extension : saved;
    source.copy = std::make_unique<std::ofstream>(source.copyName + ".partial", std::ios::trunc);
  }
  return source;
}

}  // namespace

void femCharge::fillNodes() {
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  MeshSource source = OpenMeshSource("pts", deck);
  nodeFileName = source.name;
  nodeLinesRefused = false;
  if (!source.in.is_open()) {
    MeshFileMissing("charge.pts");
  } else {
    const bool bad =
        ReadNodeLines(source.in, source.copy.get(), sim.nodes, *logStream, source.name).badLines;
    if (bad) {
      nodeLinesRefused = true;
      MeshFileError();
    }
    FinishCopy(source, !bad && !source.in.Overlong());
    *logStream << "Mesh nodes read from " << source.name << '\n';
  }
  sim.nodeCount = static_cast<int>(sim.nodes.size());
  sim.nodeSpacing.assign(sim.nodeCount, 0.0);
  sim.nodeIndexSet.reserve(sim.nodeCount);
  for (int i = 0; i < sim.nodeCount; ++i) sim.nodeIndexSet.insert(i);
  if (deck.mappedBField && deck.mappedBFieldRows != sim.nodeCount) {
    *logStream << "Warning: Mapped B-Field has wrong size" << '\n';
  }
}

void femCharge::fillElements() {
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  MeshSource source = OpenMeshSource("elmt", deck);
  ElementReadResult result;
  if (!source.in.is_open()) {
    MeshFileMissing("charge.elmt");
  } else if (sim.nodeCount == 0) {
    // Without nodes every node number of every element is out of range: one line says why.
    *logStream << source.name << " not read: the node file gave no nodes" << '\n';
    MeshFileError();
  } else {
    ElementReadOptions options;
    options.minVolumeFilter = deck.minVolumeFilter;
    options.minVolumeValue = deck.minVolumeValue;
    options.buildMetisTetrahedra = worldSize > 1;
    options.fileName = source.name;
    result = ReadElementLines(source.in, source.copy.get(), sim, options, *logStream);
    *logStream << "Mesh elements read from " << source.name << '\n';
  }
  FinishCopy(source,
             source.in.is_open() && sim.nodeCount > 0 && !result.badLines && !source.in.Overlong());
  if (result.badLines) MeshFileError();
  if (sim.nodeCount > 0 && result.distinctReferencedNodes != sim.nodeCount) {
    MeshFileError();
    *logStream << "ERROR: Number of points in charge.pts does "
               << "not match what is referenced in charge.elmt" << '\n';
    // Node i is line i + 1 of the node file: the first node of no element is named there, unless
    // the node file's refused lines, named already, are the cause.
    const auto end = sim.nodeElements.begin() +
                     std::min<std::ptrdiff_t>(sim.nodeCount, std::ssize(sim.nodeElements));
    const auto unused = std::find_if(sim.nodeElements.begin(), end,
                                     [](const auto& entries) { return entries.empty(); });
    if (unused != end && !nodeLinesRefused) {
      const long long line = (unused - sim.nodeElements.begin()) + 1;
      WriteRefusal(*logStream, nodeFileName + " line " + std::to_string(line) + ": node " +
                                   std::to_string(line) + " is used by no element of " +
                                   source.name + "; " +
                                   std::to_string(result.distinctReferencedNodes) + " of " +
                                   std::to_string(sim.nodeCount) +
                                   " nodes are used (remove the node or add its element)");
    }
  }
  RebuildNodeVolumeIds(sim);
  ElementSourceTypes();
  MeshBarrier();
}

void femCharge::fillBoundary() {
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  InputFile in = OpenInputFile("charge.bnd");
  if (!in.is_open()) {
    MeshFileMissing("charge.bnd");
  } else if (ReadBoundaryLines(in, sim, *logStream)) {
    MeshFileError();
  } else if (sim.boundaryFaces.empty() && !sim.meshFileError) {
    // Without faces no boundary condition reaches the mesh: the field would be 0 everywhere.
    *logStream << "Warning: charge.bnd holds no boundary faces; no boundary condition is applied"
               << '\n';
  }
  MatchSurfIChargeFaces(sim, deck.isSurfIChargeBoundary, deck.femSolverVacuum, *logStream);
}

void ReadAdaptedElements() {
  sim.elementAreaX.clear();
  sim.elementAreaY.clear();
  sim.elementAreaZ.clear();
  sim.nodeElements.clear();
  sim.elements.clear();
  sim.metisTetrahedra.clear();
  sim.metisTetElement.clear();
  InputFile in = OpenInputFile("charge.elmt");
  if (!in.is_open()) {
    MeshFileMissing("charge.elmt (Adapt)");
  } else {
    ElementReadOptions options;
    options.buildMetisTetrahedra = worldSize > 1;
    if (ReadElementLines(in, nullptr, sim, options, *logStream).badLines) MeshFileError();
  }
  sim.maxVolumeId = std::max(sim.maxVolumeId, 2);
  ElementSourceTypes();
  RebuildNodeVolumeIds(sim);
  MeshBarrier();
}
