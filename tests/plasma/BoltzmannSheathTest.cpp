// The Boltzmann sheath against the planar sheath of textbook plasma physics: the Debye length, the
// ion matrix sheath in front of a wall below the bulk, and what the first volume nodes see.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SheathFixtures.h"

namespace {

constexpr double eV = elementaryCharge;  // [J]

SheathModel BoltzmannSheath(double te, double ti, double ne, double ni, double wall, double bulk,
                            double probe) {
  SheathModel model;
  model.probeDistance = probe;
  model.electronTemperature = te * eV;
  model.ionTemperature = ti * eV;
  model.electronDensity = ne;
  model.ionDensity = ni;
  model.surfacePotential = wall;
  model.bulkPotential = bulk;
  model.outerStep = 1e-8;
  model.ionMass = protonMass;
  return model;
}

// lambda_D = sqrt(eps0 kT / (n e^2)) from the SI constants.
double DebyeLength(double temperatureEv, double density) {
  return std::sqrt(vacuumPermittivity * temperatureEv / (density * elementaryCharge));
}

TEST(BoltzmannSheath, DebyeLengthIsTheTwoSpeciesLength) {
  // 1 / lambda^2 = 1 / lambda_e^2 + 1 / lambda_i^2; the formulary's coefficient 7.43 agrees with
  // the SI constants to 0.05 %.
  struct Case {
    double te, ti, ne, ni;
  };
  const Case cases[] = {{1.0, 1.0, 1e12, 1e12}, {10.0, 0.1, 1e10, 2e10}, {5.0, 500.0, 1e15, 1e15}};
  for (const Case& c : cases) {
    SheathModel model = BoltzmannSheath(c.te, c.ti, c.ne, c.ni, 0.0, 0.0, 1.0);
    model.SolveBoltzmannSheath();
    const double de = DebyeLength(c.te, c.ne);
    const double di = DebyeLength(c.ti, c.ni);
    const double expected = 1.0 / std::sqrt(1.0 / (de * de) + 1.0 / (di * di));
    EXPECT_NEAR(model.debyeLength, expected, 1e-3 * expected) << c.te << ' ' << c.ti;
  }
}

TEST(BoltzmannSheath, AWallBelowTheBulkHasTheIonMatrixSheath) {
  // A wall V0 below the bulk repels the electrons; the ions left behind at density n form the
  // matrix sheath, whose thickness from Poisson's equation is s = sqrt(2 eps0 V0 / (e n)) =
  // lambda_De sqrt(2 V0 / Te) (Lieberman & Lichtenberg, Principles of Plasma Discharges, 6.3).
  // With hot ions (lambda_i >> lambda_e) the combined length is the electrons'.
  for (double te : {0.5, 2.0, 10.0}) {
    for (double v0 : {5.0, 50.0, 500.0}) {
      const double n = 1e13;
      SheathModel model = BoltzmannSheath(te, 1e4 * te, n, n, -v0 + 3.0, 3.0, 1.0);
      model.SolveBoltzmannSheath();
      const double matrix = std::sqrt(2.0 * vacuumPermittivity * v0 / (elementaryCharge * n));
      EXPECT_NEAR(model.sheathThickness, matrix, 2e-3 * matrix) << te << ' ' << v0;
    }
  }
  // A wall at or above the bulk: five Debye lengths.
  for (double wall : {3.0, 3.5, 100.0}) {
    SheathModel model = BoltzmannSheath(2.0, 2.0, 1e13, 1e13, wall, 3.0, 1.0);
    model.SolveBoltzmannSheath();
    EXPECT_DOUBLE_EQ(model.sheathThickness, 5.0 * model.debyeLength) << wall;
  }
}

TEST(BoltzmannSheath, TheFirstNodesSeeTheWallInsideTheSheathAndTheBulkOutside) {
  // Te = 1 eV, n = 1e12: lambda_e = 7.43 mm; equal ion values make lambda = 5.26 mm and the
  // five-lambda sheath 26.3 mm.
  const SheathModel probe = [] {
    SheathModel m = BoltzmannSheath(1.0, 1.0, 1e12, 1e12, 0.0, 0.0, 1.0);
    m.SolveBoltzmannSheath();
    return m;
  }();
  const double thickness = probe.sheathThickness;
  struct Case {
    double probe;
    bool inside;
  };
  const Case cases[] = {{1e-3, true},
                        {0.99 * thickness, true},
                        {thickness, false},
                        {1.01 * thickness, false},
                        {1.0, false}};
  for (const Case& c : cases) {
    SheathModel model = BoltzmannSheath(1.0, 1.0, 1e12, 1e12, 2.0, -1.0, c.probe);
    model.SolveBoltzmannSheath();
    EXPECT_EQ(model.nodePotential, c.inside ? 2.0 : -1.0) << c.probe;
    EXPECT_EQ(model.sheathDrop, c.inside ? 0.0 : 3.0) << c.probe;
    EXPECT_EQ(model.wallPotential, 2.0);
    EXPECT_EQ(model.edgePotential, -1.0);
  }
  // No electron temperature with the wall below the bulk leaves the thickness undefined: the
  // nodes see the bulk.
  SheathModel cold = BoltzmannSheath(0.0, 1.0, 1e12, 1e12, -5.0, 0.0, 1e-3);
  cold.SolveBoltzmannSheath();
  EXPECT_TRUE(std::isnan(cold.sheathThickness));
  EXPECT_EQ(cold.nodePotential, 0.0);
  EXPECT_EQ(cold.sheathDrop, -5.0);
}

TEST(BoltzmannSheath, FloorsTheBulkValues) {
  struct Case {
    double ne, ni, ti, tiReference, te, teReference;
    double expectedNe, expectedNi, expectedTi, usedTe;
  };
  const Case cases[] = {
      {1e3, 1e12, 1.0, 0.5, 1.0, 0.5, 1e6, 1e12, 1.0, 1.0},
      {1e12, -5.0, 1.0, 2.0, 1.0, 3.0, 1e12, 1e6, 2.0, 3.0},
      {1e12, 1e12, 0.0, 0.0, 2.0, 0.0, 1e12, 1e12, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    SheathModel model = BoltzmannSheath(c.te, c.ti, c.ne, c.ni, -10.0, 0.0, 1.0);
    model.ionReferenceTemperature = c.tiReference * eV;
    model.electronReferenceTemperature = c.teReference * eV;
    model.SolveBoltzmannSheath();
    EXPECT_EQ(model.electronDensity, c.expectedNe);
    EXPECT_EQ(model.ionDensity, c.expectedNi);
    EXPECT_DOUBLE_EQ(model.ionTemperature, c.expectedTi * eV);
    EXPECT_EQ(model.electronTemperature, c.te * eV);  // not written back
    // The thickness uses the larger electron temperature.
    const double lambda = model.debyeLength;
    EXPECT_NEAR(model.sheathThickness,
                lambda * std::sqrt(2.0 * 10.0 / (c.usedTe * eV * sheathEvPerJoule)),
                1e-12 * model.sheathThickness);
  }
}

TEST(BoltzmannSheath, TheEdgeMovesWithTheChangeOfThickness) {
  SheathModel model = BoltzmannSheath(1.0, 1.0, 1e12, 1e12, -10.0, 0.0, 1.0);
  model.Advance();
  EXPECT_EQ(model.edgeVelocity, 0.0);  // the first step
  const double first = model.sheathThickness;

  model.surfacePotential = -40.0;  // the sheath doubles
  model.Advance();
  EXPECT_NEAR(model.sheathThickness, 2.0 * first, 1e-12 * first);
  EXPECT_EQ(model.previousThickness, first);
  EXPECT_NEAR(model.edgeVelocity, first / 1e-8, 1e-9 * first / 1e-8);

  model.surfacePotential = -1e12;  // faster than 1e7 m/s
  model.Advance();
  EXPECT_EQ(model.edgeVelocity, 1e7);
  model.surfacePotential = -40.0;
  model.Advance();
  EXPECT_EQ(model.edgeVelocity, -1e7);

  model.outerStep = 0.0;  // unchanged thickness over no time: 0 / 0
  model.Advance();
  EXPECT_EQ(model.edgeVelocity, 0.0);
  model.surfacePotential = -10.0;  // a change over no time: clamped
  model.Advance();
  EXPECT_EQ(model.edgeVelocity, -1e7);
  EXPECT_EQ(model.maxSurfacePotential, 1e12);
}

}  // namespace
