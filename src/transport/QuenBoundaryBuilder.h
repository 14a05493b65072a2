#pragma once
// Builds the reflecting or periodic boundary cell that the "/quenbound/" commands of the geometry
// macro configure. The commands exist while the builder does: the run control makes it before the
// macro runs, calls Build once after, and destroys it. Build moves every top-level volume of the
// World into a box cell "CELL_V" (placed as "physical_cyclic") and attaches the boundary process
// to every particle it applies to. Lengths in mm.

#include <iosfwd>
#include <memory>

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4GenericMessenger;

class QuenBoundaryBuilder {
public:
  // Every message of the builder goes to log.
  explicit QuenBoundaryBuilder(std::ostream& log);
  ~QuenBoundaryBuilder();
  QuenBoundaryBuilder(const QuenBoundaryBuilder&) = delete;
  QuenBoundaryBuilder& operator=(const QuenBoundaryBuilder&) = delete;

  // False when no boundary is configured (no type or no face); true after printing the summary
  // of a consistent one. Raises std::logic_error, after the summary and an "ERROR: " line, when
  // the corners are not strictly ordered or a periodic axis has one face only.
  G4bool Validate();
  // Validates, then builds the cell and the boundary physics. Raises std::logic_error (after an
  // "ERROR: " line) for an inconsistent boundary or a model without a "World" volume; nothing is
  // changed then.
  void Build();

  // The command methods.
  void SetMin(G4ThreeVector value) { boundMin = value; }
  void SetMax(G4ThreeVector value) { boundMax = value; }
  // "reflecting" or "periodic"; anything else raises std::invalid_argument.
  void SetType(G4String value);
  void SetX() { boundCode |= 3; }
  void SetXMinus() { boundCode |= 1; }
  void SetXPlus() { boundCode |= 2; }
  void SetY() { boundCode |= 12; }
  void SetYMinus() { boundCode |= 4; }
  void SetYPlus() { boundCode |= 8; }
  void SetZ() { boundCode |= 48; }
  void SetZMinus() { boundCode |= 16; }
  void SetZPlus() { boundCode |= 32; }

  const G4ThreeVector& GetBoundMin() const { return boundMin; }
  const G4ThreeVector& GetBoundMax() const { return boundMax; }
  G4int GetBoundCode() const { return boundCode; }
  G4int GetBoundType() const { return boundType; }
  const G4String& GetBoundTypeName() const { return boundTypeName; }

private:
  void DeclareCommands();

  G4ThreeVector boundMin;
  G4ThreeVector boundMax;
  G4int boundCode =
      0;  // plane bits: x-minus 1, x-plus 2, y-minus 4, y-plus 8, z-minus 16, z-plus 32
  G4int boundType = 0;  // 0 none, 1 reflecting, 2 periodic
  G4String boundTypeName;
  std::unique_ptr<G4GenericMessenger> messenger;
  std::ostream& log;
};

// Build, ending the parallel run with status 1 when it raises. Every process runs the same macro,
// so every process reaches the same verdict; the message Build printed names the fault.
void BuildBoundaryOrEndRun(QuenBoundaryBuilder& builder);
