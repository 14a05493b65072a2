// Deposition of charge and current on the nodes, the field kick of the velocity update, the
// speed-limited factors, and the step-size and particle-target rules of the outer update.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/NodeTopology.h"
#include "pic/picCharge.h"

namespace {

PlasmaEnvironment Electrons() {
  PlasmaEnvironment e;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = 1e12;
  e.temperature = 2.0;
  return e;
}

// Every element of `spec` on this process with its sub-tetrahedra, node arrays sized, a field
// solver with zero fields, and a model with one electron environment.
std::unique_ptr<picCharge> Model(const BoxMeshSpec& spec) {
  LoadGlobalBox(spec);
  std::vector<int> all(sim.elements.size());
  for (std::size_t e = 0; e < all.size(); ++e) all[e] = static_cast<int>(e);
  ComputeFaceAreas(sim, all);
  const std::size_t P = sim.nodes.size();
  for (auto* v : {&sim.picArrays.nodeChargeDensity, &sim.picArrays.nodeCurrentX,
                  &sim.picArrays.nodeCurrentY, &sim.picArrays.nodeCurrentZ}) {
    v->assign(P, 0.0);
  }
  sim.fem = std::make_unique<femCharge>();
  sim.fem->eField.assign(4, std::vector<double>(P, 0.0));
  sim.fem->eFieldPrevious.assign(3, std::vector<double>(P, 0.0));
  sim.fem->ecsimMassMatrices.clear();
  for (const auto& element : sim.elements) {
    const std::size_t k = element.size() - 1;
    sim.fem->ecsimMassMatrices.emplace_back(k * k, 0.0);
  }
  sim.picSettings.externalE = {0.0, 0.0, 0.0};
  sim.picSettings.externalB = {0.0, 0.0, 0.0};
  sim.picSettings.slpicOn = false;
  sim.femSettings.fullWave = false;
  auto pic = std::make_unique<picCharge>();
  pic->environments = {Electrons()};
  pic->environmentDt = {1e-9};
  pic->maxSpeed = {0.0};
  pic->minSpeed = {1e12};
  pic->speedSum = {0.0};
  pic->ResizeSlots(8);
  return pic;
}

ParticleIndex AddElectron(picCharge& pic, int element, const Point3& x, const Point3& v,
                          double weight = 1.0) {
  const auto i = static_cast<ParticleIndex>(pic.particleCount++);
  pic.element[i] = element;
  pic.positionX[i] = x[0];
  pic.positionY[i] = x[1];
  pic.positionZ[i] = x[2];
  pic.velocityX[i] = v[0];
  pic.velocityY[i] = v[1];
  pic.velocityZ[i] = v[2];
  pic.mass[i] = electronMass;
  pic.weight[i] = weight;
  pic.charge[i] = -elementaryCharge * weight;
  pic.environmentIndex[i] = 0;
  pic.alive[i] = 1;
  return i;
}

double NodeFactor(int node) {
  const auto n = static_cast<std::size_t>(node);
  return 4.0 / (static_cast<double>(sim.nodeElements[n].size()) * sim.nodeVolume[n]);
}

}  // namespace

TEST(ChargeInterpolation, AParticleAtATetrahedronCentroidGivesEachNodeAQuarter) {
  auto pic = Model(TetBox(2, 1e-2));
  const Point3 c = sim.ElementCentroid(3);
  const ParticleIndex i = AddElectron(*pic, 3, c, {0.0, 0.0, 0.0}, 5.0);
  pic->InterpolateCharge(i);
  double total = 0.0;
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(pic->tetWeights[j][i], 0.25, 1e-12);
    const int node = pic->tetNodes[j][i];
    EXPECT_NEAR(sim.picArrays.nodeChargeDensity[node], 0.25 * pic->charge[i] * NodeFactor(node),
                1e-12 * std::abs(sim.picArrays.nodeChargeDensity[node]));
    total += sim.picArrays.nodeChargeDensity[node] *
             static_cast<double>(sim.nodeElements[node].size()) * sim.nodeVolume[node] / 4.0;
    // A particle at rest carries no current.
    EXPECT_EQ(sim.picArrays.nodeCurrentX[node], 0.0);
  }
  // Charge density times the volume each node stands for gives back the particle's charge.
  EXPECT_NEAR(total, pic->charge[i], 1e-12 * std::abs(pic->charge[i]));
}

TEST(ChargeInterpolation, AnElementThatLeftTheParticleListDepositsNothing) {
  auto pic = Model(TetBox(2, 1e-2));
  // The list shrinks to element 0: element 5 keeps a stale position past the new list's end.
  ComputeFaceAreas(sim, {0});
  ASSERT_EQ(sim.elementSubTetrahedra.size(), 1u);
  const ParticleIndex kept = AddElectron(*pic, 0, sim.ElementCentroid(0), {0.0, 0.0, 0.0});
  const ParticleIndex left = AddElectron(*pic, 5, sim.ElementCentroid(5), {0.0, 0.0, 0.0});
  pic->InterpolateCharge(left);
  for (const double q : sim.picArrays.nodeChargeDensity) EXPECT_EQ(q, 0.0);
  pic->InterpolateCharge(kept);
  double total = 0.0;
  for (std::size_t node = 0; node < sim.nodes.size(); ++node) {
    total += sim.picArrays.nodeChargeDensity[node] *
             static_cast<double>(sim.nodeElements[node].size()) * sim.nodeVolume[node] / 4.0;
  }
  EXPECT_NEAR(total, pic->charge[kept], 1e-12 * std::abs(pic->charge[kept]));
}

TEST(ChargeInterpolation, APointOutsideEverySubTetrahedronTakesTheLastOne) {
  BoxMeshSpec spec;
  spec.cells = {1, 1, 1};
  spec.size = {1.0, 1.0, 1.0};
  spec.kind = BoxElementKind::hexahedra;
  auto pic = Model(spec);
  const auto& records =
      sim.elementSubTetrahedra[static_cast<std::size_t>(sim.elementLocalIndex.at(0))];
  ASSERT_EQ(records.size(), 6u);
  // Just beyond the x = 1 face: outside the element and so outside all six.
  const Point3 x{1.0 + 1e-3, 0.3, 0.6};
  const ParticleIndex i = AddElectron(*pic, 0, x, {1e5, 0.0, 0.0});
  pic->InterpolateCharge(i);
  const auto expected = records.back().BarycentricWeights(x);
  bool someNegative = false;
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(pic->tetNodes[j][i], records.back().vertices[j]);
    EXPECT_DOUBLE_EQ(pic->tetWeights[j][i], expected[j]);
    someNegative = someNegative || expected[j] < 0.0;
  }
  EXPECT_TRUE(someNegative);
  // The hexahedron's 8 x 8 block gets entries only at the four positions of that record.
  const auto& block = sim.fem->ecsimMassMatrices[0];
  ASSERT_EQ(block.size(), 64u);
  int touched = 0;
  for (const double v : block) touched += v != 0.0 ? 1 : 0;
  EXPECT_LE(touched, 16);
  EXPECT_GT(touched, 0);
}

// The charge the node densities stand for in the field, which integrates them with the elements'
// shape functions. On a box of equal cells every element is an affine image of its reference
// element (a tetrahedron, a parallelepiped or a right prism), over which each shape function
// integrates to the element's volume over its node count, and every element has the box's volume
// over the element count.
double DepositedCharge() {
  Point3 lo = sim.nodes.front(), hi = sim.nodes.front();
  for (const Point3& x : sim.nodes) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], x[a]);
      hi[a] = std::max(hi[a], x[a]);
    }
  }
  const double volume = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]) /
                        static_cast<double>(sim.elements.size());
  double total = 0.0;
  for (const std::vector<int>& entry : sim.elements) {
    const std::size_t nodes = entry.size() - 1;
    for (std::size_t a = 0; a < nodes; ++a) {
      total += sim.picArrays.nodeChargeDensity[static_cast<std::size_t>(entry[a])] * volume /
               static_cast<double>(nodes);
    }
  }
  return total;
}

// The prism rule's weights are written to nine digits and sum to 1 + 2e-9: the field's load, and
// so the deposit, keeps that rounding.
constexpr double depositTolerance = 1e-8;

// The weights of the first of the element's records in the mesh tables that holds the point.
std::array<double, 4> MeshRecordWeights(int e, const Point3& x, std::array<int, 4>& nodes) {
  const auto& records =
      sim.elementSubTetrahedra[static_cast<std::size_t>(sim.elementLocalIndex.at(e))];
  for (const SubTetrahedron& record : records) {
    const auto w = record.BarycentricWeights(x);
    if (std::all_of(w.begin(), w.end(), [](double a) { return a >= 0.0 && a <= 1.0; })) {
      nodes = record.vertices;
      return w;
    }
  }
  ADD_FAILURE() << "no record of element " << e << " holds the point";
  return {};
}

TEST(ChargeInterpolation, TheDepositFollowsTheMeshTablesWhenTheMeshChanges) {
  // Every element shape through a sequence of changes to the mesh tables, each followed by a
  // deposit: the weights are those of the mesh tables' records bit for bit and the charge is
  // conserved with the node volumes of the moment, so a copy of the element data kept from
  // before a change fails.
  enum class Change { none, stretchVolumes, stretchRecords, shrinkList };
  for (const BoxElementKind kind :
       {BoxElementKind::tetrahedra, BoxElementKind::prisms, BoxElementKind::hexahedra}) {
    BoxMeshSpec spec;
    spec.cells = {2, 2, 2};
    spec.size = {1e-2, 1e-2, 1e-2};
    spec.kind = kind;
    auto pic = Model(spec);
    const int e = static_cast<int>(sim.elements.size()) - 1;
    std::vector<int> all(sim.elements.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    for (const Change change :
         {Change::none, Change::stretchVolumes, Change::stretchRecords, Change::shrinkList}) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << static_cast<int>(kind) << " change " << static_cast<int>(change));
      switch (change) {
        case Change::none:
          break;
        case Change::stretchVolumes:  // the nodes to three times the size, the families and
                                      // volumes after, as a rebuild after moving nodes does
          for (Point3& node : sim.nodes) {
            for (double& c : node) c *= 3.0;
          }
          sim.hexahedra->Compute();
          sim.prisms->Compute();
          sim.tetrahedra->Compute();
          ComputeVolumes(sim);
          break;
        case Change::stretchRecords:  // then the records
          ComputeFaceAreas(sim, all);
          break;
        case Change::shrinkList:  // element e leaves the particle element list
          ComputeFaceAreas(sim, {0});
          break;
      }
      for (auto* v : {&sim.picArrays.nodeChargeDensity, &sim.picArrays.nodeCurrentX})
        v->assign(sim.nodes.size(), 0.0);
      // A third of the way from the centroid to the first node: inside, and not on a face the
      // records of a split element share.
      Point3 x = sim.ElementCentroid(e);
      const Point3& corner = sim.nodes[static_cast<std::size_t>(sim.elements.back()[0])];
      for (int a = 0; a < 3; ++a) x[a] += (corner[a] - x[a]) / 3.0;
      const ParticleIndex i = AddElectron(*pic, e, x, {0.0, 0.0, 0.0}, 2.0);
      pic->InterpolateCharge(i);
      if (change == Change::shrinkList) {
        EXPECT_EQ(DepositedCharge(), 0.0);
        continue;
      }
      EXPECT_NEAR(DepositedCharge(), pic->charge[i], depositTolerance * std::abs(pic->charge[i]));
      if (change == Change::stretchVolumes) continue;  // the records still have the old shape
      std::array<int, 4> nodes{};
      const std::array<double, 4> expected = MeshRecordWeights(e, x, nodes);
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(pic->tetNodes[j][i], nodes[j]);
        EXPECT_EQ(pic->tetWeights[j][i], expected[j]);
      }
    }
  }
}

// The deposition pass sums each node's share over the particles before adding it to the node
// vectors: from zeroed vectors that must end bit for bit where depositing the particles one at a
// time in slot order ends, for many particles sharing nodes, on tetrahedra and on a mesh of
// hexahedra, prisms and tetrahedra (several records an element), with removed particles and
// particles outside the mesh in the slots.
TEST(ChargeInterpolation, TheDepositionPassEndsWhereOneParticleAtATimeEnds) {
  for (const BoxElementKind kind : {BoxElementKind::tetrahedra, BoxElementKind::mixed}) {
    BoxMeshSpec spec;
    spec.cells = {3, 2, 2};
    spec.size = {3e-2, 2e-2, 2e-2};
    spec.kind = kind;
    auto pic = Model(spec);
    const int elements = static_cast<int>(sim.elements.size());
    pic->ResizeSlots(600);
    for (int k = 0; k < 500; ++k) {
      const int e = (k * 7) % elements;
      const Point3 c = sim.ElementCentroid(e);
      // Points about the centroid, some of them beyond the element's faces.
      const double u = 1e-3 * (k % 11 - 5) / 5.0;
      const ParticleIndex i = AddElectron(*pic, e, {c[0] + u, c[1] - 0.7 * u, c[2] + 0.3 * u},
                                          {1e5 * (k % 3 - 1), 2e4 * (k % 5), -3e4}, 1.0 + k % 4);
      if (k % 37 == 0) pic->alive[i] = 0;
      if (k % 41 == 0) pic->element[i] = -1;
    }
    const std::size_t N = pic->particleCount;
    const auto nodeVectors = [] {
      return std::array<std::vector<double>, 4>{
          sim.picArrays.nodeChargeDensity, sim.picArrays.nodeCurrentX, sim.picArrays.nodeCurrentY,
          sim.picArrays.nodeCurrentZ};
    };

    // Twice, as from one step to the next: the second pass starts from nothing of the first.
    for (int round = 0; round < 2; ++round) {
      pic->ClearDeposits();
      pic->DepositCharges(0, N);
    }
    const auto pass = nodeVectors();
    const auto passNodes = pic->tetNodes;
    const auto passWeights = pic->tetWeights;

    pic->ClearDeposits();
    for (std::size_t s = 0; s < N; ++s) {
      const auto i = static_cast<ParticleIndex>(s);
      if (pic->alive[i] == 1 && pic->element[i] >= 0) pic->InterpolateCharge(i);
    }
    const auto single = nodeVectors();

    double charged = 0.0;
    for (std::size_t v = 0; v < 4; ++v) {
      ASSERT_EQ(pass[v].size(), single[v].size());
      for (std::size_t node = 0; node < pass[v].size(); ++node) {
        EXPECT_EQ(pass[v][node], single[v][node]) << "vector " << v << " node " << node;
      }
    }
    for (const double q : pass[0]) charged += q != 0.0 ? 1.0 : 0.0;
    EXPECT_GT(charged, 0.5 * static_cast<double>(sim.nodes.size()));
    EXPECT_EQ(passNodes, pic->tetNodes);
    EXPECT_EQ(passWeights, pic->tetWeights);
  }
}

TEST(ChargeInterpolation, MassMatricesAreFilledOnlyForTheECSimFieldStep) {
  // Outside ECSim nothing reads them: they are dropped and the charge is deposited all the same.
  // With it each element gets a zeroed n x n block, and a particle adds D s_j w_j w_l, summing
  // to D sum_j s_j w_j (the weights sum to 1), with D = q^2 dt / (2 m W).
  struct ECSimSwitch {
    ~ECSimSwitch() { sim.setupSwitches.ecsim = false; }
  } reset;
  for (const bool ecsim : {false, true}) {
    SCOPED_TRACE(ecsim ? "ECSim" : "no ECSim");
    auto pic = Model(TetBox(2, 1e-2));
    sim.setupSwitches.ecsim = ecsim;
    sim.fem->ecsimMassMatrices[3].assign(16, 1.0);  // left over from an earlier step
    pic->ClearDeposits();
    const ParticleIndex i = AddElectron(*pic, 3, sim.ElementCentroid(3), {0.0, 0.0, 0.0}, 5.0);
    pic->DepositCharges(0, pic->particleCount);
    EXPECT_NEAR(DepositedCharge(), pic->charge[i], 1e-12 * std::abs(pic->charge[i]));
    if (!ecsim) {
      EXPECT_TRUE(sim.fem->ecsimMassMatrices.empty());
      continue;
    }
    ASSERT_EQ(sim.fem->ecsimMassMatrices.size(), sim.elements.size());
    double expected = 0.0;
    for (int j = 0; j < 4; ++j) {
      expected += pic->tetWeights[j][i] * NodeFactor(pic->tetNodes[j][i]);
    }
    const double q = pic->charge[i];
    expected *= q * q * pic->environmentDt[0] / (2.0 * electronMass * 5.0);
    for (std::size_t e = 0; e < sim.elements.size(); ++e) {
      const auto& block = sim.fem->ecsimMassMatrices[e];
      ASSERT_EQ(block.size(), 16u);
      double sum = 0.0;
      for (const double v : block) sum += v;
      if (e == 3) {
        EXPECT_NEAR(sum, expected, 1e-12 * expected);
      } else {
        EXPECT_EQ(sum, 0.0) << e;
      }
    }
  }
}

TEST(FieldUpdate, AUniformFieldAcceleratesAsQEOverM) {
  auto pic = Model(TetBox(2, 1e-2));
  const double E = 250.0;  // [V/m] along y
  for (auto& level : {&sim.fem->eField, &sim.fem->eFieldPrevious}) {
    (*level)[1].assign(sim.nodes.size(), E);
  }
  pic->dt = 1e-9;
  const ParticleIndex i = AddElectron(*pic, 5, sim.ElementCentroid(5), {1e4, 0.0, 0.0}, 3.0);
  pic->InterpolateCharge(i);
  pic->PushVelocities(pic->particleCount);
  const double expected = -elementaryCharge * E / electronMass * pic->dt;
  EXPECT_NEAR(pic->velocityY[i], expected, 1e-9 * std::abs(expected));
  EXPECT_DOUBLE_EQ(pic->velocityX[i], 1e4);
  EXPECT_DOUBLE_EQ(pic->particleFieldY[i], E);
  EXPECT_DOUBLE_EQ(pic->previousVelocityX[i], 1e4);
}

// Fields linear in position are interpolated exactly, so each particle must feel the field at its
// own position: after an ECSim step the blend in time of the two fields, after a conduction step
// the current field alone; a particle outside the mesh feels none.
TEST(FieldUpdate, EachParticleFeelsTheFieldAtItsPositionBlendedInTime) {
  struct ECSimSwitch {
    ~ECSimSwitch() { sim.setupSwitches.ecsim = false; }
  } reset;
  for (const bool ecsim : {true, false}) {
    SCOPED_TRACE(ecsim ? "ECSim" : "conduction");
    sim.setupSwitches.ecsim = ecsim;
    auto pic = Model(TetBox(2, 1e-2));
    const auto now = [](const Point3& x) {
      return Point3{100.0 + 3e3 * x[0] + 1e3 * x[1], -50.0 + 2e3 * x[2], 7e3 * x[0]};
    };
    const auto before = [](const Point3& x) {
      return Point3{-20.0 + 1e3 * x[1], 40.0 + 5e3 * x[0], 10.0 - 2e3 * x[2]};
    };
    for (std::size_t d = 0; d < 3; ++d) {
      sim.fem->eField[d].resize(sim.nodes.size());
      sim.fem->eFieldPrevious[d].resize(sim.nodes.size());
      for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
        sim.fem->eField[d][n] = now(sim.nodes[n])[d];
        sim.fem->eFieldPrevious[d][n] = before(sim.nodes[n])[d];
      }
    }
    sim.fem->fieldTimeWeight = 0.25;
    const double F = ecsim ? 0.25 : 1.0;
    pic->dt = 1e-12;
    // Points off the centroids of elements far apart in the mesh.
    const std::array<int, 3> elements{1, 20, static_cast<int>(sim.elements.size()) - 2};
    const std::array<double, 4> mix{0.1, 0.2, 0.3, 0.4};
    std::vector<ParticleIndex> inside;
    std::vector<Point3> at;
    for (const int e : elements) {
      Point3 x{};
      for (std::size_t k = 0; k < 4; ++k) {
        const Point3& corner =
            sim.nodes[static_cast<std::size_t>(sim.elements[static_cast<std::size_t>(e)][k])];
        for (std::size_t d = 0; d < 3; ++d) x[d] += mix[k] * corner[d];
      }
      inside.push_back(AddElectron(*pic, e, x, {1e4, -2e4, 3e4}));
      at.push_back(x);
      pic->InterpolateCharge(inside.back());
    }
    const ParticleIndex outside = AddElectron(*pic, -1, {5.0, 5.0, 5.0}, {1e4, -2e4, 3e4});
    pic->PushVelocities(pic->particleCount);
    for (std::size_t p = 0; p < inside.size(); ++p) {
      const ParticleIndex i = inside[p];
      const Point3 a = now(at[p]), b = before(at[p]);
      const Point3 field{pic->particleFieldX[i], pic->particleFieldY[i], pic->particleFieldZ[i]};
      const Point3 velocity{pic->velocityX[i], pic->velocityY[i], pic->velocityZ[i]};
      const Point3 start{1e4, -2e4, 3e4};
      for (std::size_t d = 0; d < 3; ++d) {
        const double expected = F * a[d] + (1.0 - F) * b[d];
        EXPECT_NEAR(field[d], expected, 1e-9 * (std::abs(expected) + 100.0)) << p << ' ' << d;
        const double kicked = start[d] - elementaryCharge / electronMass * expected * pic->dt;
        EXPECT_NEAR(velocity[d], kicked, 1e-9 * std::abs(kicked)) << p << ' ' << d;
      }
    }
    EXPECT_EQ(pic->velocityX[outside], 1e4);
    EXPECT_EQ(pic->velocityY[outside], -2e4);
    EXPECT_EQ(pic->velocityZ[outside], 3e4);
  }
}

// A plasma oscillation as the particle step sees it: an electron displaced by x from where the
// plasma is neutral feels the field E = e n x / eps0 of the charge its displacement leaves, a
// restoring force of frequency wp. The step moves the positions, the field is solved for them,
// then the velocities are kicked. Over five periods, at wp dt = 0.25 (debye.sh runs at 0.4), the
// oscillation keeps its amplitude and runs at the frequency of the discrete oscillator,
// sin(W dt / 2) = wp dt / 2, within 1 % of wp. Under a conduction step the explicit push must not
// feed the oscillation; after an ECSim step its blended push is ECSim's own and is not checked
// here.
TEST(FieldUpdate, APlasmaOscillationKeepsItsAmplitudeAndFrequency) {
  auto pic = Model(TetBox(2, 1e-2));
  const double wp = 1e8;                                       // [rad/s]
  const double K = wp * wp * electronMass / elementaryCharge;  // E per displacement [V/m^2]
  pic->dt = 0.25 / wp;
  const double centre = 5e-3, amplitude = 1e-3;
  const ParticleIndex i = AddElectron(*pic, 5, {centre + amplitude, 5e-3, 5e-3}, {0.0, 0.0, 0.0});
  pic->InterpolateCharge(i);
  const auto setField = [&](double x) {
    sim.fem->eFieldPrevious = {sim.fem->eField[0], sim.fem->eField[1], sim.fem->eField[2]};
    sim.fem->eField[0].assign(sim.nodes.size(), K * (x - centre));
  };
  setField(pic->positionX[i]);
  const double period = 2.0 * std::numbers::pi / wp;
  const int steps = static_cast<int>(5.5 * period / pic->dt);
  std::vector<double> t, x;
  for (int n = 1; n <= steps; ++n) {
    pic->positionX[i] += pic->velocityX[i] * pic->dt;
    setField(pic->positionX[i]);
    pic->PushVelocities(pic->particleCount);
    t.push_back(n * pic->dt);
    x.push_back(pic->positionX[i] - centre);
  }
  // The period from the first and last upward crossings of zero.
  std::vector<double> ups;
  for (std::size_t n = 1; n < x.size(); ++n) {
    if (x[n - 1] < 0.0 && x[n] >= 0.0) {
      ups.push_back(t[n - 1] + (t[n] - t[n - 1]) * -x[n - 1] / (x[n] - x[n - 1]));
    }
  }
  ASSERT_GE(ups.size(), 5u);
  const double measured = (ups.back() - ups.front()) / static_cast<double>(ups.size() - 1);
  EXPECT_NEAR(measured / period, 1.0, 0.01);
  // The amplitude of the first and of the fifth period: a least-squares fit of a cos + b sin at
  // the measured frequency over each.
  const double w = 2.0 * std::numbers::pi / measured;
  const auto amplitudeOver = [&](double from) {
    double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0;
    for (std::size_t n = 0; n < t.size(); ++n) {
      if (t[n] < from || t[n] >= from + measured) continue;
      const double c = std::cos(w * t[n]), s = std::sin(w * t[n]);
      cc += c * c;
      ss += s * s;
      cs += c * s;
      xc += x[n] * c;
      xs += x[n] * s;
    }
    const double d = cc * ss - cs * cs;
    return std::hypot((xc * ss - xs * cs) / d, (xs * cc - xc * cs) / d);
  };
  const double first = amplitudeOver(0.0), fifth = amplitudeOver(4.0 * measured);
  EXPECT_NEAR(first / amplitude, 1.0, 0.02);
  EXPECT_NEAR(fifth / first, 1.0, 0.01);
}

TEST(FieldUpdate, SpeedsAreCappedBelowLightButTheStatisticsKeepTheUncappedSpeed) {
  auto pic = Model(TetBox(1, 1e-2));
  pic->dt = 1e-12;
  const ParticleIndex i =
      AddElectron(*pic, 0, sim.ElementCentroid(0), {0.999 * speedOfLight, 0.0, 0.0});
  pic->InterpolateCharge(i);
  pic->PushVelocities(pic->particleCount);
  EXPECT_NEAR(pic->velocityX[i], 0.995 * speedOfLight, 1e-6);
  EXPECT_NEAR(pic->maxSpeed[0], 0.999 * speedOfLight, 1e-6);
}

TEST(SpeedLimitedMode, InverseGammaAndElementField) {
  auto pic = Model(TetBox(1, 1e-2));
  pic->speedBound = 3e8;
  const ParticleIndex i = AddElectron(*pic, 0, sim.ElementCentroid(0), {0.0, 0.0, 0.0});
  pic->UpdateInverseGamma(i);
  EXPECT_DOUBLE_EQ(pic->inverseGamma[i], 1.0);
  pic->velocityX[i] = 3e8;
  pic->UpdateInverseGamma(i);
  EXPECT_NEAR(pic->inverseGamma[i], 1.0 / std::sqrt(2.0), 1e-12);

  for (auto& level : {&sim.fem->eField, &sim.fem->eFieldPrevious}) {
    (*level)[0].assign(sim.nodes.size(), 1.0);
  }
  pic->ComputeElementField();
  ASSERT_EQ(pic->elementField.size(), sim.elements.size());
  for (const Point3& f : pic->elementField) {
    EXPECT_DOUBLE_EQ(f[0], -1.0);
    EXPECT_DOUBLE_EQ(f[1], 0.0);
  }
}

TEST(OuterUpdate, StepCountsAndTargets) {
  struct StepCase {
    double x, limit;
    int maxIterations, steps;
  };
  for (const StepCase& c :
       {StepCase{1e-6, 2e-6, 25, 1}, StepCase{1e-6, 3e-7, 25, 4}, StepCase{1e-6, 1e-8, 25, 25},
        StepCase{1e-6, 1e-8, 0, 100}, StepCase{1e-6, 0.0, 25, 1}}) {
    EXPECT_EQ(picCharge::StepCount(c.x, c.limit, c.maxIterations), c.steps)
        << c.x << " / " << c.limit << " cap " << c.maxIterations;
  }
  // 200000 particles over two environments, each admitted by 1000 elements: 100; by 999: just
  // above 100, rounded up to 101 and made even.
  EXPECT_EQ(ElementTargetFor(200000.0, 2, 1000), 100);
  EXPECT_EQ(ElementTargetFor(200000.0, 2, 999), 102);
  EXPECT_EQ(ElementTargetFor(200000.0, 2, 0), 0);
  EXPECT_DOUBLE_EQ(picCharge::AddDriftVelocity(1e5, 1e-7), 1e5);
  const double c = speedOfLight;
  EXPECT_NEAR(picCharge::AddDriftVelocity(0.5 * c, 0.5 * c), 0.8 * c, 1e-6);
}
