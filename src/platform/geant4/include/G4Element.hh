#pragma once
// A chemical element: effective atomic number Z, effective nucleon number N and molar mass A
// (toolkit units: A = 28.0855*g/mole). An element made from Z and A alone has no isotopes on the
// stand-in; one made from a number of isotopes is complete when the last is added, and then takes
// its Z, N and A as the abundance-weighted means. Elements are entered in the process's element
// table; they live until deleted.

#include <vector>

#include "globals.hh"

class G4Element;
class G4Isotope;
using G4ElementTable = std::vector<G4Element*>;
using G4ElementVector = std::vector<const G4Element*>;
using G4IsotopeVector = std::vector<const G4Isotope*>;

class G4Element {
public:
  G4Element(const G4String& name, const G4String& symbol, G4double zeff, G4double aeff);
  G4Element(const G4String& name, const G4String& symbol, G4int nIsotopes);
  ~G4Element();
  G4Element(const G4Element&) = delete;
  G4Element& operator=(const G4Element&) = delete;

  // Relative abundance (by number of atoms); the abundances are normalised when the last isotope
  // is added. An isotope beyond the announced number, or of another Z, is refused (G4Exception).
  void AddIsotope(G4Isotope* isotope, G4double relativeAbundance);

  const G4String& GetName() const { return name; }
  const G4String& GetSymbol() const { return symbol; }
  G4double GetZ() const { return zeff; }
  G4int GetZasInt() const { return static_cast<G4int>(zeff + 0.5); }
  G4double GetN() const { return neff; }
  G4double GetAtomicMassAmu() const { return neff; }
  G4double GetA() const { return aeff; }
  std::size_t GetNumberOfIsotopes() const { return isotopes.size(); }
  const G4Isotope* GetIsotope(G4int i) const { return isotopes.at(i); }
  const G4IsotopeVector* GetIsotopeVector() const { return &isotopes; }
  const G4double* GetRelativeAbundanceVector() const { return abundances.data(); }
  std::size_t GetIndex() const { return index; }

  static G4ElementTable* GetElementTable();
  static std::size_t GetNumberOfElements();
  // Null when none has that name; with warning set, says so on G4cout.
  static G4Element* GetElement(const G4String& name, G4bool warning = true);

private:
  G4String name;
  G4String symbol;
  G4double zeff = 0.0;
  G4double neff = 0.0;
  G4double aeff = 0.0;
  G4int announcedIsotopes = 0;
  G4IsotopeVector isotopes;
  std::vector<G4double> abundances;
  std::size_t index = 0;
};
