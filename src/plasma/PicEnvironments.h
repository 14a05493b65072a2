#pragma once
// environmentsP.dat: the particle model's environments, search grid, particle target and drift.
//
//   line 1: two words, then the search-grid cells in x, y and z (integers)
//   line 2: a word, the environment count, the number of particles, the drift velocity x, y, z
//           [m/s]; further tokens are ignored
//   then one environment block per environment (plasma/EnvironmentFile.h, particle variant)
//
// The count is the token the deck pre-scan has already stored in `picEnvironmentCount`.

#include <iosfwd>
#include <string>
#include <vector>

#include "core/PlasmaEnvironment.h"
#include "numerics/VectorGeometry.h"

// The members of the particle model that environmentsP.dat sets. The model mixes them in, so they
// keep their own names (pic->gridNx); the values here are the ones the model's set-up gives just
// before the file is read, and stay when the file does not change them.
struct PicEnvironmentSettings {
  std::vector<PlasmaEnvironment> environments;
  int gridNx = 500;  // search-grid cells per axis; kept as read when the grid is off
  int gridNy = 500;
  int gridNz = 500;
  bool gridOff = false;                 // particles are located through the search tree alone
  double targetParticles = 200000.0;    // at least 10000
  Vector driftVelocity{0.0, 0.0, 0.0};  // [m/s] of the plasma relative to the structure
  bool driftOn = false;                 // the drift's squared speed exceeds 1e-12 (m/s)^2

  // The values the set-up gives before reading the file.
  void ResetEnvironmentDefaults();
};

// The value of a grid size not written on line 1: a line of fewer than three sizes leaves the grid
// as the caller set it.
inline constexpr int gridSizeUnread = -100;

// Reads environmentsP.dat from `in` (named `fileName` in messages) into `pic`, and sets
// `electronEnvironment` and `ionEnvironment` to the index of the last environment of species 1 and
// 2 (left as they were when there is none). Writes the grid, drift and summary blocks to `log` and
// leaves it in scientific notation with two decimals. Returns false, after saying why with the
// file and line, when the file is refused: a count that is missing or negative, a value that is
// not a whole number, or blocks missing from the end of the file.
bool ReadPicEnvironmentStream(std::istream& in, const std::string& fileName,
                              PicEnvironmentSettings& pic, int& electronEnvironment,
                              int& ionEnvironment, std::ostream& log);

// The same from the file `fileName` in the working directory. A file that cannot be opened gives
// the "PIC: NO ENVIRONMENTSP.DAT FOUND" banner and one electron environment, which is then
// `electronEnvironment`; the grid, particle target and drift keep the caller's values.
bool ReadPicEnvironmentFile(PicEnvironmentSettings& pic, int& electronEnvironment,
                            int& ionEnvironment, std::ostream& log,
                            const std::string& fileName = "environmentsP.dat");

// The particle models' guard for the electron environment: models that index their arrays with
// `electronEnvironment` call this at set-up. Without an environment of species 1 (index -1) it
// logs why `model` cannot run and returns false.
bool RequireElectronEnvironment(int electronEnvironment, const std::string& model,
                                std::ostream& log);
