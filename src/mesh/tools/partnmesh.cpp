// partnmesh <meshfile> <nparts>
//
// Partitions the nodal graph of a mesh into <nparts> parts with the METIS 5 library, reading and
// writing the file forms of METIS 4's partnmesh so that plexa (and any script written for the old
// tool) exchanges the same files:
//   <meshfile>            first line "<element count> <element type>" (1 triangles, 2 tetrahedra,
//                         3 hexahedra, 4 quadrilaterals), then the 1-based node numbers of every
//                         element, whitespace separated;
//   <meshfile>.npart.<n>  the 0-based part of node k on line k (nodes 1 ... highest node number);
//   <meshfile>.epart.<n>  the 0-based part of element k on line k.
// A short summary goes to standard output; bad input gives a message on standard error and exit
// status 1.

#include <metis.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Mesh {
  idx_t elementCount = 0;
  idx_t nodeCount = 0;  // the highest node number
  int elementType = 0;
  std::vector<idx_t> elementStart;  // element e holds nodes elementStart[e] ... elementStart[e+1]-1
  std::vector<idx_t> elementNodes;  // 0-based
};

// Nodes per element for each METIS 4 element-type code (index = code).
constexpr std::array<int, 5> kNodesPerType = {0, 3, 4, 8, 4};

class Tokens {
public:
  explicit Tokens(std::string text) : text_(std::move(text)) {}

  // The next whitespace-separated token, or an empty view at the end. Tracks the line number.
  std::string_view Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    const size_t begin = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    return std::string_view(text_).substr(begin, pos_ - begin);
  }
  int Line() const { return line_; }

private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
};

std::optional<long long> ParseInteger(std::string_view token) {
  long long value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || token.empty()) {
    return std::nullopt;
  }
  return value;
}

bool Fail(const std::string& message) {
  std::cerr << "partnmesh: " << message << std::endl;
  return false;
}

bool ReadMesh(const std::string& path, Mesh& mesh) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open mesh file '" + path + "'.");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  Tokens tokens(buffer.str());

  const auto count = ParseInteger(tokens.Next());
  const auto type = ParseInteger(tokens.Next());
  if (!count || !type) {
    return Fail("mesh file '" + path + "' does not start with \"<element count> <element type>\".");
  }
  if (*count <= 0 || *count > 1'000'000'000) {
    return Fail("mesh file '" + path + "' gives element count " + std::to_string(*count) + ".");
  }
  if (*type < 1 || *type > 4) {
    return Fail("mesh file '" + path + "' gives element type " + std::to_string(*type) +
                "; expected 1 (triangles), 2 (tetrahedra), 3 (hexahedra) or 4 (quadrilaterals).");
  }
  mesh.elementCount = static_cast<idx_t>(*count);
  mesh.elementType = static_cast<int>(*type);
  const int perElement = kNodesPerType[mesh.elementType];
  mesh.elementStart.resize(mesh.elementCount + 1);
  mesh.elementNodes.resize(static_cast<size_t>(mesh.elementCount) * perElement);
  long long highest = 0;
  for (idx_t e = 0; e < mesh.elementCount; ++e) {
    mesh.elementStart[e] = e * perElement;
    for (int k = 0; k < perElement; ++k) {
      const std::string_view token = tokens.Next();
      if (token.empty()) {
        return Fail("mesh file '" + path + "' ends in element " + std::to_string(e + 1) + " of " +
                    std::to_string(mesh.elementCount) + ".");
      }
      const auto node = ParseInteger(token);
      if (!node || *node < 1 || *node > 2'000'000'000) {
        return Fail("mesh file '" + path + "', line " + std::to_string(tokens.Line()) + ": '" +
                    std::string(token) + "' is not a node number (1-based).");
      }
      highest = std::max(highest, *node);
      mesh.elementNodes[static_cast<size_t>(e) * perElement + k] = static_cast<idx_t>(*node - 1);
    }
  }
  mesh.elementStart[mesh.elementCount] = mesh.elementCount * perElement;
  if (!tokens.Next().empty()) {
    return Fail("mesh file '" + path + "' holds more than the " +
                std::to_string(mesh.elementCount) + " elements its first line gives (line " +
                std::to_string(tokens.Line()) + ").");
  }
  mesh.nodeCount = static_cast<idx_t>(highest);
  return true;
}

bool WriteParts(const std::string& path, const std::vector<idx_t>& parts) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot create '" + path + "'.");
  std::string text;
  text.reserve(parts.size() * 3);
  for (idx_t p : parts) {
    text += std::to_string(p);
    text += '\n';
  }
  out << text;
  out.close();
  if (!out) return Fail("cannot write '" + path + "'.");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage: partnmesh <meshfile> <nparts>" << std::endl;
    return 1;
  }
  const std::string meshFile = argv[1];
  const auto parts = ParseInteger(argv[2]);
  if (!parts || *parts < 1 || *parts > 1'000'000) {
    std::cerr << "partnmesh: the number of parts must be a positive integer, not '" << argv[2]
              << "'." << std::endl;
    return 1;
  }
  idx_t partCount = static_cast<idx_t>(*parts);

  const auto start = std::chrono::steady_clock::now();
  Mesh mesh;
  if (!ReadMesh(meshFile, mesh)) return 1;
  const auto read = std::chrono::steady_clock::now();

  std::vector<idx_t> nodePart(mesh.nodeCount, 0);
  std::vector<idx_t> elementPart(mesh.elementCount, 0);
  idx_t edgeCut = 0;
  if (partCount > 1) {
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    const int status =
        METIS_PartMeshNodal(&mesh.elementCount, &mesh.nodeCount, mesh.elementStart.data(),
                            mesh.elementNodes.data(), nullptr, nullptr, &partCount, nullptr,
                            options, &edgeCut, elementPart.data(), nodePart.data());
    if (status != METIS_OK) {
      std::cerr << "partnmesh: METIS failed to partition '" << meshFile << "' (status " << status
                << ")." << std::endl;
      return 1;
    }
  }
  const auto partitioned = std::chrono::steady_clock::now();

  const std::string count = std::to_string(partCount);
  if (!WriteParts(meshFile + ".npart." + count, nodePart) ||
      !WriteParts(meshFile + ".epart." + count, elementPart)) {
    return 1;
  }

  const auto seconds = [](auto from, auto to) {
    return std::chrono::duration<double>(to - from).count();
  };
  std::printf("partnmesh (METIS %d.%d.%d library, METIS 4 file forms)\n", METIS_VER_MAJOR,
              METIS_VER_MINOR, METIS_VER_SUBMINOR);
  std::printf("  Name: %s, #Elements: %d, #Nodes: %d, #Parts: %d\n", meshFile.c_str(),
              static_cast<int>(mesh.elementCount), static_cast<int>(mesh.nodeCount),
              static_cast<int>(partCount));
  std::printf("  Nodal graph partition, edge cut: %d\n", static_cast<int>(edgeCut));
  std::printf("  Reading: %.3f s, partitioning: %.3f s\n", seconds(start, read),
              seconds(read, partitioned));
  return 0;
}
