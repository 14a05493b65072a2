// The reflecting and periodic boundary on the stand-in: the "/quenbound/" commands and their
// validation, the geometry and physics Build leaves, and crossings out of the cell replayed
// through the boundary process (the navigator answers with the exit normal the step carries).

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "G4BosonConstructor.hh"
#include "G4Box.hh"
#include "G4DynamicParticle.hh"
#include "G4LeptonConstructor.hh"
#include "G4LogicalVolume.hh"
#include "G4LogicalVolumeStore.hh"
#include "G4Material.hh"
#include "G4Navigator.hh"
#include "G4PVPlacement.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4PathFinder.hh"
#include "G4PhysicalVolumeStore.hh"
#include "G4PhysicsConstructorRegistry.hh"
#include "G4ProcessManager.hh"
#include "G4ProcessTable.hh"
#include "G4SolidStore.hh"
#include "G4Step.hh"
#include "G4Track.hh"
#include "G4TransportationManager.hh"
#include "G4UIcommandStatus.hh"
#include "G4UImanager.hh"
#include "transport/QuenBoundaryBuilder.h"
#include "transport/QuenBoundaryPhysics.h"
#include "transport/QuenBoundaryProcess.h"

namespace {

// Hands back the table's own pointer, which is null for a name not in the table. Callers
// dereference it unchecked, so the particle constructors run in SetUp must come first.
G4ParticleDefinition* Particle(const std::string& name) {
  return G4ParticleTable::GetParticleTable()->FindParticle(name);
}

// The result is the command's status code, compared below with values such as fCommandSucceeded. A
// "/quenbound/" path resolves only while a QuenBoundaryBuilder is alive, so create the builder
// before calling this.
G4int Apply(const std::string& command) {
  return G4UImanager::GetUIpointer()->ApplyCommand(command);
}

// A final newline does not yield an extra empty entry: "a\nb\n" gives two lines. The line counts
// expected below (7 and 8) rely on that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Names come in daughter order, so comparing two of these vectors checks the order of the
// placements as well as their presence.
std::vector<std::string> DaughterNames(const G4LogicalVolume* volume) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < volume->GetNoDaughters(); ++i) {
    names.push_back(volume->GetDaughter(i)->GetName());
  }
  return names;
}

// The geometry stores, the process table and the navigator are process-wide singletons, so the
// fixture empties them both before and after a test. Without that, volumes named "World" or a
// boundary process from one test would be found by the next.
class BoundaryTest : public testing::Test {
protected:
  void SetUp() override {
    Clean();
    G4BosonConstructor::ConstructParticle();
    G4LeptonConstructor::ConstructParticle();
    // Clean leaves the material table alone, so a material made by an earlier test is still there
    // and is reused instead of being created twice under one name. The false argument keeps the
    // lookup quiet when it finds nothing.
    vacuum = G4Material::GetMaterial("Galactic", false);
    if (!vacuum) vacuum = new G4Material("Galactic", 1e-25);
    silicon = G4Material::GetMaterial("Silicon", false);
    if (!silicon) silicon = new G4Material("Silicon", 2.33);
  }
  void TearDown() override { Clean(); }
  // Users are deleted before what they point to: placements refer to logical volumes, and those
  // refer to solids. The recorded navigator and path finder calls are dropped as well, since they
  // would otherwise add to the next test's counts.
  static void Clean() {
    G4ProcessTable::Clean();
    G4PhysicalVolumeStore::Clean();
    G4LogicalVolumeStore::Clean();
    G4SolidStore::Clean();
    G4TransportationManager::GetTransportationManager()
        ->GetNavigatorForTracking()
        ->ClearStandInCalls();
    G4PathFinder::GetInstance()->ClearStandInCalls();
  }

  // A World of half-width 1 m holding "Slab" at the origin, "Detector" (with "Chip" inside it)
  // shifted and rotated, the volume "Tile" placed twice, and a stray "physical_cyclic".
  void MakeModel() {
    auto* worldLv = new G4LogicalVolume(new G4Box("WorldBox", 1000, 1000, 1000), vacuum, "World");
    worldPv = new G4PVPlacement(nullptr, {}, worldLv, "World", nullptr, false, 0);
    auto* slab = new G4LogicalVolume(new G4Box("SlabBox", 1, 1, 1), silicon, "Slab");
    new G4PVPlacement(nullptr, {}, slab, "SlabPV", worldLv, false, 0);
    auto* detector = new G4LogicalVolume(new G4Box("DetBox", 2, 2, 2), silicon, "Detector");
    chip = new G4LogicalVolume(new G4Box("ChipBox", 0.5, 0.5, 0.5), silicon, "Chip");
    new G4PVPlacement(nullptr, {0, 0, 1}, chip, "ChipPV", detector, false, 0);
    // The placement keeps the pointer it is given, so the rotation is a fixture member that
    // outlives the geometry. rotateZ adds to the present angle, hence MakeModel should run once
    // per fixture: a second call would leave 1.0 rad.
    rotation.rotateZ(0.5);
    new G4PVPlacement(&rotation, {3, 4, 5}, detector, "DetectorPV", worldLv, false, 0);
    auto* tile = new G4LogicalVolume(new G4Box("TileBox", 1, 1, 0.1), silicon, "Tile");
    // Both placements share one logical volume and differ in position and copy number (0 and 1).
    // This is the case where Build has to make one copy per placement yet remove the original
    // volume just once.
    new G4PVPlacement(nullptr, {0, 0, -3}, tile, "TileA", worldLv, false, 0);
    new G4PVPlacement(nullptr, {0, 0, -6}, tile, "TileB", worldLv, false, 1);
    // Carries the very name Build gives to its own cell placement, so the model looks as if an
    // older cell were still in it. It sits at the origin, which lets a test tell it from a new
    // cell placed elsewhere.
    new G4PVPlacement(nullptr, {}, new G4LogicalVolume(new G4Box("Old", 1, 1, 1), vacuum, "Old"),
                      "physical_cyclic", worldLv, false, 0);
  }

  G4Material* vacuum = nullptr;
  G4Material* silicon = nullptr;
  // The volume a replayed step enters unless the test names another one.
  G4VPhysicalVolume* worldPv = nullptr;
  // Kept so that a test can check by address that a nested volume is reused and not copied.
  G4LogicalVolume* chip = nullptr;
  G4RotationMatrix rotation;
  // Receives what the builder prints. Tests empty it with str("") before a part whose output they
  // compare as a whole.
  std::ostringstream log;
};

TEST_F(BoundaryTest, CommandsConfigureAndValidateTheCell) {
  const std::vector<std::string> summaryPeriodicX = {"*************************************",
                                                     "Quen Boundary Process",
                                                     "  -- Bound Type: Periodic",
                                                     "  -- Bound Min: (-1,-2,-3)",
                                                     "  -- Bound Max: (1,2,3)",
                                                     "  -- Bound Code: 3",
                                                     "*************************************"};
  // The expected code is a sum of face bits: x-minus 1, x-plus 2, y-minus 4, y-plus 8, z-minus 16,
  // z-plus 32. So setX gives 3, setX with setYPlus gives 3 + 8 = 11, and setY with setZ gives 12 +
  // 48 = 60.
  const struct {
    std::vector<std::string> commands;
    const char* outcome;  // "none", "valid", or the text of the logic error
    // Type 0 means none was set, 1 is reflecting, which is also what setType without an argument
    // selects, and 2 is periodic.
    int boundCode, boundType;
  } cases[] = {
      {{"setX", "setMin -1 -2 -3", "setMax 1 2 3"}, "none", 3, 0},              // faces but no type
      {{"setType periodic", "setMin -1 -2 -3", "setMax 1 2 3"}, "none", 0, 2},  // type, no face
      {{"setType", "setZPlus", "setMin -1 -1 -1", "setMax 1 1 1"}, "valid", 32, 1},
      {{"setType periodic", "setX", "setMin -1 -2 -3", "setMax 1 2 3"}, "valid", 3, 2},
      {{"setType periodic", "setXMinus", "setXPlus", "setMin (-1,-2,-3)", "setMax (1, 2, 3)"},
       "valid",
       3,
       2},
      {{"setType periodic", "setXMinus", "setMin -1 -1 -1", "setMax 1 1 1"},
       "Both minus and plus planes must be set for periodic boundaries.",
       1,
       2},
      {{"setType periodic", "setX", "setYPlus", "setMin -1 -1 -1", "setMax 1 1 1"},
       "Both minus and plus planes must be set for periodic boundaries.",
       11,
       2},
      {{"setType periodic", "setZMinus", "setMin -1 -1 -1", "setMax 1 1 1"},
       "Both minus and plus planes must be set for periodic boundaries.",
       16,
       2},
      {{"setType reflecting", "setZMinus", "setMin -1 -1 -1", "setMax 1 1 1"}, "valid", 16, 1},
      {{"setType periodic", "setY", "setZ", "setMin -1 -1 -1", "setMax 1 1 1"}, "valid", 60, 2},
      {{"setType", "setY", "setMin 1 -1 -1", "setMax 1 1 1"},
       "Min bound is not strictly less than max.",
       12,
       1},
      {{"setType", "setY", "setMin -1 -1 2", "setMax 1 1 1"},
       "Min bound is not strictly less than max.",
       12,
       1},
      {{"setType", "setY"}, "Min bound is not strictly less than max.", 12, 1},  // corners 0
  };
  for (const auto& c : cases) {
    log.str("");
    // A new builder per case starts with no type, no faces and both corners at zero, so no setting
    // carries over from the case before. It goes at the end of the iteration and takes its
    // commands with it.
    QuenBoundaryBuilder builder(log);
    for (const std::string& command : c.commands) {
      ASSERT_EQ(Apply("/quenbound/" + command), fCommandSucceeded) << command;
    }
    const std::string first = c.commands.front();
    EXPECT_EQ(builder.GetBoundCode(), c.boundCode) << first;
    EXPECT_EQ(builder.GetBoundType(), c.boundType) << first;
    // Held as a std::string so that the comparisons below are by text; comparing the const char*
    // with a literal would compare addresses.
    const std::string outcome = c.outcome;
    if (outcome == "none") {
      // A missing type or a missing face is not an error: Validate returns false and prints
      // nothing, not even the summary.
      EXPECT_FALSE(builder.Validate()) << first;
      EXPECT_EQ(log.str(), "") << first;
    } else if (outcome == "valid") {
      EXPECT_TRUE(builder.Validate()) << first;
      // Seven lines are the two rows of stars, the title, and one line each for type, min, max and
      // code.
      EXPECT_EQ(Lines(log.str()).size(), 7u) << first;
    } else {
      try {
        builder.Validate();
        ADD_FAILURE() << "no error for " << first;
      } catch (const std::logic_error& e) {
        EXPECT_EQ(e.what(), outcome);
        // The summary first, then the error line.
        const std::vector<std::string> lines = Lines(log.str());
        // Seven summary lines plus the error line. The assertion also stops the test before
        // front() and back() could be called on an empty vector.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines.front(), "*************************************");
        EXPECT_EQ(lines.back(), "ERROR: " + outcome);
      }
    }
  }

  log.str("");
  {
    // Lives in a block of its own, so that it is already destroyed when the test checks that its
    // commands are gone.
    QuenBoundaryBuilder builder(log);
    for (const char* command : {"setType periodic", "setX", "setMin -1 -2 -3", "setMax 1 2 3"}) {
      Apply(std::string("/quenbound/") + command);
    }
    EXPECT_TRUE(builder.Validate());
    EXPECT_EQ(Lines(log.str()), summaryPeriodicX);

    // Refused values leave the settings as they were.
    EXPECT_EQ(Apply("/quenbound/setType absorbing"), fParameterOutOfCandidates);
    // Four ways to be unreadable: too few numbers, a word, nan, and no argument at all. Unlike
    // setType, setMin has no default to fall back on. The corners read back below must still be
    // those set before these calls.
    EXPECT_EQ(Apply("/quenbound/setMin 1 2"), fParameterUnreadable);
    EXPECT_EQ(Apply("/quenbound/setMin 1 2 x"), fParameterUnreadable);
    EXPECT_EQ(Apply("/quenbound/setMax 1 2 nan"), fParameterUnreadable);
    EXPECT_EQ(Apply("/quenbound/setMin"), fParameterUnreadable);
    EXPECT_EQ(builder.GetBoundType(), 2);
    EXPECT_EQ(builder.GetBoundTypeName(), "Periodic");
    EXPECT_EQ(builder.GetBoundMin(), G4ThreeVector(-1, -2, -3));
    EXPECT_EQ(builder.GetBoundMax(), G4ThreeVector(1, 2, 3));
    // Reached without the command's check, a bad type is refused by the builder itself.
    log.str("");
    EXPECT_THROW(builder.SetType("absorbing"), std::invalid_argument);
    EXPECT_EQ(log.str(), "ERROR: Invalid value, /quenbound/type/: absorbing\n");
    EXPECT_EQ(builder.GetBoundType(), 2);
  }
  // The commands go with the builder.
  EXPECT_EQ(G4UImanager::GetUIpointer()->FindCommand("/quenbound/setX"), nullptr);
}

TEST_F(BoundaryTest, UnconfiguredBoundaryLeavesGeometryAndPhysicsAlone) {
  MakeModel();
  G4LogicalVolume* world = G4LogicalVolumeStore::GetInstance()->GetVolume("World");
  const std::vector<std::string> before = DaughterNames(world);
  QuenBoundaryBuilder builder(log);
  Apply("/quenbound/setX");
  // Faces and corners are consistent here (min stays at 0, below 1), so the missing type is the
  // one reason for Build to do nothing.
  Apply("/quenbound/setMax 1 1 1");
  builder.Build();
  // The whole log is compared, which shows that Build prints this notice alone, without a summary,
  // and returns normally instead of throwing.
  EXPECT_EQ(log.str(), "No boundary was configured. Proceeding...\n");
  EXPECT_EQ(DaughterNames(world), before);
  EXPECT_EQ(Particle("e-")->GetProcessManager()->GetProcess("BOUND_PROCESS"), nullptr);
}

TEST_F(BoundaryTest, InconsistentBoundaryOrMissingWorldChangesNothing) {
  MakeModel();
  G4LogicalVolume* world = G4LogicalVolumeStore::GetInstance()->GetVolume("World");
  const std::vector<std::string> before = DaughterNames(world);
  {
    QuenBoundaryBuilder builder(log);
    Apply("/quenbound/setType periodic");
    Apply("/quenbound/setXMinus");
    // Min keeps its zero default, so min < max holds on each axis, and the absent x-plus face is
    // what makes Build throw.
    Apply("/quenbound/setMax 1 1 1");
    EXPECT_THROW(builder.Build(), std::logic_error);
  }
  // Same daughters in the same order after the exception: Build has to validate before it touches
  // the geometry, or a refused boundary would leave the World half rebuilt.
  EXPECT_EQ(DaughterNames(world), before);
  EXPECT_EQ(Particle("e-")->GetProcessManager()->GetProcess("BOUND_PROCESS"), nullptr);

  world->SetName("Universe");
  // The store finds volumes through a map keyed by name. Refreshing it after the rename makes sure
  // that a lookup of "World" no longer succeeds, while the pointer held here stays valid.
  G4LogicalVolumeStore::GetInstance()->UpdateMap();
  log.str("");
  QuenBoundaryBuilder builder(log);
  // This boundary is valid in itself (reflecting, both x faces, 0 < 1), so the error can come only
  // from the missing World.
  Apply("/quenbound/setType");
  Apply("/quenbound/setX");
  Apply("/quenbound/setMax 1 1 1");
  EXPECT_THROW(builder.Build(), std::logic_error);
  EXPECT_NE(log.str().find("ERROR: The model has no logical volume \"World\""), std::string::npos);
  EXPECT_EQ(DaughterNames(world), before);
  EXPECT_EQ(Particle("e-")->GetProcessManager()->GetProcess("BOUND_PROCESS"), nullptr);
}

TEST_F(BoundaryTest, BuildMovesTopLevelVolumesIntoTheCellAndAttachesTheProcess) {
  MakeModel();
  QuenBoundaryBuilder builder(log);
  for (const char* command : {"setType periodic", "setX", "setMin 0 -10 -20", "setMax 20 10 20"}) {
    ASSERT_EQ(Apply(std::string("/quenbound/") + command), fCommandSucceeded);
  }
  builder.Build();
  G4LogicalVolumeStore* store = G4LogicalVolumeStore::GetInstance();
  G4LogicalVolume* world = store->GetVolume("World");
  // One daughter is left, although the model held a stray of the same name. That this is the new
  // cell and not the stray shows in its translation, checked next.
  ASSERT_EQ(DaughterNames(world), (std::vector<std::string>{"physical_cyclic"}));
  const G4VPhysicalVolume* cyclic = world->GetDaughter(0);
  // The cell is centred between its corners: x is (0 + 20) / 2 = 10, y is (-10 + 10) / 2 = 0 and z
  // is (-20 + 20) / 2 = 0.
  EXPECT_EQ(cyclic->GetTranslation(), G4ThreeVector(10, 0, 0));
  EXPECT_EQ(cyclic->GetRotation(), nullptr);
  const G4LogicalVolume* cell = cyclic->GetLogicalVolume();
  EXPECT_EQ(cell->GetName(), "CELL_V");
  // True for an object of a class derived from G4LogicalVolume, false for a plain one.
  EXPECT_TRUE(cell->IsExtended());
  EXPECT_EQ(cell->GetMaterial(), vacuum);
  const auto* box = dynamic_cast<const G4Box*>(cell->GetSolid());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetName(), "CELL");
  // G4Box takes half lengths, so corners 20, 20 and 40 apart give 10, 10 and 20.
  EXPECT_EQ(G4ThreeVector(box->GetXHalfLength(), box->GetYHalfLength(), box->GetZHalfLength()),
            G4ThreeVector(10, 10, 20));

  // Each former placement, renamed, where it was in the World; the volume placed twice has a copy
  // per placement; the stray "physical_cyclic" stays out of the cell.
  EXPECT_EQ(DaughterNames(cell),
            (std::vector<std::string>{"SlabPV_bv", "DetectorPV_bv", "TileA_bv", "TileB_bv"}));
  const struct {
    const char* placement;
    const char* volume;
    G4ThreeVector worldPosition;
  } copies[] = {{"SlabPV_bv", "Slab_bv", {0, 0, 0}},
                {"DetectorPV_bv", "Detector_bv", {3, 4, 5}},
                {"TileA_bv", "Tile_bv", {0, 0, -3}},
                {"TileB_bv", "Tile_bv", {0, 0, -6}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const G4VPhysicalVolume* p = cell->GetDaughter(i);
    EXPECT_EQ(p->GetName(), copies[i].placement);
    EXPECT_EQ(p->GetLogicalVolume()->GetName(), copies[i].volume);
    // The cell is placed without rotation, so adding its translation to the local one gives the
    // World position. DetectorPV_bv must therefore sit at (-7, 4, 5) in the cell: adding (10, 0,
    // 0) gives (3, 4, 5) again.
    EXPECT_EQ(p->GetTranslation() + cyclic->GetTranslation(), copies[i].worldPosition)
        << copies[i].placement;
    EXPECT_EQ(p->GetLogicalVolume()->GetMaterial(), silicon);
  }
  // Both copies are called "Tile_bv", so only their addresses can show that they are separate
  // volumes.
  EXPECT_NE(cell->GetDaughter(2)->GetLogicalVolume(), cell->GetDaughter(3)->GetLogicalVolume());
  // The same rotation object is passed on, not an equal copy, so whoever owns it must keep it
  // alive as long as the new placement.
  EXPECT_EQ(cell->GetDaughter(1)->GetRotation(), &rotation);
  const G4LogicalVolume* detectorCopy = cell->GetDaughter(1)->GetLogicalVolume();
  ASSERT_EQ(DaughterNames(detectorCopy), (std::vector<std::string>{"ChipPV"}));
  // Only the top-level volume is copied. Its daughters are placed again in the copy with their
  // logical volumes shared, so "Chip" keeps its name and its address.
  EXPECT_EQ(detectorCopy->GetDaughter(0)->GetLogicalVolume(), chip);
  EXPECT_EQ(detectorCopy->GetDaughter(0)->GetTranslation(), G4ThreeVector(0, 0, 1));

  // The replaced volumes are gone, each once; the name map knows the new ones.
  for (const char* gone : {"Slab", "Detector", "Tile"}) {
    EXPECT_EQ(store->GetVolume(gone, false), nullptr) << gone;
  }
  EXPECT_EQ(store->GetVolume("Chip", false), chip);
  EXPECT_EQ(store->GetVolume("CELL_V", false), cell);
  EXPECT_NE(store->GetVolume("Tile_bv", false), nullptr);
  for (const char* gone : {"SlabPV", "DetectorPV", "TileA", "TileB"}) {
    EXPECT_EQ(G4PhysicalVolumeStore::GetInstance()->GetVolume(gone, false), nullptr) << gone;
  }

  // One boundary process, last after the step, for every particle but neutrinos and optical
  // photons.
  const G4VProcess* process = Particle("e-")->GetProcessManager()->GetProcess("BOUND_PROCESS");
  ASSERT_NE(process, nullptr);
  for (const char* name : {"gamma", "e+", "mu-", "geantino", "chargedgeantino"}) {
    const G4ProcessManager* manager = Particle(name)->GetProcessManager();
    EXPECT_EQ(manager->GetProcess("BOUND_PROCESS"), process) << name;
    // The ordering slots are at rest, along step and post step, in that order. An ordering of -1
    // means the process is inactive there, so it acts after the step only.
    const G4StandInProcessEntry* entry = manager->GetStandInEntry(process);
    EXPECT_EQ(entry->ordering[0], -1);
    EXPECT_EQ(entry->ordering[1], -1);
    EXPECT_TRUE(entry->last[2]) << name;
  }
  for (const char* name :
       {"nu_e", "anti_nu_e", "nu_mu", "anti_nu_mu", "nu_tau", "anti_nu_tau", "opticalphoton"}) {
    EXPECT_EQ(Particle(name)->GetProcessManager()->GetProcess("BOUND_PROCESS"), nullptr) << name;
  }
}

// A step ending on the face of the cell, leaving it for the World, as the navigator reports it.
struct Crossing {
  G4ThreeVector position;   // post-step point [mm]
  G4ThreeVector direction;  // of the track
  G4ThreeVector normal;     // exit normal the navigator gives (either sense)
};

// Tests call BuildCell once and then Cross for each step to replay. The track and step of the
// latest Cross stay in the fixture, so a test can go on using them until the next call replaces
// them.
class BoundaryCrossingTest : public BoundaryTest {
protected:
  // A cell off the World origin: x from 2 to 6, y from -4 to 4, z from 10 to 30.
  QuenBoundaryProcess* BuildCell(const std::vector<std::string>& commands) {
    // The geometry has to exist before Build, which looks up the World and moves its daughters
    // into the cell.
    MakeModel();
    builder = std::make_unique<QuenBoundaryBuilder>(log);
    Apply("/quenbound/setMin 2 -4 10");
    Apply("/quenbound/setMax 6 4 30");
    for (const std::string& c : commands) EXPECT_EQ(Apply("/quenbound/" + c), fCommandSucceeded);
    builder->Build();
    // Null when no process of this class is attached, which is why callers assert on the result
    // before using it.
    return dynamic_cast<QuenBoundaryProcess*>(
        Particle("e-")->GetProcessManager()->GetProcess("BOUND_PROCESS"));
  }

  // Replays one step through the process; the change it returns.
  const QuenBoundaryParticleChange& Cross(QuenBoundaryProcess& process, const Crossing& c,
                                          G4StepStatus status = fGeomBoundary,
                                          G4double stepLength = 1.0,
                                          G4VPhysicalVolume* entered = nullptr) {
    // The track takes ownership of the dynamic particle, and the fixture owns the track; nothing
    // has to be deleted by hand.
    track = std::make_unique<G4Track>(new G4DynamicParticle(Particle("e-"), c.direction, 1.0), 0.0,
                                      c.position);
    // The length is set on the track and on the step, so the process sees the same value whichever
    // of them it reads.
    track->SetStepLength(stepLength);
    step = std::make_unique<G4Step>();
    step->SetTrack(track.get());
    step->SetStepLength(stepLength);
    G4StepPoint* post = step->GetPostStepPoint();
    post->SetPosition(c.position);
    post->SetMomentumDirection(c.direction);
    post->SetStepStatus(status);
    // Entering the World from a face means leaving the cell, the situation in which the process
    // should act.
    post->SetPhysicalVolume(entered ? entered : worldPv);
    navigator()->SetStandInExitNormal(c.normal);
    // Cleared right before the process runs, so the recorded calls come from this one step and can
    // be counted exactly.
    navigator()->ClearStandInCalls();
    G4PathFinder::GetInstance()->ClearStandInCalls();
    auto* change = dynamic_cast<QuenBoundaryParticleChange*>(process.PostStepDoIt(*track, *step));
    EXPECT_NE(change, nullptr);
    return *change;
  }
  static G4Navigator* navigator() {
    return G4TransportationManager::GetTransportationManager()->GetNavigatorForTracking();
  }

  std::unique_ptr<QuenBoundaryBuilder> builder;
  std::unique_ptr<G4Track> track;
  std::unique_ptr<G4Step> step;
};

// The six faces of the cell, with a point on each and its outward normal.
struct Face {
  // Same bit as in the boundary code, so it can be compared directly with GetHitPlane.
  int bit;
  G4ThreeVector point;
  G4ThreeVector outward;
  G4ThreeVector opposite;  // the point moved onto the opposite face
};
// Moving to the opposite face changes just the coordinate along the normal: on the y-minus face
// (3, -4, 15) becomes (3, 4, 15). The points avoid edges, where two faces would fit.
const Face faces[] = {
    {1, {2, 1, 20}, {-1, 0, 0}, {6, 1, 20}},  {2, {6, 1, 20}, {1, 0, 0}, {2, 1, 20}},
    {4, {3, -4, 15}, {0, -1, 0}, {3, 4, 15}}, {8, {3, 4, 15}, {0, 1, 0}, {3, -4, 15}},
    {16, {5, 2, 10}, {0, 0, -1}, {5, 2, 30}}, {32, {5, 2, 30}, {0, 0, 1}, {5, 2, 10}},
};

// An oblique direction out through the face.
G4ThreeVector Outward(const G4ThreeVector& normal) {
  // The cross product is perpendicular to the normal and is not zero for any axis, so the parts
  // 0.8 and 0.6 give length 1. For the normal (1, 0, 0) the result is (0.8, 0, 0.6).
  return (normal * 0.8 + G4ThreeVector(0.36, -0.48, 0.0).cross(normal).unit() * 0.6).unit();
}

TEST_F(BoundaryCrossingTest, ReflectingMirrorsTheDirectionOnEveryConfiguredFace) {
  QuenBoundaryProcess* process = BuildCell({"setType reflecting", "setX", "setY", "setZ"});
  ASSERT_NE(process, nullptr);
  for (const Face& f : faces) {
    for (const G4ThreeVector& normal : {f.outward, -f.outward}) {  // the normal's sense is free
      const G4ThreeVector d = Outward(f.outward);
      const QuenBoundaryParticleChange& change = Cross(*process, {f.point, d, normal});
      // Twice the part along the normal is removed: (0.8, 0, 0.6) on the x-plus face becomes
      // (-0.8, 0, 0.6). Flipping the normal's sign changes two factors and leaves the product as
      // it is, so either sense must give this direction.
      const G4ThreeVector mirrored = d - 2 * d.dot(f.outward) * f.outward;
      EXPECT_EQ(change.GetHitPlane(), f.bit);
      EXPECT_NEAR((change.GetProposedMomentumDirection() - mirrored).mag(), 0.0, 1e-15) << f.bit;
      EXPECT_LT(change.GetProposedMomentumDirection().dot(f.outward), 0.0);  // back into the cell
      EXPECT_EQ(change.GetProposedPosition(), f.point) << f.bit;
    }
  }
}

TEST_F(BoundaryCrossingTest, PeriodicMovesThePointToTheOppositeFaceOfAnOffOriginCell) {
  QuenBoundaryProcess* process = BuildCell({"setType periodic", "setX", "setY", "setZ"});
  ASSERT_NE(process, nullptr);
  for (const Face& f : faces) {
    const G4ThreeVector d = Outward(f.outward);
    const QuenBoundaryParticleChange& change = Cross(*process, {f.point, d, f.outward});
    EXPECT_EQ(change.GetHitPlane(), f.bit);
    EXPECT_EQ(change.GetProposedPosition(), f.opposite) << f.bit;
    // Compared exactly: a periodic crossing moves the point and must not even renormalise the
    // direction.
    EXPECT_EQ(change.GetProposedMomentumDirection(), d) << f.bit;
    EXPECT_EQ(change.GetWrapMin(), G4ThreeVector(2, -4, 10));
    EXPECT_EQ(change.GetWrapMax(), G4ThreeVector(6, 4, 30));
  }
  // A point a rounding error off the lower face is still on the lower face.
  const G4ThreeVector nearLower(2.0 + 4e-15, 1, 20);
  const QuenBoundaryParticleChange& change =
      Cross(*process, {nearLower, Outward({-1, 0, 0}), {-1, 0, 0}});
  EXPECT_EQ(change.GetHitPlane(), 1);
  // Exactly 6, not 6 + 4e-15: the coordinate has to be set to the opposite bound. Adding the cell
  // width of 4 would carry the rounding error along and fail this comparison.
  EXPECT_EQ(change.GetProposedPosition(), G4ThreeVector(6, 1, 20));

  // The track is relocated where it was put, in its direction, and the step carries both.
  const G4ThreeVector d = Outward({0, 0, 1});
  Cross(*process, {{5, 2, 30}, d, {0, 0, 1}});
  // These are references to the recorded lists, so they are examined before the process is run a
  // second time further down.
  const auto& paths = G4PathFinder::GetInstance()->GetStandInCalls();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].what, "ReLocate");
  EXPECT_EQ(paths[0].point, G4ThreeVector(5, 2, 10));
  EXPECT_EQ(paths[1].what, "ComputeSafety");
  const auto& calls = navigator()->GetStandInCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].what, "GetGlobalExitNormal");
  // The exit normal is asked for at the point where the track left, z = 30, before the move; the
  // relocation below uses z = 10.
  EXPECT_EQ(calls[0].point, G4ThreeVector(5, 2, 30));
  EXPECT_EQ(calls[1].what, "SetGeometricallyLimitedStep");
  EXPECT_EQ(calls[2].what, "LocateGlobalPointAndSetup");
  EXPECT_EQ(calls[2].point, G4ThreeVector(5, 2, 10));
  EXPECT_TRUE(calls[2].hasDirection);
  EXPECT_EQ(calls[2].direction, d);
  // The search starts from the top of the geometry, because the place the navigator remembers is
  // at the opposite face. The direction counts, since the new point lies on a surface and only the
  // direction tells which side the track is entering.
  EXPECT_FALSE(calls[2].relativeSearch);
  EXPECT_FALSE(calls[2].ignoreDirection);
  EXPECT_EQ(calls[3].what, "ComputeSafety");
  EXPECT_EQ(calls[3].maxLength, DBL_MAX);
  EXPECT_TRUE(calls[3].keepState);
  // Cross returns a const change, while writing to the step needs a mutable one. The process is
  // therefore run again on the same track and step, which nobody has updated in between, so it
  // proposes the same move.
  QuenBoundaryParticleChange& writable = const_cast<QuenBoundaryParticleChange&>(
      dynamic_cast<const QuenBoundaryParticleChange&>(*process->PostStepDoIt(*track, *step)));
  writable.UpdateStepForPostStep(step.get());
  EXPECT_EQ(step->GetPostStepPoint()->GetPosition(), G4ThreeVector(5, 2, 10));
  EXPECT_EQ(step->GetPostStepPoint()->GetMomentumDirection(), d);
}

TEST_F(BoundaryCrossingTest, UnconfiguredFacesAndOtherStepsLeaveTheTrackAlone) {
  QuenBoundaryProcess* process = BuildCell({"setType periodic", "setX"});
  ASSERT_NE(process, nullptr);
  // Out through y and z faces, which are not configured: the face is known, nothing changes.
  for (const Face& f : faces) {
    // Bits 1 and 2 are the x faces, the configured ones.
    if (f.bit <= 2) continue;
    const G4ThreeVector d = Outward(f.outward);
    const QuenBoundaryParticleChange& change = Cross(*process, {f.point, d, f.outward});
    // The face is reported even though nothing is done there, so a nonzero hit plane alone does
    // not mean that the track was moved or turned.
    EXPECT_EQ(change.GetHitPlane(), f.bit);
    EXPECT_EQ(change.GetProposedPosition(), f.point) << f.bit;
    EXPECT_EQ(change.GetProposedMomentumDirection(), d) << f.bit;
  }

  // Steps the process must not act on even on a configured face: not at a boundary, within the
  // surface tolerance (the step after a wrap), into a copy inside the cell, into the cell itself.
  G4LogicalVolume* cell = G4LogicalVolumeStore::GetInstance()->GetVolume("CELL_V");
  const Crossing xPlus{{6, 1, 20}, Outward({1, 0, 0}), {1, 0, 0}};
  // Each case changes one thing about a crossing that would otherwise be wrapped: the status, the
  // length, or the volume entered. A null volume stands for the World, as in Cross.
  const struct {
    const char* what;
    G4StepStatus status;
    G4double length;
    G4VPhysicalVolume* entered;
  } ignored[] = {
      {"not at a boundary", fPostStepDoItProc, 1.0, nullptr},
      {"within the surface tolerance", fGeomBoundary, 1e-10, nullptr},
      {"into a copy", fGeomBoundary, 1.0, cell->GetDaughter(0)},
      {"into the cell", fGeomBoundary, 1.0,
       G4LogicalVolumeStore::GetInstance()->GetVolume("World")->GetDaughter(0)},
  };
  for (const auto& s : ignored) {
    const QuenBoundaryParticleChange& change =
        Cross(*process, xPlus, s.status, s.length, s.entered);
    EXPECT_EQ(change.GetHitPlane(), 0) << s.what;
    EXPECT_EQ(change.GetProposedPosition(), xPlus.position) << s.what;
    EXPECT_EQ(change.GetProposedMomentumDirection(), xPlus.direction) << s.what;
    // No navigator call at all: the process has to give up before it asks for the exit normal or
    // relocates anything.
    EXPECT_TRUE(navigator()->GetStandInCalls().empty()) << s.what;
  }
  // The same step from the World side acts.
  EXPECT_EQ(Cross(*process, xPlus).GetProposedPosition(), G4ThreeVector(2, 1, 20));

  // The process is forced after every step and never limits one.
  G4ForceCondition condition = NotForced;
  EXPECT_EQ(process->PostStepGetPhysicalInteractionLength(*track, 1.0, &condition), DBL_MAX);
  EXPECT_EQ(condition, Forced);
}

TEST_F(BoundaryTest, PhysicsRefusesAnUnknownTypeAndIsKnownToTheRegistry) {
  // Code 3 is a proper pair of x faces, so what gets refused is type 3; the known types are 1 and
  // 2.
  QuenBoundaryPhysics unknown("BOUND", 3, 3);
  EXPECT_THROW(unknown.ConstructProcess(), std::logic_error);
  EXPECT_EQ(Particle("e-")->GetProcessManager()->GetProcess("BOUND_PROCESS"), nullptr);

  // The registry creates a new object that the caller owns. It is looked up by class name, which
  // differs from the physics name "BOUND" checked below.
  std::unique_ptr<G4VPhysicsConstructor> made(
      G4PhysicsConstructorRegistry::Instance()->GetPhysicsConstructor("QuenBoundaryPhysics"));
  const auto* physics = dynamic_cast<const QuenBoundaryPhysics*>(made.get());
  ASSERT_NE(physics, nullptr);
  EXPECT_EQ(physics->GetPhysicsName(), "BOUND");
  // Made without arguments, the physics has no face configured and is of the reflecting type.
  EXPECT_EQ(physics->GetBoundCode(), 0);
  EXPECT_EQ(physics->GetBoundType(), 1);
}

}  // namespace
