// The net charge a radiation hit leaves on a surface element: its own charge, less the secondary
// and backscattered electrons an electron releases, plus the secondaries an ion releases.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ReadNew.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"
#include "core/SurfaceTables.h"
#include "plasma/RadiationHitCharge.h"
#include "plasma/SurfaceYields.h"

namespace {

SurfaceMaterial Aluminium() {
  SurfaceMaterial m;
  m.atomicNumber = 13;
  m.deltaMax = 0.97;
  m.eMax = 0.3;
  m.range1 = 154.0;
  m.exponent1 = 0.8;
  m.range2 = 220.0;
  m.exponent2 = 1.76;
  m.seyRangeScale = 0.05;
  m.protonYield = 0.244;
  m.protonMax = 230.0;
  m.form2Coefficient1 = 1.614 / 0.13;
  m.form2Exponent = 1.67;
  return m;
}

TEST(Geant4HitCharge, ChargeLeftByOneHit) {
  const SurfaceMaterial aluminium = Aluminium();
  const double keV = 1e-3;  // [MeV]
  const auto electronNet = [&](double E, double (*form)(const SurfaceMaterial&, double)) {
    return -(1.0 - form(aluminium, E / keV) - BackscatterYield(aluminium, E / keV));
  };
  struct Case {
    std::string name;
    double potential;  // [V]
    double E;          // [MeV]
    double q;
    int seyForm;
    bool correction;
    double expected;
  };
  const std::vector<Case> cases = {
      {"a neutral particle", 0.0, 0.1, 0.0, 1, true, 0.0},
      {"an electron at the threshold counts", 0.0, 0.5, -1.0, 1, true,
       electronNet(0.5, SEY_base_form1)},
      {"above the threshold nothing", 0.0, 0.5 + 1e-9, -1.0, 1, true, 0.0},
      // 0.3 MeV against -400 kV arrives with no energy.
      {"an electron turned back by the potential", -400000.0, 0.3, -1.0, 1, true, 0.0},
      {"the same without the correction", -400000.0, 0.3, -1.0, 1, false,
       electronNet(0.3, SEY_base_form1)},
      // Falling through +200 kV brings 0.4 MeV above the threshold.
      {"an electron accelerated past the threshold", 200000.0, 0.4, -1.0, 1, true, 0.0},
      {"decelerated into the counted range", -200000.0, 0.6, -1.0, 1, true,
       electronNet(0.4, SEY_base_form1)},
      {"form 2", 0.0, 0.2, -1.0, 2, true, electronNet(0.2, SEY_base_form2)},
      {"form 3 takes form 2", 0.0, 0.2, -1.0, 3, true, electronNet(0.2, SEY_base_form2)},
      {"a proton", 0.0, 0.1, 1.0, 1, true, 1.0 + IonSecondaryYield(aluminium, 100.0)},
      {"an alpha particle slowed by +50 kV", 50000.0, 0.2, 2.0, 1, true,
       2.0 * (1.0 + IonSecondaryYield(aluminium, 100.0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RadiationHitSurface surface{c.potential, 0.5, &aluminium, c.seyForm, c.correction};
    EXPECT_NEAR(Geant4HitCharge(surface, c.E, c.q), c.expected, 1e-12);
  }
  // A slow electron near the yield peak releases more than one electron: the element gains
  // positive charge.
  const RadiationHitSurface surface{0.0, 0.5, &aluminium, 1, true};
  EXPECT_GT(Geant4HitCharge(surface, 0.3 * keV, -1.0), 0.0);
  EXPECT_LT(Geant4HitCharge(surface, 0.2, -1.0), 0.0);
}

// A hit as radiation transport reports it: the element's potential and threshold from its record,
// its material from the global tables, the settings of the run.
TEST(Geant4HitCharge, ReadsTheElementAndTheGlobalTables) {
  const auto aluminium = std::make_shared<SurfaceMaterial>(Aluminium());
  sim.surfaceTables.surfaceMaterials = {aluminium, nullptr};
  sim.surfaceTables.seyFormNumber = 2;
  sim.hitPotentialCorrection = true;
  SurfaceElement element;
  element.elementPotential = -100000.0;
  element.hitEnergyLimit = 0.3;
  const RadiationHitSurface same{-100000.0, 0.3, aluminium.get(), 2, true};
  EXPECT_EQ(Geant4HitCharge(element, 0.25, -1.0, 0), Geant4HitCharge(same, 0.25, -1.0));
  EXPECT_NE(Geant4HitCharge(element, 0.25, -1.0, 0), 0.0);
  // -100 kV slows an electron by 0.1 MeV: 0.25 MeV arrives with 0.15, 0.45 MeV with 0.35, above
  // the element's 0.3.
  EXPECT_EQ(Geant4HitCharge(element, 0.45, -1.0, 0), 0.0);
  sim.hitPotentialCorrection = false;
  EXPECT_EQ(Geant4HitCharge(element, 0.35, -1.0, 0), 0.0);
  // An element without a material, or outside the tables, keeps no charge.
  EXPECT_EQ(Geant4HitCharge(element, 0.25, -1.0, 1), 0.0);
  EXPECT_EQ(Geant4HitCharge(element, 0.25, -1.0, 2), 0.0);
  EXPECT_EQ(Geant4HitCharge(element, 0.25, -1.0, -1), 0.0);
  sim.surfaceTables.surfaceMaterials.clear();
  sim.hitPotentialCorrection = true;
  sim.surfaceTables.seyFormNumber = 1;
}

}  // namespace
