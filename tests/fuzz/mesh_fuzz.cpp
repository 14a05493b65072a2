// charge.pts, charge.elmt and charge.bnd. The element and boundary readers see a mesh of eight
// nodes (a unit cube), as they would after the node file.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "core/MeshArrays.h"
#include "mesh/MeshFiles.h"

namespace {

// Feeds the input to one of three mesh readers, chosen by the first byte modulo 4, with the
// element reader taking two of the four values. The node reader starts from an empty mesh, while
// the others first get the cube from this helper.
void ReadCubeNodes(MeshArrays& mesh) {
  std::istringstream nodes(
      "1 -1 0 0 0\n2 -1 1 0 0\n3 -1 1 1 0\n4 -1 0 1 0\n"
      "5 -1 0 0 1\n6 -1 1 0 1\n7 -1 1 1 1\n8 -1 0 1 1\n");
  const NodeReadResult read = ReadNodeLines(nodes, nullptr, mesh.nodes, FuzzNullStream());
  // ReadNodeLines receives only the node list, so the count and the index set 0 to 7 are filled in
  // here.
  mesh.nodeCount = read.count;
  for (int i = 0; i < mesh.nodeCount; ++i) mesh.nodeIndexSet.insert(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  const FuzzInput input = SplitFuzzInput(data, size, 4);
  std::istringstream in(input.text);
  MeshArrays mesh;
  switch (input.selector) {
    case 0: {
      ReadNodeLines(in, nullptr, mesh.nodes, FuzzNullStream());
      break;
    }
    case 1:
    case 2: {
      ReadCubeNodes(mesh);
      ElementReadOptions options;
      // Selector 1 reads with both options off, selector 2 with both on.
      options.minVolumeFilter = input.selector == 2;
      options.buildMetisTetrahedra = input.selector == 2;
      ReadElementLines(in, nullptr, mesh, options, FuzzNullStream());
      RebuildNodeVolumeIds(mesh);
      break;
    }
    default: {
      ReadCubeNodes(mesh);
      ReadBoundaryLines(in, mesh, FuzzNullStream());
      break;
    }
  }
  return 0;
}
