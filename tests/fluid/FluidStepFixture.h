#pragma once
// The fixture of the fluid step tests: decks read from their text onto a generated box that the
// field solver's set-up reads and partitions over the processes of the job, then the fluid model
// set up on it as the run's set-up does; and the initial-value file of a box.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "fem/FemTestSupport.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "plasma/CollisionRateTables.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

inline std::size_t U(int i) { return static_cast<std::size_t>(i); }

constexpr double kPi = 3.14159265358979;
constexpr double kProton = 1.67262192e-27;  // [kg]

using Lines = std::vector<std::string>;

// The field solver's records of a box: six grounded walls, one source, one material, one body.
inline Lines BoxDeck() {
  Lines deck;
  for (int b = 1; b <= 6; ++b) deck.push_back("Boundary " + std::to_string(b) + " = 0");
  deck.insert(deck.end(), {"Source 1 = Analytic 0", "Material 1 = 1 0 0 0 0", "Body 1 = 1 1"});
  return deck;
}

// One fluid component c (1-based) of the body: its particle, its initial values (entry c of each
// list, given in component order), its material pair, and one density and one temperature line
// per wall ("Null" unless given).
struct Component {
  double mass = kProton;  // [kg]
  double charge = 0.0;
  double temperature = 1000.0, density = 1e-15;  // [K], [kg/m^3]
  double vx = 0.0, vy = 0.0, vz = 0.0;           // [m/s]
  std::string material = "1e-5 1e-6";
  std::vector<std::string> densityWalls = std::vector<std::string>(6, "Null");
  std::vector<std::string> temperatureWalls = std::vector<std::string>(6, "Null");
};

inline Lines ComponentDeck(const std::vector<Component>& components) {
  Lines deck;
  for (std::size_t k = 0; k < components.size(); ++k) {
    const Component& c = components[k];
    const std::string n = std::to_string(k + 1);
    auto number = [](double x) {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", x);
      return std::string(text);
    };
    deck.insert(deck.end(),
                {n + " Fluid_Particle_Mass = " + number(c.mass),
                 n + " Fluid_Particle_Charge = " + number(c.charge),
                 "InitTemp " + n + " = " + number(c.temperature),
                 "InitDens " + n + " = " + number(c.density), "InitVx " + n + " = " + number(c.vx),
                 "InitVy " + n + " = " + number(c.vy), "InitVz " + n + " = " + number(c.vz),
                 n + " Fluid_Body 1 = " + n + " " + n + " " + n + " " + n + " " + n,
                 n + " Fluid Material 1 = " + c.material});
    for (std::size_t b = 0; b < 6; ++b) {
      deck.push_back(n + " Density " + std::to_string(b + 1) + " = " + c.densityWalls[b]);
    }
    for (std::size_t b = 0; b < 6; ++b) {
      deck.push_back(n + " Temperature " + std::to_string(b + 1) + " = " + c.temperatureWalls[b]);
    }
  }
  return deck;
}

// "Null" velocity walls on every axis: no wall holds the flow.
inline Lines FreeVelocityWalls(int components) {
  Lines deck;
  for (int c = 1; c <= components; ++c) {
    for (const char* axis : {"X", "Y", "Z"}) {
      for (int b = 1; b <= 6; ++b) {
        deck.push_back(std::to_string(c) + " Velocity Boundary " + axis + " " + std::to_string(b) +
                       " = Null");
      }
    }
  }
  return deck;
}

inline Lines Schedule(int cycles, const std::string& step) {
  return {"FluidInter = " + std::to_string(cycles), "FluidStep = " + step, "FluidOut = 1000"};
}

inline Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline BoxMeshSpec Box(std::array<int, 3> cells, BoxElementKind kind = BoxElementKind::hexahedra,
                       Point3 size = {1.0, 1.0, 1.0}) {
  BoxMeshSpec spec;
  spec.cells = cells;
  spec.kind = kind;
  spec.size = size;
  return spec;
}

class FluidStep : public ::testing::Test {
protected:
  void TearDown() override {
    ClearRunFailure();
    femFluidSeamHooks() = {};
    *sim.rates = CollisionRateTables{};
    sim.fluidOn = false;
    sim.fluid = std::make_unique<femFluid>();
    sim.ResetCallDefaults();
  }

  // Reads the deck into the global object, sets the field solver up on the box (every process a
  // compute process) and then the fluid model, as the run's set-up does. With `walls`, only the
  // faces of those boundary numbers are boundary faces.
  void SetUpRun(const Lines& deck, const BoxMeshSpec& spec, int components,
                const std::vector<int>& walls = {}) {
    log.Clear();
    ClearGlobalMesh();
    // A deck read from scratch: the list settings start empty.
    sim.femSettings = FemSettings{};
    sim.fluidSettings = FluidSettings{};
    sim.scheduleSettings = ScheduleSettings{};
    sim.nodeConstraints = NodeConstraintTables{};
    sim.dirichletNodes.clear();
    sim.meshElementOwner.clear();
    sim.ResetCallDefaults();
    sim.lumpedMass = true;  // kept by the defaults of the deck
    sim.fluidOn = true;
    sim.fluidSettings.fluidComponentCount = components;
    sim.fluid = std::make_unique<femFluid>();
    ASSERT_TRUE(sim.ParseCallLines(deck)) << log.str();
    ASSERT_FALSE(sim.deckError) << log.str();
    BoxMesh box = GenerateBoxMesh(spec);
    if (!walls.empty()) {
      BoxMesh kept = box;
      kept.boundaryFaces.clear();
      kept.faceParents.clear();
      for (std::size_t f = 0; f < box.boundaryFaces.size(); ++f) {
        if (std::find(walls.begin(), walls.end(), box.boundaryFaces[f].back() + 1) == walls.end()) {
          continue;
        }
        kept.boundaryFaces.push_back(box.boundaryFaces[f]);
        kept.faceParents.push_back(box.faceParents[f]);
      }
      box = kept;
    }
    SetUpFieldSolverOnBox(box, log);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    f.Setup(0);
    f.InitialMatrices();
    f.BuildMatrices();
  }

  void RunToEnd() {
    femFluid& f = *sim.fluid;
    while (!f.done) f.RunCycle();
  }

  std::vector<int> NodesWhere(bool (*test)(const Point3&)) const {
    std::vector<int> found;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      if (test(sim.nodes[n])) found.push_back(static_cast<int>(n));
    }
    return found;
  }

  ComputeLayoutScope layout;
  ScratchDirectory directory{ScratchDirectory::Scope::job, "plexa-fluid-step."};
  LogCapture log{LogCapture::Console::capture};
};

// fluid0_initial.dat of the box `spec` in the table layout, written by the root before the set-up
// reads it: temperature T(p) and density rho(p) at every node p, at rest.
template <typename Temperature, typename Density>
void WriteInitialFile(const BoxMeshSpec& spec, Temperature T, Density rho) {
  if (IsRoot()) {
    const BoxMesh box = GenerateBoxMesh(spec);
    std::ofstream file("fluid0_initial.dat");
    file << "initial values\n";
    file.precision(17);
    for (const Point3& p : box.nodes) {
      file << p[0] << " " << p[1] << " " << p[2] << " " << T(p) << " " << rho(p)
           << " 0 0 0 0 0 0\n";
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
}
