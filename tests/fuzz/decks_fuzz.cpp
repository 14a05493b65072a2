// globalSim.dat and charge.call.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ReadNew.h"
#include "decks/GlobalSim.h"

// An even first byte sends the text to ReadGlobalSim, an odd one splits it into lines for
// ParseCallLines after the defaults are reset, and FinishCall runs only if those lines were
// accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 2);
  ReadNew r;
  if (input.selector == 0) {
    std::istringstream in(input.text);
    ReadGlobalSim(in, r, 1, [] {});
  } else {
    r.ResetCallDefaults();
    std::vector<std::string> lines;
    std::istringstream in(input.text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (r.ParseCallLines(lines)) r.FinishCall();
  }
  return 0;
}
