// Solids, logical and placed volumes with their stores, tolerances, the navigator's recorded calls
// and the path finder of the stand-in.

#include <algorithm>
#include <memory>

#include "G4GeometryTolerance.hh"
#include "G4LogicalVolume.hh"
#include "G4LogicalVolumeStore.hh"
#include "G4Navigator.hh"
#include "G4PVPlacement.hh"
#include "G4PathFinder.hh"
#include "G4PhysicalVolumeStore.hh"
#include "G4SolidStore.hh"
#include "G4VSolid.hh"

namespace {
// Deletes every element; each destructor takes itself out of the store, so the store is walked
// from a copy.
template <class Store>
void DeleteAll(Store& store) {
  // Each object must stand in the store once; a pointer copied twice would be deleted twice.
  const std::vector<typename Store::value_type> volumes(store.begin(), store.end());
  for (auto* volume : volumes) delete volume;
  // A null entry outlives the loop, since deleting null runs no destructor; this drops it.
  store.clear();
}
}  // namespace

// The solid enters the store while a derived class is still unbuilt, so the store takes the bare
// pointer and calls nothing on it.
G4VSolid::G4VSolid(const G4String& name) : fshapeName(name) { G4SolidStore::Register(this); }
G4VSolid::~G4VSolid() { G4SolidStore::DeRegister(this); }

G4SolidStore* G4SolidStore::GetInstance() {
  // Nothing here deletes the store, so a solid destroyed during program exit can still take itself
  // out of it.
  static G4SolidStore* const instance = new G4SolidStore();
  return instance;
}
void G4SolidStore::Register(G4VSolid* pSolid) { GetInstance()->push_back(pSolid); }
void G4SolidStore::DeRegister(G4VSolid* pSolid) { std::erase(*GetInstance(), pSolid); }
// Logical volumes made with these solids must not use them afterwards.
void G4SolidStore::Clean() { DeleteAll(*GetInstance()); }

G4LogicalVolume::G4LogicalVolume(G4VSolid* pSolid, G4Material* pMaterial, const G4String& name,
                                 G4FieldManager* pFieldMgr, G4VSensitiveDetector* pSDetector,
                                 G4UserLimits* pULimits, G4bool optimise)
    : fSolid(pSolid),
      fMaterial(pMaterial),
      fName(name),
      fFieldManager(pFieldMgr),
      fSensitiveDetector(pSDetector),
      fUserLimits(pULimits),
      fOptimise(optimise) {
  // fName has to be set by now, because Register files the volume under GetName().
  G4LogicalVolumeStore::Register(this);
}

G4LogicalVolume::~G4LogicalVolume() { G4LogicalVolumeStore::DeRegister(this); }

G4bool G4LogicalVolume::IsDaughter(const G4VPhysicalVolume* p) const {
  return std::find(fDaughters.begin(), fDaughters.end(), p) != fDaughters.end();
}

// Matches by address and takes out the first hit; a volume that is not a daughter changes nothing,
// and the others keep their order.
void G4LogicalVolume::RemoveDaughter(const G4VPhysicalVolume* p) {
  const auto found = std::find(fDaughters.begin(), fDaughters.end(), p);
  if (found != fDaughters.end()) fDaughters.erase(found);
}

G4LogicalVolumeStore* G4LogicalVolumeStore::GetInstance() {
  static G4LogicalVolumeStore* const instance = new G4LogicalVolumeStore();
  return instance;
}

void G4LogicalVolumeStore::Register(G4LogicalVolume* pVolume) {
  G4LogicalVolumeStore* store = GetInstance();
  store->push_back(pVolume);
  // Volumes of the same name share one list in order of creation, which is what lets GetVolume
  // pick the oldest or the newest.
  store->bmap[pVolume->GetName()].push_back(pVolume);
}

void G4LogicalVolumeStore::DeRegister(G4LogicalVolume* pVolume) {
  G4LogicalVolumeStore* store = GetInstance();
  std::erase(*store, pVolume);
  // Every list is searched by pointer instead of looking up the volume's name, so the volume is
  // found even if it is filed under a name it no longer has.
  for (auto entry = store->bmap.begin(); entry != store->bmap.end();) {
    std::erase(entry->second, pVolume);
    // erase returns the following entry, so the walk goes on without touching a dead iterator.
    // Names left without volumes lose their entry.
    entry = entry->second.empty() ? store->bmap.erase(entry) : std::next(entry);
  }
}

void G4LogicalVolumeStore::Clean() {
  DeleteAll(*GetInstance());
  GetInstance()->bmap.clear();
}

// Reads bmap and not the store's own sequence. With two volumes named "A" made one after the
// other, the plain search gives the first and reverseSearch the second.
G4LogicalVolume* G4LogicalVolumeStore::GetVolume(const G4String& name, G4bool verbose,
                                                 G4bool reverseSearch) const {
  const auto found = bmap.find(name);
  if (found != bmap.end() && !found->second.empty()) {
    return reverseSearch ? found->second.back() : found->second.front();
  }
  if (verbose) {
    G4ExceptionDescription message;
    message << "Volume NOT found in store !\n"
            << "        Volume " << name << " NOT found in store !\n"
            << "        Returning NULL pointer.";
    G4Exception("G4LogicalVolumeStore::GetVolume()", "GeomMgt1001", JustWarning, message);
  }
  // The warning does not replace the result: callers must test for null whether or not verbose is
  // set.
  return nullptr;
}

void G4LogicalVolumeStore::UpdateMap() {
  bmap.clear();
  // Walking in store order puts the earliest volume of a name at the front again, as Register
  // does.
  for (G4LogicalVolume* volume : *this) bmap[volume->GetName()].push_back(volume);
  ++mapUpdates;
}

G4PhysicalVolumeStore* G4PhysicalVolumeStore::GetInstance() {
  static G4PhysicalVolumeStore* const instance = new G4PhysicalVolumeStore();
  return instance;
}
void G4PhysicalVolumeStore::Register(G4VPhysicalVolume* pVolume) {
  GetInstance()->push_back(pVolume);
}
void G4PhysicalVolumeStore::DeRegister(G4VPhysicalVolume* pVolume) {
  std::erase(*GetInstance(), pVolume);
}
void G4PhysicalVolumeStore::Clean() { DeleteAll(*GetInstance()); }

G4VPhysicalVolume* G4PhysicalVolumeStore::GetVolume(const G4String& name, G4bool verbose) const {
  // Compares the current names one by one, without a map, so the earliest registered volume of a
  // name wins.
  for (G4VPhysicalVolume* volume : *this) {
    if (volume->GetName() == name) return volume;
  }
  if (verbose) {
    G4ExceptionDescription message;
    message << "Volume " << name << " NOT found in store !";
    G4Exception("G4PhysicalVolumeStore::GetVolume()", "GeomMgt1001", JustWarning, message);
  }
  return nullptr;
}

G4VPhysicalVolume::G4VPhysicalVolume(const G4String& name) : name(name) {
  G4PhysicalVolumeStore::Register(this);
}

// The last parameter, the mother, is not used here; G4PVPlacement passes null for it and sets the
// mother in its own body.
G4VPhysicalVolume::G4VPhysicalVolume(G4RotationMatrix* pRot, const G4ThreeVector& tlate,
                                     const G4String& pName, G4LogicalVolume* pLogical,
                                     G4VPhysicalVolume*)
    : name(pName), flogical(pLogical), frot(pRot), ftrans(tlate) {
  G4PhysicalVolumeStore::Register(this);
}

G4VPhysicalVolume::~G4VPhysicalVolume() { G4PhysicalVolumeStore::DeRegister(this); }

G4PVPlacement::G4PVPlacement(G4RotationMatrix* pRot, const G4ThreeVector& tlate,
                             G4LogicalVolume* pCurrentLogical, const G4String& pName,
                             G4LogicalVolume* pMotherLogical, G4bool pMany, G4int pCopyNo,
                             G4bool pSurfChk)
    : G4VPhysicalVolume(pRot, tlate, pName, pCurrentLogical, nullptr),
      fmany(pMany),
      fcopyNo(pCopyNo),
      fsurfaceCheck(pSurfChk) {
  SetMotherLogical(pMotherLogical);
  // Both directions of the link are made here: the placement knows its mother and the mother lists
  // the placement. With a null mother, as for a world volume, no daughter list is touched.
  if (pMotherLogical) pMotherLogical->AddDaughter(this);
}

G4GeometryTolerance* G4GeometryTolerance::GetInstance() {
  static G4GeometryTolerance instance;
  return &instance;
}

// The answer comes from the exitNormal and exitNormalValid members whatever the point is; valid
// may be null when the caller does not want the flag.
G4ThreeVector G4Navigator::GetGlobalExitNormal(const G4ThreeVector& point, G4bool* valid) {
  calls.push_back({"GetGlobalExitNormal", point, {}, false, false, false, 0.0, false});
  if (valid) *valid = exitNormalValid;
  return exitNormal;
}

G4VPhysicalVolume* G4Navigator::LocateGlobalPointAndSetup(const G4ThreeVector& point,
                                                          const G4ThreeVector* direction,
                                                          const G4bool pRelativeSearch,
                                                          const G4bool ignoreDirection) {
  // A null direction is recorded as a default vector with the flag after it false, which keeps it
  // apart from a zero vector that was really passed.
  calls.push_back({"LocateGlobalPointAndSetup", point, direction ? *direction : G4ThreeVector(),
                   direction != nullptr, pRelativeSearch, ignoreDirection, 0.0, false});
  // No volume is ever located, so callers must cope with null here.
  return nullptr;
}

G4double G4Navigator::ComputeSafety(const G4ThreeVector& globalpoint,
                                    const G4double pProposedMaxLength, const G4bool keepState) {
  // The record is filled by position, so its fields must keep their order: the proposed length and
  // keepState come last.
  calls.push_back(
      {"ComputeSafety", globalpoint, {}, false, false, false, pProposedMaxLength, keepState});
  // Zero is the cautious answer: it promises the caller no free distance around the point.
  return 0.0;
}

void G4Navigator::SetGeometricallyLimitedStep() {
  calls.push_back({"SetGeometricallyLimitedStep", {}, {}, false, false, false, 0.0, false});
}

G4PathFinder* G4PathFinder::GetInstance() {
  // One instance serves the whole program, so what it records stays until something clears it.
  static G4PathFinder instance;
  return &instance;
}

void G4PathFinder::ReLocate(const G4ThreeVector& position) {
  calls.push_back({"ReLocate", position, {}, false, false, false, 0.0, false});
}

G4double G4PathFinder::ComputeSafety(const G4ThreeVector& globalPoint) {
  // This form has no length limit or keepState to record, hence the 0.0 and false at the end.
  calls.push_back({"ComputeSafety", globalPoint, {}, false, false, false, 0.0, false});
  return 0.0;
}
