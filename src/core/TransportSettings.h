#pragma once
// Radiation-transport settings of charge.call.

#include <array>
#include <vector>

// Cleared by "NIEL Model = ScreenedCoulomb": the transport physics then uses the screened Coulomb
// non-ionising energy loss.
inline bool defaultNielModel = true;

struct TransportSettings {
  bool transportOn = false;   // "Coupled" source or "Evaluate Flux ... True": transport runs
  bool particleFlux = false;  // "Evaluate Flux ... True": particle-flux tallies
  std::vector<double> fluxEnergyBins;  // "Flux Energy Bins", appended in deck order
  // Divisions of the particle-flux grid along x, y, z: fixed, whatever "Flux Resolution" says.
  static constexpr std::array<int, 3> fluxGridDivisions{100, 100, 100};
  bool trackInfoOn =
      false;  // track names per element; set from track_verbosity.in at transport set-up
  // Interpolated ("arb") histograms in the source macros; set from linear_spectrum_interp.in at
  // transport set-up, so the first source build never interpolates.
  bool spectrumInterpolation = false;
  int transportRank = 0;  // this process's world rank, stored at transport set-up
  // Tuning files read at transport set-up: navigator_verbosity.in (the toolkit's output silenced)
  // and energy_verbosity.in (energy tracking and the charge it follows).
  bool trackWarningsOff = false;
  bool trackEnergyOn = false;
  int chargeValue = 0;
};
