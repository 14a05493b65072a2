// The field half of the kinetic sheath: the Poisson solve between the wall and the bulk edge, the
// field on the grid and at a particle, and the rescale of the grid to five Debye lengths.

#include <algorithm>
#include <cmath>

#include "plasma/SheathModel.h"

void SolveTridiagonal(std::vector<double> diagonal, std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) return;
  for (std::size_t i = 1; i < n; ++i) {
    diagonal[i] -= 1.0 / diagonal[i - 1];
    values[i] += values[i - 1] / diagonal[i - 1];
  }
  values[n - 1] /= diagonal[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) values[i] = (values[i + 1] + values[i]) / diagonal[i];
}

void SheathModel::SolvePotential() {
  const unsigned n = lastCell;
  const double dx = cellSize;
  wallPotential = surfacePotential;
  edgePotential = bulkPotential;

  // The node about one Debye length from the wall: the sheath spans five.
  unsigned probe = (n + 2) / 5;
  if (probe == 0) probe = 1;
  if (probe > n + 1) probe = n + 1;

  // Unknowns: nodes 1 to n; row i is node i + 1. The permittivity carries the implicit term of
  // the electrons' response within one inner step, eps0 (1 + (omega_pe dt)^2), with the density of
  // the cell on the wall side of the node.
  std::vector<double> diagonal(n, poissonDiagonal);
  if (neumannEdge && n > 0) diagonal[n - 1] = 1.0;
  std::vector<double> values(n, 0.0);
  for (unsigned i = 0; i < n; ++i) {
    double eps = vacuumPermittivity;
    if (!useEnvironmentValues) {
      eps = vacuumPermittivity *
            (1.0 + (elementaryCharge * innerStep) * (elementaryCharge * innerStep) *
                       electronDensityGrid[i] / (electronMass * vacuumPermittivity));
    }
    values[i] = dx * dx * gridCharge[i + 1] / eps;
  }
  if (n > 0) values[0] += wallPotential;
  if (n > 1) values[n - 1] += edgePotential;
  SolveTridiagonal(std::move(diagonal), values);

  gridPotential[0] = wallPotential;
  for (unsigned i = 0; i < n; ++i) gridPotential[i + 1] = values[i];
  gridPotential[n + 1] = neumannEdge ? gridPotential[n] + edgePotential * dx : edgePotential;

  double value = wallPotential + (1.0 - std::exp(-probeDistance / debyeLength)) *
                                     (gridPotential[probe] - wallPotential);
  if (!std::isfinite(value)) value = 0.0;
  nodePotential = std::clamp(value, -potentialLimit, potentialLimit);
}

void SheathModel::ComputeField() {
  const unsigned n = lastCell;
  const double delta = cellSize;
  for (auto& list : fieldCoefficients) list.assign(n + 1, 0.0);
  const std::vector<double>& phi = gridPotential;
  if (!cubicField) {
    gridField[0] = -(phi[1] - phi[0]) / delta;
    gridField[n + 1] = -(phi[n + 1] - phi[n]) / delta;
    for (unsigned j = 1; j <= n; ++j) gridField[j] = -(phi[j + 1] - phi[j - 1]) / (2.0 * delta);
    return;
  }
  // Cubic Hermite interpolation of the potential in each cell with central-difference tangents
  // (per unit cell fraction); A s^2 + B s + C is its derivative along x.
  for (unsigned j = 0; j <= n; ++j) {
    double m0 = 0.0;
    double m1 = 0.0;
    if (j == 0) {
      m0 = (phi[1] - phi[0]) / 2.0;
      m1 = (phi[2] - phi[0]) / 2.0;
    } else if (j < n) {
      m0 = (phi[j + 1] - phi[j - 1]) / 2.0;
      m1 = (phi[j + 2] - phi[j]) / 2.0;
    } else {
      m0 = (phi[n + 1] - phi[n - 1]) / 2.0;
      m1 = (phi[n + 1] - phi[n]) / 2.0;
    }
    const double p0 = phi[j];
    const double p1 = phi[j + 1];
    gradientCoefficients[0][j] = 3.0 * (2.0 * p0 + m0 - 2.0 * p1 + m1) / cellSize;
    gradientCoefficients[1][j] = 2.0 * (3.0 * p1 - 3.0 * p0 - 2.0 * m0 - m1) / cellSize;
    gradientCoefficients[2][j] = m0 / cellSize;
  }
}

double SheathModel::FieldAt(double x) const {
  const unsigned n = lastCell;
  const double dx = cellSize;
  const double cell = std::floor(x / dx);
  if (!(cell >= 0.0 && cell <= static_cast<double>(n))) return 0.0;
  const unsigned j = static_cast<unsigned>(cell);
  if (!cubicField) {
    return (((j + 1) * dx - x) * gridField[j] + (x - j * dx) * gridField[j + 1]) / dx;
  }
  // Half the second polynomial (always zero) minus half the interpolated potential gradient.
  const double s = (x - j * dx) / dx;
  const double second =
      ((fieldCoefficients[0][j] * s + fieldCoefficients[1][j]) * s + fieldCoefficients[2][j]) * s +
      fieldCoefficients[3][j];
  const double gradient = (gradientCoefficients[0][j] * s + gradientCoefficients[1][j]) * s +
                          gradientCoefficients[2][j];
  return 0.5 * second - 0.5 * gradient;
}

void SheathModel::RescaleGrid() {
  const unsigned n = lastCell;
  // The smallest Debye length over the cells, from the electrons' mean x energy (never below the
  // reference temperature) and the ion density (never below 1e6 m^-3). A cell without electrons
  // gives no value and is skipped.
  double smallest = 1e12;
  bool found = false;
  for (unsigned j = 0; j <= n; ++j) {
    const double perElectron = electronEnergyGrid[j] / electronDensityGrid[j];
    if (std::isnan(perElectron)) continue;
    const double temperature = std::max(electronReferenceTemperature, perElectron);
    const double density = std::max(1e6, ionDensityGrid[j]);
    const double lambda = std::sqrt(temperature * sheathEvPerJoule * vacuumPermittivity /
                                    (density * elementaryCharge));
    if (lambda < smallest) {
      smallest = lambda;
      found = true;
    }
  }
  // Without a Debye length the grid keeps its size. (Rescaling it to 5e12 m would have the
  // push inject bulk particles with weights of that cell size, which stay in the sheath, many
  // orders of magnitude too heavy, once the grid shrinks back.)
  if (!found) return;

  const double oldCell = cellSize;
  const double oldLength = sheathLength;
  debyeLength = smallest;
  cellSize = 5.0 * debyeLength / (n + 1);
  sheathLength = (n + 1) * cellSize;
  wallPotential = surfacePotential;
  edgePotential = 0.0;
  // Each particle keeps its cell and its fraction of the cell.
  for (unsigned i = 0; i < particleCount; ++i) {
    const double cell = std::floor(position[i] / oldCell);
    const double fraction = (position[i] - cell * oldLength / (n + 1)) / oldCell;
    position[i] = cell * sheathLength / (n + 1) + fraction * cellSize;
  }
}
