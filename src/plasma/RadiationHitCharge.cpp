/*
 * Turns one particle hit into a net charge: the energy is shifted by the surface potential, hits
 * outside the energy window give zero, and the yields of released electrons then scale the
 * incoming charge. The index overload gathers the inputs from `sim` and delegates.
 */
#include "plasma/RadiationHitCharge.h"

#include <cstddef>

#include "core/ReadNew.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"
#include "core/SurfaceTables.h"
#include "plasma/SurfaceYields.h"

double Geant4HitCharge(const RadiationHitSurface& surface, double E, double q) {
  // The energy a charge q gains or loses across the element's potential, in MeV.
  if (surface.hitPotentialCorrection) E -= q * surface.potential / 1e6;
  // Tested after the shift, so the limits apply to the arrival energy: an electron (q = -1) of
  // 0.0005 MeV loses 0.001 MeV at -1000 V and leaves nothing.
  if (E <= 0.0 || E > surface.energyThreshold) return 0.0;
  const SurfaceMaterial& material = *surface.material;
  const double keV = 1000.0 * E;
  if (q < 0.0) {
    const double secondaries =
        surface.seyFormNumber == 1 ? SEY_base_form1(material, keV) : SEY_base_form2(material, keV);
    const double backscattered = BackscatterYield(material, keV);
    // The result can change sign: yields of 1.2 and 0.3 turn -1 into +0.5.
    return q * (1.0 - secondaries - backscattered);
  }
  return q * (1.0 + IonSecondaryYield(material, keV));
}

double Geant4HitCharge(const SurfaceElement& element, double E, double q, int elementIndex) {
  const auto index = static_cast<std::size_t>(elementIndex);
  if (elementIndex < 0 || index >= sim.surfaceTables.surfaceMaterials.size() ||
      !sim.surfaceTables.surfaceMaterials[index]) {
    return 0.0;
  }
  const RadiationHitSurface surface{element.elementPotential, element.hitEnergyLimit,
                                    sim.surfaceTables.surfaceMaterials[index].get(),
                                    sim.surfaceTables.seyFormNumber, sim.hitPotentialCorrection};
  return Geant4HitCharge(surface, E, q);
}
