/*
 * Turns the corners, type and faces given by the macro into a cell inside the World that holds all
 * the former top-level volumes. The command methods only store values, and Build does the work. It
 * checks the settings and finds the World, attaches the process, then copies the volumes into the
 * cell before it deletes the originals. That order matters, because the copies are read from the
 * originals.
 */
#include "transport/QuenBoundaryBuilder.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <stdexcept>
#include <vector>

#include "G4Box.hh"
#include "G4GenericMessenger.hh"
#include "G4LogicalVolume.hh"
#include "G4LogicalVolumeStore.hh"
#include "G4PVPlacement.hh"
#include "G4PhysicalVolumeStore.hh"
#include "transport/EndOnException.h"
#include "transport/QuenBoundaryPhysics.h"
#include "transport/QuenBoundaryVolume.h"

QuenBoundaryBuilder::QuenBoundaryBuilder(std::ostream& log) : log(log) { DeclareCommands(); }

QuenBoundaryBuilder::~QuenBoundaryBuilder() = default;

void QuenBoundaryBuilder::DeclareCommands() {
  messenger = std::make_unique<G4GenericMessenger>(this, "/quenbound/",
                                                   "Configuration for Quen Boundary Processes");
  messenger
      ->DeclareMethod("setMin", &QuenBoundaryBuilder::SetMin,
                      "Set minimum coordinates of boundary volume.")
      .SetParameterName("min", false);
  messenger
      ->DeclareMethod("setMax", &QuenBoundaryBuilder::SetMax,
                      "Set maximum coordinates of boundary volume.")
      .SetParameterName("max", false);
  // The command without an argument means reflecting. The interface checks the candidates, and
  // SetType checks again for direct callers.
  messenger
      ->DeclareMethod("setType", &QuenBoundaryBuilder::SetType, "Set type of boundary process.")
      .SetParameterName("type", true)
      .SetDefaultValue("reflecting")
      .SetCandidates("reflecting periodic");
  // Face commands add up and none clears a bit: setXMinus followed by setXPlus gives 1 | 2 = 3,
  // the same as setX.
  messenger->DeclareMethod("setX", &QuenBoundaryBuilder::SetX, "Apply boundary to both x planes.");
  messenger->DeclareMethod("setXMinus", &QuenBoundaryBuilder::SetXMinus,
                           "Apply boundary to x-minus plane.");
  messenger->DeclareMethod("setXPlus", &QuenBoundaryBuilder::SetXPlus,
                           "Apply boundary to x-plus plane.");
  messenger->DeclareMethod("setY", &QuenBoundaryBuilder::SetY, "Apply boundary to both y planes.");
  messenger->DeclareMethod("setYMinus", &QuenBoundaryBuilder::SetYMinus,
                           "Apply boundary to y-minus plane.");
  messenger->DeclareMethod("setYPlus", &QuenBoundaryBuilder::SetYPlus,
                           "Apply boundary to y-plus plane.");
  messenger->DeclareMethod("setZ", &QuenBoundaryBuilder::SetZ, "Apply boundary to both z planes.");
  messenger->DeclareMethod("setZMinus", &QuenBoundaryBuilder::SetZMinus,
                           "Apply boundary to z-minus plane.");
  messenger->DeclareMethod("setZPlus", &QuenBoundaryBuilder::SetZPlus,
                           "Apply boundary to z-plus plane.");
}

void QuenBoundaryBuilder::SetType(G4String value) {
  if (value == "reflecting") {
    boundType = 1;
    boundTypeName = "Reflecting";
  } else if (value == "periodic") {
    boundType = 2;
    boundTypeName = "Periodic";
  } else {
    log << "ERROR: Invalid value, /quenbound/type/: " << value << std::endl;
    throw std::invalid_argument("Invalid value /quenbound/type/: " + value);
  }
}

G4bool QuenBoundaryBuilder::Validate() {
  // A type without faces, or faces without a type, counts as no boundary, and the corners are then
  // not checked.
  if (boundType == 0 || boundCode == 0) return false;
  log << "*************************************\n"
      << "Quen Boundary Process"
      << "\n  -- Bound Type: " << boundTypeName << "\n  -- Bound Min: " << boundMin
      << "\n  -- Bound Max: " << boundMax << "\n  -- Bound Code: " << boundCode
      << "\n*************************************" << std::endl;
  // Written as a negated "less than" so that a NaN corner fails too. Corners left at their zero
  // defaults also fail, since 0 < 0 is false.
  if (!(boundMin.x() < boundMax.x() && boundMin.y() < boundMax.y() &&
        boundMin.z() < boundMax.z())) {
    log << "ERROR: Min bound is not strictly less than max." << std::endl;
    throw std::logic_error("Min bound is not strictly less than max.");
  }
  if (boundType == 2) {
    // The masks are the face pairs of x, y and z. With boundCode 7, mask 3 gives 3 and passes, but
    // mask 12 gives 4, a y-minus face without its partner, and raises. An axis with no face set
    // passes.
    for (const G4int axis : {3, 12, 48}) {
      const G4int set = boundCode & axis;
      if (set != 0 && set != axis) {
        log << "ERROR: Both minus and plus planes must be set for"
            << " periodic boundaries." << std::endl;
        throw std::logic_error("Both minus and plus planes must be set for periodic boundaries.");
      }
    }
  }
  return true;
}

void QuenBoundaryBuilder::Build() {
  if (!Validate()) {
    log << "No boundary was configured. Proceeding..." << std::endl;
    return;
  }
  // The World is looked up before anything changes, so that a model without one is left whole.
  G4LogicalVolumeStore* store = G4LogicalVolumeStore::GetInstance();
  G4LogicalVolume* world = store->GetVolume("World", true);
  if (!world) {
    log << "ERROR: The model has no logical volume \"World\" to hold the boundary cell."
        << std::endl;
    throw std::logic_error("The model has no logical volume \"World\" to hold the boundary cell.");
  }

  // Not registered with the physics list: the run manager has been initialised already.
  QuenBoundaryPhysics physics("BOUND", boundCode, boundType);
  // Validate has left only type 1 or 2, so ConstructProcess finds a matching change. The process
  // outlives this local object because the process table holds it.
  physics.ConstructParticle();
  physics.ConstructProcess();

  std::vector<G4VPhysicalVolume*> placements;
  for (std::size_t i = 0; i < world->GetNoDaughters(); ++i) {
    G4VPhysicalVolume* daughter = world->GetDaughter(i);
    if (daughter->GetName() != "physical_cyclic") placements.push_back(daughter);
  }
  // The placements were collected first because this empties the list. It also makes the cell the
  // World's daughter 0, which is where QuenBoundaryProcess looks for it.
  world->ClearDaughters();

  // G4Box takes half lengths. Corners at x = -10 and 30 give centre 10 and half length 20.
  const G4ThreeVector centre = (boundMin + boundMax) / 2;
  const G4ThreeVector half = (boundMax - boundMin) / 2;
  auto* cellBox = new G4Box("CELL", half.x(), half.y(), half.z());
  // The cell is filled with the World's material, so the space between the volumes keeps its
  // material.
  auto* cell = new QuenBoundaryVolume(cellBox, world->GetMaterial(), "CELL_V", nullptr, nullptr,
                                      nullptr, true);
  new G4PVPlacement(nullptr, centre, cell, "physical_cyclic", world, false, 0, true);

  // Each placement gets its own copy, placed where it was in the World (its translation less the
  // cell's centre, its rotation kept) and holding copies of the placements inside its volume.
  // A volume placed more than once is copied for each placement and deleted once, after all its
  // copies are made, and only when nothing else places it.
  std::vector<G4LogicalVolume*> replaced;
  for (G4VPhysicalVolume* placement : placements) {
    G4LogicalVolume* original = placement->GetLogicalVolume();
    // Only the top-level volume is copied. The solid, the material and the logical volumes placed
    // inside are shared with the original.
    auto* copy = new G4LogicalVolume(original->GetSolid(), original->GetMaterial(),
                                     original->GetName() + "_bv", nullptr, nullptr, nullptr, true);
    for (std::size_t i = 0; i < original->GetNoDaughters(); ++i) {
      const G4VPhysicalVolume* inner = original->GetDaughter(i);
      new G4PVPlacement(inner->GetRotation(), inner->GetTranslation(), inner->GetLogicalVolume(),
                        inner->GetName(), copy, inner->IsMany(), inner->GetCopyNo(), false);
    }
    // Positions are now relative to the cell: with the centre at x = 10, a volume at x = 15 goes
    // to 5. The cell is not rotated, so the rotation needs no change. Lookups by name must use the
    // "_bv" ending.
    new G4PVPlacement(placement->GetRotation(), placement->GetTranslation() - centre, copy,
                      placement->GetName() + "_bv", cell, false, 0, false);
    if (std::find(replaced.begin(), replaced.end(), original) == replaced.end()) {
      replaced.push_back(original);
    }
  }
  // Deleting a placement takes it out of the physical volume store. This must come before the
  // search below, which would otherwise find these placements and keep every original.
  for (G4VPhysicalVolume* placement : placements) {
    world->RemoveDaughter(placement);
    delete placement;
  }
  G4PhysicalVolumeStore* placed = G4PhysicalVolumeStore::GetInstance();
  for (G4LogicalVolume* original : replaced) {
    std::vector<G4VPhysicalVolume*> inner;
    for (std::size_t i = 0; i < original->GetNoDaughters(); ++i) {
      inner.push_back(original->GetDaughter(i));
    }
    // An original that also sits inside another top-level volume is still placed by that volume's
    // copy, so it must stay alive.
    const bool placedElsewhere = std::any_of(
        placed->begin(), placed->end(),
        [original](const G4VPhysicalVolume* p) { return p->GetLogicalVolume() == original; });
    if (placedElsewhere) continue;
    // The copies have inner placements of their own, so these belong to the original alone. Their
    // logical volumes are kept because the copies use them.
    for (G4VPhysicalVolume* p : inner) delete p;
    delete original;
  }
  // Volumes were added and deleted above, so the store's lookup by name is brought up to date.
  store->UpdateMap();
}

void BuildBoundaryOrEndRun(QuenBoundaryBuilder& builder) {
  try {
    builder.Build();
  } catch (...) {
    // Called inside the handler, while the exception is still the current one.
    EndOnException("QuenBoundaryBuilder::Build");
  }
}
