// A boundary build under mpiexec, as the run control does it: every process runs the same
// "/quenbound/" commands on the same model and builds. The first argument picks the case:
// "valid" (a periodic x boundary), "one-face" (periodic with the x-minus face only) or
// "no-world" (a valid boundary on a model without a "World" volume). Every process writes to its
// own console, so the launcher's output shows which processes said what.

#include <mpi.h>

#include <iostream>
#include <string>

#include "G4BosonConstructor.hh"
#include "G4Box.hh"
#include "G4LeptonConstructor.hh"
#include "G4LogicalVolume.hh"
#include "G4Material.hh"
#include "G4PVPlacement.hh"
#include "G4UImanager.hh"
#include "platform/MpiRuntime.h"
#include "transport/QuenBoundaryBuilder.h"

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "valid";
  G4BosonConstructor::ConstructParticle();
  G4LeptonConstructor::ConstructParticle();
  auto* vacuum = new G4Material("Galactic", 1e-25);
  auto* world = new G4LogicalVolume(new G4Box("WorldBox", 100, 100, 100), vacuum,
                                    mode == "no-world" ? "Universe" : "World");
  new G4PVPlacement(nullptr, {}, world, "World", nullptr, false, 0);
  auto* slab = new G4LogicalVolume(new G4Box("SlabBox", 1, 1, 1), vacuum, "Slab");
  new G4PVPlacement(nullptr, {}, slab, "SlabPV", world, false, 0);
  {
    QuenBoundaryBuilder builder(std::cout);
    G4UImanager* ui = G4UImanager::GetUIpointer();
    ui->ApplyCommand("/quenbound/setType periodic");
    ui->ApplyCommand(mode == "one-face" ? "/quenbound/setXMinus" : "/quenbound/setX");
    ui->ApplyCommand("/quenbound/setMin -10 -10 -10");
    ui->ApplyCommand("/quenbound/setMax 10 10 10");
    BuildBoundaryOrEndRun(builder);
  }
  std::cout << "boundary built" << std::endl;
  plexa_platform::FinalizeMpi();
  return 0;
}
