// Sheath model field half: the tridiagonal solve, the Poisson solve against the analytic potential
// of uniform space charge between two plates, the probe potential, the field and the grid rescale.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SheathFixtures.h"

namespace {

// Dense Gaussian elimination with partial pivoting of the same matrix.
std::vector<double> DenseSolve(const std::vector<double>& diagonal, std::vector<double> b) {
  const std::size_t n = b.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    a[i][i] = diagonal[i];
    if (i > 0) a[i][i - 1] = -1.0;
    if (i + 1 < n) a[i][i + 1] = -1.0;
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i][k] * x[k];
    x[i] = s / a[i][i];
  }
  return x;
}

TEST(SheathTridiagonal, EqualsADenseSolve) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t n : {1, 2, 3, 20, 200}) {
    std::vector<double> diagonal(n);
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
      diagonal[i] = 2.0 + 0.5 * (u(rng) + 1.0);
      values[i] = u(rng);
    }
    if (n > 1) diagonal[n - 1] = 1.0 + 0.5 * (u(rng) + 1.0);  // the fixed-slope edge row
    const std::vector<double> expected = DenseSolve(diagonal, values);
    SolveTridiagonal(diagonal, values);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(values[i], expected[i], 1e-10) << n << ' ' << i;
  }
  std::vector<double> empty;
  SolveTridiagonal({}, empty);
  EXPECT_TRUE(empty.empty());
}

TEST(SheathPotential, UniformSpaceChargeBetweenPlatesIsAParabola) {
  // phi(x) = phi_w + (phi_e - phi_w) x / L + rho x (L - x) / (2 eps): the second difference is
  // exact for it, so the nodes carry it exactly. The electrons' implicit response within the inner
  // step raises the permittivity to eps0 (1 + omega_pe^2 dt^2).
  TestDraws draws;
  const unsigned cells = 20;
  const double dx = 1e-4;
  const double length = cells * dx;
  const double rho = 3e-6;  // [C/m^3]
  for (double density : {0.0, 1e12, 1e14}) {
    SheathModel model = EmptyGrid(draws, cells, dx);
    model.surfacePotential = -7.0;
    model.bulkPotential = 2.0;
    model.innerStep = 1e-10;
    model.gridCharge.assign(cells + 1, rho);
    model.electronDensityGrid.assign(cells, density);
    model.SolvePotential();
    const double omega2 =
        density * elementaryCharge * elementaryCharge / (electronMass * vacuumPermittivity);
    const double eps = vacuumPermittivity * (1.0 + omega2 * 1e-20);
    for (unsigned i = 0; i <= cells; ++i) {
      const double x = i * dx;
      const double expected = -7.0 + 9.0 * x / length + rho * x * (length - x) / (2.0 * eps);
      EXPECT_NEAR(model.gridPotential[i], expected, 1e-9) << density << ' ' << i;
    }
    EXPECT_EQ(model.wallPotential, -7.0);
    EXPECT_EQ(model.edgePotential, 2.0);
    // Linear field: -dphi/dx = -(phi_e - phi_w) / L - rho (L - 2x) / (2 eps), exact for a
    // parabola at the inner nodes by central differences.
    model.ComputeField();
    for (unsigned i = 1; i < cells; ++i) {
      const double x = i * dx;
      EXPECT_NEAR(model.gridField[i], -9.0 / length - rho * (length - 2.0 * x) / (2.0 * eps),
                  1e-6 * 9.0 / length)
          << i;
    }
  }
}

TEST(SheathPotential, TheProbeReadsTheNodeOneDebyeLengthOut) {
  // nodePotential = phi_w + (1 - exp(-d / lambda)) (phi_k - phi_w), k = (N + 2) / 5; a value
  // that is not finite becomes 0, and the result stays within +-potentialLimit.
  TestDraws draws;
  const unsigned cells = 20;  // N = 19, probe node 4
  struct Case {
    double wall;
    double edge;
    double probe;
    double lambda;
    double expected;
  };
  // With no charge the potential is linear: node 4 of 21 lies at 4/20 of the way.
  const Case cases[] = {
      {-10.0, 0.0, 0.0, 1e-3, -10.0},  // at the wall
      {-10.0, 0.0, 1.0, 1e-3, -8.0},   // far outside: node 4
      {-10.0, 0.0, 1e-3, 1e-3, -10.0 + 2.0 * (1.0 - std::exp(-1.0))},
      {-1000.0, 0.0, 1.0, 1e-3, -300.0},  // clamped
      {1000.0, 2000.0, 1.0, 1e-3, 300.0},
      {-10.0, 0.0, 0.0, 0.0, 0.0},  // 0/0: not a number
      {std::numeric_limits<double>::infinity(), 0.0, 1.0, 1e-3, 0.0},
  };
  for (const Case& c : cases) {
    SheathModel model = EmptyGrid(draws, cells, 1e-4);
    model.surfacePotential = c.wall;
    model.bulkPotential = c.edge;
    model.probeDistance = c.probe;
    model.debyeLength = c.lambda;
    model.SolvePotential();
    EXPECT_NEAR(model.nodePotential, c.expected, 1e-9) << c.wall << ' ' << c.probe;
  }
  // The probe node is raised to 1 on the shortest grid.
  SheathModel shortest = EmptyGrid(draws, 2, 1e-4);
  shortest.surfacePotential = -4.0;
  shortest.probeDistance = 1.0;
  shortest.debyeLength = 1e-6;
  shortest.SolvePotential();
  EXPECT_NEAR(shortest.nodePotential, -2.0, 1e-12);
}

TEST(SheathField, InterpolatesInsideTheGridAndVanishesOutside) {
  TestDraws draws;
  SheathModel model = EmptyGrid(draws, 8, 0.125);
  for (unsigned i = 0; i < 9; ++i) model.gridField[i] = 10.0 * i;
  struct Case {
    double x;
    double field;
  };
  const Case cases[] = {{0.0, 0.0},   {0.0625, 5.0},       {0.5, 40.0},
                        {0.99, 79.2}, {1.0 - 1e-12, 80.0}, {1.0, 0.0},
                        {1.5, 0.0},   {-1e-12, 0.0},       {std::nan(""), 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(model.FieldAt(c.x), c.field, 1e-9) << c.x;
}

TEST(SheathField, CubicGradientReproducesAQuadraticPotential) {
  // Central-difference tangents are exact for a quadratic, and a cubic Hermite interpolant with
  // exact values and tangents reproduces it: the gradient coefficients give phi' in every inner
  // cell. (The cubic-mode field is minus half of that gradient.)
  TestDraws draws;
  SheathModel model = EmptyGrid(draws, 8, 0.125);
  model.cubicField = true;
  auto phi = [](double x) { return 3.0 * x * x - 2.0 * x + 1.0; };
  for (unsigned i = 0; i < 9; ++i) model.gridPotential[i] = phi(i * 0.125);
  model.ComputeField();
  for (unsigned j = 1; j < 7; ++j) {
    for (double s : {0.0, 0.3, 0.7}) {
      const double x = (j + s) * 0.125;
      const double gradient =
          (model.gradientCoefficients[0][j] * s + model.gradientCoefficients[1][j]) * s +
          model.gradientCoefficients[2][j];
      EXPECT_NEAR(gradient, 6.0 * x - 2.0, 1e-12) << j << ' ' << s;
      EXPECT_NEAR(model.FieldAt(x), -0.5 * (6.0 * x - 2.0), 1e-12);
    }
  }
  for (const auto& list : model.fieldCoefficients) {
    EXPECT_EQ(list, std::vector<double>(8, 0.0));
  }
}

TEST(SheathGrid, RescaleToFiveDebyeLengthsKeepsCellAndFraction) {
  TestDraws draws;
  const unsigned cells = 10;
  SheathModel model = EmptyGrid(draws, cells, 1e-3);
  model.surfacePotential = -3.0;
  const double kT = elementaryCharge;  // 1 eV
  model.electronReferenceTemperature = 0.5 * kT;
  // Cell 3 holds the densest plasma: 1e14 m^-3 of ions and electrons of mean x energy 2 eV.
  // Cell 5 holds colder electrons than the reference: the reference counts. Cell 7 has almost no
  // ions: 1e6 m^-3 counts. Cells without electrons are skipped.
  model.electronDensityGrid.assign(cells, 0.0);
  model.ionDensityGrid.assign(cells, 0.0);
  model.electronEnergyGrid.assign(cells, 0.0);
  model.electronDensityGrid[3] = 1e13;
  model.electronEnergyGrid[3] = 1e13 * 2.0 * kT;
  model.ionDensityGrid[3] = 1e14;
  model.electronDensityGrid[5] = 1e13;
  model.electronEnergyGrid[5] = 1e13 * 0.01 * kT;
  model.ionDensityGrid[5] = 1e14;
  model.electronDensityGrid[7] = 1.0;
  model.electronEnergyGrid[7] = 1e-6 * kT;
  model.ionDensityGrid[7] = 1.0;
  const double positions[] = {0.0, 2.5e-4, 3.9999e-3, 5.5e-3, 9.9999e-3};
  for (double x : positions) PlaceParticle(model, x, 0.0, -elementaryCharge, electronMass, 1.0, 0);
  model.RescaleGrid();

  auto lambda = [](double eV, double n) {
    return std::sqrt(eV * elementaryCharge * sheathEvPerJoule * vacuumPermittivity /
                     (n * elementaryCharge));
  };
  const double expected = std::min(lambda(2.0, 1e14), lambda(0.5, 1e14));
  EXPECT_NEAR(model.debyeLength, expected, 1e-12 * expected);
  EXPECT_DOUBLE_EQ(model.cellSize, 5.0 * expected / cells);
  EXPECT_DOUBLE_EQ(model.sheathLength, 5.0 * expected);
  EXPECT_EQ(model.wallPotential, -3.0);
  EXPECT_EQ(model.edgePotential, 0.0);
  for (unsigned i = 0; i < 5; ++i) {
    const double oldCells = positions[i] / 1e-3;
    const double newCells = model.position[i] / model.cellSize;
    EXPECT_EQ(std::floor(newCells), std::floor(oldCells)) << i;
    EXPECT_NEAR(newCells - std::floor(newCells), oldCells - std::floor(oldCells), 1e-9) << i;
  }
}

TEST(SheathGrid, AGridWithoutElectronsKeepsItsSize) {
  // Right after set-up no push has filled the density grids yet.
  TestDraws draws;
  SheathModel model = SetUpSheath(draws, 400);
  const double cell = model.cellSize;
  const double debye = model.debyeLength;
  const std::vector<double> positions = model.position;
  model.RescaleGrid();
  EXPECT_EQ(model.cellSize, cell);
  EXPECT_EQ(model.debyeLength, debye);
  EXPECT_EQ(model.position, positions);
}

}  // namespace
