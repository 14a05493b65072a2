// environmentsP.dat, environmentsS.dat and environments.dat.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"
#include "plasma/PicEnvironments.h"
#include "plasma/SheathEnvironments.h"
#include "plasma/SurfaceEnvironments.h"

// The first byte modulo 3 picks one of three environment readers, and the remaining bytes become
// the stream it reads. Each case hands its reader freshly made local objects and the discarding
// log. An empty input gives selector 0 and an empty text, so it still reaches the first reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 3);
  std::istringstream in(input.text);
  switch (input.selector) {
    case 0: {
      PicEnvironmentSettings pic;
      pic.ResetEnvironmentDefaults();
      int electron = -1;
      int ion = -1;
      ReadPicEnvironmentStream(in, "environmentsP.dat", pic, electron, ion, FuzzNullStream());
      break;
    }
    case 1: {
      std::vector<PlasmaEnvironment> environments;
      ReadSheathEnvironmentStream(in, "environmentsS.dat", environments, 1000, FuzzNullStream());
      break;
    }
    // Selector 2 lands here, the only value the modulo leaves: a first byte of 5, for example.
    default: {
      SurfaceEnvironments surface;
      int seyForm = 1;
      double minimumDerivative = 0.1;
      ReadSurfaceEnvironmentStream(in, "environments.dat", surface,
                                   SurfaceEnvironmentOutputs{seyForm, minimumDerivative},
                                   FuzzNullStream());
      break;
    }
  }
  return 0;
}
