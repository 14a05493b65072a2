#pragma once
// What a whole surface set-up reads and writes beyond one solution object: the surface and
// matrix-inversion communicators, the shared surface settings, the illumination periods and the
// global surface tables, all restored when the test ends; and a chassis mesh object built from
// a test mesh.

#include <mpi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "surface/MeshInitialize.h"
#include "surface/SurfaceSolutionFixture.h"

// The surface and matrix-inversion communicators of a run whose compute processes form `comm`
// (MPI_COMM_NULL outside them).
class SurfaceCommScope {
public:
  explicit SurfaceCommScope(MPI_Comm comm)
      : surfaceComm_(surfaceComm),
        surfaceGroup_(surfaceGroup),
        surfaceProcessCount_(surfaceProcessCount),
        matrixInversionComm_(matrixInversionComm),
        matrixInversionCount_(matrixInversionCount) {
    int size = 0;
    if (comm != MPI_COMM_NULL) MPI_Comm_size(comm, &size);
    surfaceComm = comm;
    surfaceGroup = MPI_GROUP_NULL;
    surfaceProcessCount = size;
    matrixInversionComm = comm;
    matrixInversionCount = size;
  }
  ~SurfaceCommScope() {
    surfaceComm = surfaceComm_;
    surfaceGroup = surfaceGroup_;
    surfaceProcessCount = surfaceProcessCount_;
    matrixInversionComm = matrixInversionComm_;
    matrixInversionCount = matrixInversionCount_;
  }
  SurfaceCommScope(const SurfaceCommScope&) = delete;
  SurfaceCommScope& operator=(const SurfaceCommScope&) = delete;

private:
  MPI_Comm surfaceComm_;
  MPI_Group surfaceGroup_;
  int surfaceProcessCount_;
  MPI_Comm matrixInversionComm_;
  int matrixInversionCount_;
};

// Everything of the global object that a set-up changes, restored at the end.
class SurfaceSetupScope {
public:
  SurfaceSetupScope()
      : run_(sim.surfaceRunSettings),
        tables_(sim.surfaceTables),
        clock_(*sim.environmentClock),
        femFieldCoupling_(sim.femFieldCoupling),
        picOn_(sim.picOn),
        picHybrid_(sim.picSettings.picHybrid),
        energyThreshold_(sim.energyThreshold) {
    sim.picOn = false;
    sim.picSettings.picHybrid = false;
    sim.femFieldCoupling = false;
    sim.surfaceTables.seyFormNumber = 1;
  }
  ~SurfaceSetupScope() {
    sim.surfaceRunSettings = run_;
    sim.surfaceTables = tables_;
    *sim.environmentClock = clock_;
    sim.femFieldCoupling = femFieldCoupling_;
    sim.picOn = picOn_;
    sim.picSettings.picHybrid = picHybrid_;
    sim.energyThreshold = energyThreshold_;
  }
  SurfaceSetupScope(const SurfaceSetupScope&) = delete;
  SurfaceSetupScope& operator=(const SurfaceSetupScope&) = delete;

private:
  SurfaceSettingsScope settings_;
  SurfaceRunSettings run_;
  SurfaceTables tables_;
  EnvironmentClock clock_;
  bool femFieldCoupling_;
  bool picOn_;
  bool picHybrid_;
  double energyThreshold_;
};

// A chassis mesh object holding `mesh`, element p of material materials[p], that passes the
// mesh checks.
inline mesh_initialize ChassisMesh(const TestMesh& mesh,
                                   std::vector<std::shared_ptr<SurfaceMaterial>> materials) {
  mesh_initialize m;
  m.localNodes = mesh.nodes;
  m.localTriangles = mesh.triangles;
  m.localElementMaterials = std::move(materials);
  m.meshValid = true;
  m.meshElementCount = static_cast<int>(mesh.triangles.size());
  m.materialLineCount = m.meshElementCount;
  for (const auto& material : m.localElementMaterials) {
    if (material && !material->isConductor) ++m.dielectricElementCount;
  }
  return m;
}
