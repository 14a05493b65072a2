// The Chemkin coupling of the fluid model on the global object: the decks charge.chemkin.inp and
// charge.chemkin.bnd, the set-up checks that create the reactor, and the reactor acting on the
// nodes of a generated box split over the processes of the job, node by node and coarse-grained,
// inside the fluid cycle.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "fem/FemTestSupport.h"
#include "fem/OwnedWalk.h"
#include "fluid/FluidTestSupport.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "platform/kinetics/KineticsLibrary.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

constexpr double kAtomicMass = 1.66053906660e-27;  // [kg]

// The electron first, then isomers A and B; A => B at 50 /s.
constexpr const char* kMechanism =
    "SPECIES\n"
    "E 5.485799e-4 -1 0 20.786\n"
    "A 28 0 0 29 C 1 O 1\n"
    "B 28 0 -1e4 29 C 1 O 1\n"
    "END\n"
    "REACTIONS\n"
    "A => B 50 0 0\n"
    "END\n";

// Two fluid components A and B, the background electron first among the Chemkin species.
constexpr const char* kInput =
    "Number of Species = 3\n"
    "Electron Species Number = 1\n"
    "Electron Background Density = 1e10\n"
    "ReactorTime = 1e-3\n"
    "AbsoluteTolerance = 1e-25\n"
    "RelativeTolerance = 1e-9\n"
    "MaximumStepTime = 0\n";

// Two surface types; type 2 with material 1.
constexpr const char* kBoundaryTypes =
    "Types 2\n"
    "Type one\npowerDeposition = 100\nionEnergy = 5\nsheathLossFactor = 2\nbiasPower = 1\n"
    "bohmFactor = 0.5\nsurfaceTemperature = 350\nAssociated Material = 2\n"
    "Type two: any title\npowerDeposition = 200\nionEnergy = 6\nsheathLossFactor = 3\n"
    "biasPower = 0\nbohmFactor = 0.6\nsurfaceTemperature = 400\nAssociated Material = 1\n";

bool Everywhere(bool value) {
  int v = value ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return v == 1;
}

class ChemkinCoupling : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFluidRunSettings();
    sim.chemkinOn = true;
    sim.fluidSettings.coarseGrainedChemkin = false;
    sim.fluidSettings.importRates = false;
    sim.fluidSettings.chemkinSurfaces.clear();
    sim.fluidHandOver.depositionValues.clear();
    sim.scheduleSettings.fluidIntervals = {1};
    sim.scheduleSettings.fluidStepSizes = {1e-3};
    sim.scheduleSettings.fluidOutputs = {1};
    Components({28.0 * kAtomicMass, 28.0 * kAtomicMass}, {0.0, 0.0});
  }
  void TearDown() override {
    KINFinish();
    KINEraseErrorMessages();
    femFluidSeamHooks() = {};
    sim.problemComm = MPI_COMM_WORLD;
    sim.fluidOn = sim.chemkinOn = false;
    sim.fluidSettings.coarseGrainedChemkin = false;
    sim.fluid = std::make_unique<femFluid>();
  }

  static void Components(std::vector<double> masses, std::vector<double> charges) {
    sim.fluidSettings.fluidComponentCount = static_cast<int>(masses.size());
    sim.fluidSettings.fluidParticleMass = std::move(masses);
    sim.fluidSettings.fluidParticleCharge = std::move(charges);
  }

  // The root writes a deck into the job's directory once every process is done with the one
  // before, and the others wait for it.
  static void Write(const std::string& name, const std::string& text) {
    MPI_Barrier(MPI_COMM_WORLD);
    if (IsRoot()) ScratchDirectory::Write(name, text);
    MPI_Barrier(MPI_COMM_WORLD);
  }
  static void Remove(const std::string& name) {
    MPI_Barrier(MPI_COMM_WORLD);
    if (IsRoot()) std::filesystem::remove(name);
    MPI_Barrier(MPI_COMM_WORLD);
  }

  // A box of 3 x 3 x 3 hexahedra over 1 m^3 with its boundary faces (boundary 0 at x = 0, 1 at
  // x = 1, 2 at y = 0, ...), nodes split into blocks among the processes; every node's three
  // area values sum to 1 m^2.
  void LoadBox() {
    ClearGlobalMesh();
    BoxMeshSpec spec;
    spec.cells = {3, 3, 3};
    box = GenerateBoxMesh(spec);
    sim.partCount = worldSize;
    sim.problemComm = MPI_COMM_WORLD;
    const auto n = static_cast<int>(box.nodes.size());
    std::vector<int> parts(U(n));
    for (int i = 0; i < n; ++i) parts[U(i)] = std::min(worldSize - 1, i * worldSize / n);
    BuildBoxProblem(sim, sim, box, parts);
    sim.nodeBoundaryFaces.assign(U(n), {});
    auto store = [](int a, int b, int c, int boundary) {
      const int f = static_cast<int>(sim.boundaryFaces.size());
      sim.boundaryFaces.push_back({a, b, c, boundary});
      const int corners[3] = {a, b, c};
      for (int k = 0; k < 3; ++k) {
        sim.boundaryNodeSet.insert(corners[k]);
        sim.nodeBoundaryFaces[U(corners[k])].emplace_back(f, k);
      }
    };
    for (const auto& face : box.boundaryFaces) {
      store(face[0], face[1], face[2], face.back());
      if (face.size() == 5) store(face[2], face[3], face[0], face.back());
    }
    sim.nodeAreaX.assign(U(n), 0.25);
    sim.nodeAreaY.assign(U(n), 0.5);
    sim.nodeAreaZ.assign(U(n), 0.25);
  }

  // The box with the A => B mechanism, both components at rest at 300 K with densities a and b
  // [kg/m^3], through the whole fluid set-up.
  void SetUpReactingBox(double a, double b) {
    LoadBox();
    Write("chem.inp", kMechanism);
    Write("charge.chemkin.inp", kInput);
    sim.femSettings.bodies.assign(1, {1, 1});
    for (auto& list : sim.fluidSettings.fluidInitialValues) list.clear();
    sim.fluidSettings.fluidInitialValues[0] = {300.0, 300.0};
    sim.fluidSettings.fluidInitialValues[1] = {a, b};
    for (int axis = 2; axis < 5; ++axis) sim.fluidSettings.fluidInitialValues[U(axis)] = {0.0, 0.0};
    sim.fluidSettings.fluidBodies = {{{1, 1, 1, 1, 1, -1}}, {{2, 2, 2, 2, 2, -1}}};
    sim.fluidSettings.fluidMaterials.assign(2, {FluidMaterial{}});
    femFluid& f = *sim.fluid;
    f.Setup(0);
    f.InitialMatrices();
    f.BuildMatrices();
    ASSERT_TRUE(f.QualityChecks()) << log.str();
  }

  // The fluid state the reactor reads, without the fluid set-up: uniform densities [kg/m^3] and
  // temperatures [K] per component, zero sources.
  void State(const std::vector<double>& densities, const std::vector<double>& temperatures) {
    femFluid& f = *sim.fluid;
    f.componentCount = static_cast<int>(densities.size());
    f.nodeCount = sim.nodeCount;
    const auto n = U(sim.nodeCount);
    f.massDensity.clear();
    f.temperature.clear();
    for (std::size_t c = 0; c < densities.size(); ++c) {
      f.massDensity.emplace_back(n, densities[c]);
      f.temperature.emplace_back(n, temperatures[c]);
    }
    f.massSource.assign(densities.size(), std::vector<double>(n, 0.0));
    f.heatSource.assign(densities.size(), std::vector<double>(n, 0.0));
    f.cycleTime = 1e-3;
  }

  const std::vector<int>& Owned() const {
    return OwnedNodesOf(sim, static_cast<int>(ComputeIndex()));
  }

  ComputeLayoutScope layout;
  ScratchDirectory directory{ScratchDirectory::Scope::job, "plexa-chemkin."};
  LogCapture log{LogCapture::Console::capture};
  BoxMesh box;
};

// --- charge.chemkin.inp -----------------------------------------------------------------------

TEST_F(ChemkinCoupling, InputDeckDefaultsAndEcho) {
  Write("charge.chemkin.inp", "# comments only\n# Qlos = 5\nReactorTime = 1e-6\n");
  femFluid& f = *sim.fluid;
  ASSERT_TRUE(f.ReadChemkinInput());
  const CKReactor& k = f.reactor;
  EXPECT_EQ(k.gasKineticsFile, "chem.inp");
  EXPECT_EQ(k.diagnosticsFile, "diagnostics_" + std::to_string(worldRank) + ".out");
  EXPECT_EQ(k.electronSpecies, 0);
  EXPECT_EQ(k.qlos, 1e-6);
  EXPECT_DOUBLE_EQ(k.electronBackgroundDensity, 1e19 * electronMass);
  EXPECT_EQ(k.electronBackgroundTemperature, 44000.0);
  if (IsRoot()) {
    for (const char* line :
         {"Summary Information for Chemkin Coupling:", "* Gas-phase kinetics file: chem.inp",
          "* Surface kinetics file: surf.inp", "* Thermodynamic file: therm.dat",
          "* Surface Chemistry: 0", "* Problem Type (Pressure/Volume): 1", "* Number of Species: 0",
          "* Model Ions: 0", "* Electron Species Number: 0", "* Qlos: 1e-06",
          "* AmbientTemperature (K): 298.15", "* MaximumStepTime: 5e-07", "* powerDeposition: 3000",
          "* bohmFactor: 0.6", "* surfaceTemperature (K): 300", "* Electron Temperature (K): 44000",
          "* Ion Temperature (K): 5000", "* Ion Energy (eV): 10"}) {
      EXPECT_TRUE(log.HasLine(line)) << line;
    }
    EXPECT_FALSE(log.HasLine("* Tracking Electron History"));
  }
}

TEST_F(ChemkinCoupling, InputDeckLinesAndTheirEffects) {
  struct Case {
    const char* deck;
    void (*check)(const CKReactor&);
    const char* echo;  // a line the root's log holds, or ""
  };
  const Case cases[] = {
      {"Electron Species Number = 1", [](const CKReactor& k) { EXPECT_EQ(k.electronSpecies, 0); },
       "* Electron Species Number: 0"},
      {"Electron Species Number = -1", [](const CKReactor& k) { EXPECT_EQ(k.electronSpecies, -1); },
       ""},
      {"Electron Species Number = 4", [](const CKReactor& k) { EXPECT_EQ(k.electronSpecies, 3); },
       ""},
      {"Electron Background Temp = 5",
       [](const CKReactor& k) {
         EXPECT_DOUBLE_EQ(k.electronTemperature, 5.0 * 11604.525);
         EXPECT_DOUBLE_EQ(k.electronBackgroundTemperature, 5.0 * 11604.525);
       },
       "* Electron Temperature (K): 58022.6"},
      {"Surface kinetics file = mine.inp # my surface",
       [](const CKReactor& k) { EXPECT_EQ(k.surfaceKineticsFile, "surf.inp"); }, ""},
      {"Thermodynamic file = thermo.dat",
       [](const CKReactor& k) { EXPECT_EQ(k.thermodynamicFile, "thermo.dat"); },
       "* Thermodynamic file: thermo.dat"},
      // The first key a line holds takes it.
      {"Qlos = 2 ReactorTime",
       [](const CKReactor& k) {
         EXPECT_EQ(k.qlos, 2.0);
         EXPECT_EQ(k.reactorTime, 1e-3);
       },
       "* Qlos: 2"},
      {"Qlos = 2\nQlos = 3", [](const CKReactor& k) { EXPECT_EQ(k.qlos, 3.0); }, ""},
      {"Model electrons = True\nElectron Tracking = Tracked",
       [](const CKReactor& k) {
         EXPECT_EQ(k.electronsModelled, 1);
         EXPECT_EQ(k.electronTracking, 1);
       },
       ""},
      {"Electron Tracking = Tracked\nSurface Chemistry = True\nIon Background Temp = 600",
       [](const CKReactor& k) {
         EXPECT_EQ(k.electronTracking, 1);
         EXPECT_EQ(k.surfaceChemistry, 1);
         EXPECT_EQ(k.ionTemperature, 600.0);
       },
       "* Tracking Electron History"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    sim.fluid = std::make_unique<femFluid>();
    log.Clear();
    Write("charge.chemkin.inp", std::string("ReactorTime = 1e-3\n") + c.deck + "\n");
    ASSERT_TRUE(sim.fluid->ReadChemkinInput()) << log.str();
    c.check(sim.fluid->reactor);
    if (IsRoot() && *c.echo != '\0') {
      EXPECT_TRUE(log.HasLine(c.echo)) << log.str();
    }
  }
}

TEST_F(ChemkinCoupling, InputDeckRefusesWhatItCannotRead) {
  struct Case {
    const char* deck;
    const char* message;
  };
  const Case cases[] = {
      {"ReactorTime = 1e-3\nNumber of Species = six",
       "Error in charge.chemkin.inp line 2: Number of Species takes an integer as word 5, found "
       "\"six\""},
      {"Qlos =\nReactorTime = 1e-3",
       "Error in charge.chemkin.inp line 1: Qlos takes a number as word 3, found none"},
      {"ReactorTime = 1e-3\nElectron Background Temp = nan",
       "Error in charge.chemkin.inp line 2: Electron Background Temp takes a number as word 5, "
       "found \"nan\""},
      {"ReactorTime = 1e-3\nElectron Species Number = -2",
       "Error in charge.chemkin.inp line 2: Electron Species Number must be -1 (no electron "
       "species) or a species number from 1, not -2"},
      {"", "Error in charge.chemkin.inp: ReactorTime must be given and above 0 s, found 0"},
      {"ReactorTime = 0",
       "Error in charge.chemkin.inp: ReactorTime must be given and above 0 s, found 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    log.Clear();
    Write("charge.chemkin.inp", std::string(c.deck) + "\n");
    EXPECT_FALSE(sim.fluid->ReadChemkinInput());
    if (IsRoot()) {
      EXPECT_TRUE(log.HasLine(c.message)) << log.str();
    }
  }
  Remove("charge.chemkin.inp");
  log.Clear();
  EXPECT_FALSE(sim.fluid->ReadChemkinInput());
  if (IsRoot()) {
    EXPECT_TRUE(log.HasLine("Error opening charge.chemkin.inp"));
  }
}

// --- charge.chemkin.bnd -----------------------------------------------------------------------

TEST_F(ChemkinCoupling, SurfaceTypesAreReadByLinePosition) {
  femFluid& f = *sim.fluid;
  // Without surface chemistry the file is not needed.
  f.depositionOn = false;
  EXPECT_TRUE(f.ReadChemkinBoundaries());
  EXPECT_TRUE(f.surfaceTypes.empty());

  f.depositionOn = true;
  sim.fluidSettings.chemkinSurfaces = {{"Regular", 1}, {"Null", 0}, {"Regular", 0}};
  Write("charge.chemkin.bnd", kBoundaryTypes);
  ASSERT_TRUE(f.ReadChemkinBoundaries()) << log.str();
  ASSERT_EQ(f.surfaceTypes.size(), 2u);
  const ChemkinSurfaceType& two = f.surfaceTypes[1];
  EXPECT_EQ(two.powerDeposition, 200.0);
  EXPECT_EQ(two.ionEnergy, 6.0);
  EXPECT_EQ(two.sheathLossFactor, 3.0);
  EXPECT_EQ(two.biasPower, 0.0);
  EXPECT_EQ(two.bohmFactor, 0.6);
  EXPECT_EQ(two.surfaceTemperature, 400.0);
  EXPECT_EQ(two.associatedMaterial, 1);
  EXPECT_EQ(f.surfaceTypes[0].associatedMaterial, 2);
  if (IsRoot()) {
    for (const char* line : {"Chemkin Surface Boundary Types: 2",
                             "Summary Information for Boundary 2:", "* surfaceTemperature: 350",
                             "* Associated Material: 1"}) {
      EXPECT_TRUE(log.HasLine(line)) << line;
    }
  }

  struct Case {
    const char* name;
    std::string file;
    std::vector<ChemkinSurface> assignments;
    std::vector<const char*> lines;
  };
  const std::string cut = std::string(kBoundaryTypes)
                              .substr(0, std::string(kBoundaryTypes).rfind("Associated Material"));
  const Case failures[] = {
      {"fifteen lines after the first", cut, {}, {"Error in charge.chemkin.bnd format"}},
      {"a type beyond the file's",
       kBoundaryTypes,
       {{"Regular", 0}, {"Regular", 2}},
       {"Error in charge.chemkin.bnd format",
        "Less Surfaces than referenced in charge.call - Error code 23102"}},
      {"type 0 of charge.call",
       kBoundaryTypes,
       {{"Regular", -1}},
       {"Less Surfaces than referenced in charge.call - Error code 23102"}},
      {"a value that is not a number",
       std::string(kBoundaryTypes).replace(std::string(kBoundaryTypes).find("= 5"), 3, "= x"),
       {},
       {"Error in charge.chemkin.bnd format",
        "charge.chemkin.bnd line 4: ionEnergy: needs a number as word 3"}},
      {"a count that is not a number",
       "Types two\n",
       {},
       {"charge.chemkin.bnd line 1: the number of surface types (word 2) must be an integer "
        "from 0"}},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    log.Clear();
    sim.fluidSettings.chemkinSurfaces = c.assignments;
    Write("charge.chemkin.bnd", c.file);
    EXPECT_FALSE(f.ReadChemkinBoundaries());
    if (!IsRoot()) continue;
    for (const char* line : c.lines) EXPECT_TRUE(log.HasLine(line)) << line << "\n" << log.str();
  }
  Remove("charge.chemkin.bnd");
  log.Clear();
  EXPECT_FALSE(f.ReadChemkinBoundaries());
  if (IsRoot()) {
    EXPECT_TRUE(log.HasLine("Error opening charge.chemkin.bnd"));
  }
}

// --- set-up checks ----------------------------------------------------------------------------

TEST_F(ChemkinCoupling, TheElectronComponentIsFoundByMassAndCharge) {
  sim.chemkinOn = false;
  struct Case {
    const char* name;
    double mass;    // in electron masses
    double charge;  // [e]
    bool electron;
  };
  const Case cases[] = {
      {"5 % heavier", 1.05, -1.0, true},
      {"20 % heavier", 1.2, -1.0, false},
      {"charge -0.5", 1.0, -0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.fluid = std::make_unique<femFluid>();
    log.Clear();
    Components({28.0 * kAtomicMass, c.mass * electronMass}, {0.0, c.charge});
    EXPECT_TRUE(sim.fluid->QualityChecks());
    EXPECT_EQ(sim.fluid->electronFluid, c.electron);
    EXPECT_EQ(sim.fluid->electronComponent, c.electron ? 1 : 0);
    if (IsRoot()) {
      EXPECT_EQ(log.HasLine("Treating electron as fluid, component 1"), c.electron);
    }
  }
  // Electrons of the particle model: no component is tested.
  sim.fluid = std::make_unique<femFluid>();
  sim.picOn = true;
  sim.fluid->picEnvironments.resize(3);
  sim.fluid->picEnvironments[0].species = 2;
  sim.fluid->picEnvironments[1].species = 1;
  sim.fluid->picEnvironments[2].species = 2;
  Components({28.0 * kAtomicMass, electronMass}, {0.0, -1.0});
  EXPECT_TRUE(sim.fluid->QualityChecks());
  EXPECT_TRUE(sim.fluid->picElectrons);
  EXPECT_EQ(sim.fluid->picElectronEnvironment, 1);
  EXPECT_FALSE(sim.fluid->electronFluid);
  sim.picOn = false;
}

TEST_F(ChemkinCoupling, ChemkinSpeciesMustMatchTheComponents) {
  Write("chem.inp", kMechanism);
  const double ion = 40.0 * kAtomicMass;
  enum class Electrons { component2, component0, particles, none };
  struct Case {
    Electrons electrons;
    int electronNumber;  // "Electron Species Number"
    int species;         // "Number of Species"
    const char* code;    // "" when accepted
  };
  // Five components; the electron component, if any, is component 2 (or 0).
  const Case cases[] = {
      {Electrons::component2, -1, 6, ""},
      {Electrons::component2, -1, 5, "Code 051923b."},
      {Electrons::component2, 3, 5, ""},
      {Electrons::component2, 3, 6, "Code 051923a."},
      {Electrons::particles, 2, 6, ""},
      {Electrons::particles, 2, 5, "Code 051923c."},
      {Electrons::particles, -1, 5, ""},
      {Electrons::particles, -1, 6, "Code 051923d."},
      {Electrons::none, 6, 6, ""},
      {Electrons::none, 6, 5, "Code 051923e."},
      {Electrons::none, -1, 5, ""},
      {Electrons::none, -1, 6, "Code 051923f."},
      // An electron component at index 0 takes the rows of "no electron component".
      {Electrons::component0, -1, 5, ""},
      {Electrons::component0, -1, 6, "Code 051923d."},
      // Species are numbered 1 to the count.
      {Electrons::none, 7, 6, "Code 0204J."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("electron number ") + std::to_string(c.electronNumber) + ", species " +
                 std::to_string(c.species) + " " + c.code);
    sim.fluid = std::make_unique<femFluid>();
    log.Clear();
    std::vector<double> masses(5, ion), charges(5, 1.0);
    sim.picOn = c.electrons == Electrons::particles;
    if (sim.picOn) {
      sim.fluid->picEnvironments.resize(1);
      sim.fluid->picEnvironments[0].species = 1;
    }
    const int electron = c.electrons == Electrons::component2 ? 2 : 0;
    if (c.electrons == Electrons::component2 || c.electrons == Electrons::component0) {
      masses[U(electron)] = electronMass;
      charges[U(electron)] = -1.0;
    }
    Components(masses, charges);
    Write("charge.chemkin.inp",
          "ReactorTime = 1e-3\nNumber of Species = " + std::to_string(c.species) +
              "\nElectron Species Number = " + std::to_string(c.electronNumber) + "\n");
    const bool passed = sim.fluid->QualityChecks();
    EXPECT_EQ(passed, *c.code == '\0');
    if (!IsRoot()) continue;
    EXPECT_TRUE(log.HasLine("CreateReactor"));
    if (std::string(c.code) == "Code 0204J.") {
      EXPECT_TRUE(log.HasLine("Problem with electron species number."));
      EXPECT_TRUE(log.HasLine("Code 0204J."));
    } else if (!passed) {
      EXPECT_TRUE(log.HasLine("Mismatch between number of fluid "));
      EXPECT_TRUE(log.HasLine("species and number of  Chemkin species."));
      EXPECT_TRUE(log.HasLine("Exit Failure"));
      EXPECT_TRUE(log.HasLine(c.code)) << log.str();
    }
  }
  sim.picOn = false;
}

TEST_F(ChemkinCoupling, SurfaceChemistryMarksTheNodesOfRegularBoundaries) {
  LoadBox();
  Write("chem.inp", kMechanism);
  Write("surf.inp", "MATERIAL wall\nSITE S1 S2 S3 S4\nBULK B1 B2\nEND\n");
  Write("charge.chemkin.bnd", kBoundaryTypes);
  Write("charge.chemkin.inp", std::string(kInput) + "Surface Chemistry = True\n");
  // Only boundary 0 (x = 0) has a surface type.
  sim.fluidSettings.chemkinSurfaces = {{"Regular", 1}, {"Null", 0}, {"Null", 0},
                                       {"Null", 0},    {"Null", 0}, {"Null", 0}};
  sim.elmerOutput = true;
  femFluid& f = *sim.fluid;
  ASSERT_TRUE(f.QualityChecks()) << log.str();
  EXPECT_TRUE(f.depositionOn);
  const auto n = U(sim.nodeCount);
  ASSERT_EQ(f.nodeSiteFractions.size(), 4u);
  for (const auto& v : f.nodeSiteFractions) EXPECT_EQ(v, std::vector<double>(n, 0.25));
  ASSERT_EQ(sim.fluidHandOver.depositionValues.size(), 2u);
  EXPECT_EQ(sim.fluidHandOver.depositionValues[1], std::vector<double>(n, 0.0));
  // Every surface node lies on x = 0, and every node inside that side (on no other side) is one.
  for (const int node : f.surfaceReactorNodes) EXPECT_EQ(sim.nodes[U(node)][0], 0.0) << node;
  for (int node = 0; node < sim.nodeCount; ++node) {
    const auto& p = sim.nodes[U(node)];
    const bool inside = p[0] == 0.0 && p[1] > 0.0 && p[1] < 1.0 && p[2] > 0.0 && p[2] < 1.0;
    if (inside) {
      EXPECT_TRUE(f.surfaceReactorNodes.contains(node)) << node;
    }
  }
  EXPECT_GE(f.surfaceReactorNodes.size(), 4u);

  // A surface node runs with its boundary's type and area, any other node without surface.
  State({1e-6, 1e-9}, {300.0, 300.0});
  for (const int node : Owned()) {
    f.ReactorInputs(node);
    const bool surface = f.surfaceReactorNodes.contains(node);
    EXPECT_EQ(f.reactor.area, surface ? 1e4 : 1e-8);
    EXPECT_EQ(f.reactor.surfaceMaterial, surface ? 1 : -1);
    EXPECT_EQ(f.reactor.powerDeposition, surface ? 200.0 : 0.0);
    const std::vector<double> match =
        surface ? std::vector<double>{1.0, 0.0, 0.0, 0.0} : std::vector<double>(4, 1.0);
    EXPECT_EQ(f.reactor.materialMatch, match);
  }

  // Surface chemistry off: no surface node, no deposition.
  sim.fluid = std::make_unique<femFluid>();
  sim.fluidHandOver.depositionValues.clear();
  Write("charge.chemkin.inp", kInput);
  ASSERT_TRUE(sim.fluid->QualityChecks()) << log.str();
  EXPECT_FALSE(sim.fluid->depositionOn);
  EXPECT_TRUE(sim.fluid->surfaceReactorNodes.empty());
  EXPECT_TRUE(sim.fluidHandOver.depositionValues.empty());
  sim.elmerOutput = false;
}

// A failure on one process fails the checks on all of them together.
TEST_F(ChemkinCoupling, AFailureOnOneProcessStopsEveryProcess) {
  ScratchDirectory own;  // a directory of each process's own
  if (worldRank != worldSize - 1) {
    ScratchDirectory::Write("charge.chemkin.inp", kInput);
    ScratchDirectory::Write("chem.inp", kMechanism);
  }
  EXPECT_FALSE(sim.fluid->QualityChecks());
  if (IsRoot()) {
    EXPECT_TRUE(log.HasLine(worldSize > 1
                                ? "The Chemkin reactor could not be created on another process"
                                : "Error opening charge.chemkin.inp"));
  }
  // A mechanism the library refuses stops the set-up with its reasons.
  log.Clear();
  ScratchDirectory::Write("charge.chemkin.inp", kInput);
  ScratchDirectory::Write("chem.inp", "SPECIES\nA 28 0 0 29\nEND\nREACTIONS\nA => Q 1 0 0\nEND\n");
  EXPECT_FALSE(sim.fluid->QualityChecks());
  if (IsRoot()) {
    EXPECT_TRUE(log.HasLine("chem.inp line 5: unknown species Q")) << log.str();
    EXPECT_TRUE(log.HasLine("Chemkin pre-processing failed"));
  }
}

// Processes off the main host run the checks without the fluid set-up.
TEST_F(ChemkinCoupling, ProcessesOffTheMainHostPassTheChecksToo) {
  ProcessLayoutScope hosts(ProcessLayoutScope::Hosts::rankOneElsewhere);
  Write("chem.inp", kMechanism);
  Write("charge.chemkin.inp", kInput);
  if (hosts.Compute()) sim.fluid->componentCount = 2;
  EXPECT_TRUE(Everywhere(sim.fluid->QualityChecks())) << log.str();
}

// --- the reactor on the nodes -----------------------------------------------------------------

// A => B in every owned node: A's mass goes to B at the mean rate of the exponential decay over
// the reactor time, the mass of the node is kept, and the sources replace what was there. The
// reactor's gas is at the node's pressure, the sum of the partial pressures n k T, so A decays at
// its rate also when it shares the node with as much B at another temperature.
TEST_F(ChemkinCoupling, EachNodeReactsAndKeepsItsMass) {
  LoadBox();
  Write("chem.inp", kMechanism);
  Write("charge.chemkin.inp", kInput);
  femFluid& f = *sim.fluid;
  ASSERT_TRUE(f.QualityChecks()) << log.str();
  struct Case {
    const char* name;
    double rhoA, rhoB, TB;  // [kg/m^3], [K]
  };
  const Case cases[] = {
      {"nearly pure A", 1e-6, 1e-12, 300.0},
      {"as much B as A, B hotter", 1e-6, 1e-6, 900.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State({c.rhoA, c.rhoB}, {300.0, c.TB});
    for (auto& v : f.massSource) std::fill(v.begin(), v.end(), 5.0);
    const double m = 28.0 * kAtomicMass;
    f.ReactorGasState(Owned().front());
    EXPECT_NEAR(f.gasPressure / (10.0 * 1.38e-23 * (c.rhoA * 300.0 + c.rhoB * c.TB) / m), 1.0,
                1e-12);
    for (const int node : Owned()) f.UpdateReactor(node);
    const double k = 50.0, t = 1e-3;
    // The reactor's gas is the node's ideal gas (Boltzmann's constant written 1.38e-23 by the
    // pressure of the node, 1.380649e-23 by the library: 5e-4 apart).
    const double expected = c.rhoA * std::expm1(-k * t) / t;
    for (const int node : Owned()) {
      const double a = f.massSource[0][U(node)];
      const double b = f.massSource[1][U(node)];
      EXPECT_NEAR(a / expected, 1.0, 1e-3) << node;
      EXPECT_NEAR((a + b) / a, 0.0, 1e-9) << node;
    }
  }
  // The heat source: enthalpy x rate, J/(m^3 s), over the divisor.
  const double hA = 29.0 * (f.reactor.gasTemperature - 298.15) * 1e7;  // [erg/mol]
  for (const int node : Owned()) {
    const double a = f.massSource[0][U(node)];
    EXPECT_NEAR(f.heatSource[0][U(node)] / (hA * (a / (28.0 * 1000.0)) * 0.1 / 20.7759), 1.0, 1e-9);
  }
  // Only the calculation of node 0 writes the detailed log.
  const bool ownsZero = std::find(Owned().begin(), Owned().end(), 0) != Owned().end();
  if (IsRoot()) {
    EXPECT_EQ(log.Count("Reactor First Call"), ownsZero ? 1 : 0);
  }
  EXPECT_FALSE(f.reactor.verbose);
}

TEST_F(ChemkinCoupling, ANodeWithoutMassTakesTheFloors) {
  LoadBox();
  Write("chem.inp", kMechanism);
  Write("charge.chemkin.inp", kInput);
  femFluid& f = *sim.fluid;
  ASSERT_TRUE(f.QualityChecks());
  State({0.0, 0.0}, {300.0, 300.0});
  const double T = f.ReactorGasState(Owned().front());
  EXPECT_EQ(T, 0.0);
  EXPECT_EQ(f.gasPressure, 0.0);
  EXPECT_EQ(f.massFractions, std::vector<double>(2, 1e-16));
  EXPECT_EQ(f.reactor.electronMassFraction, 1.0);
  EXPECT_DOUBLE_EQ(f.reactor.previousElectronDensity, 1e10 / 1e6);
}

// Coarse-grained: one calculation on the average of the owned nodes off the surface, whose
// sources all nodes then share, with the reactor's electron density for every node.
TEST_F(ChemkinCoupling, CoarseGrainedNodesShareOneCalculation) {
  LoadBox();
  Write("chem.inp",
        "SPECIES\nA 28 0 0 29 C 1 O 1\nB 28 0 -1e4 29 C 1 O 1\nEND\nREACTIONS\nA => B 50 0 0\n"
        "END\n");
  Write("charge.chemkin.inp",
        "Number of Species = 2\nElectron Species Number = -1\nReactorTime = 1e-3\n"
        "Electron Tracking = Tracked\nRelativeTolerance = 1e-9\nMaximumStepTime = 0\n");
  sim.fluidSettings.coarseGrainedChemkin = true;
  femFluid& f = *sim.fluid;
  ASSERT_TRUE(f.QualityChecks()) << log.str();
  State({1e-6, 1e-12}, {300.0, 300.0});
  // Node densities of A vary; each node's tracked electrons differ.
  for (int node = 0; node < sim.nodeCount; ++node) {
    f.massDensity[0][U(node)] = 1e-6 * (1.0 + 0.01 * node);
    f.reactorElectronMassDensity[U(node)] = electronMass * 1e15 * (1.0 + node);
    f.reactorElectronTemperature[U(node)] = 2e4 + node;
  }
  // Half of this process's nodes keep their own reactor.
  const std::vector<int>& owned = Owned();
  for (std::size_t i = 0; i < owned.size(); i += 2) f.surfaceReactorNodes.insert(owned[i]);
  double meanElectrons = 0.0;
  int count = 0;
  for (const int node : owned) {
    if (f.surfaceReactorNodes.contains(node)) continue;
    meanElectrons += f.reactorElectronMassDensity[U(node)];
    ++count;
  }
  meanElectrons /= count;
  const std::vector<double> temperatures = f.reactorElectronTemperature;
  f.UpdateAveragedReactor();
  const int first = owned[1];
  for (const int node : owned) {
    if (f.surfaceReactorNodes.contains(node)) {
      EXPECT_EQ(f.massSource[0][U(node)], 0.0) << node;
      continue;
    }
    EXPECT_EQ(f.massSource[0][U(node)], f.massSource[0][U(first)]) << node;
    EXPECT_EQ(f.massSource[1][U(node)], f.massSource[1][U(first)]) << node;
    // No electron species: the reactor keeps the averaged electrons, every node takes them.
    EXPECT_NEAR(f.reactorElectronMassDensity[U(node)] / meanElectrons, 1.0, 1e-12) << node;
    // The library holds the electron temperature: the ratio is 1, every node keeps its own.
    EXPECT_NEAR(f.reactorElectronTemperature[U(node)] / temperatures[U(node)], 1.0, 1e-12);
  }
  EXPECT_LT(f.massSource[0][U(first)], 0.0);
  EXPECT_NEAR(f.massSource[0][U(first)] + f.massSource[1][U(first)], 0.0,
              1e-9 * std::fabs(f.massSource[0][U(first)]));

  // A process whose owned nodes are all surface nodes has nothing to average and changes nothing.
  for (const int node : owned) f.surfaceReactorNodes.insert(node);
  State({1e-6, 1e-12}, {300.0, 300.0});
  f.UpdateAveragedReactor();
  for (const auto& v : f.massSource) EXPECT_EQ(v, std::vector<double>(v.size(), 0.0));
}

// The cycle runs the reactor on every owned node, makes the sources whole on every process and
// finishes the chemistry after the last stage; only the root prints the library's error stack.
TEST_F(ChemkinCoupling, TheCycleReactsEveryNodeAndFinishesTheChemistry) {
  ASSERT_NO_FATAL_FAILURE(SetUpReactingBox(1e-6, 1e-12));
  femFluid& f = *sim.fluid;
  f.RunCycle();
  ASSERT_FALSE(f.done);
  // Whole on every process: the mass lost by A is the mass gained by B at every node.
  for (int node = 0; node < sim.nodeCount; ++node) {
    const double a = f.massSource[0][U(node)];
    EXPECT_LT(a, 0.0) << node;
    EXPECT_NEAR((a + f.massSource[1][U(node)]) / a, 0.0, 1e-9) << node;
  }
  // The sub-steps of the next cycle start from these sources: the chemistry acts on the
  // components, and the box keeps its mass.
  const std::vector<std::vector<double>> mass = f.massSource, heat = f.heatSource;
  f.UpdateSources(1e-9);
  EXPECT_EQ(f.massSource, mass);
  EXPECT_EQ(f.heatSource, heat);
  ASSERT_EQ(sim.nodeVolume.size(), U(sim.nodeCount));
  double boxRate = 0.0, lost = 0.0;  // [kg/s]
  for (int node = 0; node < sim.nodeCount; ++node) {
    boxRate += sim.nodeVolume[U(node)] * (mass[0][U(node)] + mass[1][U(node)]);
    lost += sim.nodeVolume[U(node)] * mass[0][U(node)];
  }
  EXPECT_NEAR(boxRate / lost, 0.0, 1e-9);
  f.RunCycle();
  EXPECT_TRUE(f.done);
  EXPECT_TRUE(log.HasLine("Leaving CKReactor") || !IsRoot());
  const std::string stack = "Print error stack in CHEMKIN-CFD:\nNo Errors Encountered\n";
  EXPECT_EQ(log.ConsoleText().find(stack) != std::string::npos, IsRoot());
}

// A closed box of A and B at rest, A => B at 50 /s, over cycles as long as the reactor time. A
// varies across the box and B makes up the rest, so the two spread while they react. The walls
// let nothing through and the reactors move mass from A to B: the box keeps its mass, and what
// it holds of A decays at the rate of the reaction.
TEST_F(ChemkinCoupling, AClosedBoxKeepsItsMassWhileAReactsToB) {
  const int cycles = 6;
  const double k = 50.0, tau = 1e-3;  // [1/s], [s] cycle and reactor time
  sim.scheduleSettings.fluidIntervals = {cycles};
  sim.scheduleSettings.fluidStepSizes = {tau};
  sim.scheduleSettings.fluidOutputs = {cycles};
  ASSERT_NO_FATAL_FAILURE(SetUpReactingBox(1e-6, 1e-6));
  femFluid& f = *sim.fluid;
  // [A] from 0.5e-6 to 1.5e-6 kg/m^3 along x, [B] = 1.6e-6 kg/m^3 - [A].
  for (int node = 0; node < sim.nodeCount; ++node) {
    const double a = 1e-6 * (1.0 + 0.5 * std::cos(std::numbers::pi * box.nodes[U(node)][0]));
    for (auto* v : {&f.massDensity, &f.densityHistory1, &f.densityHistory2, &f.densityHistory3}) {
      (*v)[0][U(node)] = a;
      (*v)[1][U(node)] = 1.6e-6 - a;
    }
  }
  // [kg] in the box: the lumped mass weights every node by its share of the volume.
  const auto mass = [&f](int component) {
    double m = 0.0;
    for (int node = 0; node < sim.nodeCount; ++node) {
      m += f.lumpedMass[U(node)] * f.massDensity[U(component)][U(node)];
    }
    return m;
  };
  const double a0 = mass(0), total = a0 + mass(1);
  for (int cycle = 0; cycle < cycles && !f.done; ++cycle) {
    f.RunCycle();
    EXPECT_NEAR((mass(0) + mass(1)) / total, 1.0, 1e-9) << "cycle " << cycle;
  }
  // The sub-steps of a cycle apply the sources of the reactors of the cycle before: after n
  // cycles the sources of n - 1 reactor times have acted, which the density solve's multistep
  // integration spreads over the cycles (the later ones are still on their way).
  const double reacted = -std::log(mass(0) / a0) / (k * tau);
  EXPECT_GT(reacted, 0.5 * (cycles - 1));
  EXPECT_LT(reacted, (cycles - 1) * (1.0 + 1e-3));
}

}  // namespace
