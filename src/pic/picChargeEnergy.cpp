// The end-of-update energy bookkeeping of the particle model: the conservation report in the log
// and energy_tracking.dat.

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/OutputFormat.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"

// Energy unit of energy_tracking.dat [J per eV], as the file has always been written.
inline constexpr double energyTrackingUnit = 1.60142445e-19;

namespace {

double RowValue(const std::vector<std::vector<double>>& rows, std::size_t row, std::size_t e) {
  return row < rows.size() && e < rows[row].size() ? rows[row][e] : 0.0;
}

}  // namespace

void AppendToPicFile(const std::string& name, const std::string& text);

void picCharge::ReportConservation() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  const std::size_t n = environments.size();
  // From the element moments, which every process holds whole.
  double energy = 0.0, px = 0.0, py = 0.0, pz = 0.0, number = 0.0, chargeSum = 0.0;
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const double V = e < r.elementVolumes.size() ? r.GetElementVolume(static_cast<int>(e)) : 0.0;
    if (e < r.elementMoments.picElementCharge.size())
      chargeSum += V * r.elementMoments.picElementCharge[e];
    for (std::size_t k = 0; k < n; ++k) {
      energy += RowValue(r.picArrays.elementEnergy, k + 1, e);
      px += V * RowValue(r.elementMoments.elementMomentumX, k + 1, e);
      py += V * RowValue(r.elementMoments.elementMomentumY, k + 1, e);
      pz += V * RowValue(r.elementMoments.elementMomentumZ, k + 1, e);
      number += V * RowValue(r.elementMoments.elementDensity, k + 1, e);
    }
  }
  log << '\n'
      << logFrame << '\n'
      << "Conservation: Energy, Momentum "
      << "(x,y,z), Number, Charge" << '\n'
      << std::scientific << std::setprecision(4) << "By Elements: " << energy << " " << px << " "
      << py << " " << pz << " " << number << " " << chargeSum << '\n';

  // From the particles. Only live particles count: a particle that migrated leaves a dead slot
  // that still names its element, and counting it would count the particle twice.
  energy = px = py = pz = number = chargeSum = 0.0;
  const double c2 = speedOfLight * speedOfLight;
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (alive[i] == 0 || element[i] == -1) continue;
    const double u = mass[i] * weight[i];
    const double g = inverseGamma[i];
    const double v2 =
        velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
    energy += (1.0 / std::sqrt(1.0 - v2 / c2) - 1.0) * c2 * u * g;
    px += velocityX[i] * u * g;
    py += velocityY[i] * u * g;
    pz += velocityZ[i] * u * g;
    chargeSum += this->charge[i] * g;
    number += g * weight[i];
  }
  for (double* v : {&energy, &px, &py, &pz, &chargeSum, &number}) r.ReduceSum(*v);
  log << "By Particles: " << energy << " " << px << " " << py << " " << pz << " " << number << " "
      << chargeSum << '\n'
      << '\n'
      << "External Contributions: Mass and Energy" << '\n'
      << "Density Boundary or Data File: " << densityBoundaryMass << " " << densityBoundaryEnergy
      << '\n'
      << "Fluid Rates: " << fluidRateMass << " " << fluidRateEnergy << '\n'
      << "Special Boundaries: " << specialBoundaryMass << " " << specialBoundaryEnergy << '\n'
      << logFrame << '\n';
}

void picCharge::WriteEnergyTracking() {
  ReadNew& r = sim;
  if (r.picSettings.picTrackOut) WriteParticleTrack();
  if (!r.picSettings.ecsimDiagnostic) return;
  const std::size_t n = environments.size();
  maxSpeed.assign(n, 0.0);
  minSpeed.assign(n, 1e12);
  speedSum.assign(n, 0.0);
  double chargeTotal = 0.0, massTotal = 0.0, kinetic = 0.0;
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (alive[i] == 0) continue;
    const double s2 =
        velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
    const double s = std::sqrt(s2);
    chargeTotal += charge[i];
    massTotal += weight[i] * mass[i];
    kinetic += s2 * (inverseGamma[i] * 0.5 * weight[i] * mass[i]);
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    if (k >= n) continue;
    maxSpeed[k] = std::max(maxSpeed[k], s);
    minSpeed[k] = std::min(minSpeed[k], s);
    speedSum[k] += s;
  }
  r.ReduceSum(chargeTotal);
  r.ReduceSum(massTotal);
  r.ReduceSum(kinetic);

  // Field energy 0.5 eps0 |E|^2 over the owned nodes, each node standing for the integral of its
  // shape function (a quarter of each tetrahedron around it, an eighth of each hexahedron).
  double field = 0.0;
  const std::size_t me = ComputeIndex();
  const auto& E = r.fem->eField;
  if (me < r.ownedNodes.size() && E.size() >= 3) {
    for (const int node : r.ownedNodes[me]) {
      const auto j = static_cast<std::size_t>(node);
      if (j >= E[0].size() || j >= r.nodeShapeVolume.size()) continue;
      const double e2 = E[0][j] * E[0][j] + E[1][j] * E[1][j] + E[2][j] * E[2][j];
      field += 0.5 * vacuumPermittivity * e2 * r.nodeShapeVolume[j];
    }
  }
  r.ReduceSum(field);
  const double total = kinetic + field;
  // The field solver adds no source energy of its own.
  constexpr double S = 0.0;
  const double R = rateEnergyChange, L = lossEnergyChange;
  const bool root = worldRank == rootRank;
  if (firstEnergyReport) {
    referenceEnergy = total - R - L - S;
    if (root) {
      AppendToPicFile(
          "energy_tracking.dat",
          "Time Energy(minus externals) Delta-Source Delta-Rates Delta-Loss %-Change\n");
    }
  }
  std::ostream& log = *logStream;
  log << '\n'
      << logFrame << '\n'
      << "Charge Total " << chargeTotal << '\n'
      << "Mass Total " << massTotal << '\n'
      << logFrame << '\n'
      << '\n';
  if (root) {
    const double q = energyTrackingUnit;
    // With no particles and no field at the first report there is no change to measure.
    const double change = referenceEnergy != 0.0
                              ? (total - referenceEnergy - S - R - L) * 100.0 / referenceEnergy
                              : 0.0;
    std::ostringstream line;  // the default format: six significant digits
    line << r.fem->currentTime << ' ' << (total - S - R - L) / q << ' ' << S / q << ' ' << R / q
         << ' ' << L / q << ' ' << change << ' ' << field / q << ' ' << kinetic / q << '\n';
    AppendToPicFile("energy_tracking.dat", line.str());
  }
  firstEnergyReport = false;
}
