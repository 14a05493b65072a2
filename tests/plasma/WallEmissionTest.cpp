// Electron emission from a sheath wall: Richardson-Dushman with Schottky lowering and
// Fowler-Nordheim, checked against values worked out by hand from the published forms.

#include <gtest/gtest.h>

#include <cmath>

#include "plasma/WallEmission.h"

namespace {
constexpr double kelvinPerEv = 11604.525;
constexpr double area = 1e-6;  // [m^2]
constexpr double dt = 1e-9;    // [s]
}  // namespace

TEST(WallEmission, ThermionicElectronsOfAHotWall) {
  const double T = 1500.0 / kelvinPerEv;
  EXPECT_NEAR(ThermionicElectrons(4.0, T, 0.0, area, dt), 612.68, 0.01);
  // 1.2e6 x 1500^2 A/m^2 x exp(-2 / 0.12926) over the area and step.
  const double low = ThermionicElectrons(2.0, T, 0.0, area, dt);
  EXPECT_NEAR(low / 3.2e9, 1.0, 0.02);
  // A field lowers the barrier by sqrt(e^3 E / (4 pi eps0)).
  EXPECT_NEAR(SchottkyLowering(1e9), 1.2001, 1e-4);
  EXPECT_GT(ThermionicElectrons(4.0, T, 1e9, area, dt), 612.68 * std::exp(1.2 / T) * 0.99);
  // Lowering beyond the work function leaves no barrier at all.
  EXPECT_NEAR(ThermionicElectrons(1.0, T, 1e12, area, dt),
              std::pow(1500.0, 2) * area * dt * 1.2e6 / 1.60217662e-19, 1.0);
}

TEST(WallEmission, FieldEmissionAndTheLimitRule) {
  struct Case {
    double field;    // [V/m]
    double minimum;  // electrons
    double maximum;
    bool flag;
    double amount;
  };
  const Case cases[] = {
      {1e9, 1e-12, 1e-9, false, 7.0},  // about 8.2e-11: nothing; the amount keeps its old value
      {3e9, 1000.0, 1e30, true, 1000.0},
      {0.0, 0.0, 0.0, false, 7.0},
  };
  for (const Case& c : cases) {
    const double R = FieldEmissionElectrons(4.5, c.field, area, dt);
    EXPECT_GE(R, c.minimum) << c.field;
    EXPECT_LE(R, c.maximum) << c.field;
    bool flag = !c.flag;
    double amount = 7.0;
    ApplyEmissionLimit(R, flag, amount);
    EXPECT_EQ(flag, c.flag) << c.field;
    EXPECT_DOUBLE_EQ(amount, c.amount) << c.field;
  }
  // Fields beyond 10 V/nm count as 10 V/nm.
  EXPECT_DOUBLE_EQ(FieldEmissionElectrons(4.5, 2e10, area, dt),
                   FieldEmissionElectrons(4.5, 1e10, area, dt));
  struct Limit {
    double electrons;
    bool flag;
    double amount;
  };
  for (const Limit& l :
       {Limit{5e-7, false, -1.0}, Limit{2.5, true, 2.5}, Limit{1e4, true, 1000.0}}) {
    bool flag = !l.flag;
    double amount = -1.0;
    ApplyEmissionLimit(l.electrons, flag, amount);
    EXPECT_EQ(flag, l.flag) << l.electrons;
    EXPECT_DOUBLE_EQ(amount, l.amount) << l.electrons;
  }
}
