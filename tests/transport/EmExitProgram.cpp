// A transport run start under mpiexec: with "exit" as argument the root first leaves the partner
// simulation's exit signal in the working directory. Every process logs to its own console, so the
// launcher's output shows which processes logged.

#include <mpi.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "G4RunManager.hh"
#include "G4StandInParticles.hh"
#include "G4VPhysicalVolume.hh"
#include "G4VUserActionInitialization.hh"
#include "G4VUserPhysicsList.hh"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "platform/MpiRuntime.h"
#include "transport/QuenDetectorConstruction.h"
#include "transport/QuenPrimaryGeneratorAction.h"
#include "transport/QuenRunAction.h"

namespace {
// The run needs its particles defined but no interactions, so no process is registered.
class Physics : public G4VUserPhysicsList {
public:
  void ConstructParticle() override { G4ConstructStandInParticles(); }
  void ConstructProcess() override {}
};

class Actions : public G4VUserActionInitialization {
public:
  // The last argument refers to the caller's pointer, through which Build hands the run action
  // back to main.
  Actions(VolumetricsContext& context, OctTree& tree, QuenRunAction*& run)
      : context(context), tree(tree), run(run) {}
  // Build is const, yet it may assign run: the member is a reference, and constness does not reach
  // what it refers to.
  void Build() const override {
    auto* generator = new QuenPrimaryGeneratorAction;
    SetUserAction(generator);
    run = new QuenRunAction;
    run->volumetrics = &context;
    run->elementTree = &tree;
    run->primaryGenerator = generator;
    SetUserAction(run);
  }
  VolumetricsContext& context;
  OctTree& tree;
  QuenRunAction*& run;
};
}  // namespace

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  logStream = &std::cout;
  if (argc > 1 && std::string(argv[1]) == "exit" && worldRank == rootRank) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // root enters the barrier, and no process goes on to the run without it.
    std::ofstream("az94lgg2y_EMexit.txt") << "stop\n";
  }
  MPI_Barrier(MPI_COMM_WORLD);
  {
    VolumetricsContext context;
    OctTree tree;
    G4VPhysicalVolume world("World");
    QuenRunAction* run = nullptr;
    // Declared last, the manager is destroyed before the context and tree that the actions refer
    // to, and all of them go before MPI is finalized.
    auto manager = std::make_unique<G4RunManager>();
    manager->SetUserInitialization(new QuenDetectorConstruction(&world));
    manager->SetUserInitialization(new Physics);
    manager->SetUserInitialization(new Actions(context, tree, run));
    // The pointer is set only by Build, so this relies on the manager having called it while the
    // actions were handed over above.
    run->PrepareRun();
    manager->Initialize();
    manager->BeamOn(1);
    // A process prints this line only if BeamOn returned to it.
    std::cout << "rank " << worldRank << " ran on" << std::endl;
  }
  plexa_platform::FinalizeMpi();
  return 0;
}
