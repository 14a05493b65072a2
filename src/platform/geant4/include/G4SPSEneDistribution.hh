#pragma once
// Energy distribution of one particle source: recorded settings and histogram points only.

#include <array>
#include <vector>

#include "globals.hh"

class G4SPSEneDistribution {
public:
  void SetEnergyDisType(const G4String& value) { energyDisType = value; }
  const G4String& GetEnergyDisType() const { return energyDisType; }
  void SetMonoEnergy(G4double value) { monoEnergy = value; }
  G4double GetMonoEnergy() const { return monoEnergy; }
  void SetEmin(G4double value) { emin = value; }
  void SetEmax(G4double value) { emax = value; }
  G4double GetEmin() const { return emin; }
  G4double GetEmax() const { return emax; }
  // Histogram points by histogram type ("energy", "arb", ...): (upper edge or abscissa, value).
  void UserEnergyHisto(const std::array<G4double, 2>& point) { energyHistogram.push_back(point); }
  void ArbEnergyHisto(const std::array<G4double, 2>& point) { arbHistogram.push_back(point); }
  void ArbInterpolate(const G4String& value) { interpolation = value; }
  const G4String& GetIntType() const { return interpolation; }
  // "energy" or "arb" empties that histogram.
  void InputEnergySpectra(G4bool) {}
  void ReSetHist(const G4String& type);
  const std::vector<std::array<G4double, 2>>& GetUserEnergyHisto() const { return energyHistogram; }
  const std::vector<std::array<G4double, 2>>& GetArbEnergyHisto() const { return arbHistogram; }

private:
  G4String energyDisType = "Mono";
  G4double monoEnergy = 1.0;  // [MeV]
  G4double emin = 0.0, emax = 1e30;
  G4String interpolation = "NULL";
  std::vector<std::array<G4double, 2>> energyHistogram;
  std::vector<std::array<G4double, 2>> arbHistogram;
};
