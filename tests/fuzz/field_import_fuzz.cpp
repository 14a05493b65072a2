// The imported field files, and the match of their points to a small node list.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "decks/FieldImportReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 1);
  std::istringstream in(input.text);
  FieldImport record;
  record.name = "field.dat";
  if (!ReadFieldImportStream(record, in, FuzzNullStream())) return 0;
  NodeList nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(Point3{0.1 * i, 0.0, 0.0});
  AttachFieldImportNodes(record, nodes, FieldImportMatchTolerance(nodes));
  return 0;
}
