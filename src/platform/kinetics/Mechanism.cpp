/*
 * Reads a line-oriented text mechanism into a Mechanism: gas species and mass-action reactions
 * from one stream, surface materials from another. Each line is cut into tokens and handled
 * according to the section it stands in; a MechanismReader checks species and reactions and pushes
 * a message with file name and line number for what it rejects. Reading goes on after a bad line,
 * so one pass collects the problems of the whole file, and success means that the error list did
 * not grow. Reactions store species as indices into the species list, so a species must be listed
 * before a reaction uses it.
 */
#include "platform/kinetics/Mechanism.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <sstream>

namespace kinetics {
namespace {

// Even the lightest negative ion, H-, weighs about 1 g/mol, so a charge of -1 together with this
// limit singles out the electron.
constexpr double kElectronWeightLimit = 1e-3;   // [g/mol] an electron weighs 5.486e-4 g/mol
// For reactants of 32 g/mol this allows 3.2e-5 g/mol, less than one electron, so the weight of an
// ion has to account for the electron it lost or gained.
constexpr double kMassBalanceTolerance = 1e-6;  // relative to the reactants' mass
constexpr int kLargestCoefficient = 10;

// The line without its comment ('!' or '#' to the end), split at white space.
std::vector<std::string> Tokens(const std::string& line) {
  // Without a comment character find_first_of gives npos and substr keeps the whole line. A name
  // can therefore contain neither '!' nor '#'.
  std::istringstream in(line.substr(0, line.find_first_of("!#")));
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only the token is converted, so the keyword must be passed in upper case.
bool IsKeyword(const std::string& token, const char* keyword) { return Upper(token) == keyword; }

// Checks the lines of one file and appends what passes to the mechanism. It holds references only,
// so the file name, the mechanism and the error list must outlive it.
class MechanismReader {
public:
  MechanismReader(const std::string& file, Mechanism& mechanism, std::vector<std::string>& errors)
      : file_(file), m_(mechanism), errors_(errors) {}

  void Fail(int line, const std::string& what) {
    errors_.push_back(file_ + " line " + std::to_string(line) + ": " + what);
  }

  // Case-sensitive. Species are only ever appended here, so an index once returned stays valid for
  // the reactions that store it.
  int FindSpecies(const std::string& name) const {
    for (std::size_t i = 0; i < m_.species.size(); ++i) {
      if (m_.species[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  void ReadSpecies(const std::vector<std::string>& t, int line) {
    if (t.size() < 5 || (t.size() - 5) % 2 != 0) {
      Fail(line,
           "a species line is: name, weight [g/mol], charge, formation enthalpy [J/mol], heat "
           "capacity [J/(mol K)], then element and count pairs");
      return;
    }
    Species s;
    s.name = t[0];
    // A leading digit is reserved for coefficients: a species named 2O could not be told from two
    // O in a reaction. Tokens yields no empty token, so the first character exists.
    if (std::isdigit(static_cast<unsigned char>(s.name[0])) || s.name == "+" || s.name == "=>" ||
        s.name == "<=>") {
      Fail(line, "species name \"" + s.name + "\" must not start with a digit or be +, => or <=>");
      return;
    }
    if (FindSpecies(s.name) >= 0) {
      Fail(line, "species " + s.name + " is listed twice");
      return;
    }
    if (!ParseNumber(t[1], s.weight) || s.weight <= 0.0) {
      Fail(line, "the weight of " + s.name + " must be a number above 0 g/mol, not " + t[1]);
      return;
    }
    if (!ParseInteger(t[2], s.charge)) {
      Fail(line, "the charge of " + s.name + " must be an integer, not " + t[2]);
      return;
    }
    if (!ParseNumber(t[3], s.formationEnthalpy) || !ParseNumber(t[4], s.heatCapacity)) {
      Fail(line, "the formation enthalpy and heat capacity of " + s.name + " must be numbers");
      return;
    }
    for (std::size_t k = 5; k < t.size(); k += 2) {
      int count = 0;
      if (!ParseInteger(t[k + 1], count) || count < 1) {
        Fail(line,
             "element " + t[k] + " of " + s.name + " needs a count of at least 1, not " + t[k + 1]);
        return;
      }
      // An element given twice adds up: "H 1 H 3" counts 4 H.
      s.elements[t[k]] += count;
      if (std::find(m_.elements.begin(), m_.elements.end(), t[k]) == m_.elements.end()) {
        m_.elements.push_back(t[k]);
      }
    }
    if (s.charge == -1 && s.weight < kElectronWeightLimit) {
      if (m_.electron >= 0) {
        Fail(line, "a second electron species " + s.name + " (the first is " +
                       m_.species[static_cast<std::size_t>(m_.electron)].name + ")");
        return;
      }
      // The size before the push_back below is the index this species is about to get, so nothing
      // may be appended in between.
      m_.electron = static_cast<int>(m_.species.size());
    }
    m_.species.push_back(std::move(s));
  }

  // One side of a reaction from token `i` on: terms separated by "+". Returns false (reported)
  // on an unknown species.
  bool ReadSide(const std::vector<std::string>& t, std::size_t& i, std::size_t end,
                std::vector<std::pair<int, int>>& side, int line) {
    // On success i rests on the first token that does not belong to the side: the arrow after the
    // reactants, the number A after the products.
    while (true) {
      if (i >= end) {
        Fail(line, "a reaction side ends without a species");
        return false;
      }
      const std::string& term = t[i];
      int coefficient = 1;
      // The whole token is tried as a name first, then split after its leading digits: "2O2"
      // becomes coefficient 2 and species O2.
      int species = FindSpecies(term);
      if (species < 0) {
        std::size_t digits = 0;
        while (digits < term.size() && std::isdigit(static_cast<unsigned char>(term[digits]))) {
          ++digits;
        }
        if (digits > 0 && digits < term.size()) {
          species = FindSpecies(term.substr(digits));
          // The parse result is tested as well as the range, because a coefficient too large for
          // int leaves the default 1 in place.
          if (species >= 0 &&
              (!ParseInteger(std::string_view(term).substr(0, digits), coefficient) ||
               coefficient < 1 || coefficient > kLargestCoefficient)) {
            Fail(line, "the coefficient of " + term + " must be 1 to " +
                           std::to_string(kLargestCoefficient));
            return false;
          }
        }
      }
      if (species < 0) {
        Fail(line, "unknown species " + term);
        return false;
      }
      // Each species appears once per side: "O + O" and "2O" both give one entry with coefficient
      // 2.
      auto same = std::find_if(side.begin(), side.end(),
                               [species](const auto& p) { return p.first == species; });
      if (same == side.end()) {
        side.emplace_back(species, coefficient);
      } else {
        same->second += coefficient;
      }
      ++i;
      // The plus sign must be a token of its own, so that names such as O2+ can end in one. A
      // trailing "+" runs into the check for a missing species above.
      if (i < end && t[i] == "+") {
        ++i;
        continue;
      }
      return true;
    }
  }

  bool ReadRateLaw(const std::vector<std::string>& t, std::size_t& i, RateLaw& law, int line) {
    // The count is tested first, which keeps the three accesses in bounds. b and Ea may be
    // negative; only A is restricted.
    if (i + 3 > t.size() || !ParseNumber(t[i], law.A) || !ParseNumber(t[i + 1], law.b) ||
        !ParseNumber(t[i + 2], law.Ea)) {
      Fail(line, "a rate constant needs three numbers: A, b and Ea [J/mol]");
      return false;
    }
    if (law.A < 0.0) {
      Fail(line, "the pre-exponential factor must not be negative");
      return false;
    }
    i += 3;
    return true;
  }

  void ReadReaction(const std::vector<std::string>& t, int line) {
    std::size_t arrow = 0;
    while (arrow < t.size() && t[arrow] != "=>" && t[arrow] != "<=>") ++arrow;
    if (arrow == t.size()) {
      Fail(line, "a reaction needs \"=>\" or \"<=>\" between its reactants and products");
      return;
    }
    Reaction r;
    r.line = line;
    const bool twoWay = t[arrow] == "<=>";
    std::size_t i = 0;
    if (!ReadSide(t, i, arrow, r.reactants, line)) return;
    // ReadSide stops at the first term not followed by "+", so "A B => C" ends at B, short of the
    // arrow.
    if (i != arrow) {
      Fail(line, "unexpected " + t[i] + " among the reactants");
      return;
    }
    i = arrow + 1;
    if (!ReadSide(t, i, t.size(), r.products, line)) return;
    if (!ReadRateLaw(t, i, r.forward, line)) return;
    // TE and REV may come in either order; each is optional at this point.
    while (i < t.size()) {
      if (IsKeyword(t[i], "TE")) {
        r.electronImpact = true;
        ++i;
      } else if (IsKeyword(t[i], "REV")) {
        ++i;
        if (!ReadRateLaw(t, i, r.reverse, line)) return;
        r.reversible = true;
      } else {
        Fail(line, "unexpected " + t[i] + " after the rate constant (TE or REV A b Ea expected)");
        return;
      }
    }
    // The arrow and the REV constants must agree, so a reversible reaction always has a reverse
    // rate law that was read from the file.
    if (twoWay != r.reversible) {
      Fail(line, twoWay ? "a reaction with <=> needs its reverse rate constant: REV A b Ea"
                        : "a reaction with => has no reverse rate constant (write <=>)");
      return;
    }
    if (CheckBalance(r, line)) m_.reactions.push_back(std::move(r));
  }

  // Charge, elements and mass of the products against the reactants.
  bool CheckBalance(const Reaction& r, int line) {
    long charge = 0;
    double mass = 0.0;
    double reactantMass = 0.0;
    std::map<std::string, long> atoms;
    auto add = [&](const std::vector<std::pair<int, int>>& side, int sign) {
      for (const auto& [k, n] : side) {
        const Species& s = m_.species[static_cast<std::size_t>(k)];
        // Reactants count negative, products positive. For e + O2 => 2 e + O2+ the sum is 1 + 0 -
        // 2 + 1 = 0.
        charge += static_cast<long>(sign) * n * s.charge;
        mass += sign * n * s.weight;
        if (sign < 0) reactantMass += n * s.weight;
        for (const auto& [element, count] : s.elements) {
          atoms[element] += static_cast<long>(sign) * n * count;
        }
      }
    };
    add(r.reactants, -1);
    add(r.products, 1);
    if (charge != 0) {
      Fail(line, "the reaction does not balance charge (products - reactants = " +
                     std::to_string(charge) + " e)");
      return false;
    }
    // An element found on one side only also has an entry here, with a count other than 0, and is
    // reported.
    for (const auto& [element, count] : atoms) {
      if (count != 0) {
        Fail(line, "the reaction does not balance element " + element);
        return false;
      }
    }
    if (std::fabs(mass) > kMassBalanceTolerance * reactantMass) {
      std::ostringstream what;
      what << "the reaction does not balance mass (products - reactants = " << mass << " g/mol)";
      Fail(line, what.str());
      return false;
    }
    return true;
  }

private:
  const std::string& file_;
  Mechanism& m_;
  std::vector<std::string>& errors_;
};

}  // namespace

int Mechanism::SiteSpeciesTotal() const {
  int n = 0;
  for (const auto& m : materials) n += static_cast<int>(m.sites.size());
  return n;
}

int Mechanism::BulkSpeciesTotal() const {
  int n = 0;
  for (const auto& m : materials) n += static_cast<int>(m.bulk.size());
  return n;
}

// from_chars takes no leading plus sign, hence the strip. It does accept "inf" and "nan", which
// isfinite turns away, and it stops quietly at trailing text, which the end pointer reveals. On
// failure value keeps its old content.
bool ParseNumber(std::string_view token, double& value) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double v = 0.0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// "1.5" fails because parsing stops at the point, and a number outside the range of int fails
// through the error code.
bool ParseInteger(std::string_view token, int& value) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  int v = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (error != std::errc() || end != token.data() + token.size()) return false;
  value = v;
  return true;
}

bool ReadGasMechanism(std::istream& in, const std::string& file, Mechanism& mechanism,
                      std::vector<std::string>& errors) {
  // The caller's list may already hold messages from another file; only those added here decide
  // the result.
  const std::size_t before = errors.size();
  MechanismReader reader(file, mechanism, errors);
  enum class Section { none, species, reactions } section = Section::none;
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    const std::vector<std::string> t = Tokens(text);
    if (t.empty()) continue;
    // Section words count only when alone on their line. This cannot hide an entry, since a
    // species line has at least five tokens and a reaction needs an arrow.
    if (t.size() == 1 && IsKeyword(t[0], "SPECIES")) {
      section = Section::species;
    } else if (t.size() == 1 && IsKeyword(t[0], "REACTIONS")) {
      section = Section::reactions;
    } else if (t.size() == 1 && IsKeyword(t[0], "END")) {
      section = Section::none;
    } else if (section == Section::species) {
      reader.ReadSpecies(t, line);
    } else if (section == Section::reactions) {
      reader.ReadReaction(t, line);
    } else {
      reader.Fail(line, "expected SPECIES, REACTIONS or END, found " + t[0]);
    }
  }
  if (mechanism.species.empty()) {
    errors.push_back(file + ": no species (a SPECIES section lists them)");
  }
  return errors.size() == before;
}

bool ReadSurfaceMaterials(std::istream& in, const std::string& file, Mechanism& mechanism,
                          std::vector<std::string>& errors) {
  const std::size_t before = errors.size();
  MechanismReader reader(file, mechanism, errors);
  Material* current = nullptr;
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    const std::vector<std::string> t = Tokens(text);
    if (t.empty()) continue;
    if (IsKeyword(t[0], "MATERIAL")) {
      if (t.size() != 2) {
        reader.Fail(line, "MATERIAL takes one name");
        continue;
      }
      mechanism.materials.push_back({t[1], {}, {}});
      // The push_back may move the materials in memory, so the pointer is taken anew after each
      // one.
      current = &mechanism.materials.back();
    } else if (IsKeyword(t[0], "END") && t.size() == 1) {
      current = nullptr;
    } else if (current != nullptr && (IsKeyword(t[0], "SITE") || IsKeyword(t[0], "BULK"))) {
      auto& list = IsKeyword(t[0], "SITE") ? current->sites : current->bulk;
      // Lines of the same kind accumulate: "SITE A B" followed by "SITE C" gives A, B, C. The
      // names are stored as written, without a check against the gas species.
      list.insert(list.end(), t.begin() + 1, t.end());
    } else {
      reader.Fail(line, "expected MATERIAL name, SITE or BULK species of a material, or END");
    }
  }
  return errors.size() == before;
}

}  // namespace kinetics
