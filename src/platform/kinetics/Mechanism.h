#pragma once
// The reaction mechanism of plexa's kinetics library: gas species with their molecular weight,
// charge, formation enthalpy, heat capacity and elemental make-up; mass-action reactions with
// modified-Arrhenius rate constants (electron-impact reactions at the electron temperature,
// reverse rate constants given, never derived); and the surface materials with their site and
// bulk species. The file formats are described in KINETICS.md beside this file.

#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinetics {

struct Species {
  std::string name;
  double weight = 0.0;                  // [g/mol]
  int charge = 0;                       // [e]
  double formationEnthalpy = 0.0;       // [J/mol] at 298.15 K
  double heatCapacity = 0.0;            // [J/(mol K)], taken as constant
  std::map<std::string, int> elements;  // element -> atoms per molecule
};

// k(T) = A T^b exp(-Ea / (R T)), with T in K, Ea in J/mol and A in (cm^3/mol)^(order-1)/s.
struct RateLaw {
  double A = 0.0;
  double b = 0.0;
  double Ea = 0.0;
};

struct Reaction {
  std::vector<std::pair<int, int>> reactants;  // (species index, stoichiometric coefficient)
  std::vector<std::pair<int, int>> products;
  RateLaw forward;
  bool reversible = false;
  RateLaw reverse;              // only when reversible
  bool electronImpact = false;  // both directions at the electron temperature
  int line = 0;                 // 1-based line of the mechanism file
};

struct Material {
  std::string name;
  std::vector<std::string> sites;
  std::vector<std::string> bulk;
};

struct Mechanism {
  std::vector<Species> species;
  std::vector<Reaction> reactions;
  std::vector<Material> materials;
  // The electron: the one species of charge -1 lighter than 1e-3 g/mol; -1 when there is none.
  int electron = -1;
  std::vector<std::string> elements;  // distinct element names in order of appearance

  int SiteSpeciesTotal() const;
  int BulkSpeciesTotal() const;
};

// Reads the gas-phase file (its SPECIES and REACTIONS sections) into `mechanism`. Every problem
// found is appended to `errors` as "<file> line <n>: <what>"; the result is false when there was
// any. Reactions must balance charge, elements and mass (to 1e-6 of the reactants' mass), so that
// integrating them keeps all three.
bool ReadGasMechanism(std::istream& in, const std::string& file, Mechanism& mechanism,
                      std::vector<std::string>& errors);

// Reads the surface file (MATERIAL blocks with their SITE and BULK species).
bool ReadSurfaceMaterials(std::istream& in, const std::string& file, Mechanism& mechanism,
                          std::vector<std::string>& errors);

// The whole token as a finite double or an int (a leading '+' accepted).
bool ParseNumber(std::string_view token, double& value);
bool ParseInteger(std::string_view token, int& value);

}  // namespace kinetics
