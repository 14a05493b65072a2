// plexa-boxmesh: writes charge.pts, charge.elmt and charge.bnd of a structured box mesh.
//   plexa-boxmesh [--kind hex|tet|prism|mixed] [--cells NX NY NZ] [--size LX LY LZ]
//                 [--origin X Y Z] [--out DIR]

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/BoxMeshGenerator.h"

namespace {

// Returns 2, the exit status for a bad command line, so that callers can print the usage and leave
// main in one statement; 1 is kept for a failed write.
int Usage() {
  std::cerr << "usage: plexa-boxmesh [--kind hex|tet|prism|mixed] [--cells NX NY NZ]"
               " [--size LX LY LZ] [--origin X Y Z] [--out DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  BoxMeshSpec spec;
  std::string out = ".";
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Must run before any value is read, while i still indexes the option: with three arguments
      // and --cells at i = 0, need(3) finds 0 + 3 >= 3 and throws instead of letting ++i run past
      // the end.
      auto need = [&](std::size_t n) {
        if (i + n >= args.size()) throw std::invalid_argument(a + " needs " + std::to_string(n));
      };
      if (a == "--kind") {
        need(1);
        if (!ParseBoxElementKind(args[++i], spec.kind)) return Usage();
      } else if (a == "--cells") {
        need(3);
        for (int d = 0; d < 3; ++d) spec.cells[d] = std::stoi(args[++i]);
      } else if (a == "--size") {
        need(3);
        for (int d = 0; d < 3; ++d) spec.size[d] = std::stod(args[++i]);
      } else if (a == "--origin") {
        need(3);
        // Values are consumed by position, so a negative coordinate such as -1 is never taken for
        // an option.
        for (int d = 0; d < 3; ++d) spec.origin[d] = std::stod(args[++i]);
      } else if (a == "--out") {
        need(1);
        out = args[++i];
      } else {
        return Usage();
      }
    }
  } catch (const std::exception& e) {
    // Also catches what std::stoi and std::stod throw on text that is not a number or is out of
    // range.
    std::cerr << "plexa-boxmesh: " << e.what() << '\n';
    return Usage();
  }
  for (int d = 0; d < 3; ++d) {
    // The negated comparison also rejects NaN, which std::stod accepts and size <= 0.0 would let
    // through.
    if (spec.cells[d] < 1 || !(spec.size[d] > 0.0)) {
      std::cerr << "plexa-boxmesh: cell counts must be at least 1 and sizes positive\n";
      return 2;
    }
  }
  const BoxMesh mesh = GenerateBoxMesh(spec);
  if (!WriteBoxMeshFiles(out, mesh)) {
    std::cerr << "plexa-boxmesh: cannot write the mesh files in " << out << '\n';
    return 1;
  }
  std::cout << mesh.nodes.size() << " nodes, " << mesh.elements.size() << " elements, "
            << mesh.boundaryFaces.size() << " boundary faces written to " << out << '\n';
  return 0;
}
