// The surface-charging decks: the material deck and its tribo tables, timeSteps.dat,
// chargeLimit.dat, SurfaceStabilityControl.in, SurfaceConvergenceTolerance.in and
// chassis_defined.dat.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"
#include "core/SurfaceMaterial.h"
#include "decks/MaterialDeck.h"
#include "surface/SurfaceChargingDriver.h"
#include "surface/SurfaceSetupDecks.h"

namespace {

// Sends the input to one of seven deck readers by the first byte modulo 8; the material deck takes
// two of the eight values, one for each secondary-emission form number. This helper reads the
// block count first and then that many blocks, each into a fresh material.
void ReadMaterials(std::istream& in, int seyForm) {
  MaterialDeck deck(in, "materials.dat");
  int count = 0;
  if (!deck.ReadCount(count, FuzzNullStream())) return;
  MaterialBlockOptions options;
  options.seyFormNumber = seyForm;
  // The clamp goes with form 2 only, so the two selectors differ in both options.
  options.conductivityClamp = seyForm == 2;
  for (int i = 0; i < count; ++i) {
    SurfaceMaterial material;
    // The count comes from the input and may far exceed the blocks present; a block cut short ends
    // the loop early.
    if (deck.ReadBlock(material, options, FuzzNullStream()) == MaterialDeck::Block::cutShort) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 8);
  std::istringstream in(input.text);
  switch (input.selector) {
    case 0:
    case 1:
      // Selectors 0 and 1 become form numbers 1 and 2.
      ReadMaterials(in, static_cast<int>(input.selector) + 1);
      break;
    case 2: {
      SurfaceMaterial material;
      ReadTriboRows(in, "tribo.dat", material, FuzzNullStream());
      break;
    }
    case 3:
      ReadTimeStepDeck(in, "timeSteps.dat", FuzzNullStream());
      break;
    case 4:
      ReadChargeLimitDeck(in, "chargeLimit.dat", FuzzNullStream());
      break;
    case 5:
      ReadStabilityValues(in, "SurfaceStabilityControl.in", FuzzNullStream());
      break;
    case 6:
      ReadToleranceValue(in);
      break;
    default: {
      SurfaceChargingDriver driver;
      // Three potentials and a 3 x 3 resistance table, all zero, are sized before the coupling is
      // read.
      driver.fixedChassisPotentials.assign(3, 0.0);
      driver.chassisResistances.assign(3, std::vector<double>(3, 0.0));
      driver.ReadChassisCoupling(in);
      break;
    }
  }
  return 0;
}
