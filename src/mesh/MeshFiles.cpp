#include "mesh/MeshFiles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/InputText.h"
#include "core/Log.h"

namespace {

// Splits a line into its whitespace-separated fields (views into the line).
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n' ||
                     line[i] == '\v' || line[i] == '\f')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < n && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n' ||
                      line[i] == '\v' || line[i] == '\f')) {
      ++i;
    }
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

bool ParseInt(std::string_view s, int& value) { return ParseNumber(s, value) == NumberCheck::ok; }

struct ElementShape {
  std::string_view code;
  int nodes;
};

constexpr ElementShape elementShapes[] = {{"808", 8}, {"706", 6}, {"504", 4}};

// A tetrahedron whose volume is below this share of its longest edge cubed is flat to rounding: a
// regular one holds 0.118 of it, and even a boundary-layer sliver of aspect 1e6 holds 1e-7. The
// share does not depend on the element's size, so tiny well-shaped elements pass.
constexpr double flatVolumeRatio = 1e-12;

// The tetrahedron's volume over its longest edge cubed, computed on the edge vectors scaled by that
// edge (so that neither the volume nor the cube of a tiny element underflows); 0 when all four
// corners coincide.
double VolumeShare(const NodeList& nodes, std::span<const int, 4> corners) {
  const Point3& origin = nodes[static_cast<std::size_t>(corners[0])];
  std::array<Point3, 3> edge{};
  for (std::size_t k = 0; k < 3; ++k) {
    const Point3& p = nodes[static_cast<std::size_t>(corners[k + 1])];
    edge[k] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
  }
  const auto length2 = [](const Point3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; };
  double longest2 = 0.0;
  for (std::size_t a = 0; a < 3; ++a) {
    longest2 = std::max(longest2, length2(edge[a]));
    for (std::size_t b = a + 1; b < 3; ++b) {
      longest2 = std::max(longest2, length2({edge[a][0] - edge[b][0], edge[a][1] - edge[b][1],
                                             edge[a][2] - edge[b][2]}));
    }
  }
  if (!(longest2 > 0.0)) return 0.0;
  const double scale = 1.0 / std::sqrt(longest2);
  for (Point3& v : edge) {
    for (double& x : v) x *= scale;
  }
  const Point3 &u = edge[0], &v = edge[1], &w = edge[2];
  const double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                     u[2] * (v[0] * w[1] - v[1] * w[0]);
  return std::fabs(det) / 6.0;
}

// The triple product (b - a) . ((c - a) x (d - a)) at a corner a of an element, whose three edges
// to b, c and d turn right-handed in a sound element.
double CornerProduct(const NodeList& nodes, int a, int b, int c, int d) {
  const Point3& o = nodes[static_cast<std::size_t>(a)];
  const auto edge = [&](int n) {
    const Point3& p = nodes[static_cast<std::size_t>(n)];
    return Point3{p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  };
  const Point3 u = edge(b), v = edge(c), w = edge(d);
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// A line refused by a reader: to the log, and noted as the cause of the refusal of the run.
void Refuse(std::ostream& log, const std::string& message) {
  log << message << '\n';
  NoteRefusalCause(message);
}

// How an element's corners turn: the node order of a tetrahedron, a prism (bottom triangle, top
// triangle above it) or a hexahedron (bottom quadrilateral, top above it) turns each corner's
// edges right-handed. An element written in mirrored order turns every corner left-handed; one
// whose corners disagree is tangled (two of its nodes swapped, say), and no order mends it.
enum class Turning { right, mirrored, tangled };

Turning CornerTurning(const NodeList& nodes, const std::vector<int>& entry, int nodeCount) {
  int right = 0, left = 0;
  const auto corner = [&](int a, int b, int c, int d) {
    const double product = CornerProduct(nodes, entry[a], entry[b], entry[c], entry[d]);
    right += product > 0.0 ? 1 : 0;
    left += product < 0.0 ? 1 : 0;
  };
  if (nodeCount == 4) {
    corner(0, 1, 2, 3);
  } else {
    const int ring = nodeCount / 2;  // 3 for a prism, 4 for a hexahedron
    for (int k = 0; k < ring; ++k) {
      corner(k, (k + 1) % ring, (k + ring - 1) % ring, k + ring);
      corner(k + ring, (k + ring - 1) % ring + ring, (k + 1) % ring + ring, k);
    }
  }
  if (left == 0) return Turning::right;
  return right == 0 ? Turning::mirrored : Turning::tangled;
}

// The same element in right-handed order: each ring read the other way round from its first node.
void MirrorOrder(std::vector<int>& entry, int nodeCount) {
  if (nodeCount == 4) {
    std::swap(entry[1], entry[2]);
    return;
  }
  const int ring = nodeCount / 2;
  for (int base : {0, ring}) std::reverse(entry.begin() + base + 1, entry.begin() + base + ring);
}

// Elmer type codes give the element family in their hundreds: 1 point, 2 edge, 3 triangle, 4
// quadrilateral, 5 tetrahedron, 6 pyramid, 7 prism, 8 hexahedron. A line of a volume family that
// is not read would leave a hole in the mesh; point, edge and face lines are not volume elements.
bool IsVolumeTypeCode(std::string_view field) {
  int code = 0;
  if (!ParseInt(field, code)) return false;
  const int family = code / 100;
  return family >= 5 && family <= 8;
}

}  // namespace

NodeReadResult ReadNodeLines(std::istream& in, std::ostream* copy, NodeList& nodes,
                             std::ostream& log, const std::string& fileName) {
  NodeReadResult result;
  std::string line;
  std::vector<std::string_view> fields;
  // A damaged or foreign file refuses most of its lines: the first are shown, the others counted.
  RepeatedMessage badLines(log, fileName, 10, fileName + ": refused node lines", true);
  while (std::getline(in, line)) {
    ++result.count;
    if (copy) *copy << line << '\n';
    SplitFields(line, fields);
    Point3 p{0.0, 0.0, 0.0};
    // A blank line is a node the elements do not use (the count check reports it). Any other line
    // must give its three coordinates: a cut-off line would put the node at 0.
    if (!fields.empty() && fields.size() < 5) {
      badLines.Write(" line " + std::to_string(result.count) + ": 3 coordinates expected, found " +
                     std::to_string(fields.size() > 2 ? fields.size() - 2 : 0));
      result.badLines = true;
    }
    for (int d = 0; d < 3; ++d) {
      const auto field = static_cast<std::size_t>(2 + d);
      if (field >= fields.size()) break;
      const NumberCheck check = ParseNumber(fields[field], p[d]);
      if (check == NumberCheck::ok) continue;
      badLines.Write(" line " + std::to_string(result.count) + ": " +
                     BadNumberText(fields[field], check));
      result.badLines = true;
      break;
    }
    nodes.push_back(p);
  }
  return result;
}

ElementReadResult ReadElementLines(std::istream& in, std::ostream* copy, MeshArrays& mesh,
                                   const ElementReadOptions& options, std::ostream& log) {
  ElementReadResult result;
  const int nodeCount = mesh.nodeCount;
  if (static_cast<int>(mesh.nodeElements.size()) < nodeCount) mesh.nodeElements.resize(nodeCount);
  std::vector<char> referenced(nodeCount, 0);
  std::string line;
  std::vector<std::string_view> fields;
  std::vector<int> values;
  int lineNumber = 0;
  int recognised = 0;  // k: recognised element lines, counted before the line is used
  const std::size_t firstStored = mesh.elements.size();
  // A cut node file puts every later element out of range, and a mesh may hold many flat
  // elements: the first lines of each cause are shown, the others counted.
  RepeatedMessage outsideNodes(
      log, options.fileName, 10,
      options.fileName + ": node numbers outside 1 to " + std::to_string(nodeCount), true);
  RepeatedMessage flatElements(log, options.fileName, 10,
                               options.fileName + ": degenerate elements", true);
  RepeatedMessage mirroredElements(log, options.fileName, 10,
                                   options.fileName + ": inverted elements reordered");
  RepeatedMessage tangledElements(log, options.fileName, 10,
                                  options.fileName + ": tangled elements", true);
  RepeatedMessage unknownTypes(log, options.fileName, 10,
                               options.fileName + ": unknown element types", true);
  while (std::getline(in, line)) {
    ++lineNumber;
    if (copy) *copy << line << '\n';
    SplitFields(line, fields);
    if (fields.size() < 3) continue;
    const auto known = [&fields](const ElementShape& shape) {
      return fields[2].find(shape.code) != std::string_view::npos;
    };
    if (std::none_of(std::begin(elementShapes), std::end(elementShapes), known)) {
      // Face, edge and point lines (and lines of no type at all) are skipped without a word.
      if (!IsVolumeTypeCode(fields[2])) continue;
      unknownTypes.Write(" line " + std::to_string(lineNumber) + ": element type " +
                         QuotedToken(fields[2]) +
                         " is not one of 504 (tetrahedron), 706 (prism), 808 (hexahedron); "
                         "element not stored");
      result.badLines = true;
      continue;
    }
    for (const ElementShape& shape : elementShapes) {
      if (!known(shape)) continue;
      ++recognised;
      const std::size_t needed = 3 + static_cast<std::size_t>(shape.nodes);
      if (fields.size() < needed) {
        Refuse(log, options.fileName + " line " + std::to_string(lineNumber) + ": element type " +
                        std::string(fields[2]) + " needs " + std::to_string(needed) +
                        " fields, found " + std::to_string(fields.size()) + "; element not stored");
        result.badLines = true;
        continue;
      }
      values.assign(needed, 0);
      bool numeric = true;
      for (std::size_t i = 0; i < needed && numeric; ++i) {
        // The type field is matched as text; its number is not needed.
        if (i == 2) continue;
        if (!ParseInt(fields[i], values[i])) {
          Refuse(log, options.fileName + " line " + std::to_string(lineNumber) + ": field " +
                          std::to_string(i + 1) + " " + QuotedToken(fields[i]) +
                          " is not an integer; element not stored");
          numeric = false;
        }
      }
      if (!numeric) {
        result.badLines = true;
        continue;
      }
      const int volume = values[1];
      if (volume < 1) {
        Refuse(log, options.fileName + " line " + std::to_string(lineNumber) + ": volume number " +
                        std::to_string(volume) + " is below 1; element not stored");
        result.badLines = true;
        continue;
      }
      bool inRange = true;
      for (int j = 0; j < shape.nodes; ++j) {
        const int number = values[3 + j];
        if (number < 1 || number > nodeCount) {
          outsideNodes.Write(" line " + std::to_string(lineNumber) + ": node number " +
                             std::to_string(number) + " is outside 1 to " +
                             std::to_string(nodeCount) + "; element not stored");
          inRange = false;
        }
      }
      if (!inRange) {
        result.badLines = true;
        continue;
      }
      mesh.maxVolumeId = std::max(mesh.maxVolumeId, volume - 1);
      std::vector<int> entry(shape.nodes + 1);
      for (int j = 0; j < shape.nodes; ++j) {
        entry[j] = values[3 + j] - 1;
        referenced[entry[j]] = 1;
      }
      entry[shape.nodes] = volume - 1;
      // Every consumer of the mesh (the coefficients' gradient terms, the particle search's face
      // planes, the partition) takes the node order as right-handed: a mirrored element is read
      // in that order; a tangled one has no volume to hold a field.
      switch (CornerTurning(mesh.nodes, entry, shape.nodes)) {
        case Turning::right:
          break;
        case Turning::mirrored:
          MirrorOrder(entry, shape.nodes);
          mirroredElements.Write(" line " + std::to_string(lineNumber) + ": element " +
                                 std::to_string(recognised) +
                                 " is inverted (its nodes are in mirrored order); its nodes are "
                                 "taken in the other order");
          break;
        case Turning::tangled:
          tangledElements.Write(" line " + std::to_string(lineNumber) + ": element " +
                                std::to_string(recognised) +
                                " is tangled (its corners turn both ways); element not stored");
          result.badLines = true;
          continue;
      }
      if (shape.nodes == 4 && options.minVolumeFilter) {
        const double v = mesh.TetrahedronVolume(entry[0], entry[1], entry[2], entry[3]);
        if (options.minVolumeValue > v) {
          log << "Near zero volume element " << recognised << " " << v << '\n';
          log << "Element " << recognised << " will not be "
              << "included in the simulation" << '\n';
          continue;
        }
      }
      if (shape.nodes == 4) {
        // A flat tetrahedron has no volume to hold a field: its coefficients divide by 0. (With
        // "MinVol = True" the small ones have been left out above; a flat one above that volume
        // is still refused.)
        const double share = VolumeShare(mesh.nodes, std::span<const int, 4>(entry.data(), 4));
        if (!(share > flatVolumeRatio)) {
          std::ostringstream detail;
          detail << " line " << lineNumber << ": element " << recognised
                 << " is degenerate (volume "
                 << mesh.TetrahedronVolume(entry[0], entry[1], entry[2], entry[3]) << ", " << share
                 << " of its longest edge cubed); element not stored";
          flatElements.Write(detail.str());
          result.badLines = true;
          continue;
        }
      }
      const int e = static_cast<int>(mesh.elements.size());
      std::array<int, 8> areaNodes{};
      std::copy_n(entry.begin(), shape.nodes, areaNodes.begin());
      std::size_t areaCount = static_cast<std::size_t>(shape.nodes);
      if (shape.nodes == 6) {
        // A prism is handed over as a hexahedron whose last two corners repeat the sixth node:
        // the extra triangles are degenerate and add nothing.
        areaNodes[6] = entry[5];
        areaNodes[7] = entry[5];
        areaCount = 8;
      }
      const std::array<double, 3> areas =
          ElementAreas(std::span<const int>(areaNodes.data(), areaCount), mesh.nodes, log);
      mesh.elementAreaX.push_back(areas[0]);
      mesh.elementAreaY.push_back(areas[1]);
      mesh.elementAreaZ.push_back(areas[2]);
      if (options.buildMetisTetrahedra) {
        for (const auto& t : TetrahedralSplit::ForNodeCount(shape.nodes)) {
          mesh.metisTetrahedra.push_back(
              {entry[t[0]], entry[t[1]], entry[t[2]], entry[t[3]], volume - 1});
          mesh.metisTetElement.push_back(e);
        }
      }
      mesh.elements.push_back(std::move(entry));
    }
  }
  // The (element, vertex) pairs of every node, in reading order: counted first so that each
  // node's list is allocated once at its size instead of growing element by element.
  std::vector<int> added(mesh.nodeElements.size(), 0);
  for (std::size_t e = firstStored; e < mesh.elements.size(); ++e) {
    const std::vector<int>& entry = mesh.elements[e];
    for (std::size_t j = 0; j + 1 < entry.size(); ++j) ++added[static_cast<std::size_t>(entry[j])];
  }
  for (std::size_t node = 0; node < added.size(); ++node) {
    if (added[node] > 0)
      mesh.nodeElements[node].reserve(mesh.nodeElements[node].size() + added[node]);
  }
  for (std::size_t e = firstStored; e < mesh.elements.size(); ++e) {
    const std::vector<int>& entry = mesh.elements[e];
    for (std::size_t j = 0; j + 1 < entry.size(); ++j) {
      mesh.nodeElements[static_cast<std::size_t>(entry[j])].emplace_back(static_cast<int>(e),
                                                                         static_cast<int>(j));
    }
  }
  result.distinctReferencedNodes =
      static_cast<int>(std::count(referenced.begin(), referenced.end(), 1));
  return result;
}

void RebuildNodeVolumeIds(MeshArrays& mesh) {
  mesh.nodeVolumeIds.clear();
  mesh.nodeVolumeIds.resize(mesh.nodeCount);
  // The volume last added to each node's set: a repeat (the common case) needs no set search.
  std::vector<int> lastVolume(static_cast<std::size_t>(std::max(mesh.nodeCount, 0)),
                              std::numeric_limits<int>::min());
  for (const std::vector<int>& entry : mesh.elements) {
    if (entry.empty()) continue;
    const int volume = entry.back();
    for (std::size_t j = 0; j + 1 < entry.size(); ++j) {
      const auto node = static_cast<std::size_t>(entry[j]);
      if (node < lastVolume.size() && lastVolume[node] == volume) continue;
      if (node < lastVolume.size()) lastVolume[node] = volume;
      mesh.nodeVolumeIds[entry[j]].insert(volume);
    }
  }
}

bool ReadBoundaryLines(std::istream& in, MeshArrays& mesh, std::ostream& log,
                       const std::string& fileName) {
  bool badLines = false;
  RepeatedMessage undefinedNode(log, "Problem in boundary mesh (code 5b): ", 10,
                                "Problem in boundary mesh (code 5b)", true);
  RepeatedMessage boundaryBelowOne(log, fileName, 10, fileName + ": boundary numbers below 1",
                                   true);
  if (static_cast<int>(mesh.nodeBoundaryFaces.size()) < mesh.nodeCount) {
    mesh.nodeBoundaryFaces.resize(mesh.nodeCount);
  }
  std::string line;
  std::vector<std::string_view> fields;
  int lineNumber = 0;
  auto storeTriangle = [&mesh](int a, int b, int c, int boundary) {
    const int f = static_cast<int>(mesh.boundaryFaces.size());
    mesh.boundaryFaces.push_back({a, b, c, boundary});
    mesh.boundaryNodeSet.insert(a);
    mesh.boundaryNodeSet.insert(b);
    mesh.boundaryNodeSet.insert(c);
    const int corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      const int node = corners[k];
      if (node >= static_cast<int>(mesh.nodeBoundaryFaces.size())) {
        mesh.nodeBoundaryFaces.resize(node + 1);
      }
      mesh.nodeBoundaryFaces[node].emplace_back(f, k);
    }
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    SplitFields(line, fields);
    if (fields.size() < 5) continue;
    int faceNodes = 0;
    if (fields[4].find("404") != std::string_view::npos) {
      faceNodes = 4;
    } else if (fields[4].find("303") != std::string_view::npos) {
      faceNodes = 3;
    } else {
      continue;
    }
    const std::size_t needed = 5 + static_cast<std::size_t>(faceNodes);
    if (fields.size() < needed) {
      Refuse(log, fileName + " line " + std::to_string(lineNumber) + ": face type " +
                      std::string(fields[4]) + " needs " + std::to_string(needed) +
                      " fields, found " + std::to_string(fields.size()) + "; line skipped");
      badLines = true;
      continue;
    }
    int values[9] = {};
    bool numeric = true;
    for (std::size_t i = 0; i < needed; ++i) {
      if (i == 4) continue;
      if (!ParseInt(fields[i], values[i])) {
        Refuse(log, fileName + " line " + std::to_string(lineNumber) + ": field " +
                        std::to_string(i + 1) + " " + QuotedToken(fields[i]) +
                        " is not an integer; line skipped");
        numeric = false;
        break;
      }
    }
    if (!numeric) {
      badLines = true;
      continue;
    }
    if (values[1] < 1) {
      // Boundaries are numbered from 1 as the "Boundary" lines of charge.call count them.
      boundaryBelowOne.Write(" line " + std::to_string(lineNumber) + ": boundary number " +
                             std::to_string(values[1]) + " is below 1; face not stored");
      badLines = true;
      continue;
    }
    const int boundary = values[1] - 1;
    mesh.maxBoundaryId = std::max(mesh.maxBoundaryId, boundary);
    bool defined = true;
    for (int j = 0; j < faceNodes; ++j) {
      if (mesh.nodeIndexSet.count(values[5 + j] - 1) == 0) {
        undefinedNode.Write(fileName + " line " + std::to_string(lineNumber) + ": node " +
                            std::to_string(values[5 + j]) + " of the face is not one of the " +
                            std::to_string(mesh.nodeIndexSet.size()) +
                            " nodes of charge.pts; face not stored");
        defined = false;
      }
    }
    // A face on an undefined node would index the node arrays outside their range: dropped, and
    // the boundary condition it carries with it, so the run is refused.
    if (!defined) {
      badLines = true;
      continue;
    }
    const int n1 = values[5] - 1, n2 = values[6] - 1, n3 = values[7] - 1;
    storeTriangle(n1, n2, n3, boundary);
    if (faceNodes == 4) storeTriangle(n3, values[8] - 1, n1, boundary);
  }
  return badLines;
}
