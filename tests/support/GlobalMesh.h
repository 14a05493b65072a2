#pragma once
// Mesh helpers of the tests that work on the global object: the mesh files of a generated box
// written once for the job, the field solver's mesh stages, and the mesh arrays emptied between
// tests.

#include <gtest/gtest.h>
#include <mpi.h>

#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"

// The root writes charge.pts, charge.elmt and charge.bnd of `box` into the working directory (the
// job's shared one) while the others wait; true on every process when the root could write them.
inline bool WriteBoxMeshOnRoot(const BoxMesh& box) {
  int written = IsRoot() ? static_cast<int>(WriteBoxMeshFiles(".", box)) : 0;
  MPI_Bcast(&written, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return written != 0;
}

// The field solver's mesh stages, in the order its set-up runs them: nodes, elements, boundary
// faces and the node topology.
inline void ReadGlobalMesh() {
  sim.fem->fillNodes();
  sim.fem->fillElements();
  sim.fem->fillBoundary();
  sim.fem->NodeNeighbors();
}

// Empties what the mesh stages fill, so that they read into a clean global object.
inline void ClearGlobalMesh() {
  sim.nodes.clear();
  sim.elements.clear();
  sim.nodeElements.clear();
  sim.elementAreaX.clear();
  sim.elementAreaY.clear();
  sim.elementAreaZ.clear();
  sim.metisTetrahedra.clear();
  sim.metisTetElement.clear();
  sim.nodeIndexSet.clear();
  sim.boundaryFaces.clear();
  sim.nodeBoundaryFaces.clear();
  sim.boundaryNodeSet.clear();
  sim.faceAreas.clear();
  for (auto& list : sim.familyElements) list.clear();
  for (auto& index : sim.familyIndex) index.clear();
  sim.triangleFaceList.clear();
  sim.quadFaceList.clear();
  sim.maxVolumeId = -1;
  sim.maxBoundaryId = -1;
  sim.deckError = false;
}

// Writes the box as mesh files (root) and runs the field solver's set-up stages on every process:
// the mesh readers and checks, the initial fields and the mass matrix. The deck records (bodies,
// materials, boundaries) are set by the caller first.
inline void SetUpFieldSolverOnBox(const BoxMesh& box, const LogCapture& log) {
  ASSERT_TRUE(WriteBoxMeshOnRoot(box));
  femCharge& fem = *sim.fem;
  fem.InitOutputFiles();
  ASSERT_TRUE(fem.FilesQualityChecks()) << log.str();
  fem.InitialMatrices();
  fem.BuildMatrices();
}
