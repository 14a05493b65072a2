/*
 * Derives from the raw mesh the per-element and per-node data: shape families, volumes, neighbour
 * lists, spacings and the coefficient rows of this process's nodes. Steps pass their results on
 * through MeshArrays, so order matters: volumes need the families, and coefficients need the
 * owned-node lists that follow the partition. RunNodeNeighbors does the full build, appending to
 * the family and face lists; RunRebuildNodeNeighbors keeps those lists and the connectivity and
 * renews what depends on node positions. Separate functions collect materials, sources and mean
 * areas per node and print the volume table.
 */
#include "mesh/NodeTopology.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ios>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/Log.h"
#include "core/ParticleGeometryVersion.h"
#include "core/ProcessLayout.h"
#include "mesh/ParallelProblemPartition.h"

void MeshBarrier() {
  // A barrier on the null communicator is an MPI error, so a process outside computeComm passes
  // straight through.
  if (computeComm != MPI_COMM_NULL) MPI_Barrier(computeComm);
}

void BuildElementFamilies(MeshArrays& mesh, std::ostream& log) {
  const int count = static_cast<int>(mesh.elements.size());
  // An element stays at -1 in the families it does not belong to, and in all three when its length
  // is not recognized; later code tests for that before it uses a family.
  for (auto& index : mesh.familyIndex) index.resize(count, -1);
  for (int e = 0; e < count; ++e) {
    int kind = -1;
    // An entry holds the node numbers followed by the volume index, so its length is the node
    // count plus one: 9 means 8 nodes, a hexahedron.
    switch (mesh.elements[e].size()) {
      case 9:
        kind = hexahedronKind;
        break;
      case 7:
        kind = prismKind;
        break;
      case 5:
        kind = tetrahedronKind;
        break;
      default:
        log << "problem in element (code 51d)" << '\n';
        continue;
    }
    // The list size is read before the push, so it is the position the copy is about to take: the
    // third tetrahedron gets index 2. Swapping the two lines would shift every index by one.
    mesh.familyIndex[kind][e] = static_cast<int>(mesh.familyElements[kind].size());
    mesh.familyElements[kind].push_back(mesh.elements[e]);
  }
  // The families are built only after the loop, when their element lists are complete.
  mesh.hexahedra =
      std::make_unique<HexahedronFamily>(&mesh.nodes, &mesh.familyElements[hexahedronKind]);
  mesh.prisms = std::make_unique<PrismFamily>(&mesh.nodes, &mesh.familyElements[prismKind]);
  mesh.tetrahedra =
      std::make_unique<TetrahedronFamily>(&mesh.nodes, &mesh.familyElements[tetrahedronKind]);
}

void BuildBoundaryFaceLists(MeshArrays& mesh, std::ostream& log) {
  for (const std::vector<int>& face : mesh.boundaryFaces) {
    // The last number of a face entry is its boundary index, so length 5 is a quadrilateral and
    // length 4 a triangle. A face of another length stays in boundaryFaces but gets no face
    // object.
    if (face.size() == 5) {
      mesh.quadFaceList.push_back(face);
    } else if (face.size() == 4) {
      mesh.triangleFaceList.push_back(face);
    } else {
      log << "problem in element (code 52d)" << '\n';
    }
  }
}

void BuildFaceObjects(MeshArrays& mesh) {
  mesh.quadFaces = std::make_unique<QuadFaceGauss>(&mesh.nodes, &mesh.quadFaceList);
  mesh.boundaryTriangles = std::make_unique<TriangleFamily>(&mesh.nodes, &mesh.triangleFaceList);
}

// A tetrahedron's share is a quarter of its volume; a prism's or hexahedron's depends on its
// shape, and is taken as the field integrates a load, by the row sum of the family's mass
// integrals (the shape functions sum to 1). An element without a family entry shares its volume
// equally among its nodes.
double ShapeVolume(const MeshArrays& mesh, int e, int a) {
  const auto u = static_cast<std::size_t>(e);
  const int nodes = static_cast<int>(mesh.elements[u].size()) - 1;
  const double volume = mesh.elementVolumes[u];
  // A tetrahedron takes the -1 path as well: its equal share, volume / 4, is already exact.
  const int kind = nodes == 8 ? hexahedronKind : nodes == 6 ? prismKind : -1;
  if (kind == -1) return nodes > 0 ? volume / nodes : 0.0;
  const auto& index = mesh.familyIndex[static_cast<std::size_t>(kind)];
  const bool family = kind == hexahedronKind ? mesh.hexahedra != nullptr : mesh.prisms != nullptr;
  if (!family || u >= index.size() || index[u] < 0) return volume / nodes;
  double sum = 0.0;
  for (int b = 0; b < nodes; ++b) sum += mesh.ElementMass(a, b, e);
  return sum;
}

void ComputeVolumes(MeshArrays& mesh) {
  const int count = static_cast<int>(mesh.elements.size());
  mesh.elementVolumes.clear();
  mesh.elementVolumes.reserve(count);
  // All element volumes must be in place before the node loop, because ShapeVolume reads them by
  // element index.
  for (int e = 0; e < count; ++e) mesh.elementVolumes.push_back(mesh.ElementVolume(e));
  mesh.nodeVolume.assign(mesh.nodeCount, 0.0);
  mesh.nodeShapeVolume.assign(mesh.nodeCount, 0.0);
  const int nodesWithLists = std::min<int>(mesh.nodeCount, mesh.nodeElements.size());
  for (int i = 0; i < nodesWithLists; ++i) {
    const auto& pairs = mesh.nodeElements[i];
    // A node without elements keeps the 0 assigned above; going on would divide 0 by 0.
    if (pairs.empty()) continue;
    double sum = 0.0, shape = 0.0;
    for (const auto& [e, j] : pairs) {
      // The two sums answer different questions. For a node in two tetrahedra of volumes 4 and 8,
      // nodeVolume is the mean 6, while nodeShapeVolume is the sum of the quarter shares, 1 + 2 =
      // 3.
      sum += mesh.elementVolumes[e];
      shape += ShapeVolume(mesh, e, j);
    }
    mesh.nodeVolume[i] = sum / static_cast<double>(pairs.size());
    mesh.nodeShapeVolume[i] = shape;
  }
  // Comes last, once both the element and the node volumes are final.
  ParticleGeometryChanged();
}

namespace {

double Distance(const Point3& a, const Point3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void ComputeNodeNeighbours(MeshArrays& mesh) {
  const int n = mesh.nodeCount;
  mesh.nodeSpacing.assign(n, 1e20);
  mesh.nodeNeighbours.assign(n, {});
  // seenBy[j] == i marks node j as met while walking node i: a hash set per node without the
  // allocations.
  std::vector<int> seenBy(n, -1);
  // Gathered in one reused list and copied out at their count: one allocation per node.
  std::vector<int> list;
  const int nodesWithLists = std::min<int>(n, mesh.nodeElements.size());
  for (int i = 0; i < nodesWithLists; ++i) {
    list.clear();
    double s = 1e20;
    for (const auto& [e, vertex] : mesh.nodeElements[i]) {
      (void)vertex;
      const std::vector<int>& entry = mesh.elements[e];
      // Stops one short of the end, since the last number is the volume index and not a node.
      // Writing the test as k + 1 < size also keeps an empty entry from wrapping the unsigned size
      // below zero.
      for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
        const int j = entry[k];
        // Nodes shared by several elements are taken once. For node 7 in elements {7, 1, 2, 3} and
        // {7, 2, 3, 4} the list becomes 7, 1, 2, 3, 4.
        if (seenBy[j] == i) continue;
        seenBy[j] = i;
        list.push_back(j);
        // The node is in its own list, but its distance of 0 to itself would make every spacing 0.
        if (j != i) s = std::min(s, Distance(mesh.nodes[i], mesh.nodes[j]));
      }
    }
    mesh.nodeNeighbours[i].assign(list.begin(), list.end());
    mesh.nodeSpacing[i] = s;
  }
}

void BuildOwnedNodeElements(MeshArrays& mesh, const std::vector<int>& owned) {
  mesh.ownedNodeElements.assign(owned.size(), {});
  mesh.ownedNodeVertices.assign(owned.size(), {});
  for (std::size_t k = 0; k < owned.size(); ++k) {
    const int i = owned[k];
    // The slot stays as an empty list rather than being dropped, so entry k still belongs to
    // owned[k].
    if (i < 0 || i >= static_cast<int>(mesh.nodeElements.size())) continue;
    std::vector<int>& elements = mesh.ownedNodeElements[k];
    std::vector<int>& vertices = mesh.ownedNodeVertices[k];
    elements.reserve(mesh.nodeElements[i].size());
    vertices.reserve(mesh.nodeElements[i].size());
    for (const auto& [e, j] : mesh.nodeElements[i]) {
      // An element paired with the node more than once is kept once, with the first vertex met.
      // Skipping both pushes together keeps the element and vertex lists parallel.
      if (std::find(elements.begin(), elements.end(), e) != elements.end()) continue;
      elements.push_back(e);
      vertices.push_back(j);
    }
  }
}

void BuildElementCoefficients(MeshArrays& mesh, const std::vector<int>& owned,
                              const ElementCoefficientOptions& options) {
  const std::size_t elementCount = mesh.elements.size();
  mesh.elementNodeWeights.assign(elementCount, {});
  for (std::size_t e = 0; e < elementCount; ++e) {
    // Each entry must hold at least its volume index, or the subtraction would wrap around.
    mesh.elementNodeWeights[e].assign(mesh.elements[e].size() - 1, 0.0);
  }
  if (options.nodeVectors) {
    for (auto* vectors :
         {&mesh.elementNodeVectorX, &mesh.elementNodeVectorY, &mesh.elementNodeVectorZ}) {
      vectors->resize(elementCount);
      // Unlike the weights, which start again from zero, these vectors are only resized, so values
      // already in them survive a rebuild.
      for (std::size_t e = 0; e < elementCount; ++e) {
        (*vectors)[e].resize(mesh.elements[e].size() - 1, 0.0);
      }
    }
  }
  ElementCoefficients& lists = mesh.coefficients;
  lists.Clear();
  // The old lists are cleared first, so a process that owns no nodes ends with empty coefficients,
  // not with those of an earlier partition.
  if (owned.empty()) return;
  std::size_t pairs = 0, total = 0;
  // The compact form applies to all owned elements or to none: a single prism, hexahedron or
  // tetrahedron without a family index sends the whole list down the general path. The loop reads
  // ownedNodeElements, so BuildOwnedNodeElements must have run for the same owned list.
  bool tetrahedra = mesh.tetrahedra != nullptr;
  for (std::size_t k = 0; k < mesh.ownedNodeElements.size(); ++k) {
    pairs += mesh.ownedNodeElements[k].size();
    for (const int e : mesh.ownedNodeElements[k]) {
      // One coefficient entry per local node of each owned node-element pair: a node in two
      // tetrahedra and one prism adds 4 + 4 + 6 = 14.
      total += mesh.elements[e].size() - 1;
      tetrahedra =
          tetrahedra && mesh.elements[e].size() == 5 && mesh.familyIndex[tetrahedronKind][e] >= 0;
    }
  }
  if (tetrahedra) {
    // Closed forms: only the pair's family element and vertex are kept.
    std::vector<std::int32_t> pairElement;
    std::vector<std::uint8_t> pairVertex;
    pairElement.reserve(pairs);
    pairVertex.reserve(pairs);
    for (std::size_t k = 0; k < mesh.ownedNodeElements.size(); ++k) {
      for (std::size_t p = 0; p < mesh.ownedNodeElements[k].size(); ++p) {
        // Stores the position within the tetrahedron family, not the mesh element number, because
        // the corners below are indexed by family position.
        pairElement.push_back(mesh.familyIndex[tetrahedronKind][mesh.ownedNodeElements[k][p]]);
        pairVertex.push_back(static_cast<std::uint8_t>(mesh.ownedNodeVertices[k][p]));
      }
    }
    const ElementList& family = mesh.familyElements[tetrahedronKind];
    std::vector<std::array<std::int32_t, 4>> corners(family.size());
    for (std::size_t f = 0; f < family.size(); ++f) {
      // Copies the four corner nodes and leaves out the volume index that ends the entry.
      for (std::size_t l = 0; l < 4 && l < family[f].size(); ++l) corners[f][l] = family[f][l];
    }
    lists.UseTetrahedra(mesh.tetrahedra.get(), std::move(pairElement), std::move(pairVertex),
                        std::move(corners));
    return;
  }
  lists.Reserve(total);
  std::array<double, ElementCoefficients::quantityCount> values{};
  for (std::size_t k = 0; k < mesh.ownedNodeElements.size(); ++k) {
    for (std::size_t p = 0; p < mesh.ownedNodeElements[k].size(); ++p) {
      const int e = mesh.ownedNodeElements[k][p];
      const int i = mesh.ownedNodeVertices[k][p];
      const int n = static_cast<int>(mesh.elements[e].size()) - 1;
      // Room for seven quantities at up to eight nodes. The rows are packed by the actual node
      // count n, not by 8.
      double row[7 * 8];
      if (n == 4) {
        mesh.tetrahedra->CoefficientRow(mesh.familyIndex[tetrahedronKind][e], i, row);
      } else if (n == 6) {
        mesh.prisms->CoefficientRow(mesh.familyIndex[prismKind][e], i, row);
      } else if (n == 8) {
        mesh.hexahedra->CoefficientRow(mesh.familyIndex[hexahedronKind][e], i, row);
      } else {
        // Zeros are appended for every node of an unrecognized element, so the running index of
        // the elements after it still matches the node-element-node nesting.
        values.fill(0.0);
        for (int l = 0; l < n; ++l) {
          mesh.ElementMass(i, l, e);  // writes the code-18l line
          lists.Append(values);
        }
        continue;
      }
      for (int l = 0; l < n; ++l) {
        // Turns the row from quantity-first to node-first order. For a prism (n = 6), quantity 3
        // at node 2 is read from row[3 * 6 + 2] = row[20].
        for (int q = 0; q < 7; ++q) values[static_cast<std::size_t>(q)] = row[q * n + l];
        lists.Append(values);
      }
    }
  }
}

namespace {

const std::vector<int>& OwnedList(const ParallelProblem& problem, int me) {
  // A static empty list lets the function return a reference even when me has no entry; callers
  // then build empty owned lists.
  static const std::vector<int> none;
  if (me < 0 || me >= static_cast<int>(problem.ownedNodes.size())) return none;
  return problem.ownedNodes[me];
}

}  // namespace

bool RunNodeNeighbors(MeshArrays& mesh, ParallelProblem& problem, int me, int processCount,
                      std::ostream& log, const ElementCoefficientOptions& options) {
  BuildElementFamilies(mesh, log);
  MeshBarrier();
  log << "Step " << 1 << "/" << 7 << '\n';
  BuildBoundaryFaceLists(mesh, log);
  log << "Step " << 2 << "/" << 7 << '\n';
  BuildFaceObjects(mesh);
  log << "Step " << 3 << "/" << 7 << '\n';
  MeshBarrier();
  // Needs the families from step 1, since the shape volumes of prisms and hexahedra are summed
  // from their mass integrals.
  ComputeVolumes(mesh);
  log << "Step " << 4 << "/" << 7 << '\n';
  MeshBarrier();
  ComputeNodeNeighbours(mesh);
  MeshBarrier();
  log << "Step " << 5 << "/" << 7 << '\n';
  // Every compute process gets the same verdict: all stop here together rather than go on
  // without owned nodes.
  // The partitioner's messages go to the log as well as to standard error: the log may be the
  // very file that the case directory refuses.
  std::ostringstream partitionErrors;
  const bool partitioned = PartitionVolumeMesh(problem, mesh, computeComm, RunPartitionerSettings(),
                                               processCount, partitionErrors);
  std::cerr << partitionErrors.str() << std::flush;
  log << partitionErrors.str();
  if (!partitioned) {
    log << "The volume mesh could not be partitioned; the run stops." << '\n';
    // Leaves before the owned-node steps, so ownedNodeElements and the coefficient lists are not
    // renewed and must not be relied on after false.
    return false;
  }
  MeshBarrier();
  log << "Step " << 6 << "/" << 7 << '\n';
  // OwnedList may only be read from here on, after the partition; the lists built here are what
  // BuildElementCoefficients walks in the last step.
  BuildOwnedNodeElements(mesh, OwnedList(problem, me));
  MeshBarrier();
  log << "Step " << 7 << "/" << 7 << '\n';
  BuildElementCoefficients(mesh, OwnedList(problem, me), options);
  log << "Leaving femCharge::NodeNeighbors()" << '\n';
  MeshBarrier();
  return true;
}

void RunRebuildNodeNeighbors(MeshArrays& mesh, ParallelProblem& problem, int me, std::ostream& log,
                             const ElementCoefficientOptions& options) {
  // Makes new family objects directly instead of calling BuildElementFamilies, which would append
  // every element to the kept lists a second time. They must come before ComputeVolumes, which
  // integrates with them.
  mesh.hexahedra =
      std::make_unique<HexahedronFamily>(&mesh.nodes, &mesh.familyElements[hexahedronKind]);
  mesh.prisms = std::make_unique<PrismFamily>(&mesh.nodes, &mesh.familyElements[prismKind]);
  mesh.tetrahedra =
      std::make_unique<TetrahedronFamily>(&mesh.nodes, &mesh.familyElements[tetrahedronKind]);
  MeshBarrier();
  log << "Step " << 1 << "/" << 4 << '\n';
  BuildFaceObjects(mesh);
  log << "Step " << 2 << "/" << 4 << '\n';
  MeshBarrier();
  ComputeVolumes(mesh);
  log << "Step " << 3 << "/" << 4 << '\n';
  MeshBarrier();
  mesh.nodeSpacing.assign(mesh.nodeCount, 1e20);
  // Moving nodes changes distances but not connectivity, so the neighbour lists are reused and
  // only the shortest distance is taken again.
  for (int i = 0; i < mesh.nodeCount && i < static_cast<int>(mesh.nodeNeighbours.size()); ++i) {
    double s = 1e20;
    for (int j : mesh.nodeNeighbours[i]) {
      if (j != i) s = std::min(s, Distance(mesh.nodes[i], mesh.nodes[j]));
    }
    mesh.nodeSpacing[i] = s;
  }
  MeshBarrier();
  log << "Step " << 4 << "/" << 4 << '\n';
  // Uses the ownedNodeElements left by the full build, so the partition must be the same as it was
  // then.
  BuildElementCoefficients(mesh, OwnedList(problem, me), options);
  MeshBarrier();
}

void NodeMatForce(MeshArrays& mesh, const std::vector<std::vector<int>>& bodies,
                  std::ostream& log) {
  mesh.nodeMaterials.assign(mesh.nodeCount, {});
  mesh.nodeSources.assign(mesh.nodeCount, {});
  const int nodesWithLists = std::min<int>(mesh.nodeCount, mesh.nodeElements.size());
  RepeatedMessage volumeNumbers(log, "Error in Volume Numbers (code 6a)");
  for (int i = 0; i < nodesWithLists; ++i) {
    int lastVolume = -1;  // a node's elements mostly share one volume: its sets are filled once
    for (const auto& [e, j] : mesh.nodeElements[i]) {
      (void)j;
      const int v = mesh.elements[e].back();
      // A stray index skips only this pairing; the node still collects from its other elements.
      if (v < 0 || v >= static_cast<int>(bodies.size())) {
        volumeNumbers.Write();
        continue;
      }
      if (v == lastVolume) continue;
      lastVolume = v;
      const std::vector<int>& body = bodies[v];
      // A body lists a source, then a material, then further sources: {2, 5, 7} gives material 5
      // and sources 2 and 7. The numbers are stored as they stand; BuildNodeConstraintMaps later
      // subtracts 1 and skips those below 1.
      if (body.size() > 1) mesh.nodeMaterials[i].insert(body[1]);
      if (!body.empty()) mesh.nodeSources[i].insert(body[0]);
      for (std::size_t k = 2; k < body.size(); ++k) mesh.nodeSources[i].insert(body[k]);
    }
  }
}

void NodeAreas(MeshArrays& mesh) {
  for (int i = 0; i < mesh.nodeCount; ++i) {
    double x = 0.0, y = 0.0, z = 0.0;
    const std::size_t m =
        i < static_cast<int>(mesh.nodeElements.size()) ? mesh.nodeElements[i].size() : 0;
    // A node without elements skips the division and still pushes zeros below, so every node adds
    // one entry to each array.
    if (m > 0) {
      for (const auto& [e, j] : mesh.nodeElements[i]) {
        (void)j;
        x += mesh.elementAreaX[e];
        y += mesh.elementAreaY[e];
        z += mesh.elementAreaZ[e];
      }
      x /= static_cast<double>(m);
      y /= static_cast<double>(m);
      z /= static_cast<double>(m);
    }
    // Entry i belongs to node i only when the arrays were empty at the call, because nothing here
    // clears them. The element areas must be filled beforehand.
    mesh.nodeAreaX.push_back(x);
    mesh.nodeAreaY.push_back(y);
    mesh.nodeAreaZ.push_back(z);
  }
}

void PrintVolumeInformation(const MeshArrays& mesh, int bodyCount, std::ostream& log) {
  // Slot 0 is the total and slot v + 1 belongs to volume index v, so index 0 is printed as B1.
  std::vector<double> sums(static_cast<std::size_t>(bodyCount) + 1, 0.0);
  for (int e = 0; e < static_cast<int>(mesh.elements.size()); ++e) {
    const double w = mesh.ElementVolume(e);
    const int v = mesh.elements[e].back();
    // Every volume index has a Body entry by now (the basic checks ran); a stray one is counted
    // in the total only rather than written outside the list.
    if (v >= 0 && v < bodyCount) sums[v + 1] += w;
    sums[0] += w;
  }
  log << '\n' << "*************************************" << '\n';
  log << "System Volume Information" << '\n';
  log << "Total";
  for (int i = 1; i <= bodyCount; ++i) log << '\t' << 'B' << i;
  log << '\n';
  // The total is written before the switch to scientific notation, so it appears in whatever
  // format the stream had on entry, unlike the volumes after it.
  log << sums[0];
  log << std::scientific;
  log.precision(4);
  for (int i = 1; i <= bodyCount; ++i) log << '\t' << sums[i];
  log << '\n' << "*************************************" << '\n' << '\n';
}
