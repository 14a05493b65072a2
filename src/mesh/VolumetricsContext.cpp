/*
 * Builds the element data and the search tree of the volume mesh from plain input views and the
 * settings files. The set-up loads the settings lines and resets the box, computes the mesh data
 * and the tree, and then runs the source build if one is wanted and the mesh step succeeded. The
 * steps depend on their order: coordinates come before volumes and face planes, and the box holds
 * the mesh extent before the file may change it for the tree. Element numbers refer to the
 * accepted elements, not to the input order.
 */
#include "mesh/VolumetricsContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/RunFailure.h"
#include "mesh/OctTree.h"
#include "mesh/VolumeMeshContextSettings.h"

namespace {
std::filesystem::path InDirectory(const VolumeMeshInput& input, const char* name) {
  return input.directory.empty() ? std::filesystem::path(name) : input.directory / name;
}

// The values of a settings line, one token each: a missing token keeps its value; a token that is
// not a finite number of the type keeps it as well and is named as a failure of the run (every
// process reads the same file: the root reports it). False when a token was refused.
template <typename... T>
bool ReadFromLine(const char* file, int number, const std::string& line, T&... values) {
  std::istringstream in(line);
  bool ok = true;
  const auto one = [&](auto& value) {
    std::string token;
    // After a refused token the remaining values of the line are left alone, even if their own
    // tokens are good.
    if (!ok || !(in >> token)) return;
    // The number is parsed into a copy, so a refused token cannot leave a half-changed value
    // behind.
    auto parsed = value;
    const NumberCheck check = ParseNumber(token, parsed);
    if (check == NumberCheck::ok) {
      value = parsed;
      return;
    }
    NoteRunFailure(BadNumberMessage(file, number, token, check), FailureScope::shared);
    ok = false;
  };
  (one(values), ...);
  return ok;
}

}  // namespace

void VolumetricsContext::RunSetupMeshAndSources(const VolumeMeshInput& input, BaseTree& tree) {
  SetupMeshAndSources(input, tree);
}

void VolumetricsContext::SetupMeshAndSources(const VolumeMeshInput& input, BaseTree& tree) {
  // The lines are members because ComputeVolumetrics reads them by position; they are emptied
  // again at the end of the set-up.
  settingsLines_.clear();
  if (InputFile file = OpenInputFile(InDirectory(input, "xyar9138.dat")); file) {
    for (std::string line; std::getline(file, line);) settingsLines_.push_back(line);
  } else if (!input.volumetricsOnly) {
    *logStream << "ERROR opening xyar9138.dat.\n";
  }

  spectrumScales.clear();
  if (InputFile file = OpenInputFile(InDirectory(input, "xyar9139.dat")); file) {
    int number = 0;
    for (std::string line; std::getline(file, line);) {
      // A blank or refused line still adds an entry, 0, so entry k always belongs to line k + 1.
      double value = 0.0;
      ReadFromLine("xyar9139.dat", ++number, line, value);
      spectrumScales.push_back(value);
    }
  }

  // The extremes start inverted, so the first node sets both ends on each axis.
  box = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30};

  if (input.volumetricsOnly) {
    if (!ComputeVolumetrics(input, tree)) {
      *logStream << "ERROR Trouble processing mesh or spectrum files\n";
    }
  } else {
    bool ok = ComputeVolumetrics(input, tree);
    // The source build runs only after the mesh step succeeded, and receives this context with its
    // tables filled.
    if (ok && input.buildSourceMacros) ok = input.buildSourceMacros(*this);
    if (!ok) {
      *logStream << "ERROR Trouble processing mesh or spectrum files\n"
                 << "Simulation will attempt to continue\n";
    }
  }
  settingsLines_.clear();
}

bool VolumetricsContext::ComputeVolumetrics(const VolumeMeshInput& input, BaseTree& tree) {
  std::ostream& log = *logStream;
  const auto& lines = settingsLines_;
  const std::size_t lineCount = lines.size();

  // 1. Scales.
  finalScale = 1.0;
  unitScale_ = 1.0;
  constexpr const char* settings = "xyar9138.dat";
  // Message numbers count lines from 1 and the list counts from 0, hence 2 beside lines[1]. A file
  // too short for a line leaves the default in place.
  if (lineCount >= 2) ReadFromLine(settings, 2, lines[1], finalScale);
  if (lineCount >= 3) ReadFromLine(settings, 3, lines[2], unitScale_);
  log << "Final Scale and Unit Scale (volumetrics)\n" << finalScale << ' ' << unitScale_ << '\n';

  // 2. Node coordinates and the mesh box.
  const int nodeCount = static_cast<int>(input.nodes.size());
  x.clear();
  y.clear();
  z.clear();
  x.reserve(nodeCount);
  y.reserve(nodeCount);
  z.reserve(nodeCount);
  for (const auto& p : input.nodes) {
    x.push_back(p[0]);
    y.push_back(p[1]);
    z.push_back(p[2]);
    for (int a = 0; a < 3; ++a) {
      // The box is stored as min, max per axis: z is axis 2, with its minimum at 4 and its maximum
      // at 5. The two tests are independent because one node can be both extremes.
      if (p[a] > box[2 * a + 1]) box[2 * a + 1] = p[a];
      if (p[a] < box[2 * a]) box[2 * a] = p[a];
    }
  }

  for (int a = 0; a < 3; ++a) {
    meshBoxMin[a] = box[2 * a];
    meshBoxMax[a] = box[2 * a + 1];
  }

  // 3. Node-to-element lists.
  nodeElementLists.assign(nodeCount, {});

  // 4. The transport keys of charge.call.
  TransportCallKeys keys = DefaultTransportCallKeys(input.esdOn);
  // Defaults are stored before the file is opened, so they hold even when it is missing and the
  // function returns early.
  timestepControlsA = keys.timestepControlsA;
  timestepControlsB = keys.timestepControlsB;
  arcStepSize = keys.arcStepSize;
  InputFile call = OpenInputFile(InDirectory(input, "charge.call"));
  if (!call) {
    log << "Error opening charge.call\n";
    return false;
  }
  // Every line is applied in file order, so the last occurrence of a key counts.
  for (std::string line; std::getline(call, line);) ApplyTransportCallKeys(line, keys);
  timestepControlsA = std::move(keys.timestepControlsA);
  timestepControlsB = std::move(keys.timestepControlsB);
  arcStepSize = keys.arcStepSize;

  // 5. Element node lists (1-based) and material values.
  elementMaterial.clear();
  elementNodes.clear();
  for (std::size_t source = 0; source < input.elements.size(); ++source) {
    const std::vector<int>& entries = input.elements[source];
    const int entryCount = static_cast<int>(entries.size());
    // The accepted counts are 8, 6 or 4 corners plus one volume index.
    if (entryCount != 9 && entryCount != 7 && entryCount != 5) {
      log << "NO KNOWN VOLUME ELEMENT PROCESSED INDEX: " << -1 << '\n'
          << "NO KNOWN VOLUME ELEMENT PROCESSED INDEX: " << entryCount << '\n';
      // A skipped element gets no number, so later ones move up: if input element 2 is left out,
      // input element 3 becomes element 2. Materials and node lists are pushed together and stay
      // in step.
      continue;
    }
    const int cornerCount = entryCount - 1;
    bool nodesValid = true;
    for (int k = 0; k < cornerCount; ++k) {
      if (entries[k] < 0 || entries[k] >= nodeCount) nodesValid = false;
    }
    if (!nodesValid) {
      log << "Element " << source << " refers to a node outside the " << nodeCount
          << " mesh nodes; it is left out of the volume-mesh context\n";
      continue;
    }
    const int volume = entries[cornerCount];
    std::array<double, 4> material{};
    // Each test guards the next lookup: the volume must exist, its body must have a material
    // entry, that 1-based number must be in the table, and the material must have the three values
    // used.
    if (volume >= 0 && volume < static_cast<int>(input.bodies.size()) &&
        input.bodies[volume].size() >= 2 && input.bodies[volume][1] >= 1 &&
        input.bodies[volume][1] <= static_cast<int>(input.materials.size()) &&
        input.materials[input.bodies[volume][1] - 1].size() >= 3) {
      const std::vector<double>& m = input.materials[input.bodies[volume][1] - 1];
      // The order differs from the material table: breakdown field, permittivity twice, then
      // conductivity.
      material = {m[2], m[0], m[0], m[1]};
    } else {
      log << "Element " << source << " of volume " << volume + 1
          << " has no defined material; its material values are 0\n";
    }
    elementMaterial.push_back(material);
    std::vector<int> numbers(cornerCount);
    // Stored node numbers count from 1, so each later use as an index subtracts 1.
    for (int k = 0; k < cornerCount; ++k) numbers[k] = entries[k] + 1;
    elementNodes.push_back(std::move(numbers));
  }
  const int elementCount = static_cast<int>(elementNodes.size());

  // 6. Face planes.
  SearchTreeState& treeState = tree.state();
  treeState.facePlanes.Clear();
  // Six faces per element is the hexahedron's count and an upper bound, as a prism has five and a
  // tetrahedron four.
  treeState.facePlanes.faces.reserve(static_cast<std::size_t>(elementCount) * 6);
  treeState.facePlanes.faceStart.reserve(elementCount + 1);
  std::vector<Point3> corners;
  // One buffer is refilled for each element; its contents hold only until the next call.
  auto cornersOf = [&](int e) {
    corners.clear();
    for (int n : elementNodes[e]) corners.push_back({x[n - 1], y[n - 1], z[n - 1]});
  };
  for (int e = 0; e < elementCount; ++e) {
    cornersOf(e);
    treeState.facePlanes.AppendElement(corners);
  }

  // 7. Node-to-element lists (ascending, as elements are visited in order).
  for (int e = 0; e < elementCount; ++e) {
    // The lists were sized to the node count in step 3, and the node check in step 5 keeps these
    // indices inside them.
    for (int n : elementNodes[e]) nodeElementLists[n - 1].push_back(e);
  }

  // 8. Volumes.
  treeState.elementCorners.Clear();
  if (!input.volumetricsOnly) {
    volumes.clear();
    volumes.reserve(elementCount);
    for (int e = 0; e < elementCount; ++e) {
      const std::vector<int>& nd = elementNodes[e];
      auto n = [&](int k) { return nd[k] - 1; };
      double volume = 0.0;
      if (nd.size() == 8) {
        volume = HexVolume(n(0), n(1), n(2), n(3), n(4), n(5), n(6), n(7));
      } else if (nd.size() == 6) {
        // A hexahedron with two collapsed edges: the prism's three tetrahedra.
        volume = HexVolume(n(3), n(4), n(1), n(0), n(5), n(5), n(2), n(2));
      } else {
        volume = TetVolume(n(0), n(1), n(2), n(3));
      }
      // A small element is logged and noted as bad but still gets its volume, so volumes and
      // elements keep the same numbering.
      if (input.minVolumeFilter && volume < input.minVolumeValue) {
        log << "BAD ELEMENT: " << e << '\n' << std::scientific << std::setprecision(5);
        for (std::size_t k = 0; k < nd.size(); ++k) {
          log << "Coordinate " << k << ' ' << x[n(k)] << ' ' << y[n(k)] << ' ' << z[n(k)] << '\n';
        }
        badElements.insert(e);
      }
      volumes.push_back(volume);
    }
  }

  // 9. Element corner lists.
  treeState.elementCorners.points.reserve(static_cast<std::size_t>(elementCount) * 8);
  // Corners are appended in the same element order as the face planes, so one number serves both.
  for (int e = 0; e < elementCount; ++e) {
    cornersOf(e);
    treeState.elementCorners.AppendElement(corners);
  }

  // 10. Counts and the first two transport tallies.
  meshElementCount = elementCount;
  meshNodeCount = nodeCount;
  // Resizing keeps tallies already collected and gives only new elements a 0, unlike the flux
  // tallies below, which start again.
  elementChargeTally.resize(elementCount, 0.0);
  elementDoseTally.resize(elementCount, 0.0);

  // 11. Particle-flux tallies.
  if (input.particleFlux) {
    energyBins.assign(input.fluxEnergyBins.begin(), input.fluxEnergyBins.end());
    // Indexed by axis, energy slot and element, with one slot more than there are bin values.
    fluxTallies.assign(3, std::vector<std::vector<double>>(energyBins.size() + 1,
                                                           std::vector<double>(elementCount, 0.0)));
    // A hundredth of the mesh extent per axis, taken here while the box is still that of the mesh.
    for (int a = 0; a < 3; ++a) fluxCellSize[a] = (box[2 * a + 1] - box[2 * a]) / 100.0;
  }

  // 12. Track records.
  if (input.trackInfoOn) trackInfo.resize(elementCount);

  // 13, 14. The lookup box is the mesh box; the tree box may be narrowed or widened by the file.
  treeState.lookupBox = box;
  if (lineCount >= 5) {
    ReadFromLine(settings, 4, lines[3], box[0], box[2], box[4]);
    ReadFromLine(settings, 5, lines[4], box[1], box[3], box[5]);
  }
  treeState.treeBox = box;
  treeState.minimumSize = 1;
  treeState.MAX_DEPTH = 6;

  // 15. Radiation-induced conductivity.
  ric = true;
  if (lineCount < 6) {
    log << "Program default is that RIC is on/off: " << ric << '\n';
  } else {
    // The switch is read as a number: nonzero means on, and a refused token keeps the default.
    int on = ric ? 1 : 0;
    ReadFromLine(settings, 6, lines[5], on);
    ric = on != 0;
    log << "User specified that RIC is on/off: " << ric << '\n';
  }
  if (input.radiationInducedConductivity) *input.radiationInducedConductivity = ric;

  // 16. Depth limit: at least 2, and at most 4 with mesh motion.
  // Deeper than the depth at which the boxes become smaller than every element, a split only
  // separates the coincident corners of neighbouring elements: the tree grows with the depth and
  // not with the mesh (60 levels take gigabytes). A larger depth is cut back to it and told.
  if (lineCount >= 7) {
    // A wide signed type lets negative and very large entries be compared before the value is
    // narrowed to unsigned.
    long long depth = treeState.MAX_DEPTH;
    if (ReadFromLine(settings, 7, lines[6], depth)) {
      if (depth < 2) depth = 2;
      log << "User Specified MAX_DEPTH for base_tree " << depth << '\n';
      // The limit is never below 6, the default depth. If the deepest useful depth is 8, an entry
      // of 60 becomes 8, while an entry of 5 stays.
      const unsigned useful =
          std::max(6U, DeepestUsefulDepth(treeState.treeBox, treeState.elementCorners));
      if (depth > static_cast<long long>(useful)) {
        log << "MAX_DEPTH " << depth << " is beyond the depth " << useful
            << " at which the tree's boxes are smaller than every element; " << useful << " is used"
            << '\n';
        depth = useful;
      }
      treeState.MAX_DEPTH = static_cast<unsigned>(depth);
    }
    if (input.meshMotion && treeState.MAX_DEPTH > 4) treeState.MAX_DEPTH = 4;
  }

  // 17. The kdtree switch only prints; the tree stays an octree.
  if (lineCount >= 8) {
    int kdtree = 0;
    ReadFromLine(settings, 8, lines[7], kdtree);
    if (kdtree == 1) log << "User Specified kdtree\n";
  }

  // 18. Build the tree.
  treeState.oct_delete = 0;
  // The branches of an earlier set-up go before the new root is made. The tree box, minimum size
  // and depth limit are final by this point.
  tree.delete_branch();
  log << "oct_delete " << treeState.oct_delete << '\n';
  treeState.oct_make = 1;
  tree.MakeRoot();
  tree.set_tree_type();
  tree.fill_main_branch();
  log << "Main Branch Size: " << treeState.pointRecords.size() << '\n';
  tree.subdivide();
  log << "oct_make " << treeState.oct_make << '\n';

  // 19. Self-check.
  search_check(tree, true);

  // 20. Only the face planes are needed for lookups from here on.
  treeState.elementCorners.Release();
  // Swapping with an empty temporary gives up the vector's storage, which clear() would keep. It
  // must follow the size logged above.
  std::vector<PointRecord>{}.swap(treeState.pointRecords);
  return true;
}

// Draws 100 random points in the tree box and asks the tree for the element at each one. With
// compare set, a scan over all elements gives the reference answer. The result is only logged and
// does not stop the set-up.
void VolumetricsContext::search_check(const BaseTree& tree, bool compare) {
  constexpr int pointCount = 100;
  const SearchTreeState& s = tree.state();
  const int elementCount = s.facePlanes.ElementCount();
  const TreeBox& b = s.treeBox;
  int mismatches = 0;
  double total = 0.0;
  for (int k = 0; k < pointCount; ++k) {
    const auto start = std::chrono::steady_clock::now();
    // The C library's full range: RAND_MAX, so the points cover the tree box.
    const double r1 = std::rand(), r2 = std::rand(), r3 = std::rand();
    // The random number is held as a double, so the division is not cut to an integer: 0 lands on
    // the lower bound and RAND_MAX on the upper.
    const double px = b[0] + (b[1] - b[0]) * r1 / RAND_MAX;
    const double py = b[2] + (b[3] - b[2]) * r2 / RAND_MAX;
    const double pz = b[4] + (b[5] - b[4]) * r3 / RAND_MAX;
    const int treeAnswer = tree.find_element(px, py, pz);
    if (compare) {
      int reference = -1;
      // The scan stops at the first hit, so a point on a shared face is credited to the lowest
      // element number, and the tree has to give the same one.
      for (int e = 0; e < elementCount; ++e) {
        if (ElementContains(s.facePlanes, e, px, py, pz)) {
          reference = e;
          break;
        }
      }
      // A point outside the mesh counts as a match when both searches return -1. Three mismatches
      // in 100 points print as 97%.
      if (reference != treeAnswer) ++mismatches;
    }
    const auto end = std::chrono::steady_clock::now();
    // Only points that the tree finds add to the time, which includes the scan when compare is
    // set.
    if (treeAnswer != -1) total += std::chrono::duration<double>(end - start).count();
  }
  *logStream << "Final Tolerance Check (Target is 100%):\n"
             << "Reference Time with n^2 search: " << total << '\n'
             << (1.0 - static_cast<double>(mismatches) / pointCount) * 100.0 << "%\n";
}

// The arguments are two vectors in a row, (a, b, c) and (d, e, f): (1,0,0) and (0,1,0) give
// (0,0,1).
std::array<double, 3> VolumetricsContext::CrossProduct(double a, double b, double c, double d,
                                                       double e, double f) {
  return {b * f - c * e, c * d - a * f, a * e - b * d};
}

std::array<double, 3> VolumetricsContext::VectorDifference(const std::array<double, 3>& u,
                                                           const std::array<double, 3>& v) {
  return {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
}

// Takes 0-based nodes and uses l as the origin of three edge vectors; a sixth of their triple
// product is the volume. Edges along the axes with length 1 give 1/6. The absolute value makes the
// result independent of the corner order.
double VolumetricsContext::TetVolume(int i, int j, int k, int l) const {
  const std::array<double, 3> pl{x[l], y[l], z[l]};
  const auto a = VectorDifference({x[i], y[i], z[i]}, pl);
  const auto b = VectorDifference({x[j], y[j], z[j]}, pl);
  const auto c = VectorDifference({x[k], y[k], z[k]}, pl);
  const auto bc = CrossProduct(b[0], b[1], b[2], c[0], c[1], c[2]);
  return std::fabs(a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2]) / 6.0;
}

// Splits the hexahedron into five tetrahedra, four at corners and ACFH in the middle; for a unit
// cube 4 * 1/6 + 1/3 = 1. For a prism, E equals F and G equals H, so AEFH and CFGH vanish and
// three pieces remain.
double VolumetricsContext::HexVolume(int A, int B, int C, int D, int E, int F, int G, int H) const {
  const double sum = TetVolume(A, E, F, H) + TetVolume(A, C, D, H) + TetVolume(A, C, F, H) +
                     TetVolume(A, B, C, F) + TetVolume(C, F, G, H);
  // A fully flat element gets a tiny positive volume instead of 0; at 1e-20 it still falls under
  // the default filter limit of 1e-15. Tetrahedra do not pass through here and can have volume 0.
  return sum > 0.0 ? sum : 1e-20;
}
