// charge.deposition.rates: surface deposition rates, each tied to one fluid component.
//
//   lines 0, 1     free
//   line 2         three words, then N: the number of rates
//   then           free lines and rate blocks; a block starts at a line holding "Rate", and the
//                  second line after it holds a, b, c and the 1-based fluid component

#include <istream>
#include <ostream>
#include <string>

#include "core/Log.h"
#include "core/MeshArrays.h"
#include "decks/EnvironmentText.h"
#include "plasma/CollisionRateTables.h"
#include "plasma/RateFileGrammar.h"

namespace {

constexpr double unsetCoefficient = -1e30;  // a data line without its first number

struct DepositionLine {
  double a = unsetCoefficient;
  double b = 800.0;
  double c = 100.0;
  int component = 0;  // 1-based
};

// a, b, c and the component, read left to right up to the first token that is not a number.
DepositionLine ReadDepositionLine(std::string_view line) {
  DepositionLine data;
  const auto tokens = EnvironmentTokens(line);
  double* values[] = {&data.a, &data.b, &data.c};
  for (std::size_t k = 0; k < 4 && k < tokens.size(); ++k) {
    const bool read = k < 3 ? ParseEnvironmentNumber(tokens[k], *values[k])
                            : ParseEnvironmentInt(tokens[k], data.component);
    if (!read) break;
  }
  return data;
}

}  // namespace

void CollisionRateTables::ReadDepositionRates(std::istream* in, std::ostream& log) {
  if (in == nullptr) return;
  std::vector<std::string> lines;
  for (std::string line; std::getline(*in, line);) lines.push_back(std::move(line));

  int announced = 0;
  if (lines.size() < 3 || !ReadIntToken(lines[2], 3, announced) || announced < 0) announced = 0;
  log << logFrame << '\n' << "Reading Deposition Rates" << '\n';
  log << announced << " Rates to Process" << '\n';

  // Every announced rate takes an entry; a count the file cannot hold is a wrong file, not a
  // size to allocate.
  if (static_cast<std::size_t>(announced) > lines.size()) {
    log << "charge.deposition.rates line 3: " << announced
        << " rates are announced, but the file has only " << lines.size()
        << " lines; no deposition rate is used" << '\n';
    log << logFrame << '\n' << '\n';
    depositionRates.clear();
    depositionComponent.clear();
    return;
  }
  depositionRates.assign(static_cast<std::size_t>(announced), {});
  depositionComponent.assign(static_cast<std::size_t>(announced), 0);

  bool componentError = false;
  int i = 0;
  for (std::size_t l = 3; l < lines.size(); ++l) {
    if (lines[l].find("Rate") == std::string::npos) continue;
    log << "Processing Rate " << i + 1 << '\n';
    if (i < announced) {
      const std::string& dataLine = l + 2 < lines.size() ? lines[l + 2] : std::string();
      l += 2;  // the two lines of the block are not searched for "Rate"
      const DepositionLine data = ReadDepositionLine(dataLine);
      const int q = data.component - 1;
      if (q < 0 || q >= inputs.componentCount) {
        log << logFrame << '\n'
            << "Error in Deposition Rates" << '\n'
            << "Component " << q + 1 << " not present." << '\n'
            << logFrame << '\n';
        componentError = true;
      }
      if (data.a > unsetCoefficient) {
        const auto entry = static_cast<std::size_t>(i);
        depositionRates[entry] = {data.a, data.b, data.c};
        depositionComponent[entry] = q;
        log << data.a << ' ' << data.b << ' ' << data.c << ' ' << q << '\n';
      }
    }
    ++i;
  }
  log << logFrame << '\n' << '\n';

  if (componentError) {
    depositionRates.clear();
    depositionComponent.clear();
  }
  if (!depositionRates.empty()) {
    const std::size_t nodes = inputs.mesh != nullptr ? inputs.mesh->nodes.size() : 0;
    depositionField.assign(1, std::vector<double>(nodes, 0.0));
  }
}
