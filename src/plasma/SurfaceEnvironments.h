#pragma once
// environments.dat: the plasma environments of surface charging, the SEY form of the run, the
// drift of the plasma relative to the structure and which environments the wake reduces.
//
//   line 1: a label, the SEY form number (integer)
//   line 2: a label, the environment count, the drift velocity x, y, z [m/s], and one word of
//           wake digits, the factor of environment 1, 2, ... one digit each (0 turns the wake
//           reduction off for that environment; environments without a digit keep 1)
//   then one environment block per environment (plasma/EnvironmentFile.h, surface variant)

#include <iosfwd>
#include <string>
#include <vector>

#include "core/PlasmaEnvironment.h"
#include "numerics/VectorGeometry.h"

// The members of a surface-charging solution that environments.dat fills; the solution mixes
// them in so they keep their own names.
struct SurfaceEnvironments {
  std::vector<PlasmaEnvironment> environments;
  std::vector<int> wakeFactors;          // one per environment (default 1); 0: no wake reduction
  Vector globalVelocity{0.0, 0.0, 0.0};  // [m/s] drift of the plasma
  bool globalVelocityOn = false;         // set once the drift's squared speed exceeds 1e-12
};

// What else the file sets: the run's SEY form number (1, 2 or 3), and the smallest potential
// derivative [V] of the surface stability settings, which Maxwellian and kappa electron
// environments lower to a hundredth of their temperature constant.
struct SurfaceEnvironmentOutputs {
  int& environmentSeyForm;
  double& minimumDerivativeNominal;
};

// Reads environments.dat from `in` (named `fileName` in messages). Returns false, after saying
// why with the file and line, when the file is refused: a count that is missing or negative, a
// value that is not a whole number, a wake word longer than the count or holding other than
// digits, or blocks missing from the end of the file.
bool ReadSurfaceEnvironmentStream(std::istream& in, const std::string& fileName,
                                  SurfaceEnvironments& surface, SurfaceEnvironmentOutputs outputs,
                                  std::ostream& log);

// The whole reader. With the particle model on and not hybrid (`picOn` and not `picHybrid`) the
// file is not read: one default electron environment (density 100 m^-3, temperature 100 eV,
// kappa 0, unit multipliers, no zeta) and SEY form 1, nothing logged. A file that cannot be opened
// gives the "NO ENVIRONMENTS.DAT FOUND" banner and the same defaults. Every environment list it
// leaves has one wake factor per environment.
bool ReadSurfaceEnvironments(SurfaceEnvironments& surface, SurfaceEnvironmentOutputs outputs,
                             bool picOn, bool picHybrid, std::ostream& log,
                             const std::string& fileName = "environments.dat");
