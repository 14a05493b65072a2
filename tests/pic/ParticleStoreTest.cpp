// The particle store's capacity: initial size, the growth rule with its fill values, and the
// limits that sizes read from environmentsP.dat are held to; the per-element slot sets.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pic/ElementSlots.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"

namespace {

// Slot i of every list holds a value made from i, so kept entries can be recognised.
void MarkSlots(picCharge& pic) {
  for (std::size_t i = 0; i < pic.Capacity(); ++i) {
    const auto v = static_cast<int>(i) + 100;
    for (auto* list : {&pic.alive, &pic.pendingNormalize, &pic.element, &pic.previousElement,
                       &pic.pushElement, &pic.environmentIndex}) {
      (*list)[i] = v;
    }
    for (auto* list : {&pic.positionX, &pic.velocityY, &pic.inverseGamma, &pic.weight,
                       &pic.particleFieldZ, &pic.pushPositionZ}) {
      (*list)[i] = v + 0.5;
    }
    for (auto& list : pic.tetNodes) list[i] = v;
    for (auto& list : pic.tetWeights) list[i] = v + 0.25;
  }
}

// Every list of the store has `slots` entries.
void ExpectCommonLength(const picCharge& pic, std::size_t slots) {
  for (const auto* list : {&pic.alive, &pic.pendingNormalize, &pic.element, &pic.previousElement,
                           &pic.pushElement, &pic.environmentIndex}) {
    EXPECT_EQ(list->size(), slots);
  }
  for (const auto* list : {&pic.velocityX,
                           &pic.velocityY,
                           &pic.velocityZ,
                           &pic.positionX,
                           &pic.positionY,
                           &pic.positionZ,
                           &pic.previousPositionX,
                           &pic.previousPositionY,
                           &pic.previousPositionZ,
                           &pic.pushPositionX,
                           &pic.pushPositionY,
                           &pic.pushPositionZ,
                           &pic.inverseGamma,
                           &pic.previousVelocityX,
                           &pic.previousVelocityY,
                           &pic.previousVelocityZ,
                           &pic.mass,
                           &pic.charge,
                           &pic.weight,
                           &pic.particleFieldX,
                           &pic.particleFieldY,
                           &pic.particleFieldZ}) {
    EXPECT_EQ(list->size(), slots);
  }
  for (const auto& list : pic.tetNodes) EXPECT_EQ(list.size(), slots);
  for (const auto& list : pic.tetWeights) EXPECT_EQ(list.size(), slots);
}

TEST(ParticleCapacity, GrowthFollowsTheHalfFullRule) {
  struct Case {
    std::size_t slots;
    std::uint64_t count;
    std::size_t expected;
  };
  const std::vector<Case> cases{
      {10, 0, 10},                               // count 0 never changes anything
      {10, 5, 10},                               // floor(10 / 2) = 5 still fits
      {10, 6, 18},                               // 3 x 6
      {0, 1, 3},                                 // empty lists take three slots
      {0, 0, 0},      {11, 5, 11}, {11, 6, 18},  // floor(11 / 2) = 5
      {100, 80, 240},
  };
  for (const Case& c : cases) {
    picCharge pic;
    pic.ResizeSlots(c.slots);
    MarkSlots(pic);
    EXPECT_TRUE(pic.GrowParticleArrays(c.count));
    ExpectCommonLength(pic, c.expected);
    for (std::size_t i = 0; i < c.slots; ++i) {
      const auto v = static_cast<int>(i) + 100;
      EXPECT_EQ(pic.alive[i], v);
      EXPECT_EQ(pic.element[i], v);
      EXPECT_EQ(pic.tetNodes[3][i], v);
      EXPECT_EQ(pic.inverseGamma[i], v + 0.5);
      EXPECT_EQ(pic.tetWeights[0][i], v + 0.25);
    }
    // At least `count` slots are free beyond the first `count`.
    EXPECT_GE(pic.Capacity(), 2 * c.count);
  }
}

TEST(ParticleCapacity, NewSlotsTakeTheFillValues) {
  picCharge pic;
  pic.ResizeSlots(2);
  MarkSlots(pic);
  ASSERT_TRUE(pic.GrowParticleArrays(2));
  ASSERT_EQ(pic.Capacity(), 6u);
  for (std::size_t i = 2; i < 6; ++i) {
    // A new slot reads as alive and un-normalised, so loops must stop at particleCount.
    EXPECT_EQ(pic.alive[i], 1);
    EXPECT_EQ(pic.pendingNormalize[i], 1);
    EXPECT_EQ(pic.element[i], -1);
    EXPECT_EQ(pic.previousElement[i], -1);
    EXPECT_EQ(pic.pushElement[i], -1);
    EXPECT_EQ(pic.environmentIndex[i], 0);
    EXPECT_EQ(pic.inverseGamma[i], 1.0);
    for (const auto* list :
         {&pic.velocityX, &pic.positionY, &pic.previousPositionZ, &pic.pushPositionX,
          &pic.previousVelocityY, &pic.mass, &pic.charge, &pic.weight, &pic.particleFieldZ}) {
      EXPECT_EQ((*list)[i], 0.0);
    }
    for (const auto& list : pic.tetNodes) EXPECT_EQ(list[i], 0);
    for (const auto& list : pic.tetWeights) EXPECT_EQ(list[i], 0.0);
  }
}

TEST(ParticleCapacity, GrowthStopsAtTheSlotLimit) {
  // Checked on the rule itself: stores of this size are not allocated in a test.
  EXPECT_EQ(GrownCapacity(0, maxParticleSlots / 3), maxParticleSlots / 3 * 3);
  EXPECT_EQ(GrownCapacity(0, maxParticleSlots / 3 + 1), maxParticleSlots);
  EXPECT_EQ(GrownCapacity(1000, maxParticleSlots), maxParticleSlots);
  EXPECT_EQ(GrownCapacity(1000, maxParticleSlots + 5), maxParticleSlots);
  EXPECT_EQ(GrownCapacity(maxParticleSlots, maxParticleSlots / 2), maxParticleSlots);
  EXPECT_EQ(GrownCapacity(maxParticleSlots, maxParticleSlots), maxParticleSlots);
}

TEST(ParticleCapacity, InitialSizeFromTheTargetAndTheGridTable) {
  LogCapture log;
  picCharge pic;
  pic.targetParticles = 200000.0;
  pic.gridNx = 3;
  pic.gridNy = 4;
  pic.gridNz = 5;
  ASSERT_TRUE(pic.SetGridCellCount());
  EXPECT_EQ(pic.gridCellCount, 60u);
  ASSERT_TRUE(pic.SizeParticleArrays());
  // One particle process: three times the target.
  ExpectCommonLength(pic, 600000);
  EXPECT_EQ(pic.gridElements, std::vector<int>(60, -1));

  // A grid that is off has eight cells, whatever its sizes.
  pic.gridOff = true;
  pic.gridNx = -1;
  ASSERT_TRUE(pic.SetGridCellCount());
  EXPECT_EQ(pic.gridCellCount, 8u);

  // Shrinking keeps the first entries.
  pic.targetParticles = 1.0;
  pic.element[0] = 7;
  ASSERT_TRUE(pic.SizeParticleArrays());
  ExpectCommonLength(pic, 3);
  EXPECT_EQ(pic.element[0], 7);
  EXPECT_TRUE(log.str().empty()) << log.str();
}

TEST(ParticleCapacity, SizesBeyondTheLimitsAreRefusedBeforeAllocating) {
  struct Case {
    std::array<int, 3> grid;
    bool accepted;
  };
  // The product is formed in 64 bits: 2000^3 would wrap a 32-bit product to a small size.
  const std::vector<Case> grids{{{1290, 1290, 1290}, true},
                                {{1291, 1291, 1291}, false},
                                {{2000, 2000, 2000}, false},
                                {{2147483647, 2147483647, 2}, false},
                                {{65536, 65536, 1}, false}};
  for (const Case& c : grids) {
    LogCapture log;
    picCharge pic;
    pic.gridNx = c.grid[0];
    pic.gridNy = c.grid[1];
    pic.gridNz = c.grid[2];
    EXPECT_EQ(pic.SetGridCellCount(), c.accepted) << c.grid[0];
    if (!c.accepted) {
      EXPECT_TRUE(log.HasLine("environmentsP.dat line 1: a search grid of " +
                              std::to_string(c.grid[0]) + " x " + std::to_string(c.grid[1]) +
                              " x " + std::to_string(c.grid[2]) +
                              " cells is more than the limit of 2147483647 cells"))
          << log.str();
    }
  }

  LogCapture log;
  picCharge pic;
  pic.targetParticles = 1e12;
  EXPECT_FALSE(pic.SizeParticleArrays());
  EXPECT_EQ(pic.Capacity(), 0u);
  EXPECT_TRUE(
      log.HasLine("environmentsP.dat line 2: the particle target 1e+12 needs 3e+12 "
                  "particle slots on each of 1 processes, more than the limit of "
                  "2147483647"))
      << log.str();
}

TEST(ParticleStore, AProcessThatNeverSetsTheModelUpHoldsNothing) {
  picCharge pic;
  EXPECT_EQ(pic.particleCount, 0u);
  EXPECT_EQ(pic.Capacity(), 0u);
  EXPECT_TRUE(pic.gridElements.empty());
}

// A slot set holds each slot once and reads them in increasing order, whatever order they were
// added in: the set-up adds the created particles' slots and the refresh adds them all again.
TEST(ElementSlots, HoldsEachSlotOnceInSlotOrder) {
  struct Case {
    const char* name;
    std::vector<ParticleIndex> added;
    std::vector<ParticleIndex> erased;
    std::vector<ParticleIndex> held;
  };
  const std::vector<Case> cases{
      {"none", {}, {}, {}},
      {"increasing", {2, 5, 9}, {}, {2, 5, 9}},
      {"added twice, in order", {2, 5, 9, 2, 5, 9}, {}, {2, 5, 9}},
      {"below and between", {7, 3, 9, 1, 8, 3, 7}, {}, {1, 3, 7, 8, 9}},
      {"erased: first, middle, last, absent", {4, 1, 6, 3, 8}, {1, 4, 8, 5}, {3, 6}},
      {"erased then added again", {4, 1}, {4, 1, 4}, {}},
      // Past the slots a set holds in itself, growing at the front, the middle and the end.
      {"many, descending",
       {20, 18, 16, 14, 12, 10, 8, 6, 4, 2},
       {},
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {"many, into the middle",
       {1, 2, 3, 4, 5, 6, 100, 50, 7, 50, 3},
       {},
       {1, 2, 3, 4, 5, 6, 7, 50, 100}},
      {"many, erased down to a few", {9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 9, 5, 2, 8}, {3, 4, 6, 7}},
  };
  for (const Case& c : cases) {
    ElementSlots set;
    for (const ParticleIndex i : c.added) set.insert(i);
    for (const ParticleIndex i : c.erased) set.erase(i);
    EXPECT_EQ(std::vector<ParticleIndex>(set.begin(), set.end()), c.held) << c.name;
    EXPECT_EQ(set.size(), c.held.size()) << c.name;
    for (const ParticleIndex i : c.held) EXPECT_TRUE(set.contains(i)) << c.name << ' ' << i;
    for (const ParticleIndex i : c.erased) EXPECT_FALSE(set.contains(i)) << c.name << ' ' << i;
  }
  ElementSlots set{3, 1, 3};
  set.clear();
  EXPECT_TRUE(set.empty());
  set.insert(0);
  EXPECT_EQ(set, (ElementSlots{0}));

  // Copies and moves of small and large sets hold the same slots; a set moved from is empty and
  // usable, and a cleared large set takes slots again.
  for (const ElementSlots& original :
       {ElementSlots{4, 2}, ElementSlots{9, 1, 8, 2, 7, 3, 6, 4, 5}}) {
    const std::vector<ParticleIndex> held(original.begin(), original.end());
    ElementSlots copy = original;
    EXPECT_EQ(copy, original);
    ElementSlots assigned{11, 12, 13, 14, 15, 16, 17, 18};
    assigned = original;
    EXPECT_EQ(std::vector<ParticleIndex>(assigned.begin(), assigned.end()), held);
    ElementSlots moved = std::move(copy);
    EXPECT_EQ(std::vector<ParticleIndex>(moved.begin(), moved.end()), held);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the state a move leaves
    copy.insert(5);
    EXPECT_EQ(copy, (ElementSlots{5}));
    ElementSlots moveAssigned{1};
    moveAssigned = std::move(moved);
    EXPECT_EQ(std::vector<ParticleIndex>(moveAssigned.begin(), moveAssigned.end()), held);
    moveAssigned.clear();
    for (ParticleIndex i = 30; i > 20; --i) moveAssigned.insert(i);
    EXPECT_EQ(moveAssigned.size(), 10U);
    EXPECT_EQ(*moveAssigned.begin(), 21U);
  }
}

}  // namespace
