// The reading constructor, the SEY form, and the surface mesh of nodes.dat and mesh.dat.

#include <mpi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ElementGeometry.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "decks/EnvironmentText.h"
#include "surface/MeshInitialize.h"
#include "surface/SurfaceOrientation.h"

namespace {

constexpr int meshHeaderLines = 3;
constexpr int nodeHeaderLines = 2;
constexpr std::size_t elementFields = 7;  // six words and at least the first corner
constexpr std::size_t firstCorner = 6;

void WorldBarrier() { MPI_Barrier(MPI_COMM_WORLD); }

// The verdicts of every process combined, so all take the same branch. Collective on
// MPI_COMM_WORLD.
bool OnAllProcesses(bool local) {
  int value = local ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return value != 0;
}
bool OnAnyProcess(bool local) { return !OnAllProcesses(!local); }

// A refused line: to the log, and noted as the cause of the refusal.
void Report(std::string_view file, int line, std::string_view what) {
  const std::string message =
      std::string(file) + " line " + std::to_string(line) + ": " + std::string(what);
  *logStream << message << '\n';
  NoteRefusalCause(message);
}

// A closed piece of the surface that faces into the vehicle would run with every element in the
// dark and the vehicle's charge turned inside out: refused, each piece named by its first line.
void RefuseInwardPieces(const NodeList& nodes, const std::vector<std::array<int, 3>>& triangles,
                        const std::vector<int>& elementLines, bool& meshValid) {
  for (const InwardPiece& piece : InwardClosedPieces(nodes, triangles)) {
    std::ostringstream what;
    what << "the closed surface of " << piece.elementCount
         << " elements beginning on this line faces into the vehicle (its normals enclose "
         << piece.enclosedVolume
         << " m^3): the corners of every element must turn anticlockwise seen from outside. "
            "Swap two corner nodes of each of its elements, or write the surface again with "
            "tools/msh2charge.py --surface";
    const int line =
        piece.firstElement < elementLines.size() ? elementLines[piece.firstElement] : 0;
    Report("mesh.dat", line, what.str());
    meshValid = false;
  }
}

// An element whose corners coincide or lie in a line has no normal, and every matrix entry it
// takes part in is not a number: refused with its line, before the matrices are built.
void RefuseDegenerateElements(const NodeList& nodes,
                              const std::vector<std::array<int, 3>>& triangles,
                              const std::vector<int>& elementLines, bool& meshValid) {
  constexpr double flatShare = 1e-10;  // of the longest edge squared
  RepeatedMessage degenerate(*logStream, "", 10, "mesh.dat: degenerate elements", true);
  for (std::size_t e = 0; e < triangles.size() && e < elementLines.size(); ++e) {
    const std::array<int, 3>& t = triangles[e];
    if (std::any_of(t.begin(), t.end(), [&](int node) {
          return node < 1 || static_cast<std::size_t>(node) > nodes.size();
        }))
      continue;
    const Point3& a = nodes[static_cast<std::size_t>(t[0] - 1)];
    const Point3& b = nodes[static_cast<std::size_t>(t[1] - 1)];
    const Point3& c = nodes[static_cast<std::size_t>(t[2] - 1)];
    const auto squared = [](const Point3& p, const Point3& q) {
      return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
             (p[2] - q[2]) * (p[2] - q[2]);
    };
    const double longest = std::max({squared(a, b), squared(b, c), squared(c, a)});
    const double area = TriangleArea(a, b, c);
    if (area > flatShare * longest && std::isfinite(area)) continue;
    std::ostringstream what;
    what << "mesh.dat line " << elementLines[e] << ": element " << e + 1
         << " is degenerate: its corner nodes " << t[0] << ", " << t[1] << " and " << t[2]
         << (longest > 0.0 ? " lie in a line" : " are one point") << " (area " << area
         << " m^2). Give each element three corners apart from each other (two node lines of "
            "nodes.dat at one point, or corners given twice, make such elements), or remove it";
    degenerate.Write(what.str());
    meshValid = false;
  }
}

// c -> k t with k = c / t rounded half away from zero. k is held as a double, so no coordinate
// is too large for the grid.
double Snap(double c, double tolerance) { return std::round(c / tolerance) * tolerance; }

// The coordinates of a node line (identifier, x, y, z, ...); false, after a report, when x, y, z
// are not all numbers.
bool NodeCoordinates(const std::vector<std::string_view>& tokens, int lineNumber, double tolerance,
                     Point3& point) {
  if (tokens.size() >= 4 && ParseEnvironmentNumber(tokens[1], point[0]) &&
      ParseEnvironmentNumber(tokens[2], point[1]) && ParseEnvironmentNumber(tokens[3], point[2])) {
    for (double& c : point) c = Snap(c, tolerance);
    return true;
  }
  Report("nodes.dat", lineNumber, "a node line holds an identifier and then x, y, z as numbers");
  point = {0.0, 0.0, 0.0};
  return false;
}

// Corner n of an element line, or nothing when the field is missing or not a whole number.
bool Corner(const std::vector<std::string_view>& tokens, int n, int& node) {
  const std::size_t field = firstCorner + static_cast<std::size_t>(n);
  return field < tokens.size() && ParseEnvironmentInt(tokens[field], node);
}

}  // namespace

mesh_initialize::mesh_initialize(ReadNew& global) : global_(&global) {}

mesh_initialize::mesh_initialize(int chassis, ReadNew& global) : global_(&global) {
  std::ostream& log = *logStream;
  log << logFrame << '\n' << "Starting Surface Charging Simulation" << '\n' << logFrame << "\n\n";

  log << "mesh_initialize::ReadSEYForm()" << '\n';
  ReadSEYForm();
  WorldBarrier();

  log << "mesh_initialize:ReadMesh()" << '\n';
  if (chassis == -1) {
    ReadMesh();
  } else {
    ReadMesh(chassis);
  }
  // Construction ends here for a mesh found invalid on any process: every process stops together.
  meshValid = OnAllProcesses(meshValid);
  if (!meshValid) return;

  WorldBarrier();
  log << "mesh_initialize::ReadMaterials()" << '\n';
  if (chassis == -1) {
    ReadMaterials();
  } else {
    ReadMaterials(chassis);
  }
  WorldBarrier();

  log << "mesh_initialize::ReadChassis()";
  WorldBarrier();
  if (global.objectCast) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // One writer: the root, which then tells every process whether the file is whole.
    int written = rank == rootRank && WriteBaseObjectXml() ? 1 : 0;
    MPI_Bcast(&written, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
    baseObjectWritten = written != 0;
    WorldBarrier();
  }

  InputFile limits;
  std::string first;
  if (OpenEnvironmentInput("chargeLimit.dat", limits) && std::getline(limits, first) &&
      first.size() >= 4 && first.find("NOCL") != std::string::npos) {
    global.surfaceTables.lowConductivityClamp = false;
    log << " (NOCL: On)";
  }
  log << '\n' << '\n';
  WorldBarrier();
}

void mesh_initialize::ReadSEYForm() {
  InputFile file;
  if (!OpenEnvironmentInput("environments.dat", file)) {
    filesOpened = false;
    *logStream << "Error opening environments.dat" << '\n';
    NoteMissingSurfaceFile("environments.dat");
    return;
  }
  std::string line;
  std::getline(file, line);
  const auto tokens = EnvironmentTokens(line);
  if (tokens.size() < 2) return;
  int form = 0;
  if (!ParseEnvironmentInt(tokens[1], form) || form < 1 || form > 3) {
    Report("environments.dat", 1,
           "the SEY form number \"" + std::string(tokens[1]) + "\" is not 1, 2 or 3");
    filesOpened = false;
    return;
  }
  global_->surfaceTables.seyFormNumber = form;
}

void NoteMissingSurfaceFile(std::string_view name) {
  std::error_code error;
  const auto here = std::filesystem::current_path(error);
  // A Gmsh mesh converted without --surface leaves the volume mesh's files where the surface
  // mesh was expected: name the option rather than only the missing file.
  const bool surfaceMesh = name == "nodes.dat" || name == "mesh.dat";
  const bool volumeMeshHere = surfaceMesh && std::filesystem::exists("charge.pts", error);
  NoteRefusalCause(
      "Error opening " + std::string(name) + (error ? std::string() : " in " + here.string()) +
      ": surface charging reads environments.dat, nodes.dat, mesh.dat, "
      "materials_defined.dat and elements_materials.dat from the working directory "
      "(examples/satellite holds a case to start from)" +
      (volumeMeshHere ? std::string("; this folder holds charge.pts, a volume mesh: convert the "
                                    "Gmsh mesh with tools/msh2charge.py MESH.msh . --surface "
                                    "MATERIAL... to write the surface mesh")
                      : std::string()));
}

void mesh_initialize::ReadMesh() { ReadMeshOf(-1); }
void mesh_initialize::ReadMesh(int chassis) { ReadMeshOf(chassis); }
void mesh_initialize::CleanNodes() { CleanNodesInto(global_->surfaceTables.surfaceNodes); }
void mesh_initialize::CleanNodes(int) { CleanNodesInto(localNodes); }

void mesh_initialize::ReadMeshOf(int chassis) {
  std::ostream& log = *logStream;
  const bool whole = chassis == -1;
  NodeList& nodes = whole ? global_->surfaceTables.surfaceNodes : localNodes;
  auto& triangles = whole ? global_->surfaceTables.surfaceTriangles : localTriangles;
  const auto& elementChassis = global_->surfaceTables.elementChassis;
  const double tolerance = global_->surfaceMeshTolerance;

  InputFile nodeFile;
  const bool nodesOpen = OpenEnvironmentInput("nodes.dat", nodeFile);
  std::string line;
  bool clean = false;
  if (!nodesOpen) {
    filesOpened = false;
    log << "error opening nodes.dat" << '\n';
    NoteMissingSurfaceFile("nodes.dat");
  } else {
    meshValid = true;
    std::getline(nodeFile, line);
    clean = line.find("Clean True") != std::string::npos;
  }
  // The barriers of the renumbering are met by every process or by none.
  clean = OnAnyProcess(clean);
  if (clean) {
    log << "mesh_initialize::CleanNodes()" << '\n';
    WorldBarrier();
    CleanNodesInto(nodes);
    WorldBarrier();
  } else if (nodesOpen) {
    std::getline(nodeFile, line);
    for (int number = nodeHeaderLines + 1; std::getline(nodeFile, line); ++number) {
      const auto tokens = EnvironmentTokens(line);
      if (tokens.empty()) continue;
      Point3 point{};
      if (!NodeCoordinates(tokens, number, tolerance, point)) meshValid = false;
      nodes.push_back(point);
    }
  }

  InputFile meshFile;
  if (!OpenEnvironmentInput("mesh.dat", meshFile)) {
    filesOpened = false;
    log << "error opening mesh.dat" << '\n';
    NoteMissingSurfaceFile("mesh.dat");
    return;
  }
  int number = 0;
  for (; number < meshHeaderLines && std::getline(meshFile, line); ++number) {
  }
  meshElementCount = 0;
  std::size_t i = 0;
  std::vector<int> elementLines;  // the mesh.dat line of each element read, for the whole vehicle
  const auto nodeCount = static_cast<long long>(nodes.size());
  while (std::getline(meshFile, line)) {
    ++number;
    const auto tokens = EnvironmentTokens(line);
    if (tokens.size() < elementFields) continue;
    ++meshElementCount;
    if (!whole) {
      const auto found = elementChassis.find(meshElementCount - 1);
      if ((found == elementChassis.end() ? 0 : found->second) != chassis) continue;
    }
    std::array<int, 3> corners{};
    bool readable = true;
    for (int n = 0; n < 3; ++n) {
      int& node = corners[static_cast<std::size_t>(n)];
      if (!Corner(tokens, n, node)) {
        node = 0;
        readable = false;
      } else if (clean) {
        const auto renumbered = node >= 1 ? nodeRenumbering.find(node - 1) : nodeRenumbering.end();
        node = renumbered == nodeRenumbering.end() ? 0 : renumbered->second + 1;
      }
    }
    if (!readable) {
      Report("mesh.dat", number,
             "an element line holds six fields and then three corner node numbers");
      meshValid = false;
    }
    for (const int node : corners) {
      if (node < 1 || node > nodeCount) {
        log << "mesh initialize error 21z" << '\n';
        NoteRefusalCause("mesh.dat line " + std::to_string(number) + ": corner node " +
                         std::to_string(node) + " is not one of the " + std::to_string(nodeCount) +
                         " nodes of nodes.dat");
        meshValid = false;
        break;
      }
    }
    triangles.push_back(corners);
    if (whole) elementLines.push_back(number);
    const int e = static_cast<int>(triangles.size()) - 1;
    for (const int node : corners) nodeElementLists[node].push_back(e);
    if (whole) {
      if (i >= elementChassis.size()) {
        log << "mesh initialize error 31z" << '\n'
            << "Please ensure the number of elements "
            << "in elements_chassis.dat matches "
            << "mesh.dat" << '\n';
        NoteRefusalCause("elements_chassis.dat holds " + std::to_string(elementChassis.size()) +
                         " element lines, mesh.dat more: give one line per element of mesh.dat");
        meshValid = false;
        return;
      }
      ++i;
    }
  }
  if (whole && meshValid) RefuseDegenerateElements(nodes, triangles, elementLines, meshValid);
  if (whole && meshValid) RefuseInwardPieces(nodes, triangles, elementLines, meshValid);
}

void mesh_initialize::CleanNodesInto(NodeList& table) {
  std::ostream& log = *logStream;
  std::string line;
  InputFile meshFile;
  if (!OpenEnvironmentInput("mesh.dat", meshFile)) {
    log << "error opening mesh.dat" << '\n';
  } else {
    for (int n = 0; n < meshHeaderLines && std::getline(meshFile, line); ++n) {
    }
    int next = 0;
    while (std::getline(meshFile, line)) {
      const auto tokens = EnvironmentTokens(line);
      for (int n = 0; n < 3; ++n) {
        int node = 0;
        // Node numbers below 1 name no node line; the element reader reports them.
        if (Corner(tokens, n, node) && node >= 1 && nodeRenumbering.emplace(node - 1, next).second)
          ++next;
      }
    }
  }
  table.resize(nodeRenumbering.size());

  InputFile nodeFile;
  if (!OpenEnvironmentInput("nodes.dat", nodeFile)) {
    log << "error opening nodes.dat" << '\n';
    return;
  }
  meshValid = true;
  int number = 0;
  for (; number < nodeHeaderLines && std::getline(nodeFile, line); ++number) {
  }
  std::vector<bool> stored(table.size(), false);
  int k = 0;
  while (std::getline(nodeFile, line)) {
    ++number;
    const auto tokens = EnvironmentTokens(line);
    if (tokens.empty()) continue;
    const auto renumbered = nodeRenumbering.find(k++);
    if (renumbered == nodeRenumbering.end()) continue;
    const auto j = static_cast<std::size_t>(renumbered->second);
    if (j >= table.size()) {
      log << "mesh initialize error 23f" << '\n';
      meshValid = false;
      continue;
    }
    if (!NodeCoordinates(tokens, number, global_->surfaceMeshTolerance, table[j])) {
      meshValid = false;
    }
    stored[j] = true;
  }
  // A node that mesh.dat uses but nodes.dat lacks would keep no coordinates.
  std::vector<int> oldIndex(table.size(), 0);
  for (const auto& [old, j] : nodeRenumbering) oldIndex[static_cast<std::size_t>(j)] = old;
  long long missing = 0;
  int firstMissing = INT_MAX;
  for (std::size_t j = 0; j < stored.size(); ++j) {
    if (stored[j]) continue;
    ++missing;
    firstMissing = std::min(firstMissing, oldIndex[j] + 1);
  }
  if (missing > 0) {
    log << "nodes.dat: " << missing << " node(s) that mesh.dat uses have no node line, the first "
        << "node " << firstMissing << '\n';
    meshValid = false;
  }
}
