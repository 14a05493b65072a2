/*
 * Loads sampled fields from a text file, one section per frequency, and evaluates them at mesh
 * nodes as a sum of sine and cosine terms. ReadFieldImport opens the file and
 * ReadFieldImportStream fills the frequencies, the points and twelve tables indexed by section,
 * then by point. AttachFieldImportNodes must follow, because it links each node to its nearest
 * point within a tolerance; until then the field of any node is zero. The Sum functions at the end
 * add the fields of several records.
 */
#include "decks/FieldImportReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Constants.h"
#include "core/InputText.h"
#include "core/Log.h"

namespace {

// Number of whitespace-separated values of a data line: a point label and 15 numbers.
constexpr std::size_t dataTokens = 16;

// An empty line counts as blank too. The unsigned char parameter matters because isspace is
// undefined for negative values.
bool IsBlank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

// Every section sizes twelve tables before its lines are read: a count beyond this is no field
// file but a mistyped header.
constexpr int largestFrequencyCount = 100000;

// Tokens 1 to 14 carry one separator character after the number (for example a comma), which is
// removed whatever it is. A digit in that place means the separator is missing (a file written
// with blanks only): removing it would change the number, so such a token is refused.
bool HasSeparator(const std::string& token) {
  return !token.empty() && !std::isdigit(static_cast<unsigned char>(token.back()));
}

// The order is that of the file's columns: entry t receives value 4 + t of a data line. Reordering
// this list would put numbers into the wrong component.
std::vector<FieldImport::SectionTable*> Tables(FieldImport& r) {
  return {&r.electricSinX, &r.electricCosX, &r.electricSinY, &r.electricCosY,
          &r.electricSinZ, &r.electricCosZ, &r.magneticSinX, &r.magneticCosX,
          &r.magneticSinY, &r.magneticCosY, &r.magneticSinZ, &r.magneticCosZ};
}

// Logs the reason, marks the record with status 0 and returns false, so a caller can refuse the
// file in one return statement. What was already read stays in the record.
bool Fail(FieldImport& record, std::ostream& log, int lineNumber, const std::string& what) {
  log << "Field Import file " << record.name << " line " << lineNumber << ": " << what << '\n';
  record.status = 0;
  return false;
}

}  // namespace

// Success leaves status as it was; only a failure writes it. The tables are reset here but points
// are appended, so the record must arrive with empty point lists.
bool ReadFieldImportStream(FieldImport& record, std::istream& in, std::ostream& log) {
  std::string line;
  std::getline(in, line);  // line 1: a title
  int lineNumber = 2;
  {
    std::string word;
    std::string countWord;
    int count = -1;
    std::getline(in, line);
    std::istringstream header(line);
    // The first word is skipped whatever it says; only the second is read as the count.
    if (!(header >> word >> countWord)) {
      return Fail(record, log, lineNumber, "the number of frequencies is missing");
    }
    const NumberCheck check = ParseNumber(countWord, count);
    if (check != NumberCheck::ok) {
      return Fail(record, log, lineNumber, BadNumberText(countWord, check));
    }
    // Zero passes: the record then has no sections, and every section line in the file is reported
    // as surplus.
    if (count < 0 || count > largestFrequencyCount) {
      return Fail(record, log, lineNumber,
                  "the number of frequencies " + std::to_string(count) + " is outside 0 to " +
                      std::to_string(largestFrequencyCount));
    }
    record.frequencyCount = count;
  }
  const auto sections = static_cast<std::size_t>(record.frequencyCount);
  record.frequencies.assign(sections, 0.0);
  const auto tables = Tables(record);
  // One empty list per announced section, so the push_back calls below can index by section
  // without resizing.
  for (auto* table : tables) table->assign(sections, {});

  // Index of the current section, -1 until the first section line. It also counts sections beyond
  // the announced number, so that their data lines can be recognized and skipped.
  int section = -1;
  bool reportedBeforeFirst = false;
  std::vector<std::string> tokens;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The word may stand anywhere in the line, but the frequency is taken from the second word:
    // "Frequency 1e9" gives 1e9, and later words are ignored.
    if (line.size() > 8 && line.find("Frequency") != std::string::npos) {
      ++section;
      std::istringstream words(line);
      std::string word;
      std::string frequencyWord;
      double frequency = 0.0;
      if (!(words >> word >> frequencyWord)) {
        return Fail(record, log, lineNumber, "the section line gives no frequency");
      }
      const NumberCheck check = ParseNumber(frequencyWord, frequency);
      if (check != NumberCheck::ok) {
        return Fail(record, log, lineNumber, BadNumberText(frequencyWord, check));
      }
      // With 2 sections announced, the third section line has index 2 and is skipped with its
      // data. Its frequency was parsed before this test, so a bad number there still refuses the
      // file.
      if (section >= record.frequencyCount) {
        log << "Field Import file " << record.name << " line " << lineNumber << ": section "
            << section + 1 << " is beyond the " << record.frequencyCount
            << " announced on line 2; section skipped" << '\n';
        continue;
      }
      record.frequencies[static_cast<std::size_t>(section)] = frequency;
      continue;
    }
    if (IsBlank(line)) continue;
    if (section < 0) {
      // Only the first such line is logged, to keep a long stray block from flooding the log.
      if (!reportedBeforeFirst) {
        log << "Field Import file " << record.name << " line " << lineNumber
            << ": data before the first Frequency line; skipped" << '\n';
        reportedBeforeFirst = true;
      }
      continue;
    }
    if (section >= record.frequencyCount) continue;  // reported at its section line

    tokens.clear();
    std::istringstream words(line);
    for (std::string token; words >> token;) tokens.push_back(token);
    // Tokens after the sixteenth are ignored.
    if (tokens.size() < dataTokens) {
      return Fail(record, log, lineNumber, "a data line needs a label and 15 numbers");
    }
    // Entry 0 stays 0.0: it belongs to the label, which is not parsed.
    std::array<double, dataTokens> values{};
    for (std::size_t k = 1; k < dataTokens; ++k) {
      const bool separated = k < dataTokens - 1;
      if (separated && !HasSeparator(tokens[k])) {
        return Fail(record, log, lineNumber,
                    "value " + std::to_string(k) + " \"" + tokens[k] +
                        "\" has no separator after its number");
      }
      // "2.5," becomes "2.5" before parsing. Value 15 ends the line and is parsed whole.
      const std::string text = separated ? tokens[k].substr(0, tokens[k].size() - 1) : tokens[k];
      const NumberCheck check = ParseNumber(text, values[k]);
      if (check != NumberCheck::ok) {
        return Fail(record, log, lineNumber,
                    "value " + std::to_string(k) + " " + BadNumberText(tokens[k], check));
      }
    }
    // Coordinates are kept from the first section only. Later sections are matched to them by row
    // order, so row p must describe the same point in every section.
    if (section == 0) {
      record.pointX.push_back(values[1]);
      record.pointY.push_back(values[2]);
      record.pointZ.push_back(values[3]);
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
      (*tables[t])[static_cast<std::size_t>(section)].push_back(values[4 + t]);
    }
  }
  // Later sections are read against the first one's points: a different count is worth a word.
  for (std::size_t s = 1; s < sections && s <= static_cast<std::size_t>(std::max(section, 0));
       ++s) {
    // One table stands for all twelve, since each data line adds one value to each of them. A
    // mismatch is logged but does not fail the read.
    const std::size_t points = record.electricSinX[s].size();
    if (points != record.pointX.size()) {
      log << "Field Import file " << record.name << ": section " << s + 1 << " has " << points
          << " points, section 1 has " << record.pointX.size() << '\n';
    }
  }
  return true;
}

// The result of the stream reader is dropped here: a caller learns of a failure from status 0.
void ReadFieldImport(FieldImport& record) {
  InputFile in = OpenInputFile(record.name);
  if (!in) {
    *logStream << "Error opening " << record.name << '\n';
    record.status = 0;
    return;
  }
  ReadFieldImportStream(record, in, *logStream);
}

// One millionth of the larger of the bounding box diagonal and the largest absolute coordinate.
// Nodes at (0, 0, 0) and (3, 4, 0) give a diagonal of 5 and a tolerance of 5e-6. The magnitude
// counts so that a small mesh far from the origin still allows for coordinate rounding; the floor
// keeps the result above zero.
double FieldImportMatchTolerance(const NodeList& nodes) {
  if (nodes.empty()) return 1e-30;
  Point3 low = nodes.front(), high = nodes.front();
  double magnitude = 0.0;
  for (const Point3& p : nodes) {
    for (int d = 0; d < 3; ++d) {
      low[d] = std::min(low[d], p[d]);
      high[d] = std::max(high[d], p[d]);
      magnitude = std::max(magnitude, std::abs(p[d]));
    }
  }
  const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  return std::max(1e-6 * std::max(diagonal, magnitude), 1e-30);
}

namespace {

struct CellKey {
  long long x, y, z;
  bool operator==(const CellKey&) const = default;
};

// Multiplying before each xor makes the order of the indices count, so swapped coordinates tend to
// hash differently. A collision costs only time, as equality decides the lookup.
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    std::size_t h = std::hash<long long>{}(k.x);
    h = h * 1000003u ^ std::hash<long long>{}(k.y);
    return h * 1000003u ^ std::hash<long long>{}(k.z);
  }
};

// Floor, not truncation, keeps the cells around zero equally wide: -0.25 goes to cell -1, not 0.
// The clamp keeps the cast within the range of long long, outside which it is undefined.
long long Cell(double coordinate, double size) {
  constexpr double limit = 4e18;
  return static_cast<long long>(std::clamp(std::floor(coordinate / size), -limit, limit));
}

}  // namespace

// Returns how many nodes found a point; the others keep -1. The record stores the address of the
// node list, so the list must outlive the record's use and keep its order.
int AttachFieldImportNodes(FieldImport& record, const NodeList& nodes, double tolerance) {
  record.nodeCoordinates = &nodes;
  record.nodePoint.assign(nodes.size(), -1);
  const std::size_t points =
      std::min({record.pointX.size(), record.pointY.size(), record.pointZ.size()});
  if (points == 0 || nodes.empty()) return 0;
  // Points binned in cells of four tolerances: only the cells within the tolerance of a node are
  // searched, mostly its own cell alone.
  const double size = std::max(4.0 * tolerance, 1e-300);
  std::unordered_map<CellKey, std::vector<int>, CellHash> cells;
  cells.reserve(points);
  for (std::size_t p = 0; p < points; ++p) {
    cells[{Cell(record.pointX[p], size), Cell(record.pointY[p], size),
           Cell(record.pointZ[p], size)}]
        .push_back(static_cast<int>(p));
  }
  // Squared, to compare with squared distances without a square root.
  const double limit = tolerance * tolerance;
  int matched = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Point3& n = nodes[i];
    std::array<long long, 3> low{}, high{};
    // A span of two tolerances touches at most two cells of four tolerances per axis. With
    // tolerance 1 and size 4, a node at 3.5 spans 2.5 to 4.5 and needs cells 0 and 1; a node at 2
    // needs cell 0 alone.
    for (int d = 0; d < 3; ++d) {
      low[d] = Cell(n[d] - tolerance, size);
      high[d] = Cell(n[d] + tolerance, size);
    }
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (long long cx = low[0]; cx <= high[0]; ++cx) {
      for (long long cy = low[1]; cy <= high[1]; ++cy) {
        for (long long cz = low[2]; cz <= high[2]; ++cz) {
          const auto found = cells.find({cx, cy, cz});
          if (found == cells.end()) continue;
          for (int p : found->second) {
            const auto q = static_cast<std::size_t>(p);
            const double ex = record.pointX[q] - n[0], ey = record.pointY[q] - n[1],
                         ez = record.pointZ[q] - n[2];
            const double distance = ex * ex + ey * ey + ez * ez;
            if (distance > limit) continue;
            // On equal distances the lower point index wins, so the result does not depend on the
            // order in which cells are visited.
            if (distance < bestDistance || (distance == bestDistance && p < best)) {
              best = p;
              bestDistance = distance;
            }
          }
        }
      }
    }
    // Several nodes may share one point; nothing reserves a point for its first match.
    record.nodePoint[i] = best;
    if (best >= 0) ++matched;
  }
  return matched;
}

namespace {

using Tables6 = std::array<const FieldImport::SectionTable*, 6>;  // sin, cos of x, y, z

// Gives zero for a node out of range or without a point, and for an axis outside 0 to 2, so
// callers need not test for a match first.
std::array<double, 3> Evaluate(const FieldImport& r, const Tables6& tables, double t, int node) {
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  if (node < 0 || static_cast<std::size_t>(node) >= r.nodePoint.size()) return sum;
  const int p = r.nodePoint[static_cast<std::size_t>(node)];
  if (p < 0 || r.nodeCoordinates == nullptr || r.axis < 0 || r.axis > 2 ||
      static_cast<std::size_t>(node) >= r.nodeCoordinates->size()) {
    return sum;
  }
  const auto point = static_cast<std::size_t>(p);
  const double x = (*r.nodeCoordinates)[static_cast<std::size_t>(node)][r.axis];
  // This equals x / c - t: the phase depends on position along the chosen axis only, and the
  // pattern travels towards larger x as t grows.
  const double tau = (x - speedOfLight * t) / speedOfLight;
  const double root2 = std::sqrt(2.0);
  for (std::size_t k = 0; k < r.frequencies.size(); ++k) {
    const double theta = (r.frequencies[k] * 2.0 * piValue) * tau;
    const double s = std::sin(theta), c = std::cos(theta);
    for (std::size_t d = 0; d < 3; ++d) {
      // The table list alternates sine and cosine, so component d finds its pair at 2d and 2d + 1.
      const FieldImport::SectionTable& sinTable = *tables[2 * d];
      const FieldImport::SectionTable& cosTable = *tables[2 * d + 1];
      // A section with fewer data lines than the first has no value here: it adds nothing.
      if (k >= sinTable.size() || point >= sinTable[k].size() || k >= cosTable.size() ||
          point >= cosTable[k].size()) {
        continue;
      }
      // At x = 0 and t = 0 the angle is 0, so s = 0 and c = 1, and the section adds -root2 times
      // its cosine value.
      sum[d] += root2 * (s * sinTable[k][point] - c * cosTable[k][point]);
    }
  }
  return sum;
}

// Adds one field, chosen by member pointer, over the listed records. The set gives ascending keys
// without repeats, which fixes the order of the additions; a key without a record is skipped.
template <class Field>
std::array<double, 3> Sum(const std::map<int, FieldImport>& records, const std::set<int>& order,
                          double t, int node, Field field) {
  std::array<double, 3> total{0.0, 0.0, 0.0};
  for (int key : order) {
    const auto found = records.find(key);
    if (found == records.end()) continue;
    const std::array<double, 3> part = (found->second.*field)(t, node);
    for (int d = 0; d < 3; ++d) total[d] += part[d];
  }
  return total;
}

}  // namespace

// The braces must list sine before cosine for x, y and z, as Evaluate picks the tables by
// position.
std::array<double, 3> FieldImport::ElectricField(double t, int node) const {
  return Evaluate(
      *this,
      {&electricSinX, &electricCosX, &electricSinY, &electricCosY, &electricSinZ, &electricCosZ}, t,
      node);
}

std::array<double, 3> FieldImport::MagneticField(double t, int node) const {
  return Evaluate(
      *this,
      {&magneticSinX, &magneticCosX, &magneticSinY, &magneticCosY, &magneticSinZ, &magneticCosZ}, t,
      node);
}

// The result is zero when no key in order has a record.
std::array<double, 3> SumImportedElectricField(const std::map<int, FieldImport>& records,
                                               const std::set<int>& order, double t, int node) {
  return Sum(records, order, t, node, &FieldImport::ElectricField);
}

std::array<double, 3> SumImportedMagneticField(const std::map<int, FieldImport>& records,
                                               const std::set<int>& order, double t, int node) {
  return Sum(records, order, t, node, &FieldImport::MagneticField);
}
