#include "driver/MaterialCheck.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/CallKeyHandlers.h"
#include "driver/InputText.h"
#include "driver/Log.h"
#include "driver/ReadNew.h"

namespace {

constexpr int valueCount = 16;
constexpr int fitIterationLimit = 10000;
// The inner bisection halves a bracket of 1e18 down to 1e-10: well under 200 halvings. A search
// that has not closed its bracket after this many steps is stuck (neither end moves) and is
// reported as a bad fit instead of looping for ever.
constexpr int maximumSearchLimit = 5000;
constexpr double searchLow = 1e-18;
constexpr double searchHigh = 1e18;
constexpr double closeEnough = 1e-10;
// A count beyond this is not a material table.
constexpr int materialCountLimit = 1000000;

// Numbers in the log's default format (six significant digits), whatever format an earlier report
// left on the log stream.
template <typename T>
std::string Plain(T value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

struct YieldCurve {
  double b1, q1, b2, q2;
  double S(double e) const { return b1 * std::pow(e, q1) + b2 * std::pow(e, q2); }
  double S1(double e) const {
    return q1 * b1 * std::pow(e, q1 - 1) + q2 * b2 * std::pow(e, q2 - 1);
  }
  double S2(double e) const {
    return q1 * (q1 - 1) * b1 * std::pow(e, q1 - 2) + q2 * (q2 - 1) * b2 * std::pow(e, q2 - 2);
  }
  // Slope of (1 - exp(-v S)) / S' at e.
  double Slope(double v, double e) const {
    const double s1 = S1(e);
    const double decay = std::exp(-v * S(e));
    return (v * s1 * s1 * decay + S2(e) * (decay - 1)) / (s1 * s1);
  }
};

bool BadParameters(SurfaceMaterial& material, const std::string& message) {
  *logStream << "ERROR - BAD PARAMETERS: " << message << '\n';
  material.values[4] = 0.0;
  material.seyScale = 0.0;
  return false;
}

constexpr const char* materialsFile = "materials_defined.dat";

// materials_defined.dat read line by line with the line number kept for the messages.
struct NumberedFile {
  std::ifstream file;
  int line = 0;

  bool Next(std::string& text) {
    if (!std::getline(file, text)) {
      text.clear();
      return false;
    }
    ++line;
    return true;
  }
};

// The value word of a line; a missing word keeps the value, a word that is not a finite number is
// named with its line and refuses the table.
bool ReadValueWord(const std::string& word, int line, double& value) {
  if (word.empty()) return true;
  const NumberCheck check = ParseNumber(word, value);
  if (check == NumberCheck::ok) return true;
  *logStream << BadNumberMessage(materialsFile, line, word, check) << '\n';
  return false;
}

// The tribo line after a material, when there is one: a constant, or a data file of rows. False
// when a value of it was refused.
bool ReadTriboLine(NumberedFile& in, SurfaceMaterial& material) {
  const std::streampos before = in.file.tellg();
  std::string line;
  if (!std::getline(in.file, line) || line.find("Tribo") == std::string::npos) {
    // Not a tribo line: it is the next material's name line, read again from there.
    in.file.clear();
    in.file.seekg(before);
    material.triboConstant = 0.0;
    return true;
  }
  ++in.line;
  std::istringstream words(line);
  std::string word;
  std::string value;
  words >> word >> value;
  if (line.find(".dat") == std::string::npos) {
    material.triboFromFile = false;
    material.triboConstant = 0.0;
    return ReadValueWord(value, in.line, material.triboConstant);
  }
  material.triboFromFile = true;
  std::ifstream table = OpenInputFile(value);
  if (!table) {
    *logStream << "error opening tribo data file" << '\n';
    material.triboFromFile = false;
    material.triboConstant = 0.0;
    return true;
  }
  int number = 0;
  for (std::string row; std::getline(table, row);) {
    ++number;
    double pair[2] = {0.0, 0.0};
    const NumberRow read = ReadNumberRow(row, pair);
    if (read.kind == NumberRow::Kind::refused) {
      *logStream << value << " line " << number << ": " << read.problem << '\n';
      return false;
    }
    if (read.kind == NumberRow::Kind::row) material.triboTable.push_back({pair[0], pair[1]});
  }
  return true;
}

}  // namespace

SeyFitResult FitSeyScale(double emax, double b1, double q1, double b2, double q2) {
  const YieldCurve curve{b1, q1, b2, q2};
  double v = 1.0;
  double lower = searchLow;
  double upper = searchHigh;
  double peak = searchLow;
  int iterations = 0;
  double previous = curve.Slope(1.0, searchLow);
  while ((peak > emax + closeEnough || peak < emax - closeEnough) &&
         iterations < fitIterationLimit) {
    ++iterations;
    double a = searchLow;
    double b = searchHigh;
    double m = a;
    int steps = 0;
    do {
      if (++steps > maximumSearchLimit) return {false, v, iterations};
      m = (a + b) / 2;
      const double s = curve.Slope(v, m);
      if (s > 0 && (s < previous || previous < 0)) {
        a = m;
      } else if (s < 0 && (s >= previous || previous > 0)) {
        b = m;
      }
      previous = s;
    } while (!(b <= a + closeEnough));
    peak = m;
    if (peak > emax) lower = v;
    if (peak < emax) upper = v;
    v = (lower + upper) / 2;
  }
  return {iterations < fitIterationLimit, v, iterations};
}

bool CheckSeyFit(ReadNew&, SurfaceMaterial& material) {
  auto& value = material.values;
  std::ostream& log = *logStream;
  if (value[6] == -1.0) {
    // Single-term curve from the material's value 4 and value 15.
    value[6] = 0.0;
    value[7] = 0.0;
    value[9] = 1.2 / (1 - 0.29 * std::log10(value[3]));
    log << "Exponential argument: " << Plain(value[9]) << '\n';
    value[8] = value[3] * 2.25 * 250 / (std::pow(value[3], value[9] * 0.5) * (value[14] / 1000));
    log << "Range value: " << Plain(value[8]) << '\n';
  } else {
    const double dmax = value[4];
    const double emax = value[5];
    const double b1 = value[6];
    const double q1 = value[7];
    const double b2 = value[8];
    const double q2 = value[9];
    if (emax <= 0) return BadParameters(material, "EMAX = " + Plain(emax));
    if (dmax <= 0) return BadParameters(material, "DMAX = " + Plain(dmax));
    if (q1 <= 0 && q2 <= 0) {
      return BadParameters(material, "q1 = " + Plain(q1) + " q2 = " + Plain(q2));
    }
    if (q1 <= 0 && b2 <= 0) {
      return BadParameters(material, "q1 = " + Plain(q1) + " b2 = " + Plain(b2));
    }
    if (b1 <= 0 && b2 <= 0) {
      return BadParameters(material, "b1 = " + Plain(b1) + " b2 = " + Plain(b2));
    }
    if (b1 <= 0 && q2 <= 0) {
      return BadParameters(material, "b1 = " + Plain(b1) + " q2 = " + Plain(q2));
    }
  }
  const SeyFitResult fit = FitSeyScale(value[5], value[6], value[7], value[8], value[9]);
  if (!fit.found) {
    log << "Bad SEY Fit for Material " << material.name << '\n';
    return false;
  }
  material.seyScale = fit.scale;
  return true;
}

bool ReadMaterialsDefined(ReadNew& r) {
  NumberedFile in{OpenInputFile(materialsFile)};
  if (!in.file) {
    *logStream << "error opening materials_defined.dat" << '\n';
    return false;
  }
  std::string line;
  in.Next(line);
  std::istringstream first(line);
  std::string word;
  std::string countWord;
  first >> word >> countWord;
  int count = 0;
  if (!countWord.empty()) {
    const NumberCheck check = ParseNumber(countWord, count);
    if (check != NumberCheck::ok) {
      *logStream << BadNumberMessage(materialsFile, 1, countWord, check) << '\n';
      return false;
    }
  }
  if (count < 0 || count > materialCountLimit) {
    *logStream << "materials_defined.dat: material count " << count << " is out of range" << '\n';
    return false;
  }
  r.definedMaterials.assign(static_cast<std::size_t>(count), SurfaceMaterial{});
  r.materialNameWidth = 1;
  for (SurfaceMaterial& material : r.definedMaterials) {
    in.Next(line);
    std::istringstream nameLine(line);
    nameLine >> word >> word >> material.name;
    r.materialNameWidth = std::max(r.materialNameWidth, static_cast<int>(material.name.size()) + 1);
    for (int k = 0; k < valueCount; ++k) {
      in.Next(line);
      std::istringstream valueLine(line);
      std::string value;
      valueLine >> word >> value;
      if (!ReadValueWord(value, in.line, material.values[k])) return false;
      if (k == 2) material.conductor = material.values[2] > 1e-8 || material.values[2] < 0;
      if (k == 13 && material.values[13] >= 0 && material.values[13] < 1e13) {
        material.values[13] = 1e13;
      }
    }
    if (!ReadTriboLine(in, material)) return false;
    if (!CheckSeyFit(r, material)) return false;
  }
  return true;
}
