// The source deck geo_plexa_int.in, the spectrum files, spectrum.multiples and the NIEL tables.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mesh/VolumetricsContext.h"
#include "transport/NielTables.h"
#include "transport/SourceDeck.h"
#include "transport/SpectrumTables.h"

// The first byte modulo 5 chooses the reader. Case 0 normalises the source deck and scans the
// result only if no problem was reported, while case 1 gives the raw text straight to the same
// scanner, so the scanner also meets text that the normaliser would have changed or refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 5);
  std::istringstream in(input.text);
  switch (input.selector) {
    case 0: {
      const NormalisedDeck deck = NormaliseSourceDeck(in);
      if (!deck.problem) {
        std::istringstream normalised(deck.text);
        ScanSourceDeck(normalised);
      }
      break;
    }
    case 1:
      ScanSourceDeck(in);
      break;
    case 2: {
      SourceBuildState state;
      ReadSpectrumMultiples(in, state, FuzzNullStream());
      break;
    }
    case 3: {
      VolumetricsContext context;
      // The tables are reset for one source and the state gets one section, so that index 0 passed
      // to ReadSpectrum below has an entry.
      ResetSourceTables(context, 1);
      SourceBuildState state;
      state.sections.resize(1);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      ReadSpectrum(0, lines, 2, context, state, FuzzNullStream());
      break;
    }
    default: {
      std::string error;
      ParseNielTables(in, "niel.dat", error);
      break;
    }
  }
  return 0;
}
