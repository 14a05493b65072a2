#pragma once
// Tables of non-ionising energy loss (NIEL) against kinetic energy, one per particle kind, and the
// lookup the screened nuclear recoil process reads them with. The rows come from the data file
// data/niel_silicon.dat, which the build compiles into the program.

#include <array>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// x: kinetic energy [GeV]; y: NIEL [keV cm2/g].
struct NielRow {
  double x, y;
};
using NielTable = std::vector<NielRow>;

enum class NielParticle { electron, pion, proton, muon, photon, neutron };
inline constexpr std::array<const char*, 6> nielParticleNames = {"electron", "pion",   "proton",
                                                                 "muon",     "photon", "neutron"};

struct NielTableSet {
  std::array<NielTable, 6> tables;
  const NielTable& operator[](NielParticle p) const { return tables[static_cast<int>(p)]; }
};

// y at x: 0 for an empty table; the first y at or below the first x (and for a single row); the
// last y at or above the last x; otherwise linear between the first rows i, i+1, in table order,
// with x_i <= x < x_(i+1), and 0 when no pair of neighbouring rows brackets x that way.
double NielTableLookup(const NielTable& table, double x);

// Reads tables in the data file's format; `source` names the text in messages. On a fault
// returns nothing and sets `error` to "<source>:<line>: <fault>".
std::optional<NielTableSet> ParseNielTables(std::istream& in, const std::string& source,
                                            std::string& error);

// The text of data/niel_silicon.dat, compiled in; and its name for messages.
const std::string& BuiltInNielTableText();
inline constexpr const char* builtInNielTableName = "niel_silicon.dat";
