#pragma once
// The surface-charging description of the vehicle surface: the SEY form number, the surface nodes
// and triangles, the materials and their assignment to elements, and, in the object-cast run, the
// export of the surface model as baseObject.xml.
//
// The whole-vehicle object (chassis -1) fills the surface tables of the global object
// (surfaceNodes, surfaceTriangles, surfaceMaterials); an object for chassis c (1 to n) keeps its
// own tables (localNodes with every node of nodes.dat, localTriangles and localElementMaterials
// with only the elements of chassis c, in mesh.dat order). The reading constructor does all the
// reading; afterwards the object is a passive container. A copy shares the material records.
//
// Problems never stop the construction early except where noted: each is logged and recorded in
// the flags, which the surface solution's checks test in the order filesOpened, materialsValid,
// meshValid, then meshElementCount against materialLineCount.
//
// Files, all in the working directory:
//   environments.dat  line 1: a word, then the SEY form number (1, 2 or 3)
//   nodes.dat         lines 1 and 2 headers ("Clean True" anywhere in line 1 renumbers the
//                     nodes); then per node an identifier (not used), x, y, z [m], ...;
//                     empty lines are not nodes. Node k is the k-th node line.
//   mesh.dat          lines 1 to 3 headers; then per element six words and the three corner node
//                     numbers; lines of fewer than seven fields are not elements.
//   materials_defined.dat  decks/MaterialDeck.h
//   elements_materials.dat one line per element of mesh.dat (every line counts, empty ones too):
//                     material name, boundary number, an integer whose sign says whether the
//                     element lies on that FEM boundary (negative: it does), two integers not
//                     used; a missing integer counts as -1000.
//   chargeLimit.dat   line 1: "NOCL" anywhere switches the low-conductivity clamp off for the
//                     materials read by later objects.
//   baseObject.xml    written in the object-cast run (MeshInitializeXml.cpp).

#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/MeshTypes.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"

class ReadNew;
extern ReadNew sim;

class mesh_initialize {
public:
  // Empty, in the initial state; reads nothing.
  explicit mesh_initialize(ReadNew& global = sim);
  // Reads everything for chassis -1 (the whole vehicle) or chassis 1 to n into `global`'s tables
  // or its own. Collective on MPI_COMM_WORLD: every process constructs the same objects in the
  // same order.
  explicit mesh_initialize(int chassis, ReadNew& global = sim);

  // Elements of this object whose material is not a conductor.
  int dielectricElementCount = 0;
  int materialNameWidth = 1;                       // longest material name + 1
  NodeList localNodes;                             // chassis object: every node of nodes.dat
  std::vector<std::array<int, 3>> localTriangles;  // chassis object: 1-based node numbers
  std::vector<std::shared_ptr<SurfaceMaterial>> localElementMaterials;  // empty: none
  std::vector<SurfaceElement> localElements;  // sized and filled by the surface solution
  // Every material of materials_defined.dat in file order (every object holds them all).
  std::vector<std::shared_ptr<SurfaceMaterial>> materialList;
  // FEM boundary number -> indices of this object's elements on it.
  std::map<int, std::vector<int>> boundaryElementLists;
  // Node number (1-based, after renumbering) -> this object's elements using it, once per corner.
  std::map<int, std::vector<int>> nodeElementLists;
  // "Clean True": old node index (0-based line position in nodes.dat) -> new node index (0-based).
  std::unordered_map<int, int> nodeRenumbering;
  int meshElementCount = 0;   // element lines of mesh.dat (all chassis)
  int materialLineCount = 0;  // lines of elements_materials.dat (all chassis)
  bool meshValid = false;
  bool filesOpened = true;
  bool materialsValid = true;
  // Object-cast run: baseObject.xml was written in full (the same on every process).
  bool baseObjectWritten = false;

  void ReadSEYForm();
  // nodes.dat and mesh.dat into the whole vehicle's tables, or a chassis object's. Collective on
  // MPI_COMM_WORLD.
  void ReadMesh();
  void ReadMesh(int chassis);
  // The "Clean True" renumbering and node reading into the whole vehicle's node table or the
  // object's own; the chassis number takes no part.
  void CleanNodes();
  void CleanNodes(int chassis);
  // materials_defined.dat, its tribo data files and elements_materials.dat.
  void ReadMaterials();
  void ReadMaterials(int chassis);
  // baseObject.xml from the whole vehicle's tables and materialList. False, after a log line,
  // when the file cannot be written in full.
  bool WriteBaseObjectXml() const;
  // The same document to a stream.
  void WriteBaseObjectXml(std::ostream& out) const;

private:
  void ReadMeshOf(int chassis);
  void CleanNodesInto(NodeList& table);
  void ReadMaterialsOf(int chassis);

  ReadNew* global_ = nullptr;  // the tables and settings of the run; not owned
};

// A surface-charging input file that cannot be opened: noted as the cause of the refusal of the
// run, with where it was looked for and what the run reads (core/Log.h).
void NoteMissingSurfaceFile(std::string_view name);
