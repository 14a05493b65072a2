/*
 * Generates a box mesh on a regular grid, which can be written as three text files or loaded into
 * the solver's arrays. GenerateBoxMesh numbers the nodes with x running fastest, then y, then z,
 * cuts the cells into elements and finds the boundary faces by turning node numbers back into grid
 * positions. In memory the numbers start at 0 and each element or face list ends with its volume
 * or side; the writers add 1. BuildBoxProblem instead passes the mesh through loading, topology
 * and the distributed layout, in that order.
 */
#include "mesh/BoxMeshGenerator.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "mesh/NodeTopology.h"
#include "numerics/DistributedLayout.h"
#include "numerics/SparseMatrix.h"

namespace {

// Cell corners in hexahedron order: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), then the same
// at z = 1.
constexpr int cornerOffsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The six positively oriented tetrahedra around the diagonal 0-6, one per axis order; the face
// diagonals of opposite cell faces are translates of each other, so neighbouring cells conform.
constexpr int cellTetrahedra[6][4] = {{0, 1, 2, 6}, {0, 1, 6, 5}, {0, 3, 6, 2},
                                      {0, 3, 7, 6}, {0, 4, 5, 6}, {0, 4, 6, 7}};
// Two prisms per cell, bottom triangles counter-clockwise seen from above.
constexpr int cellPrisms[2][6] = {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 4, 6, 7}};

// Faces of each element kind as local node positions (-1 ends a triangle).
const std::vector<std::array<int, 4>> hexahedronFaces = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                         {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
// Local nodes 0 to 2 are the bottom triangle and node c + 3 lies above node c, as in cellPrisms.
const std::vector<std::array<int, 4>> prismFaces = {
    {0, 1, 2, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
const std::vector<std::array<int, 4>> tetrahedronFaces = {
    {0, 1, 2, -1}, {0, 1, 3, -1}, {1, 2, 3, -1}, {0, 2, 3, -1}};

// Writes the shortest text that reads back as the same double, whatever precision or locale the
// stream has. Such a text has at most 24 characters, so the buffer suffices and the error code can
// be ignored.
void WriteNumber(std::ostream& out, double value) {
  char buffer[32];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.write(buffer, ptr - buffer);
}

}  // namespace

// The cell counts must be at least 1, since they divide the node coordinates.
BoxMesh GenerateBoxMesh(const BoxMeshSpec& spec) {
  BoxMesh mesh;
  const int nx = spec.cells[0], ny = spec.cells[1], nz = spec.cells[2];
  const int px = nx + 1, py = ny + 1, pz = nz + 1;
  mesh.nodes.reserve(static_cast<std::size_t>(px) * py * pz);
  for (int k = 0; k < pz; ++k) {
    for (int j = 0; j < py; ++j) {
      for (int i = 0; i < px; ++i) {
        // Each coordinate is computed from its index, not by adding up steps, so rounding does not
        // accumulate: origin 0, size 1 and 4 cells put i = 3 at 0.75.
        mesh.nodes.push_back({spec.origin[0] + spec.size[0] * i / nx,
                              spec.origin[1] + spec.size[1] * j / ny,
                              spec.origin[2] + spec.size[2] * k / nz});
      }
    }
  }
  // With 2 x 2 x 2 cells px = py = 3, so grid position (1, 2, 1) is node 1 + 3 * (2 + 3 * 1) = 16.
  auto nodeIndex = [&](int i, int j, int k) { return i + px * (j + py * k); };
  const int volume = spec.volumeNumber - 1;
  for (int k = 0; k < nz; ++k) {
    BoxElementKind kind = spec.kind;
    if (kind == BoxElementKind::mixed) {
      constexpr BoxElementKind layers[3] = {BoxElementKind::hexahedra, BoxElementKind::prisms,
                                            BoxElementKind::tetrahedra};
      // The kind changes with the cell layer in z and repeats every three: k = 0 hexahedra, 1
      // prisms, 2 tetrahedra, 3 hexahedra again.
      kind = layers[k % 3];
    }
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        int corner[8];
        for (int c = 0; c < 8; ++c) {
          corner[c] =
              nodeIndex(i + cornerOffsets[c][0], j + cornerOffsets[c][1], k + cornerOffsets[c][2]);
        }
        if (kind == BoxElementKind::hexahedra) {
          mesh.elements.push_back({corner[0], corner[1], corner[2], corner[3], corner[4], corner[5],
                                   corner[6], corner[7], volume});
        } else if (kind == BoxElementKind::prisms) {
          // Both prisms share the diagonals 0-2 below and 4-6 above. The tetrahedra cut those
          // faces the same way, so a prism layer and a tetrahedron layer fit together.
          for (const auto& p : cellPrisms) {
            mesh.elements.push_back({corner[p[0]], corner[p[1]], corner[p[2]], corner[p[3]],
                                     corner[p[4]], corner[p[5]], volume});
          }
        } else {
          for (const auto& t : cellTetrahedra) {
            mesh.elements.push_back(
                {corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]], volume});
          }
        }
      }
    }
  }
  // Boundary faces: element faces whose nodes all lie on one side of the box, found from the
  // node's grid position.
  auto side = [&](int node, int s) {
    // Undoes nodeIndex: for node 16 of the 2 x 2 x 2 example i = 16 % 3 = 1, j = 5 % 3 = 2 and k =
    // 16 / 9 = 1.
    const int i = node % px, j = (node / px) % py, k = node / (px * py);
    switch (s) {
      case 0:
        return i == 0;
      case 1:
        return i == nx;
      case 2:
        return j == 0;
      case 3:
        return j == ny;
      case 4:
        return k == 0;
      default:
        return k == nz;
    }
  };
  for (int e = 0; e < static_cast<int>(mesh.elements.size()); ++e) {
    const std::vector<int>& entry = mesh.elements[e];
    const std::size_t n = entry.size() - 1;
    // The node count alone identifies the element kind here, which also works for a mixed mesh.
    const auto& faces = n == 8 ? hexahedronFaces : (n == 6 ? prismFaces : tetrahedronFaces);
    for (const auto& f : faces) {
      const int count = f[3] < 0 ? 3 : 4;
      // The side number becomes the boundary index: 0 and 1 are low and high x, 2 and 3 y, 4 and 5
      // z. In a single cell the tetrahedron 0, 1, 2, 6 yields face 0, 1, 2 on side 4 and face 1,
      // 2, 6 on side 1; its other two faces match no side and are dropped.
      for (int s = 0; s < 6; ++s) {
        bool all = true;
        for (int c = 0; c < count && all; ++c) all = side(entry[f[c]], s);
        if (!all) continue;
        std::vector<int> face;
        for (int c = 0; c < count; ++c) face.push_back(entry[f[c]]);
        face.push_back(s);
        mesh.boundaryFaces.push_back(std::move(face));
        // Must grow together with boundaryFaces, because WriteBoundaryFile pairs the two by index.
        mesh.faceParents.push_back(e);
        break;
      }
    }
  }
  return mesh;
}

void WriteNodeFile(std::ostream& out, const BoxMesh& mesh) {
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    out << i + 1 << " -1 ";
    WriteNumber(out, mesh.nodes[i][0]);
    out << ' ';
    WriteNumber(out, mesh.nodes[i][1]);
    out << ' ';
    WriteNumber(out, mesh.nodes[i][2]);
    out << '\n';
  }
}

void WriteElementFile(std::ostream& out, const BoxMesh& mesh) {
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const std::vector<int>& entry = mesh.elements[e];
    const std::size_t n = entry.size() - 1;
    // The last two digits of the type code are the number of nodes that follow.
    out << e + 1 << ' ' << entry.back() + 1 << ' ' << (n == 8 ? 808 : (n == 6 ? 706 : 504));
    for (std::size_t j = 0; j < n; ++j) out << ' ' << entry[j] + 1;
    out << '\n';
  }
}

void WriteBoundaryFile(std::ostream& out, const BoxMesh& mesh) {
  for (std::size_t f = 0; f < mesh.boundaryFaces.size(); ++f) {
    const std::vector<int>& face = mesh.boundaryFaces[f];
    const std::size_t n = face.size() - 1;
    out << f + 1 << ' ' << face.back() + 1 << ' ' << mesh.faceParents[f] + 1 << " 0 "
        << (n == 4 ? 404 : 303);
    for (std::size_t j = 0; j < n; ++j) out << ' ' << face[j] + 1;
    out << '\n';
  }
}

// The directory must already exist, as opening a file does not create it. Existing files are
// emptied on opening, before it is known whether all three could be opened.
bool WriteBoxMeshFiles(const std::string& directory, const BoxMesh& mesh) {
  const std::filesystem::path dir(directory);
  std::ofstream pts(dir / "charge.pts", std::ios::trunc);
  std::ofstream elmt(dir / "charge.elmt", std::ios::trunc);
  std::ofstream bnd(dir / "charge.bnd", std::ios::trunc);
  if (!pts || !elmt || !bnd) return false;
  WriteNodeFile(pts, mesh);
  WriteElementFile(elmt, mesh);
  WriteBoundaryFile(bnd, mesh);
  return static_cast<bool>(pts) && static_cast<bool>(elmt) && static_cast<bool>(bnd);
}

void LoadMeshArrays(MeshArrays& mesh, const NodeList& nodes, const ElementList& elements) {
  mesh.nodes = nodes;
  mesh.nodeCount = static_cast<int>(nodes.size());
  mesh.elements = elements;
  mesh.nodeElements.assign(static_cast<std::size_t>(mesh.nodeCount), {});
  for (int e = 0; e < static_cast<int>(elements.size()); ++e) {
    // Stops before the last number, which is the volume and not a node. Each node collects pairs
    // of element and local position, in ascending element order: element 2 with nodes 5, 7, 9, 11
    // gives node 7 the pair (2, 1).
    for (std::size_t j = 0; j + 1 < elements[e].size(); ++j) {
      mesh.nodeElements[elements[e][j]].emplace_back(e, static_cast<int>(j));
    }
  }
}

// The order matters: the layout is built from the node neighbours, and the owned nodes are read
// only after the layout exists. Messages from BuildElementFamilies go to a local stream and are
// dropped.
void BuildBoxProblem(ParallelProblem& problem, MeshArrays& mesh, const BoxMesh& box,
                     const std::vector<int>& nodeParts) {
  LoadMeshArrays(mesh, box.nodes, box.elements);
  std::ostringstream log;
  BuildElementFamilies(mesh, log);
  ComputeVolumes(mesh);
  ComputeNodeNeighbours(mesh);
  BuildDistributedLayout(problem, mesh.nodeNeighbours, nodeParts);
  SetSparseLayout(problem);
  const auto& owned = problem.ownedNodes[static_cast<std::size_t>(ParallelProblem::Me())];
  BuildOwnedNodeElements(mesh, owned);
  BuildElementCoefficients(mesh, owned);
}

// Matches the exact lower-case words; for other text `kind` keeps its value and the result is
// false.
bool ParseBoxElementKind(const std::string& text, BoxElementKind& kind) {
  if (text == "hex") {
    kind = BoxElementKind::hexahedra;
  } else if (text == "tet") {
    kind = BoxElementKind::tetrahedra;
  } else if (text == "prism") {
    kind = BoxElementKind::prisms;
  } else if (text == "mixed") {
    kind = BoxElementKind::mixed;
  } else {
    return false;
  }
  return true;
}
