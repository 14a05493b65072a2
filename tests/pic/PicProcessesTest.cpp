// The particle model over several processes: the search grid built in parallel, its self-test,
// migration, the sums over the particle processes, the element partition and the initial moments.
// Every test runs in two layouts: every process a compute process, and (with three processes or
// more) world rank 1 off the main host, so that compute indices differ from world ranks.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fluid/femFluid.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

class PicProcesses : public testing::TestWithParam<bool> {
protected:
  ProcessLayoutScope layout{GetParam() ? ProcessLayoutScope::Hosts::rankOneElsewhere
                                       : ProcessLayoutScope::Hosts::one};
  LogCapture log;

  int Me() const { return static_cast<int>(ComputeIndex()); }
  int Processes() const { return PicProcessCount(); }

  // Whether every compute process holds the same `values`.
  static bool SameEverywhere(const std::vector<int>& values) {
    std::vector<int> low(values), high(values);
    MPI_Allreduce(MPI_IN_PLACE, low.data(), static_cast<int>(low.size()), MPI_INT, MPI_MIN,
                  computeComm);
    MPI_Allreduce(MPI_IN_PLACE, high.data(), static_cast<int>(high.size()), MPI_INT, MPI_MAX,
                  computeComm);
    return low == values && high == values;
  }
};

INSTANTIATE_TEST_SUITE_P(Layouts, PicProcesses, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("OneOffHost") : "AllOnHost";
                         });

TEST_P(PicProcesses, GridHoldsTheElementOfEveryCellCentreOnEveryProcess) {
  if (!layout.Compute()) return;
  LoadGlobalBox(TetBox(3));  // 162 tetrahedra
  auto pic = GridModel(11);
  pic->BuildSearchGrid();
  const OctTree& tree = *sim.octree;
  int claimed = 0;
  for (int k = 0; k < 11; ++k) {
    for (int j = 0; j < 11; ++j) {
      for (int i = 0; i < 11; ++i) {
        const Point3 c = CellCentre(*pic, i, j, k);
        const std::size_t cell = (k * 11 + j) * 11 + i;
        // The element that strictly holds the centre, -1 for none.
        EXPECT_EQ(pic->gridElements[cell], tree.find_element(c[0], c[1], c[2])) << cell;
        claimed += pic->gridElements[cell] != -1 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(claimed, 500);
  EXPECT_TRUE(SameEverywhere(pic->gridElements));
  // The progress lines of a process with more than 50 elements.
  const bool many = sim.meshProcessElements[ComputeIndex()].size() > 50;
  EXPECT_EQ(log.HasLine("Grid/Element Correspondence Approximate: 0%"), many) << log.str();
}

TEST_P(PicProcesses, ACellClaimedTwiceEndsWithTheHighestProcess) {
  if (!layout.Compute()) return;
  // Two copies of one tetrahedron: every centre inside it is claimed by both.
  const NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  LoadGlobalMesh(nodes, {{0, 1, 2, 3, 0}, {0, 1, 2, 3, 0}});
  const int last = Processes() - 1;
  std::vector<std::vector<std::vector<int>>> layouts;
  if (Processes() == 1) {
    // Within one process the later element of its list wins.
    layouts = {{{0, 1}}, {{1, 0}}};
  } else {
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(Processes()));
    lists[0] = {0};
    lists[static_cast<std::size_t>(last)] = {1};
    layouts = {lists};
  }
  for (const auto& lists : layouts) {
    sim.meshProcessElements = lists;
    auto pic = GridModel(6);
    pic->BuildSearchGrid();
    const int expected = lists[static_cast<std::size_t>(last)].back();
    int inside = 0;
    for (std::size_t cell = 1; cell < pic->gridElements.size(); ++cell) {
      if (pic->gridElements[cell] == -1) continue;
      ++inside;
      EXPECT_EQ(pic->gridElements[cell], expected) << cell;
    }
    EXPECT_GT(inside, 10);
  }
}

TEST_P(PicProcesses, SelfTestAgreesWithTheTreeEverywhere) {
  if (!layout.Compute()) return;
  LoadGlobalBox(TetBox(3));
  // From 23 cells per axis the corner cell (which answers "outside") lies in the margin.
  auto pic = GridModel(24);
  pic->BuildSearchGrid();
  pic->TestSearchGrid();
  if (worldRank != rootRank) return;
  EXPECT_TRUE(log.HasLine("Grid/Mesh Accuracy Approximate: 0%"));
  EXPECT_TRUE(log.HasLine("Test Grid Accuracy and Speed:"));
  EXPECT_TRUE(log.HasLine("Final Tolerance Check (Target is 100%): 100.00%")) << log.str();
  EXPECT_TRUE(log.HasLine("Time Comparison: (Grid and Full Search):"));
  EXPECT_TRUE(
      std::regex_search(log.str(), std::regex("\n\\d\\.\\d{4}e[-+]\\d+ \\d\\.\\d{4}e[-+]\\d+\n")))
      << log.str();
}

// Particle n of process `from`, in element e: every one of its fifteen doubles differs.
double Value(int from, int n, int k) { return 1000.0 * from + 10.0 * n + k + 0.125; }

void PlaceParticle(picCharge& pic, int from, int n, int e) {
  const std::size_t i = pic.particleCount++;
  double* doubles[] = {&pic.positionX[i],
                       &pic.positionY[i],
                       &pic.positionZ[i],
                       &pic.velocityX[i],
                       &pic.velocityY[i],
                       &pic.velocityZ[i],
                       &pic.mass[i],
                       &pic.charge[i],
                       &pic.weight[i],
                       &pic.previousVelocityX[i],
                       &pic.previousVelocityY[i],
                       &pic.previousVelocityZ[i],
                       &pic.particleFieldX[i],
                       &pic.particleFieldY[i],
                       &pic.particleFieldZ[i]};
  for (int k = 0; k < 15; ++k) *doubles[k] = Value(from, n, k);
  pic.environmentIndex[i] = n % 3;
  pic.pendingNormalize[i] = n % 2;
  pic.element[i] = e;
  pic.alive[i] = 1;
}

void ExpectParticle(const picCharge& pic, std::size_t i, int from, int n, int e) {
  const double doubles[] = {pic.positionX[i],
                            pic.positionY[i],
                            pic.positionZ[i],
                            pic.velocityX[i],
                            pic.velocityY[i],
                            pic.velocityZ[i],
                            pic.mass[i],
                            pic.charge[i],
                            pic.weight[i],
                            pic.previousVelocityX[i],
                            pic.previousVelocityY[i],
                            pic.previousVelocityZ[i],
                            pic.particleFieldX[i],
                            pic.particleFieldY[i],
                            pic.particleFieldZ[i]};
  for (int k = 0; k < 15; ++k) EXPECT_EQ(doubles[k], Value(from, n, k)) << "slot " << i;
  EXPECT_EQ(pic.environmentIndex[i], n % 3);
  EXPECT_EQ(pic.pendingNormalize[i], n % 2);
  EXPECT_EQ(pic.element[i], e);
  EXPECT_EQ(pic.alive[i], 1);
}

TEST_P(PicProcesses, MigratedParticlesKeepTheirValuesAndArriveInSourceOrder) {
  if (!layout.Compute()) return;
  LoadGlobalBox(TetBox(2));  // 48 elements, element e owned by e modulo the process count
  const int me = Me();
  const int processes = Processes();
  const int elements = static_cast<int>(sim.elements.size());
  // One particle in every element, then one outside the mesh and one removed slot.
  const auto particlesOf = [&](int from) {
    std::vector<int> list;
    for (int n = 0; n < elements; ++n) list.push_back((n * 7 + from * 5) % elements);
    return list;
  };
  picCharge pic;
  pic.ResizeSlots(static_cast<std::size_t>(elements + 2));  // no room to spare
  pic.liveCount = {100.0, 100.0, 100.0};
  const std::vector<int> mine = particlesOf(me);
  for (int n = 0; n < elements; ++n) PlaceParticle(pic, me, n, mine[n]);
  PlaceParticle(pic, me, elements, -1);
  PlaceParticle(pic, me, elements + 1, (me + 1) % elements);
  pic.alive[static_cast<std::size_t>(elements + 1)] = 0;

  pic.MigrateParticles();

  std::vector<double> left(3, 0.0);
  for (int n = 0; n < elements; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (mine[n] % processes == me) {
      ExpectParticle(pic, i, me, n, mine[n]);
    } else {
      EXPECT_EQ(pic.alive[i], 0) << n;  // a dead slot keeps its values
      EXPECT_EQ(pic.positionX[i], Value(me, n, 0));
      left[static_cast<std::size_t>(n % 3)] += 1.0;
    }
  }
  ExpectParticle(pic, static_cast<std::size_t>(elements), me, elements, -1);
  EXPECT_EQ(pic.alive[static_cast<std::size_t>(elements + 1)], 0);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(pic.liveCount[k], 100.0 - left[k]);

  // The arrivals: sources in increasing order, each in its slot order.
  std::size_t slot = static_cast<std::size_t>(elements + 2);
  for (int from = 0; from < processes; ++from) {
    if (from == me) continue;
    const std::vector<int> theirs = particlesOf(from);
    for (int n = 0; n < elements; ++n) {
      if (theirs[n] % processes != me) continue;
      ASSERT_LT(slot, pic.particleCount);
      ExpectParticle(pic, slot++, from, n, theirs[n]);
    }
  }
  EXPECT_EQ(pic.particleCount, slot);
  EXPECT_LE(pic.particleCount, pic.Capacity());
}

TEST_P(PicProcesses, SumsOverTheParticleProcesses) {
  if (!layout.Compute()) return;
  const int p = Processes();
  const double own = Me() + 1.0;
  std::vector<double> all{own, 2.0 * own, 0.5};
  SumOverPicRanks(all);
  const double total = p * (p + 1) / 2.0;
  EXPECT_EQ(all, (std::vector<double>{total, 2.0 * total, 0.5 * p}));

  std::vector<double> root{own, -own};
  ReduceToPicRoot(root);
  if (Me() == 0) {
    EXPECT_EQ(root, (std::vector<double>{total, -total}));
  } else {
    EXPECT_EQ(root, (std::vector<double>{own, -own}));  // left as they were
  }
}

TEST_P(PicProcesses, PartitionCopiesTheMeshOwnersOrSharesOutTheAdmittedElements) {
  ScratchDirectory scratch(ScratchDirectory::Scope::job, "plexa-pic-partition.");
  if (!layout.Compute()) return;
  LoadGlobalBox(TetBox(3));
  const int elements = static_cast<int>(sim.elements.size());
  const int processes = Processes();
  picCharge pic;
  pic.environments.resize(1);

  // Every volume admits the environment: the mesh partition stands.
  sim.picSettings.picBodyCodes = {{1}};
  sim.picElementOwner.clear();
  ASSERT_TRUE(pic.PartitionElements());
  EXPECT_EQ(sim.picElementOwner, sim.meshElementOwner);
  EXPECT_EQ(sim.picProcessElements, sim.meshProcessElements);

  // No volume admits it: every element on process 0, without a partitioner.
  sim.picSettings.picBodyCodes = {{-1}};
  ASSERT_TRUE(pic.PartitionElements());
  EXPECT_EQ(sim.picElementOwner, std::vector<int>(static_cast<std::size_t>(elements), 0));
  ASSERT_FALSE(sim.picProcessElements.empty());
  EXPECT_EQ(sim.picProcessElements[0].size(), static_cast<std::size_t>(elements));

  // Volume 2 (the upper half) admits nothing: with several processes the admitted elements are
  // partitioned again and the others go to process 0.
  sim.metisTetrahedra.clear();
  sim.metisTetElement.clear();
  for (int e = 0; e < elements; ++e) {
    auto& entry = sim.elements[static_cast<std::size_t>(e)];
    if (sim.ElementCentroid(e)[2] > 0.5) entry.back() = 1;
    sim.metisTetrahedra.push_back({entry[0], entry[1], entry[2], entry[3], entry[4]});
    sim.metisTetElement.push_back(e);
  }
  sim.partCount = processes;
  sim.picSettings.picBodyCodes = {{1}, {-1}};
  ASSERT_TRUE(pic.PartitionElements());
  std::vector<int> listed(static_cast<std::size_t>(elements), 0);
  for (int p = 0; p < static_cast<int>(sim.picProcessElements.size()); ++p) {
    for (const int e : sim.picProcessElements[static_cast<std::size_t>(p)]) {
      ++listed[static_cast<std::size_t>(e)];
      EXPECT_EQ(sim.picElementOwner[static_cast<std::size_t>(e)], p);
    }
  }
  EXPECT_EQ(listed, std::vector<int>(static_cast<std::size_t>(elements), 1));
  std::vector<int> admittedOn(static_cast<std::size_t>(processes), 0);
  for (int e = 0; e < elements; ++e) {
    const int owner = pic.PicOwnerOf(e);
    if (sim.elements[static_cast<std::size_t>(e)].back() == 1) {
      EXPECT_EQ(owner, 0) << e;
    } else {
      ++admittedOn[static_cast<std::size_t>(owner)];
    }
  }
  for (int p = 0; p < processes; ++p) EXPECT_GT(admittedOn[static_cast<std::size_t>(p)], 0) << p;
  EXPECT_TRUE(SameEverywhere(sim.picElementOwner));
  // An element index outside the mesh has no owner entry; asking adds none.
  EXPECT_EQ(pic.PicOwnerOf(elements + 3), 0);
  EXPECT_EQ(pic.PicOwnerOf(-1), 0);
  EXPECT_EQ(sim.picElementOwner.size(), static_cast<std::size_t>(elements));
  sim.picSettings.picBodyCodes.clear();
}

TEST_P(PicProcesses, InitialDensitiesCountTheInitialValuesOnce) {
  if (!layout.Compute()) return;
  LoadGlobalBox(TetBox(1));  // six tetrahedra
  const std::size_t elements = sim.elements.size();
  picCharge pic;
  pic.environments.resize(2);
  // The initial values, the same on every process, as the initial values file leaves them.
  sim.elementMoments.elementDensity.assign(3, std::vector<double>(elements, 0.0));
  for (std::size_t e = 0; e < elements; ++e) {
    sim.elementMoments.elementDensity[1][e] = 5.0;
    sim.elementMoments.elementDensity[0][e] = 5.0;
  }
  pic.initialElementDensity.assign(2, std::vector<double>(elements, 5.0));
  // One particle of environment 1 per process in element 2, and a removed one in element 4.
  pic.ResizeSlots(2);
  pic.particleCount = 2;
  for (std::size_t i = 0; i < 2; ++i) {
    pic.environmentIndex[i] = 1;
    pic.weight[i] = 3.0;
    pic.inverseGamma[i] = 0.5;
  }
  pic.element[0] = 2;
  pic.element[1] = 4;
  pic.alive[1] = 0;

  pic.ComputeInitialDensities();
  const double processes = Processes();
  const double particleDensity = processes * 3.0 * 0.5 / sim.GetElementVolume(2);
  for (std::size_t e = 0; e < elements; ++e) {
    const double particles = e == 2 ? particleDensity : 0.0;
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[1][e], 5.0) << e;
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[2][e], e == 2 ? particleDensity : 1e-6) << e;
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[0][e], 5.0 + particles) << e;
  }
  EXPECT_EQ(pic.elementParticles[1][2], (ElementSlots{0}));
  EXPECT_TRUE(pic.elementParticles[1][4].empty());  // removed slots are not counted here

  pic.AllocateMomentArrays();
  const double plain = processes * 3.0 / sim.GetElementVolume(2);  // no inverse Lorentz factor
  for (std::size_t e = 0; e < elements; ++e) {
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[0][e], e == 2 ? plain : 0.0) << e;
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[1][e], 0.0) << e;
    EXPECT_DOUBLE_EQ(sim.elementMoments.elementDensity[2][e], e == 2 ? plain : 0.0) << e;
  }
  // The initial densities stay for the run.
  EXPECT_EQ(pic.initialElementDensity,
            (std::vector<std::vector<double>>(2, std::vector<double>(elements, 5.0))));
  // Every slot that names an element is listed here, removed ones included.
  EXPECT_EQ(pic.elementParticles[1][4], (ElementSlots{1}));
}

TEST_P(PicProcesses, InitialMomentsFollowTheRelativisticEnergyAndTheDebyeLength) {
  if (!layout.Compute()) return;
  LoadGlobalBox(TetBox(1));
  const std::size_t elements = sim.elements.size();
  constexpr double c = 299792458.0;
  constexpr double electronMass = 9.10938356e-31;
  constexpr double electronVolt = 1.60217662e-19;
  picCharge pic;
  pic.environments.resize(2);
  sim.picSamplerNormalisation = 1.0;
  sim.femSettings.picSource = true;
  sim.fluidSettings.stabilizeMomentumTransfer = true;
  sim.fluid->averagesReset = true;

  // On process 0 only: a slow electron of environment 0 in element 0 (kinetic energy 1 eV),
  // a fast one of environment 1 in element 1 (gamma = 1.25 at 0.6 c), one at rest in element 2.
  const double slow = std::sqrt(2.0 * electronVolt / electronMass);
  const double weight = 1e6;
  pic.ResizeSlots(3);
  if (Me() == 0) {
    pic.particleCount = 3;
    const std::vector<std::array<double, 3>> velocities{{slow, 0, 0}, {0, 0.6 * c, 0}, {0, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
      pic.element[i] = static_cast<int>(i);
      pic.environmentIndex[i] = i == 1 ? 1 : 0;
      pic.mass[i] = electronMass;
      pic.weight[i] = weight;
      pic.velocityX[i] = velocities[i][0];
      pic.velocityY[i] = velocities[i][1];
      pic.velocityZ[i] = velocities[i][2];
    }
  }
  sim.elementMoments.elementDensity.assign(3, std::vector<double>(elements, 0.0));
  pic.ComputeInitialDensities();
  pic.ComputeInitialMoments();

  const double guard = weight / (weight + 1e-12);
  // Kinetic energy per real particle (gamma - 1) m c^2: 1 eV and its first relativistic
  // correction, 3/4 (v/c)^2 of it, for the slow electron.
  const double b2 = slow * slow / (c * c);
  EXPECT_NEAR(sim.elementMoments.elementTemperature[1][0] / guard, electronVolt * (1.0 + 0.75 * b2),
              1e-9 * electronVolt);
  EXPECT_NEAR(sim.elementMoments.elementTemperature[2][1] / guard, 0.25 * electronMass * c * c,
              1e-12 * electronMass * c * c);
  EXPECT_EQ(sim.elementMoments.elementTemperature[0][2], 0.0);  // at rest
  EXPECT_EQ(sim.picArrays.elementWeight[0][2], weight);
  EXPECT_EQ(sim.elementMoments.elementTemperature[0][3], 0.0);  // no particle
  EXPECT_NEAR(sim.picArrays.elementEnergy[0][1], 0.25 * electronMass * c * c * weight,
              1e-12 * electronMass * c * c * weight);
  // Relativistic momentum density gamma m u W / V.
  const double volume = sim.GetElementVolume(1);
  EXPECT_NEAR(sim.elementMoments.elementMomentumY[2][1],
              1.25 * electronMass * 0.6 * c * weight / volume,
              1e-12 * electronMass * c * weight / volume);
  EXPECT_EQ(sim.elementMoments.elementMomentumX[0][2], 0.0);
  // The running sums start from zero once and then add the environment rows.
  EXPECT_FALSE(sim.fluid->averagesReset);
  EXPECT_EQ(sim.elementMoments.elementMomentumSumY[1], sim.elementMoments.elementMomentumY[2]);
  pic.ComputeInitialMoments();
  EXPECT_DOUBLE_EQ(sim.elementMoments.elementMomentumSumY[1][1],
                   2.0 * sim.elementMoments.elementMomentumY[2][1]);

  // Debye term: sqrt(eps0 T / (n e)) in SI, T in volts, within the rounding of 7.43.
  constexpr double eps0 = 8.8541878128e-12;
  const double density = weight / sim.GetElementVolume(0);
  const double lambda = std::sqrt(eps0 * 1.0 / (density * electronVolt));
  double expected = 1.0 / (lambda * lambda);
  // Environment 1 has no particle in element 0: its floors (1e-6 eV, 1e-6 m^-3) add their term.
  const double floorLambda = 7.43 * std::sqrt(1e-6) / std::sqrt(1e-6 * 1e-6);
  expected += 1.0 / (floorLambda * floorLambda);
  EXPECT_NEAR(sim.picArrays.picDebyeTerm[0], expected, 2e-3 * expected);

  sim.femSettings.picSource = false;
  sim.fluidSettings.stabilizeMomentumTransfer = false;
}

TEST_P(PicProcesses, EachSheathFaceHasOneModelOnTheOwnerOfItsElement) {
  if (!layout.Compute()) return;
  const BoxMesh box = GenerateBoxMesh(TetBox(2));
  LoadGlobalMesh(box.nodes, box.elements);
  sim.boundaryFaces = box.boundaryFaces;
  sim.faceAreas.clear();
  std::ostringstream faceLog;
  MatchSurfIChargeFaces(sim, nullptr, 0, faceLog);
  sim.picSettings.picBodyCodes = {{1, 2}};
  sim.setupSwitches.picSheathModel = true;
  sim.picSettings.picSheathModels = {{0, PicSheathInput{0, 20}}};
  sim.electronEnvironment = 0;
  sim.ionEnvironment = 1;
  picCharge pic;
  PlasmaEnvironment electrons, ions;
  electrons.species = 1;
  ions.species = 2;
  for (PlasmaEnvironment* e : {&electrons, &ions}) {
    e->massMultiplier = e->chargeMultiplier = 1.0;
    e->density = 1e12;
    e->temperature = 2.0;
  }
  pic.environments = {electrons, ions};
  pic.SetupBoundaries();
  // Models only for faces whose element this process owns; together one per face of the side.
  std::vector<double> models{static_cast<double>(pic.sheathModels.size())};
  for (const auto& [model, face] : pic.sheathModelFace) {
    EXPECT_EQ(sim.picElementOwner[sim.faceParents[face]], Me()) << model;
  }
  SumOverPicRanks(models);
  EXPECT_EQ(models[0], 8.0);
  // The tables are the whole mesh's on every process; neighbour records cover this process's
  // elements.
  std::vector<int> pairs{static_cast<int>(pic.boundaryElements[0].size())};
  EXPECT_TRUE(SameEverywhere(pairs));
  EXPECT_EQ(pairs[0], 8);
  EXPECT_EQ(sim.picArrays.elementNeighbourFaces.size(), sim.picProcessElements[Me()].size());
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picSheathModels.clear();
  sim.picArrays.sheathNodes.clear();
}

}  // namespace

TEST_P(PicProcesses, ReflectedParticlesMoveToTheOwnerOfTheElementTheyLandIn) {
  if (!layout.Compute()) return;
  sim.rng.seed(5489);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  const BoxMesh box = GenerateBoxMesh(TetBox(2));
  LoadGlobalMesh(box.nodes, box.elements);
  sim.boundaryFaces = box.boundaryFaces;
  sim.faceAreas.clear();
  sim.layerElementBoundary.clear();
  std::ostringstream setupLog;
  MatchSurfIChargeFaces(sim, nullptr, 0, setupLog);
  sim.picSettings.picBodyCodes = {{1}};
  sim.picSettings.picBodyProbabilities = {{0.0}};  // every particle survives the wall
  sim.picSettings.picBodyReplace = {0};
  sim.picSettings.picBodyFlags = {{0}};
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picLossSurfacesOn = false;
  sim.picSettings.picSheathModels.clear();
  sim.electronEnvironment = 0;
  auto pic = GridModel(8);
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  pic->environments = {electrons};
  pic->BuildSearchGrid();
  pic->SetupBoundaries();
  pic->ResizeSlots(4 * sim.elements.size());

  // From the centre of every own element in the half x > 1/2 straight out through x = 1; the
  // mirrored move lands 0.6 back from the wall, mostly in elements of other processes.
  const double dt = 1.2;
  const int me = Me();
  double placed = 0.0;
  for (const int e : sim.picProcessElements[static_cast<std::size_t>(me)]) {
    const Point3 c = sim.ElementCentroid(e);
    if (c[0] < 0.5) continue;
    const std::size_t i = pic->particleCount++;
    pic->alive[i] = 1;
    pic->environmentIndex[i] = 0;
    pic->mass[i] = 9.10938356e-31;
    pic->weight[i] = 1.0;
    pic->charge[i] = -1.60217662e-19;
    pic->previousPositionX[i] = c[0];
    pic->previousPositionY[i] = c[1];
    pic->previousPositionZ[i] = c[2];
    pic->positionX[i] = pic->pushPositionX[i] = c[0] + dt;
    pic->positionY[i] = pic->pushPositionY[i] = c[1];
    pic->positionZ[i] = pic->pushPositionZ[i] = c[2];
    pic->previousElement[i] = e;
    pic->element[i] = pic->pushElement[i] = -1;
    pic->velocityX[i] = 1.0;
    placed += 1.0;
  }
  pic->liveCount = {placed};
  const std::size_t placedHere = pic->particleCount;
  for (std::size_t i = 0; i < placedHere; ++i)
    pic->HandleBoundaryCrossing(static_cast<ParticleIndex>(i), dt);
  int leaving = 0;
  for (std::size_t i = 0; i < placedHere; ++i) {
    EXPECT_EQ(pic->alive[i], 1);
    EXPECT_NE(pic->element[i], -1);
    EXPECT_EQ(pic->velocityX[i], -1.0);
    leaving += pic->PicOwnerOf(pic->element[i]) != me ? 1 : 0;
  }

  pic->MigrateParticles();

  double live = 0.0;
  for (std::size_t i = 0; i < pic->particleCount; ++i) {
    if (pic->alive[i] != 1) continue;
    live += 1.0;
    EXPECT_EQ(pic->PicOwnerOf(pic->element[i]), me);
    EXPECT_EQ(pic->velocityX[i], -1.0);
    const Point3 p{pic->positionX[i], pic->positionY[i], pic->positionZ[i]};
    EXPECT_EQ(pic->FindGridElement(p), pic->element[i]);
  }
  double total = placed;
  MPI_Allreduce(MPI_IN_PLACE, &live, 1, MPI_DOUBLE, MPI_SUM, computeComm);
  MPI_Allreduce(MPI_IN_PLACE, &total, 1, MPI_DOUBLE, MPI_SUM, computeComm);
  MPI_Allreduce(MPI_IN_PLACE, &leaving, 1, MPI_INT, MPI_SUM, computeComm);
  EXPECT_EQ(live, total);
  EXPECT_GT(total, 0.0);
  if (Processes() > 1) {
    EXPECT_GT(leaving, 0);
  }
}
