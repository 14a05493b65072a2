#include "driver/MaterialCheck.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/CallKeyHandlers.h"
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

// The tribo line after a material, when there is one: a constant, or a data file of rows.
void ReadTriboLine(std::ifstream& file, SurfaceMaterial& material) {
  const std::streampos before = file.tellg();
  std::string line;
  if (!std::getline(file, line) || line.find("Tribo") == std::string::npos) {
    // Not a tribo line: it is the next material's name line, read again from there.
    file.clear();
    file.seekg(before);
    material.triboConstant = 0.0;
    return;
  }
  std::istringstream in(line);
  std::string word;
  std::string value;
  in >> word >> value;
  if (line.find(".dat") == std::string::npos) {
    material.triboFromFile = false;
    material.triboConstant = WordNumber(value);
    return;
  }
  material.triboFromFile = true;
  std::ifstream table(value);
  if (!table) {
    *logStream << "error opening tribo data file" << '\n';
    material.triboFromFile = false;
    material.triboConstant = 0.0;
    return;
  }
  for (std::string row; std::getline(table, row);) {
    std::istringstream values(row);
    double time = 0.0;
    double triboValue = 0.0;
    if (values >> time >> triboValue) material.triboTable.push_back({time, triboValue});
  }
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
  std::ifstream file("materials_defined.dat");
  if (!file) {
    *logStream << "error opening materials_defined.dat" << '\n';
    return false;
  }
  std::string line;
  std::getline(file, line);
  std::istringstream first(line);
  std::string word;
  int count = 0;
  first >> word >> count;
  if (count < 0 || count > materialCountLimit) {
    *logStream << "materials_defined.dat: material count " << count << " is out of range" << '\n';
    return false;
  }
  r.definedMaterials.assign(static_cast<std::size_t>(count), SurfaceMaterial{});
  r.materialNameWidth = 1;
  for (SurfaceMaterial& material : r.definedMaterials) {
    std::getline(file, line);
    std::istringstream nameLine(line);
    nameLine >> word >> word >> material.name;
    r.materialNameWidth = std::max(r.materialNameWidth, static_cast<int>(material.name.size()) + 1);
    for (int k = 0; k < valueCount; ++k) {
      std::getline(file, line);
      std::istringstream valueLine(line);
      valueLine >> word >> material.values[k];
      if (k == 2) material.conductor = material.values[2] > 1e-8 || material.values[2] < 0;
      if (k == 13 && material.values[13] >= 0 && material.values[13] < 1e13) {
        material.values[13] = 1e13;
      }
    }
    ReadTriboLine(file, material);
    if (!CheckSeyFit(r, material)) return false;
  }
  return true;
}
