// The current model of one element against Langmuir probe theory: the slopes the implicit step
// linearises with, the field term, the conduction through the layer, and the model as the field
// solver reaches it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Constants.h"
#include "fem/SurfaceFieldCoupling.h"
#include "surface/SurfaceElementCurrents.h"
#include "surface/SurfaceStepFixture.h"

namespace {

constexpr double density = 1e10;  // [m^-3]
constexpr double T = 2.0;         // [eV]

// Random thermal currents of hydrogen plasma electrons and protons [A/m^2].
double ElectronThermal() {
  return elementaryCharge * density *
         std::sqrt(elementaryCharge * T / (2.0 * piValue * electronMass));
}
double IonThermal() {
  return elementaryCharge * density *
         std::sqrt(elementaryCharge * T / (2.0 * piValue * protonMass));
}
// Retarded electrons and orbit-limited ions on a surface below the plasma potential.
double Collected(double V) {
  return -ElectronThermal() * std::exp(V / T) + IonThermal() * (1.0 - V / T);
}
double CollectedSlope(double V) {
  return -ElectronThermal() / T * std::exp(V / T) - IonThermal() / T;
}

PlasmaEnvironment Maxwellian(int species) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = density;
  e.temperature = T;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

// A surface that emits nothing: no secondaries, no ion yield, no photoelectrons (dark), and
// backscatter only above 50 eV, far in the tail of a 2 eV plasma.
std::shared_ptr<SurfaceMaterial> Inert(bool conductor) {
  auto m = BoundSolution::Material(conductor ? "metal" : "film", conductor);
  m->bulkConductivity = conductor ? 3.5e7 : 1e-12;
  return m;
}

struct PlasmaScope {
  SurfaceSettingsScope settings;
  StepSettingsScope stepSettings;
};

TEST(SurfaceElementCurrents, PotentialSlopeSecantNearZeroElseLocal) {
  PlasmaScope scope;
  ReadNew::SurfacePotentials s;
  s.environments = {Maxwellian(1), Maxwellian(2)};
  const auto material = Inert(false);
  const SurfaceElement element;
  EXPECT_NEAR(EnvironmentCurrent(s, -3.0, *material, element), Collected(-3.0),
              1e-9 * std::abs(Collected(-3.0)));
  struct Case {
    double V;
    double expected;
    double tolerance;  // relative
  };
  const Case cases[] = {
      // From -10 V to -0.01 V the step linearises along the secant to 0 V.
      {-5.0, (Collected(-5.0) - Collected(0.0)) / -5.0, 1e-9},
      {-0.01, (Collected(-0.01) - Collected(0.0)) / -0.01, 1e-9},
      // Elsewhere the local slope.
      {-0.005, CollectedSlope(-0.005), 1e-3},
      {-20.0, CollectedSlope(-20.0), 1e-3},
      {-10.0, CollectedSlope(-10.0), 1e-3},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(s.CurrentDerivative(c.V, *material, element), c.expected,
                c.tolerance * std::abs(c.expected))
        << "at " << c.V << " V";
  }
}

TEST(SurfaceElementCurrents, FieldSlopeOnlyWhereTheFieldCanMatter) {
  struct Case {
    const char* what;
    bool limit;
    double intensity;
    int allNegative;
    bool zero;
  };
  const Case cases[] = {{"limit off", false, 1.0, 0, true},
                        {"dark and every field inward", true, 0.0, 1, true},
                        {"dark, some field outward", true, 0.0, 0, false},
                        {"lit, every field inward", true, 1.0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlasmaScope scope;
    sim.environmentClock->periodIntensity = {c.intensity};
    ReadNew::SurfacePotentials s;
    s.environments = {Maxwellian(1), Maxwellian(2)};
    s.fieldChargeLimit = c.limit;
    s.allFieldsNegative = c.allNegative;
    s.activeNormalField = 0.0;
    s.activeLimitLength = 1.0;
    s.totalArea = 10.0;
    s.minimumPotential = -100.0;
    // A field outward at the element lifts the potential the secondaries see, so the yields
    // matter here.
    auto material = Inert(false);
    material->deltaMax = 2.0;
    material->eMax = 0.3;
    material->range1 = 100.0;
    material->exponent1 = 1.35;
    material->exponent2 = 1.0;
    material->seyRangeScale = 0.02;
    const SurfaceElement element;
    const double slope = s.NormalFieldDerivative(-2.0, *material, element);
    if (c.zero) {
      EXPECT_EQ(slope, 0.0);
    } else {
      EXPECT_NE(slope, 0.0);
      EXPECT_TRUE(std::isfinite(slope));
    }
    EXPECT_EQ(s.activeNormalField, 0.0);
  }
}

// Conduction through the layer carries (Vg - V) sigma / d into the element and the same out of
// the ground; a conductor has no layer.
TEST(SurfaceElementCurrents, LayerConductionAndTheGround) {
  PlasmaScope scope;
  ReadNew::SurfacePotentials s;
  s.bulkFlux.assign(2, 7.0);
  s.groundPotential = 4.0;
  const SurfaceElement element;
  const auto film = Inert(false);
  s.activeRow = 0;
  const double I = ElementCurrent(s, -6.0, *film, element, 4.0);
  EXPECT_DOUBLE_EQ(I, 10.0 * 1e-12 / 1e-4);
  EXPECT_DOUBLE_EQ(s.bulkFlux[0], I);
  EXPECT_DOUBLE_EQ(s.groundBulkCurrent, -I);
  // An element on another chassis leaves this ground alone.
  ElementCurrent(s, -6.0, *film, element, 3.0);
  EXPECT_DOUBLE_EQ(s.groundBulkCurrent, -I);
  s.activeRow = 1;
  EXPECT_EQ(ElementCurrent(s, -6.0, *Inert(true), element, 4.0), 0.0);
  EXPECT_EQ(s.bulkFlux[1], 0.0);
}

// The field solver installs the model in its coupling record and evaluates it at node potentials
// for the element and the field it names there.
TEST(SurfaceElementCurrents, FieldSolverReachesTheEnvironmentCurrent) {
  PlasmaScope scope;
  BoundSolution b(TestMesh::Icosphere(1.0, 0), 10, Inert(false), Inert(true));
  b.solution.environments = {Maxwellian(1), Maxwellian(2)};
  SurfaceFieldCoupling coupling;
  coupling.environmentCurrent = FieldSolverEnvironmentCurrent(b.solution, coupling);
  coupling.elementInput = 12;
  coupling.normalFieldInput = -3.0;
  EXPECT_NEAR(coupling.environmentCurrent(-4.0), Collected(-4.0), 1e-9 * std::abs(Collected(-4.0)));
  EXPECT_EQ(b.solution.activeNormalField, -3.0);
  coupling.elementInput = 20;  // past the elements
  EXPECT_EQ(coupling.environmentCurrent(-4.0), 0.0);
}

}  // namespace
