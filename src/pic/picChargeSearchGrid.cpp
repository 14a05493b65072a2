// The uniform search grid over the mesh and the location of points and moved particles.
//
// Each grid cell stores one element whose interior holds the cell centre, so the common query
// costs one index computation and one face-plane test; only misses go on to the element the
// particle came from, its face neighbours and finally the search tree.

#include <mpi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <vector>

#include "core/Log.h"
#include "core/PicArrays.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "mesh/OctTree.h"
#include "mesh/PointLocationGeometry.h"
#include "pic/PicMessages.h"
#include "pic/picCharge.h"

namespace {

constexpr int testTrials = 10000;

const OctTree& Tree() { return *sim.octree; }

// The strict face-plane test, for any element the tree holds planes of; false for other indices.
// The tree's own test, inlined: it runs several times for every moved particle.
bool Holds(const Point3& p, int e) {
  const FacePlanes& planes = Tree().state().facePlanes;
  if (e < 0 || e >= planes.ElementCount()) return false;
  return ElementContains(planes, e, p[0], p[1], p[2]);
}

int TreeElement(const Point3& p) { return Tree().find_element(p[0], p[1], p[2]); }

// The process's mesh elements, the work list of the grid build.
const std::vector<int>& MeshElementsOf(unsigned index) {
  static const std::vector<int> none;
  return index < sim.meshProcessElements.size() ? sim.meshProcessElements[index] : none;
}

// Calls claim(cell, e) for every grid cell whose centre element e strictly holds, over the cells
// that meet the element's bounding box, x fastest. Along a row of centres (y and z fixed) each
// face's side value is a monotone function of x, so the centres inside the element form one run;
// per row it is narrowed face by face by bisecting for the sign change, with the arithmetic of
// the point-in-element test itself, and the result is the same as testing every centre.
template <class Claim>
void ClaimCells(const picCharge& pic, const FacePlanes& planes, int e, Claim&& claim) {
  if (e < 0 || e >= planes.ElementCount()) return;
  const std::vector<int>& entry = sim.elements[static_cast<std::size_t>(e)];
  Point3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
    const Point3& node = sim.nodes[static_cast<std::size_t>(entry[k])];
    for (int a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], node[a]);
      high[a] = std::max(high[a], node[a]);
    }
  }
  const std::array<int, 3> cells{pic.gridNx, pic.gridNy, pic.gridNz};
  const Point3& h = pic.gridCellSize;
  const Point3& origin = pic.gridMin;
  std::array<int, 3> first{}, last{};
  for (int a = 0; a < 3; ++a) {
    if (!(h[a] > 0.0)) return;  // a flat box has no cells to claim
    const double from = std::floor((low[a] - origin[a]) / h[a]);
    const double to = std::ceil((high[a] - origin[a]) / h[a]);
    // Kept inside the grid, whatever the element's nodes say.
    first[a] = static_cast<int>(std::clamp(from, 0.0, static_cast<double>(cells[a])));
    last[a] = static_cast<int>(std::clamp(to, 0.0, static_cast<double>(cells[a])));
  }
  const auto facesBegin = planes.faces.begin() + planes.faceStart[static_cast<std::size_t>(e)];
  const auto facesEnd = planes.faces.begin() + planes.faceStart[static_cast<std::size_t>(e) + 1];
  const auto centreX = [&](int i) { return (i + 0.5) * h[0] + origin[0]; };
  const auto nx = static_cast<std::uint64_t>(pic.gridNx);
  const auto ny = static_cast<std::uint64_t>(pic.gridNy);

  for (int k = first[2]; k < last[2]; ++k) {
    const double z = (k + 0.5) * h[2] + origin[2];
    for (int j = first[1]; j < last[1]; ++j) {
      const double y = (j + 0.5) * h[1] + origin[1];
      int lo = first[0];
      int hi = last[0];  // the run is [lo, hi)
      for (auto face = facesBegin; face != facesEnd && lo < hi; ++face) {
        const auto inside = [&](int i) { return FacePlaneSide(*face, centreX(i), y, z) < 0.0; };
        const bool lowIn = inside(lo);
        const bool highIn = inside(hi - 1);
        if (lowIn == highIn) {
          if (!lowIn) hi = lo;  // monotone: no centre between two outside ones is inside
          continue;
        }
        // inside(l) == lowIn and inside(r) == highIn throughout.
        int l = lo, r = hi - 1;
        while (r - l > 1) {
          const int m = l + (r - l) / 2;
          (inside(m) == lowIn ? l : r) = m;
        }
        if (lowIn) {
          hi = r;
        } else {
          lo = r;
        }
      }
      if (lo >= hi) continue;
      // GridCellIndex of each centre, with the y and z parts taken once per row.
      const bool rowInBox =
          origin[1] < y && y < pic.gridMax[1] && origin[2] < z && z < pic.gridMax[2];
      const std::uint64_t rowStart =
          rowInBox ? (static_cast<std::uint64_t>((z - origin[2]) / h[2]) * ny +
                      static_cast<std::uint64_t>((y - origin[1]) / h[1])) *
                         nx
                   : 0;
      const double x0 = origin[0], x1 = pic.gridMax[0], hx = h[0];
      const std::size_t tableSize = pic.gridElements.size();
      for (int i = lo; i < hi; ++i) {
        const double x = (i + 0.5) * hx + x0;
        const std::uint64_t cell =
            rowInBox && x0 < x && x < x1 ? rowStart + static_cast<std::uint64_t>((x - x0) / hx) : 0;
        if (cell < tableSize) claim(cell, e);
      }
    }
  }
}

// "Grid/Element Correspondence Approximate: k%" before element k of `count`, every fiftieth.
void ReportBuildProgress(std::size_t k, std::size_t count) {
  if (count <= 50 || k % (count / 50) != 0) return;
  *logStream << "Grid/Element Correspondence"
             << " Approximate: " << std::fixed << std::setprecision(0)
             << static_cast<double>(k) * 100.0 / static_cast<double>(count) << "%" << '\n';
}

}  // namespace

std::uint64_t picCharge::GridCellIndex(const Point3& p) const {
  for (int a = 0; a < 3; ++a) {
    if (!(gridMin[a] < p[a] && p[a] < gridMax[a])) return 0;
  }
  const auto ix = static_cast<std::uint64_t>((p[0] - gridMin[0]) / gridCellSize[0]);
  const auto iy = static_cast<std::uint64_t>((p[1] - gridMin[1]) / gridCellSize[1]);
  const auto iz = static_cast<std::uint64_t>((p[2] - gridMin[2]) / gridCellSize[2]);
  return (iz * static_cast<std::uint64_t>(gridNy) + iy) * static_cast<std::uint64_t>(gridNx) + ix;
}

void picCharge::BuildSearchGrid() {
  // The table comes from the set-up with every cell -1.
  if (gridElements.size() != gridCellCount) {
    gridElements.assign(static_cast<std::size_t>(gridCellCount), -1);
  }
  const int processes = PicProcessCount();
  const int me = static_cast<int>(ComputeIndex());
  const std::vector<int>& mine = MeshElementsOf(ComputeIndex());
  const std::size_t count = mine.size();
  const FacePlanes& planes = Tree().state().facePlanes;

  if (processes == 1) {
    for (std::size_t k = 0; k < count; ++k) {
      ReportBuildProgress(k, count);
      ClaimCells(*this, planes, mine[k],
                 [&](std::uint64_t cell, int e) { gridElements[cell] = e; });
    }
    return;
  }

  // The claims of this process, in element order.
  std::vector<int> claimElements, claimCells;
  for (std::size_t k = 0; k < count; ++k) {
    ReportBuildProgress(k, count);
    ClaimCells(*this, planes, mine[k], [&](std::uint64_t cell, int e) {
      gridElements[cell] = e;
      claimElements.push_back(e);
      claimCells.push_back(static_cast<int>(cell));
    });
  }

  // The element lists of every process, then their cell lists; each cell list is merged as it
  // arrives, sources in increasing order, so a cell claimed on several processes ends with the
  // claim of the highest-numbered one, and within one process with its last claim.
  std::vector<std::vector<int>> elementLists(static_cast<std::size_t>(processes));
  SweepLists(claimElements, me, processes, [&](int s, std::vector<int>& list) {
    elementLists[static_cast<std::size_t>(s)].swap(list);
  });
  SweepLists(claimCells, me, processes, [&](int s, std::vector<int>& cells) {
    std::vector<int>& elements = elementLists[static_cast<std::size_t>(s)];
    const std::size_t n = std::min(cells.size(), elements.size());
    const std::size_t tableSize = gridElements.size();
    int* table = gridElements.data();
    const int* cell = cells.data();
    const int* claimed = elements.data();
    for (std::size_t k = 0; k < n; ++k) {
      if (static_cast<std::size_t>(cell[k]) < tableSize) table[cell[k]] = claimed[k];
    }
    std::vector<int>().swap(elements);
  });
}

int picCharge::FindGridElement(const Point3& p) const {
  if (gridOff) return TreeElement(p);
  const std::uint64_t cell = GridCellIndex(p);
  if (cell == 0) return -1;
  if (cell >= gridCellCount) {
    *logStream << "Code 071422A - Poor Test Value: " << cell << '\n'
               << p[0] << ' ' << p[1] << ' ' << p[2] << '\n'
               << gridMin[0] << ' ' << gridMin[1] << ' ' << gridMin[2] << '\n'
               << gridMax[0] << ' ' << gridMax[1] << ' ' << gridMax[2] << '\n';
    return -1;
  }
  const int e = cell < gridElements.size() ? gridElements[cell] : -1;
  if (e == -1) return TreeElement(p);
  if (!sim.picLowResolutionGrid) return e;
  return Holds(p, e) ? e : TreeElement(p);
}

namespace {

// The face neighbours of this process's particle element e in the mesh tables, in order:
// visit(w) on each until it returns true.
template <class Visit>
void NeighbourFacesOf(int e, Visit&& visit) {
  const int position = sim.ElementLocalPosition(e);
  if (position < 0 ||
      static_cast<std::size_t>(position) >= sim.picArrays.elementNeighbourFaces.size()) {
    return;
  }
  for (const NeighbourFace& face :
       sim.picArrays.elementNeighbourFaces[static_cast<std::size_t>(position)]) {
    if (visit(face.element)) return;
  }
}

// The first face neighbour of e that holds the point (`neighbours(e, visit)` walks them as
// NeighbourFacesOf does), or -1.
template <class Neighbours>
int NeighbourHolding(const Point3& next, int e, Neighbours&& neighbours) {
  int found = -1;
  neighbours(e, [&](int w) {
    if (!Holds(next, w)) return false;
    found = w;
    return true;
  });
  return found;
}

// The previous element when it still holds the point, else the first of its face neighbours that
// does, else the search tree. A particle without an element (-1) has no element to stay in and no
// neighbours to walk to.
template <class Neighbours>
int LocateFromPrevious(const Point3& next, int previousElement, Neighbours&& neighbours) {
  if (Holds(next, previousElement)) return previousElement;
  const int w = NeighbourHolding(next, previousElement, neighbours);
  return w != -1 ? w : TreeElement(next);
}

// The element of the point's grid cell when it holds the point, else -1.
int GridElementHolding(const picCharge& pic, const Point3& next) {
  if (pic.gridOff) return -1;
  const std::uint64_t cell = pic.GridCellIndex(next);
  const int e =
      cell < pic.gridCellCount && cell < pic.gridElements.size() ? pic.gridElements[cell] : -1;
  return e != -1 && Holds(next, e) ? e : -1;
}

// The grid cell's element when it holds the point, else LocateFromPrevious.
template <class Neighbours>
int LocateMoved(const picCharge& pic, const Point3& next, int previousElement,
                Neighbours&& neighbours) {
  const int e = GridElementHolding(pic, next);
  return e != -1 ? e : LocateFromPrevious(next, previousElement, neighbours);
}

const auto meshNeighbours = [](int e, auto&& visit) { NeighbourFacesOf(e, visit); };

}  // namespace

int picCharge::LocateParticle(const Point3& /*previous*/, const Point3& next,
                              int previousElement) const {
  return LocateMoved(*this, next, previousElement, meshNeighbours);
}

int picCharge::LocateMovedParticle(const Point3& next, int previousElement) const {
  const int e = StepWalk().From(previousElement, next[0], next[1], next[2]);
  return e != ElementWalk::unresolved ? e : LocateBeyondWalk(next);
}

ElementWalk picCharge::StepWalk() const {
  // A step moves a particle a fraction of an element: it mostly stays in the element it came
  // from, whose planes the step fetched ahead, or crosses one or two faces. So the search walks
  // from that element for a few elements before the grid cell's element (a fresh fetch) and the
  // tree. Elements do not overlap, so the order finds the same element but for points on a shared
  // face to rounding.
  const FacePlanes& planes = Tree().state().facePlanes;
  const bool across = elementTable.AcrossFaceCount() == planes.faces.size();
  return ElementWalk(planes, across ? elementTable.AcrossFaceAddress(0) : nullptr,
                     across && elementTable.TetrahedraOnly());
}

int picCharge::LocateBeyondWalk(const Point3& next) const {
  const int g = GridElementHolding(*this, next);
  return g != -1 ? g : TreeElement(next);
}

int picCharge::FindElementFallback(const Point3& /*previous*/, const Point3& next,
                                   int previousElement) const {
  return LocateFromPrevious(next, previousElement, meshNeighbours);
}

bool picCharge::WalkNeighbors(const Point3& /*previous*/, const Point3& next, int& element) const {
  const int w = NeighbourHolding(next, element, meshNeighbours);
  if (w == -1) return false;
  element = w;
  return true;
}

void picCharge::TestSearchGrid() {
  std::ostream& log = *logStream;
  const auto processes = static_cast<unsigned>(PicProcessCount());
  const unsigned me = ComputeIndex();
  double matches = 0.0;
  double gridSeconds = 0.0;
  double treeSeconds = 0.0;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < testTrials; ++i) {
    if (static_cast<unsigned>(i) % processes != me) continue;
    if (worldRank == rootRank && i % 200 == 0) {
      log << "Grid/Mesh Accuracy Approximate: " << std::fixed << std::setprecision(0)
          << i * 100.0 / testTrials << "%" << '\n';
    }
    // Uniform in the box in steps of 1 / RAND_MAX, as the C library defines its range.
    Point3 p{};
    for (int a = 0; a < 3; ++a) {
      const double u = static_cast<double>(std::rand()) / RAND_MAX;  // NOLINT(cert-msc30-c)
      p[a] = gridMin[a] + (gridMax[a] - gridMin[a]) * u;
    }
    const auto start = Clock::now();
    const int byGrid = FindGridElement(p);
    const auto middle = Clock::now();
    const int byTree = TreeElement(p);
    const auto end = Clock::now();
    gridSeconds += std::chrono::duration<double>(middle - start).count();
    treeSeconds += std::chrono::duration<double>(end - middle).count();
    if (byGrid == byTree) matches += 1.0;
  }
  std::vector<double> total{matches};
  SumOverPicRanks(total);
  log << '\n'
      << logFrame << '\n'
      << "Test Grid Accuracy and Speed:" << '\n'
      << "Final Tolerance Check (Target is 100%): " << std::fixed << std::setprecision(2)
      << total[0] / testTrials * 100.0 << "%" << '\n'
      << "Time Comparison: (Grid and Full Search):" << '\n'
      << std::scientific << std::setprecision(4) << gridSeconds << ' ' << treeSeconds << '\n'
      << logFrame << '\n'
      << '\n';
}
