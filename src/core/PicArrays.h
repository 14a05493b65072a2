#pragma once
// The arrays of the global object that the particle model writes and the field solver, the rate
// tables, the fluid model and the result writers read. Mixed into ReadNew, so they keep their flat
// names (sim.elementEnergy).
//
// The moment rows the node values read (density, temperature, momentum and their sums, the element
// charge) are the global object's ParticleElementMoments (core/NodeMoments.h); these are the
// particle model's other arrays. Every row has one double per mesh element on every process, and
// each process adds its own particles before the rows are summed over the particle processes.

#include <array>
#include <cstddef>
#include <unordered_set>
#include <vector>

// One face an element of this process's particle list shares with another element: the
// neighbour and the face's first three nodes.
struct NeighbourFace {
  int element = -1;
  std::array<int, 3> nodes{};
  bool operator==(const NeighbourFace&) const = default;
};

struct PicGlobalArrays {
  // Rows as the moment rows: row 0 for all environments, row k + 1 for environment k.
  std::vector<std::vector<double>> elementWeight;  // summed weight
  std::vector<std::vector<double>> elementEnergy;  // [J] summed kinetic energy
  std::vector<double> picDebyeTerm;  // [m^-2] per element: sum over environments of 1/lambda_D^2

  std::vector<double> nodeChargeDensity, nodeChargeDensityPrevious;  // [C/m^3]
  std::vector<double> nodeCurrentX, nodeCurrentY, nodeCurrentZ;      // [A/m^2]
  // Per element, the charge absorbed at special boundaries over the element volume [C/m^3], all
  // that the element collected up to this and up to the previous step, summed over the processes
  // once the step has deposited.
  std::vector<double> specialBoundaryCharge, specialBoundaryChargePrevious;

  // Per position in this process's particle element list (elementLocalIndex), the elements that
  // share a face with it, each once, in the order the location walk tries them.
  std::vector<std::vector<NeighbourFace>> elementNeighbourFaces;
  // Every node of every face of a "PIC Sheath Model" surface.
  std::unordered_set<int> sheathNodes;
  // Per node, the sheath results of the faces at it (0 where no sheath face is), rebuilt in every
  // particle step: the potential at the first volume nodes, the Boltzmann sheaths' Debye length,
  // probe distance, edge speed and edge potential, and the kinetic sheaths' edge momentum
  // (electron x, y, z, ion x, y, z).
  std::vector<double> sheathNodePotential, sheathNodeDebyeLength, sheathNodeProbeDistance,
      sheathNodeEdgeVelocity, sheathNodeEdgePotential;
  std::array<std::vector<double>, 6> sheathNodeMomentum;

  // After a remesh, before the mesh structures are rebuilt: the arrays the field solver reads
  // follow the new element and node counts, entries kept and new ones 0. nodeChargeDensity with
  // "PIC_Source", the node currents as well under ECSim, specialBoundaryCharge with "ParticlePIC".
  void ResizeForMesh(std::size_t elements, std::size_t nodes, bool picSource, bool ecsim,
                     bool particlePicSource);
};
