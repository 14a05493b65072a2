// The boundary lookup tables, the sheath models of the sheath faces and the neighbour records of
// the particle model.

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "mesh/BoundaryFaces.h"
#include "pic/picCharge.h"
#include "plasma/SheathEnvironments.h"

namespace {

constexpr int blockedCode = -9999;

// Faces of each element type as positions in its node list, in test order.
constexpr std::array<std::array<int, 4>, 6> hexahedronFaces{
    {{0, 1, 2, 3}, {1, 2, 6, 5}, {0, 3, 7, 4}, {2, 3, 7, 6}, {0, 1, 5, 4}, {4, 5, 6, 7}}};
constexpr std::array<std::array<int, 4>, 5> prismFaces{
    {{0, 1, 2, -1}, {3, 4, 5, -1}, {1, 2, 5, 4}, {0, 2, 5, 3}, {0, 1, 4, 3}}};
constexpr std::array<std::array<int, 4>, 4> tetrahedronFaces{
    {{0, 1, 3, -1}, {1, 2, 3, -1}, {0, 1, 2, -1}, {0, 2, 3, -1}}};

// The body's "PIC_Body" codes, or null when the body has none.
const std::vector<int>* BodyCodes(int element) {
  if (element < 0 || static_cast<std::size_t>(element) >= sim.elements.size()) return nullptr;
  const int body = sim.elements[static_cast<std::size_t>(element)].back();
  if (body < 0 || static_cast<std::size_t>(body) >= sim.picSettings.picBodyCodes.size())
    return nullptr;
  return &sim.picSettings.picBodyCodes[static_cast<std::size_t>(body)];
}

template <std::size_t Faces>
int CountFaces(const std::vector<int>& entry, const std::array<std::array<int, 4>, Faces>& faces,
               int n1, int n2, int n3) {
  int matches = 0;
  for (const auto& face : faces) {
    bool has1 = false, has2 = false, has3 = false;
    for (const int corner : face) {
      if (corner < 0) continue;
      const int node = entry[static_cast<std::size_t>(corner)];
      has1 = has1 || node == n1;
      has2 = has2 || node == n2;
      has3 = has3 || node == n3;
    }
    if (has1 && has2 && has3) ++matches;
  }
  return matches;
}

void Framed(std::ostream& log, std::string_view line) {
  log << '\n' << logFrame << '\n' << line << '\n' << logFrame << '\n' << '\n';
}

// The longest refusal text passed to the root.
constexpr std::size_t maxRefusalLength = 8192;

// Collective over the compute processes: true when `refusal` is empty on every one. Otherwise
// the root's log gets the refusal text of the lowest refusing process (the log of any other
// process is discarded).
bool SheathModelsAccepted(std::string refusal, std::ostream& log) {
  if (computeComm == MPI_COMM_NULL) {
    if (!refusal.empty()) log << refusal;
    return refusal.empty();
  }
  int size = 1;
  int rank = 0;
  MPI_Comm_size(computeComm, &size);
  MPI_Comm_rank(computeComm, &rank);
  int first = refusal.empty() ? size : rank;
  MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, computeComm);
  if (first >= size) return true;
  int length = rank == first ? static_cast<int>(std::min(refusal.size(), maxRefusalLength)) : 0;
  MPI_Bcast(&length, 1, MPI_INT, first, computeComm);
  refusal.resize(static_cast<std::size_t>(length));
  MPI_Bcast(refusal.data(), length, MPI_CHAR, first, computeComm);
  log << refusal;
  if (size > 1) log << "(sheath face of process " << first << ")" << '\n';
  return false;
}

}  // namespace

bool IsEnvironmentBlocked(int element, int environment) {
  const std::vector<int>* codes = BodyCodes(element);
  if (codes == nullptr || environment < 0) return true;
  const auto k = static_cast<std::size_t>(environment);
  return k >= codes->size() || (*codes)[k] == blockedCode;
}

std::vector<int> BoundaryFaceElements(int n1, int n2, int n3) {
  std::vector<int> found;
  if (n1 < 0 || static_cast<std::size_t>(n1) >= sim.nodeElements.size()) return found;
  for (const auto& [e, vertex] : sim.nodeElements[static_cast<std::size_t>(n1)]) {
    (void)vertex;
    if (e < 0 || sim.picSettings.picBodyCodes.empty()) continue;
    const std::vector<int>* codes = BodyCodes(e);
    if (codes == nullptr || codes->empty() || codes->front() == blockedCode) continue;
    const std::vector<int>& entry = sim.elements[static_cast<std::size_t>(e)];
    int matches = 0;
    switch (entry.size() - 1) {
      case 8:
        matches = CountFaces(entry, hexahedronFaces, n1, n2, n3);
        break;
      case 6:
        matches = CountFaces(entry, prismFaces, n1, n2, n3);
        break;
      case 4:
        matches = CountFaces(entry, tetrahedronFaces, n1, n2, n3);
        break;
      default:
        break;
    }
    for (int k = 0; k < matches; ++k) found.push_back(e);
  }
  return found;
}

void picCharge::SetupBoundaries() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;

  if (r.setupSwitches.picSheathModel && r.electronEnvironment == -1) {
    r.setupSwitches.picSheathModel = false;
    Framed(log, "Error: Sheath Model has no electrons");
  }
  // The sheath phase takes its ion mass from an ion environment or, failing that, a fluid ion
  // component with a particle mass.
  const bool fluidIons = r.fluidIonComponent >= 0 && static_cast<std::size_t>(r.fluidIonComponent) <
                                                         r.fluidSettings.fluidParticleMass.size();
  if (r.setupSwitches.picSheathModel && r.ionEnvironment == -1 && !fluidIons) {
    r.setupSwitches.picSheathModel = false;
    Framed(log, "Error: Sheath Model has no ions");
  }
  boundaryArea = 0.0;

  int boundaries = 0;
  for (const auto& face : r.boundaryFaces) {
    if (!face.empty()) boundaries = std::max(boundaries, face.back() + 1);
  }

  if (r.setupSwitches.picSheathModel && boundaries > 0) {
    sheathEnvironmentsFromFile = AnnounceSheathEnvironments(r.ionEnvironment, log);
    for (const auto& face : r.boundaryFaces) {
      if (face.empty() || !r.picSettings.picSheathModels.contains(face.back())) continue;
      for (std::size_t k = 0; k + 1 < face.size(); ++k) r.picArrays.sheathNodes.insert(face[k]);
    }
    const int me = static_cast<int>(ComputeIndex());
    std::string refusal;
    for (std::size_t c = 0; c < r.boundaryFaces.size(); ++c) {
      const auto& face = r.boundaryFaces[c];
      if (face.empty() || c >= r.faceParents.size()) continue;
      const auto input = r.picSettings.picSheathModels.find(face.back());
      const int e = r.faceParents[c];
      if (input == r.picSettings.picSheathModels.end() || PicOwnerOf(e) != me) continue;
      const int model = static_cast<int>(sheathModels.size());
      elementSheathModel[e] = model;
      sheathModelFace[model] = static_cast<int>(c);
      SheathModel& sheath = sheathModels.emplace_back();
      double spacing = 1e12;
      for (std::size_t k = 0; k + 1 < face.size(); ++k) {
        const auto node = static_cast<std::size_t>(face[k]);
        if (node < r.nodeSpacing.size()) spacing = std::min(spacing, r.nodeSpacing[node]);
      }
      const unsigned cells = std::max(1u, input->second.cells);
      sheath.probeDistance = spacing;
      sheath.surfaceArea = c < r.faceAreas.size() ? r.faceAreas[c] : 0.0;
      const Point3 normal = c < r.faceNormals.size() ? r.faceNormals[c] : Point3{};
      sheath.surfaceNormal.assign(normal.begin(), normal.end());
      sheath.particleCount = static_cast<unsigned>(std::max(0, input->second.particles));
      // A refused model is never advanced: its grid and particles are not set up. The text of
      // each model is kept apart so that a refusal reaches the root's log whichever process met
      // it.
      std::ostringstream text;
      bool ready = sheath.LoadEnvironments(r.ionEnvironment, environments, text);
      sheath.lastCell = cells - 1;
      sheath.cellSize = spacing / cells;
      sheath.kinetic = input->second.particles != 0;
      ready = ready && sheath.Setup(text);
      if (!ready) {
        text << "PIC Sheath Model of surface " << face.back() + 1 << " (boundary face " << c
             << ") refused" << '\n';
        refusal = text.str();
        break;
      }
      log << text.str();
    }
    sheathModelsValid = SheathModelsAccepted(refusal, log);
    if (!sheathModelsValid) {
      sheathModels.clear();
      sheathModelFace.clear();
      elementSheathModel.clear();
      r.setupSwitches.picSheathModel = false;
    }
  }

  // The face tables exist whether or not the mesh has boundary faces: the boundary handling and
  // the deposition index them by element.
  boundaryElements.assign(static_cast<std::size_t>(boundaries), {});
  boundaryFaceIndex.assign(static_cast<std::size_t>(boundaries), {});
  boundaryFaceAreas.assign(static_cast<std::size_t>(boundaries), {});
  elementBoundaryFaces.assign(r.elements.size(), {});
  for (std::size_t d = 0; d < r.boundaryFaces.size(); ++d) {
    const auto& face = r.boundaryFaces[d];
    if (face.size() != 4 && face.size() != 5) continue;
    const int b = face.back();
    if (b < 0) continue;
    const double area = d < r.faceAreas.size() ? r.faceAreas[d] : 0.0;
    for (const int x : BoundaryFaceElements(face[0], face[1], face[2])) {
      boundaryArea += area;
      boundaryElements[static_cast<std::size_t>(b)].push_back(x);
      elementBoundaryFaces[static_cast<std::size_t>(x)].push_back(static_cast<int>(d));
      boundaryFaceIndex[static_cast<std::size_t>(b)].push_back(static_cast<int>(d));
      boundaryFaceAreas[static_cast<std::size_t>(b)].push_back(area);
    }
  }

  openSurfaceElements.assign(environments.size(), {});
  if (r.picSettings.picOpenSurfacesOn && r.setupSwitches.picSheathModel) {
    for (std::size_t k = 0; k < environments.size() && k < r.picSettings.picOpenSurfaces.size();
         ++k) {
      for (std::size_t x = 0; x < elementBoundaryFaces.size(); ++x) {
        for (const int d : elementBoundaryFaces[x]) {
          if (r.picSettings.picOpenSurfaces[k].contains(
                  r.boundaryFaces[static_cast<std::size_t>(d)].back())) {
            openSurfaceElements[k].insert(static_cast<int>(x));
          }
        }
      }
    }
  }

  const unsigned me = ComputeIndex();
  static const std::vector<int> none;
  const std::vector<int>& mine = me < r.picProcessElements.size() ? r.picProcessElements[me] : none;
  BuildSheathFaces(r, mine);
  r.picArrays.elementNeighbourFaces.assign(mine.size(), {});
  for (std::size_t j = 0; j < mine.size() && j < r.picElementFaces.size(); ++j) {
    const int f = mine[j];
    std::unordered_set<int> seen;
    for (const auto& face : r.picElementFaces[j]) {
      const int o = face[0], t = face[1], u = face[2];
      for (const int w : BoundaryFaceElements(o, t, u)) {
        if (w != f && seen.insert(w).second)
          r.picArrays.elementNeighbourFaces[j].push_back({w, {o, t, u}});
      }
    }
  }
  ComputeFaceAreas(r, mine);
  // The step's own copy of the element data, made here with the rest of the set-up rather than
  // in the first step; the step remakes it when the mesh tables change later.
  elementTable.Update(r);
}
