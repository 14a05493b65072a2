// The restart files of the fluid and particle models (their initial node values).

#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"
#include "fluid/FluidInitialFile.h"
#include "pic/PicInitialValues.h"

// The first byte modulo 4 settles two choices at once: its lower bit is the layout flag, and its
// upper bit decides between the fluid reader (0, 1) and the particle reader (2, 3). A byte of 7
// gives selector 3, hence the particle reader with elmerLayout true.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  constexpr std::size_t nodes = 4;
  const FuzzInput input = SplitFuzzInput(data, size, 4);
  std::istringstream in(input.text);
  const bool elmerLayout = input.selector % 2 == 1;
  if (input.selector < 2) {
    std::vector<double> temperature(nodes), massDensity(nodes);
    std::array<std::vector<double>, 3> velocity{
        std::vector<double>(nodes), std::vector<double>(nodes), std::vector<double>(nodes)};
    ReadFluidInitialRecords(in, elmerLayout, nodes, temperature, massDensity, velocity);
  } else {
    PicInitialNodeValues values;
    ReadPicInitialStream(in, "pic_initial.dat", elmerLayout, nodes, 2, values, FuzzNullStream());
  }
  return 0;
}
