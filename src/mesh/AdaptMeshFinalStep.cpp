/*
 * Rebuilds or extends the data derived from the mesh after nodes and elements were added. The
 * order follows the dependencies: node-element pairs first, then neighbours, the partition, the
 * owned-node lists, the element families, and last the volumes, node data and coefficients.
 * Changed elements overwrite their slot in a family while appended ones get a new slot, and the
 * collected slots tell each family what to recompute. The barriers and the partitioning need the
 * processes to call it together.
 */
#include "mesh/AdaptMeshFinalStep.h"

#include <iostream>
#include <memory>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "mesh/ParallelProblemPartition.h"

namespace {

// An entry holds the corner nodes followed by the volume index, so 8 corners give length 9. The
// result indexes familyElements and familyIndex; -1 marks a length that belongs to no family.
int KindOf(std::size_t entryLength) {
  switch (entryLength) {
    case 9:
      return hexahedronKind;
    case 7:
      return prismKind;
    case 5:
      return tetrahedronKind;
    default:
      return -1;
  }
}

void Announce(std::ostream& log, int phase) {
  log << "AdaptMesh Final Step " << phase << "/" << 5 << '\n';
}

}  // namespace

bool AdaptMeshFinalStep(MeshArrays& mesh, ParallelProblem& problem, int me, int processCount,
                        const std::vector<int>& changedElements,
                        const std::vector<int>& newElements,
                        const std::vector<std::vector<int>>& bodies, std::ostream& log,
                        const ElementCoefficientOptions& options) {
  // The topology kernels work on mesh.nodeCount nodes, so the new count is in place from here on;
  // the nodes from the old count onwards are the new ones.
  const int oldCount = mesh.nodeCount;
  const int nodeTotal = static_cast<int>(mesh.nodes.size());
  mesh.nodeCount = nodeTotal;
  const int elementCount = static_cast<int>(mesh.elements.size());

  MeshBarrier();
  Announce(log, 1);
  mesh.nodeElements.assign(nodeTotal, {});
  for (int e = 0; e < elementCount; ++e) {
    const auto& entry = mesh.elements[e];
    if (KindOf(entry.size()) < 0) continue;
    // The bound leaves out the last number, which is the volume index and not a node.
    for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
      mesh.nodeElements[entry[k]].emplace_back(e, static_cast<int>(k));
    }
  }

  MeshBarrier();
  Announce(log, 2);
  // The new nodes have no neighbour list yet: the lists are rebuilt for every node before the
  // spacings are read from them.
  ComputeNodeNeighbours(mesh);

  MeshBarrier();
  Announce(log, 3);
  MeshBarrier();
  // On failure the families, volumes and node data are still untouched, but nodeCount and the node
  // lists already describe the new mesh.
  if (!PartitionVolumeMesh(problem, mesh, computeComm, RunPartitionerSettings(), processCount,
                           std::cerr)) {
    log << "The volume mesh could not be partitioned; the run stops." << '\n';
    return false;
  }
  MeshBarrier();
  Announce(log, 4);

  static const std::vector<int> none;
  // A reference into the partition's lists, used until the coefficients are built, so ownedNodes
  // must not change in between. A process without a list gets the static empty one, which outlives
  // the call.
  const std::vector<int>& owned =
      me >= 0 && me < static_cast<int>(problem.ownedNodes.size()) ? problem.ownedNodes[me] : none;
  BuildOwnedNodeElements(mesh, owned);

  std::array<std::vector<int>, 3> positions;
  // Existing positions are kept; new elements start at -1, which means not stored in that family.
  for (auto& index : mesh.familyIndex) index.resize(elementCount, -1);
  for (int e : changedElements) {
    const int kind = e >= 0 && e < elementCount ? KindOf(mesh.elements[e].size()) : -1;
    if (kind < 0) {
      log << "problem in element (code 061223a)" << '\n';
      continue;
    }
    int& position = mesh.familyIndex[kind][e];
    // Overwriting in place keeps the positions of the other elements of the family valid.
    if (position >= 0) {
      mesh.familyElements[kind][position] = mesh.elements[e];
    } else {
      position = static_cast<int>(mesh.familyElements[kind].size());
      mesh.familyElements[kind].push_back(mesh.elements[e]);
    }
    positions[kind].push_back(position);
  }
  for (std::size_t i = 0; i < newElements.size(); ++i) {
    const int e = newElements[i];
    const bool stored = e >= 0 && e < elementCount;
    const int kind = stored ? KindOf(mesh.elements[e].size()) : -1;
    if (kind < 0) {
      log << i << " " << e << " " << (stored ? mesh.elements[e].size() : 0) << '\n';
      log << "problem in element (code 061223b)" << '\n';
      continue;
    }
    // The size before the push is the new element's position: a family of 10 stores it at 10.
    // Swapping these two lines would be off by one.
    mesh.familyIndex[kind][e] = static_cast<int>(mesh.familyElements[kind].size());
    mesh.familyElements[kind].push_back(mesh.elements[e]);
    positions[kind].push_back(mesh.familyIndex[kind][e]);
  }

  MeshBarrier();
  Announce(log, 5);
  // The families are built on pointers to the node and element vectors, and one that exists is
  // kept. Recompute below is handed the current pointers again together with the changed
  // positions.
  if (!mesh.hexahedra) {
    mesh.hexahedra =
        std::make_unique<HexahedronFamily>(&mesh.nodes, &mesh.familyElements[hexahedronKind]);
  }
  if (!mesh.prisms) {
    mesh.prisms = std::make_unique<PrismFamily>(&mesh.nodes, &mesh.familyElements[prismKind]);
  }
  if (!mesh.tetrahedra) {
    mesh.tetrahedra =
        std::make_unique<TetrahedronFamily>(&mesh.nodes, &mesh.familyElements[tetrahedronKind]);
  }
  mesh.hexahedra->Recompute(&mesh.nodes, &mesh.familyElements[hexahedronKind],
                            positions[hexahedronKind]);
  mesh.prisms->Recompute(&mesh.nodes, &mesh.familyElements[prismKind], positions[prismKind]);
  mesh.tetrahedra->Recompute(&mesh.nodes, &mesh.familyElements[tetrahedronKind],
                             positions[tetrahedronKind]);
  ComputeVolumes(mesh);

  // Old nodes keep their materials, sources and areas; just the range from the old count onwards
  // is filled.
  if (nodeTotal > oldCount) {
    mesh.nodeMaterials.resize(nodeTotal);
    mesh.nodeSources.resize(nodeTotal);
    RepeatedMessage volumeNumbers(log, "Error in Volume Numbers (code 6a)");
    for (int n = oldCount; n < nodeTotal; ++n) {
      for (const auto& [e, vertex] : mesh.nodeElements[n]) {
        (void)vertex;
        const int v = mesh.elements[e].back();
        if (v < 0 || v >= static_cast<int>(bodies.size())) {
          volumeNumbers.Write();
          continue;
        }
        const auto& body = bodies[v];
        // For example, a body entry {4, 2, 7} gives the node material 2 and sources 4 and 7. The
        // sets drop repeats when several elements of the node share a volume.
        if (body.size() > 1) mesh.nodeMaterials[n].insert(body[1]);
        for (std::size_t k = 0; k < body.size(); ++k) {
          if (k != 1) mesh.nodeSources[n].insert(body[k]);
        }
      }
    }
    // The per-node areas exist only where they were computed for the old nodes.
    if (static_cast<int>(mesh.nodeAreaX.size()) == oldCount) {
      // Values are appended in node order, so node n lands at index n. This holds because the
      // arrays end exactly at the old count.
      for (int n = oldCount; n < nodeTotal; ++n) {
        const auto& pairs = mesh.nodeElements[n];
        double x = 0.0, y = 0.0, z = 0.0;
        // The node takes the mean of its elements' areas along each axis, each divided by the
        // number of elements around it. A node without elements gets zero.
        for (const auto& [e, vertex] : pairs) {
          (void)vertex;
          const std::vector<int> corners(mesh.elements[e].begin(), mesh.elements[e].end() - 1);
          const double count = static_cast<double>(pairs.size());
          x += mesh.ElementArea(1, corners) / count;
          y += mesh.ElementArea(2, corners) / count;
          z += mesh.ElementArea(3, corners) / count;
        }
        mesh.nodeAreaX.push_back(x);
        mesh.nodeAreaY.push_back(y);
        mesh.nodeAreaZ.push_back(z);
      }
    }
  }
  BuildElementCoefficients(mesh, owned, options);
  return true;
}
