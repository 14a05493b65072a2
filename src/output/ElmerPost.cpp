/*
 * Turns element lists and node coordinates into the text header of ElmerPost files, and formats
 * the line that opens each record. Element lines read from charge.bnd and charge.elmt are sorted
 * by kind into ElmerElementLists, which the header writer then walks in enum order. The other
 * header writer takes its elements from the mesh in memory instead. The appending functions only
 * add to the caller's string, so the caller decides when text reaches a file.
 */
#include "output/ElmerPost.h"

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "core/InputText.h"
#include "core/OutputFormat.h"

// Counts group numbers, one per entry, whereas nodes holds several indices for each entry.
std::size_t ElmerElementLists::EntryCount() const {
  std::size_t count = 0;
  for (std::size_t k = 0; k < groups.size(); ++k) count += groups[k].size();
  return count;
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Each vector stands for three values: five scalars and three vectors make 5 + 9 = 14,
// which must agree with femElmerDofs.
const std::vector<ElmerVariable>& FemElmerVariables() {
  static const std::vector<ElmerVariable> variables = {
      {"scalar: Potential", 18}, {"vector: Efield", 15}, {"vector: Bfield", 15},
      {"vector: JDens", 15},     {"scalar: Sigma", 15},  {"scalar: ArcNode", 18},
      {"scalar: EnDens", 15},    {"scalar: ChDens", 15}};
  return variables;
}

// Eight scalars, in agreement with radElmerDofs. Their order has to be that in which the record
// values are written.
const std::vector<ElmerVariable>& RadElmerVariables() {
  static const std::vector<ElmerVariable> variables = {
      {"scalar: Transport", 18},  {"scalar: FluxDens", 18}, {"scalar: IDose", 15},
      {"scalar: TotalIDose", 22}, {"scalar: NonIDose", 20}, {"scalar: TotalNonIDose", 23},
      {"scalar: LET", 15},        {"scalar: TotalLET", 18}};
  return variables;
}

namespace {

// Reads the line again as integers: id, group, `skip` unused integers, type, then `count` node
// numbers (1-based). A line too short is skipped.
bool ReadEntry(const std::string& line, int skip, int count, ElmerElementLists& lists,
               ElmerKind kind) {
  // For skip = 2 and count = 3, the line "12 3 0 0 303 5 6 7" gives group 3 and the indices 4, 5,
  // 6.
  std::istringstream in(line);
  int id = 0, group = 0, type = 0;
  in >> id >> group;
  for (int k = 0; k < skip; ++k) {
    int unused = 0;
    in >> unused;
  }
  in >> type;
  std::array<int, 8> numbers{};
  for (int k = 0; k < count; ++k) in >> numbers[k];
  // One test covers all the reads above, since a failed stream stays failed. It comes before the
  // first push_back, so groups and nodes stay in step: entry e of a kind starts at e times its
  // node count.
  if (!in) return false;
  const auto index = static_cast<std::size_t>(kind);
  lists.groups[index].push_back(group);
  for (int k = 0; k < count; ++k) lists.nodes[index].push_back(numbers[k] - 1);
  return true;
}

// Returns fewer tokens than asked for when the line runs out, which the callers use to skip blank
// and short lines.
std::vector<std::string> FirstTokens(const std::string& line, std::size_t count) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  std::string token;
  while (tokens.size() < count && in >> token) tokens.push_back(token);
  return tokens;
}

// An entry of eight nodes is split into four indices after the code and four on an indented second
// line; other entries stay on one line. The indices are written as given, 0-based.
void AppendEntry(std::string& out, std::string_view group, int code, std::span<const int> nodes) {
  out += group;
  out += "   ";
  out += std::to_string(code);
  out += "    ";
  const std::size_t firstLine = nodes.size() == 8 ? 4 : nodes.size();
  for (std::size_t k = 0; k < firstLine; ++k) AppendIntField(out, nodes[k], 10);
  out += '\n';
  if (nodes.size() == 8) {
    out += "     ";
    for (std::size_t k = 4; k < 8; ++k) AppendIntField(out, nodes[k], 10);
    out += '\n';
  }
}

}  // namespace

// The type is the fifth token here, behind two integers that ReadEntry skips. Lines of other types
// are passed over, and within a kind the entries keep the order of the file.
void ReadElmerBoundary(std::istream* bnd, ElmerElementLists& lists, std::ostream& log) {
  if (bnd == nullptr) {
    log << "Error opening charge.bnd " << std::endl;
    return;
  }
  std::string line;
  while (std::getline(*bnd, line)) {
    const auto tokens = FirstTokens(line, 5);
    if (tokens.size() < 5) continue;
    if (tokens[4].find("404") != std::string::npos)
      ReadEntry(line, 2, 4, lists, ElmerKind::quadrilateral);
    else if (tokens[4].find("303") != std::string::npos)
      ReadEntry(line, 2, 3, lists, ElmerKind::triangle);
  }
}

// Volume lines have no skipped integers, so the type is the third token and the node numbers
// follow directly.
void ReadElmerElements(std::istream* elmt, ElmerElementLists& lists, std::ostream& log) {
  if (elmt == nullptr) {
    log << "Error opening charge.elmt " << std::endl;
    return;
  }
  std::string line;
  while (std::getline(*elmt, line)) {
    const auto tokens = FirstTokens(line, 3);
    if (tokens.size() < 3) continue;
    if (tokens[2].find("504") != std::string::npos)
      ReadEntry(line, 0, 4, lists, ElmerKind::tetrahedron);
    else if (tokens[2].find("808") != std::string::npos)
      ReadEntry(line, 0, 8, lists, ElmerKind::hexahedron);
    else if (tokens[2].find("706") != std::string::npos)
      ReadEntry(line, 0, 6, lists, ElmerKind::prism);
  }
}

// A file that does not open is passed on as null, which logs the error and lets the other file
// still be read.
ElmerElementLists ReadElmerMeshFiles(std::ostream& log) {
  ElmerElementLists lists;
  InputFile bnd = OpenInputFile("charge.bnd");
  ReadElmerBoundary(bnd.is_open() ? &bnd : nullptr, lists, log);
  InputFile elmt = OpenInputFile("charge.elmt");
  ReadElmerElements(elmt.is_open() ? &elmt : nullptr, lists, log);
  return lists;
}

// elementCount has to equal the number of entries the caller appends afterwards, because it is
// written before them.
void AppendElmerHead(std::string& out, std::span<const std::array<double, 3>> nodes,
                     std::size_t elementCount, int dofs, int nTimesteps,
                     std::span<const ElmerVariable> variables) {
  out += "   " + std::to_string(nodes.size()) + "   " + std::to_string(elementCount) + "   " +
         std::to_string(dofs) + "   " + std::to_string(nTimesteps) + " ";
  for (const ElmerVariable& v : variables) AppendLeft(out, v.name, v.width);
  out += "\n#File started at: \n";
  for (const auto& xyz : nodes) {
    out += "  ";
    for (double c : xyz) AppendScientificField(out, c, 6, 15);
    out += '\n';
  }
}

void AppendElmerHeader(std::string& out, std::span<const std::array<double, 3>> nodes,
                       const ElmerElementLists& lists, int dofs, int nTimesteps,
                       std::span<const ElmerVariable> variables) {
  AppendElmerHead(out, nodes, lists.EntryCount(), dofs, nTimesteps, variables);
  out += "#group all\n";
  for (std::size_t kind = 0; kind < 5; ++kind) {
    // The first three enum values are the volume kinds and the last two the faces, so reordering
    // ElmerKind would change the group names.
    const std::string prefix = kind < 3 ? "w" : "bound";
    const auto count = static_cast<std::size_t>(elmerNodeCounts[kind]);
    const std::span<const int> all(lists.nodes[kind]);
    // Entry e takes its own stretch of the flat list: for tetrahedra, e = 2 starts at 2 * 4 = 8
    // and covers indices 8 to 11.
    for (std::size_t e = 0; e < lists.groups[kind].size(); ++e)
      AppendEntry(out, prefix + std::to_string(lists.groups[kind][e]), elmerCodes[kind],
                  all.subspan(e * count, count));
  }
  out += "#endgroup all\n";
}

void AppendElmerHeaderFromMesh(std::string& out, const MeshView& mesh, int dofs, int nTimesteps,
                               std::span<const ElmerVariable> variables) {
  AppendElmerHead(out, mesh.nodes, mesh.elements.size(), dofs, nTimesteps, variables);
  out += "#group all\n";
  for (const std::vector<int>& entry : mesh.elements) {
    const std::span<const int> values(entry);
    // The kind follows from the length alone: nine values are eight nodes and a last value that is
    // not written, seven are six nodes and such a value.
    if (entry.size() == 9)
      AppendEntry(out, "w1", 808, values.first(8));
    else if (entry.size() == 7)
      AppendEntry(out, "w1", 706, values.first(6));
    else {
      // An entry too short for four nodes gives zeros where the nodes are missing.
      std::array<int, 4> tet{};
      for (std::size_t k = 0; k < 4 && k < entry.size(); ++k) tet[k] = entry[k];
      AppendEntry(out, "w3", 504, tet);
    }
  }
  out += "#endgroup all\n";
}

// The record number stands twice on the line: record 3 begins with "#time      3     3  ".
void AppendElmerRecordLine(std::string& out, int record, double t) {
  out += "#time      " + std::to_string(record) + "     " + std::to_string(record) + "  ";
  AppendScientific(out, t, 9);
  out += '\n';
}
