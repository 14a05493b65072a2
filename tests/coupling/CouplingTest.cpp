// The coupling mesh, the data access functions, the buffer sizes and the analysis set-up against
// a scripted server on every process.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CouplingTestSupport.h"
#include "coupling/CouplingCallbacks.h"
#include "support/LogCapture.h"

namespace {

// Follows the coupling layer from the bare mesh conversion to a started analysis that has received
// one step's inputs. The first test works on local lists; the fixture's tests share the global
// `sim`, the coupling flags and a captured log, so state has to be reset between tests and also
// between the rows of a table. Buffers are checked by address, then by length, then by content.
// Tests that talk to a server open a CouplingSession first, because it switches coupling on and
// clears the failure flag, and run the set-up steps inside its lifetime.
struct MeshCase {
  const char* name;
  ElementList elements;
  std::vector<int> types;
  // Node indices expected over all the elements, without the closing volume index: the tetrahedron
  // and the prism give 4 + 6 = 10.
  std::size_t connectivity;
  int untyped;
};

TEST(CouplingMesh, TypeCodesAndConnectivityPerElement) {
  // Only counts and indices are checked, so the nodes may coincide. All eight are sent even where
  // the elements use fewer, hence 8 * 3 = 24 coordinates in every case.
  const NodeList nodes(8, Point3{0, 0, 0});
  const MeshCase cases[] = {
      {"tetrahedra", {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}}, {9, 9}, 8, 0},
      {"hexahedron", {{0, 1, 2, 3, 4, 5, 6, 7, 0}}, {11}, 8, 0},
      // A prism has no code, but its nodes still go into the connectivity.
      {"prism among tetrahedra", {{0, 1, 2, 3, 0}, {0, 1, 2, 3, 4, 5, 0}}, {9}, 10, 1},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> coordinates;
    std::vector<int> types;
    std::vector<int> connectivity;
    const UntypedElements untyped =
        AppendCouplingMesh(nodes, c.elements, coordinates, types, connectivity);
    EXPECT_EQ(coordinates.size(), 24u);
    EXPECT_EQ(types, c.types);
    // Stops the test on a wrong size, since the comparison below reads the first four entries.
    ASSERT_EQ(connectivity.size(), c.connectivity);
    // The volume index that ends every entry is not a node.
    EXPECT_EQ(std::vector<int>(connectivity.begin(), connectivity.begin() + 4),
              std::vector<int>(c.elements[0].begin(), c.elements[0].begin() + 4));
    EXPECT_EQ(untyped.count, c.untyped);
  }
}

// The fixture works on the global `sim`, which outlives each test; what a test leaves in it would
// be seen by the next one.
class CouplingTest : public ::testing::Test {
protected:
  // Also called at the top of each pass in the table tests below, so it has to undo whatever the
  // previous row left, including the lengths of the two field buffers.
  void SetUp() override {
    TwoTetrahedra(sim);
    sim.femChargeOn = true;
    sim.picOn = false;
    sim.fluidOn = false;
    sim.couplingEField.clear();
    sim.couplingBField.clear();
    SpeciesRows(0);
  }
  void TearDown() override {
    sim.picOn = false;
    SpeciesRows(0);
  }
  // `rows` particle species, as the set-up sizes them.
  static void SpeciesRows(std::size_t rows) {
    // The rows exist but hold no node values; their lengths come from SizeCouplingBuffers. Since
    // assign replaces the old rows, nothing carries over from an earlier case.
    sim.speciesDensity.assign(rows, {});
    sim.speciesTemperature.assign(rows, {});
    sim.speciesMobility.assign(rows, {});
    sim.speciesMomentumDensity.assign(rows, {});
    sim.speciesDensityExchange.assign(rows, {});
    sim.speciesTemperatureExchange.assign(rows, {});
    sim.speciesMomentumExchange.assign(rows, {});
  }

  LogCapture log;
};

TEST_F(CouplingTest, AMeshOfOtherElementsIsRefused) {
  CouplingSession session("region slab\n");
  // Seven entries are six nodes and a volume index. Two tetrahedra come before it, so the message,
  // which counts from 1, calls it element 3.
  sim.elements.push_back({0, 1, 2, 3, 4, 5, 0});
  RegisterCouplingMesh();
  EXPECT_TRUE(couplingFailed);
  // The failure flag is expected on every process, the log lines only on the root.
  if (worldRank != rootRank) return;
  EXPECT_TRUE(log.HasLine("Error in Element Size: code 43zj"));
  EXPECT_TRUE(log.HasLine("System Coupling Failed"));
  EXPECT_NE(log.str().find("Element 3 of charge.elmt has 6 nodes: the coupling mesh takes only "
                           "tetrahedra (4 nodes) and hexahedra (8 nodes); 1 element is neither"),
            std::string::npos);
}

// Which list each variable reaches, with two particle species.
TEST_F(CouplingTest, EveryVariableReachesItsBuffer) {
  SpeciesRows(2);
  for (auto* rows : {&sim.speciesDensity, &sim.speciesTemperature, &sim.speciesMobility,
                     &sim.speciesMomentumDensity}) {
    // Every buffer needs some content: data() of an empty vector may be null, and two empty
    // buffers would then compare equal.
    for (auto& row : *rows) row.assign(3, 0.0);
  }
  sim.couplingEField.assign(3, 0.0);
  sim.couplingBField.assign(3, 0.0);
  struct Case {
    const char* variable;
    std::function<const double*(const std::string&)> access;
    const std::vector<double>* buffer;
  };
  // The lambdas return only an address, which is compared and not read through. A match shows that
  // the access function hands out the buffer itself and not a copy of it.
  const auto inScalar = [](const std::string& v) {
    return getInputScalarData("slab", v).Values().data();
  };
  const auto inVector = [](const std::string& v) {
    return getInputVectorData("slab", v).Values().data();
  };
  const auto outScalar = [](const std::string& v) {
    return std::get<std::span<const double>>(getOutputScalarData("slab", v).Values()).data();
  };
  const auto outVector = [](const std::string& v) {
    return getOutputVectorData("slab", v).Values().data();
  };
  // Input and output names of one quantity meet in the same buffer: density_in_1 and density_out_1
  // are both speciesDensity[1], so a received value lies where the output is read.
  const Case cases[] = {
      {"density_in_1", inScalar, &sim.speciesDensity[1]},
      {"density_in_0", inScalar, &sim.speciesDensity[0]},
      {"mobility_in_1", inScalar, &sim.speciesMobility[1]},
      {"temp_in_0", inScalar, &sim.speciesTemperature[0]},
      {"efield_in", inVector, &sim.couplingEField},
      {"bfield_in", inVector, &sim.couplingBField},
      {"momentum_density_in_1", inVector, &sim.speciesMomentumDensity[1]},
      {"density_out_1", outScalar, &sim.speciesDensity[1]},
      {"temp_out_0", outScalar, &sim.speciesTemperature[0]},
      {"efield_out", outVector, &sim.couplingEField},
      {"bfield_out", outVector, &sim.couplingBField},
      {"momentum_density_out_0", outVector, &sim.speciesMomentumDensity[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(c.access(c.variable), c.buffer->data());
  }
  EXPECT_TRUE(log.HasLine("Solver Read In density_in_1"));
  EXPECT_TRUE(log.HasLine("Solver Output efield_out"));
}

TEST_F(CouplingTest, AVariableNotServedRaisesTheCallbacksError) {
  struct Case {
    std::size_t species;
    std::function<void()> call;
    const char* message;
  };
  // The refused names are an index one past the last row (2 with rows 0 and 1), index 0 when there
  // are no species, a mobility asked for as an output, and a field name of the other direction.
  const Case cases[] = {
      {2, [] { getInputScalarData("slab", "density_in_2"); },
       "getInputScalarData error: unknown variable density_in_2 on region slab"},
      {0, [] { getInputScalarData("slab", "density_in_0"); },
       "getInputScalarData error: unknown variable density_in_0 on region slab"},
      {2, [] { getOutputScalarData("wall", "mobility_out_0"); },
       "getOutputScalarData error: unknown variable mobility_out_0 on region wall"},
      {2, [] { getInputVectorData("slab", "efield_out"); },
       "getInputVectorData error: unknown variable efield_out on region slab"},
      {2, [] { getOutputVectorData("slab", "momentum_density_out_2"); },
       "getOutputVectorData error: unknown variable momentum_density_out_2 on region slab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SpeciesRows(c.species);
    try {
      c.call();
      // Reached only if the call returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

struct SizeCase {
  const char* name;
  bool coupling, fem, pic, fluid;
  std::size_t field, species, momentum, exchange;
};

TEST_F(CouplingTest, BuffersAreSizedForTheModelsThatRun) {
  // With five nodes a scalar row has 5 values and a vector row 15. The fields need both coupling
  // and the field solver; the species rows need particles together with either coupling or the
  // fluid; the exchange rows are filled in the case with fluid and particles.
  const SizeCase cases[] = {
      {"coupling, field solver and particles", true, true, true, false, 15, 5, 15, 0},
      {"coupling and field solver", true, true, false, false, 15, 0, 0, 0},
      {"coupling without the field solver", true, false, true, false, 0, 5, 15, 0},
      {"fluid and particles without coupling", false, true, true, true, 0, 5, 15, 5},
      {"nothing coupled", false, true, true, false, 0, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the 15 field values of the second case would still be there when the third
    // expects none.
    SetUp();
    SpeciesRows(2);
    sim.speciesDensity[0] = {7.0};
    sysCouplingOn = c.coupling;
    sim.femChargeOn = c.fem;
    sim.picOn = c.pic;
    sim.fluidOn = c.fluid;
    SizeCouplingBuffers();
    // No session is open here to switch coupling off again, and TearDown resets neither of these
    // two flags.
    sysCouplingOn = false;
    sim.fluidOn = false;
    EXPECT_EQ(sim.couplingEField.size(), c.field);
    EXPECT_EQ(sim.couplingBField.size(), c.field);
    // Row 0 was given one value beforehand. Where the species rows are not sized it keeps that
    // length of 1, while the untouched row 1 stays at 0.
    const std::size_t first = c.species == 0 ? 1 : c.species;
    EXPECT_EQ(sim.speciesDensity[0].size(), first);
    EXPECT_EQ(sim.speciesDensity[1].size(), c.species);
    EXPECT_EQ(sim.speciesMobility[1].size(), c.species);
    EXPECT_EQ(sim.speciesMomentumDensity[1].size(), c.momentum);
    EXPECT_EQ(sim.speciesDensityExchange[1].size(), c.exchange);
    // The momentum exchange holds a separate list per component, each with one value per node,
    // unlike the momentum density with its single row of 15.
    for (const auto& component : sim.speciesMomentumExchange[1]) {
      EXPECT_EQ(component.size(), c.exchange);
    }
    // Resizing keeps what was there and fills with zeros.
    EXPECT_EQ(sim.speciesDensity[0][0], 7.0);
    if (first > 1) {
      EXPECT_EQ(sim.speciesDensity[0][1], 0.0);
    }
  }
}

// The set-up's order on every process: mesh, callbacks, sizes, analysis; then one step's inputs.
bool SetUpAnalysis() {
  RegisterCouplingMesh();
  RegisterCouplingCallbacks();
  // Must come before the analysis starts: the server compares each variable's length with the mesh
  // and refuses an empty buffer, as the last case of the faults test shows.
  SizeCouplingBuffers();
  return StartCouplingAnalysis();
}

TEST_F(CouplingTest, SpeciesRowOneTakesItsInputFromTheServer) {
  sim.picOn = true;
  SpeciesRows(2);
  // Has to be on before the callbacks are registered, or the analysis fails for want of scalar
  // input access.
  syscScalarIn = true;
  CouplingSession session(
      "region slab\ninput density_in_1 scalar\ninput temp_in_0 scalar\n"
      "fill density_in_1 3.5e12\nfill temp_in_0 2\nstep 1e-9\n");
  ASSERT_TRUE(SetUpAnalysis());
  double stepSize = 0.0;
  ASSERT_TRUE(CouplingStepWanted(stepSize));
  EXPECT_EQ(stepSize, 1e-9);
  ASSERT_TRUE(ReceiveCouplingInputs());
  // One fill value reaches all five nodes of the row named. Density row 0 has no input declared,
  // so it keeps the zeros it was sized with.
  EXPECT_EQ(sim.speciesDensity[1], std::vector<double>(5, 3.5e12));
  EXPECT_EQ(sim.speciesDensity[0], std::vector<double>(5, 0.0));
  EXPECT_EQ(sim.speciesTemperature[0], std::vector<double>(5, 2.0));
  EXPECT_TRUE(log.HasLine("initializeAnalysis() for System Coupling"));

  // Finish disconnects and joins the server's thread, so the record is complete before it is read.
  const auto& record = session.Finish();
  EXPECT_TRUE(record.error.empty()) << record.error;
  ASSERT_EQ(record.meshes.size(), 1u);
  EXPECT_EQ(record.meshes[0].types, (std::vector<int>{9, 9}));
  EXPECT_EQ(record.meshes[0].connectivity, (std::vector<int>{0, 1, 2, 3, 1, 2, 3, 4}));
  EXPECT_EQ(record.meshes[0].coordinates.size(), 15u);
  EXPECT_EQ(record.name, "plexa");
  EXPECT_EQ(record.buildInformation, "Sytems Coupling for Plexa");
}

TEST_F(CouplingTest, AnalysisFaultsEndTheRunWithTheirMessage) {
  struct Case {
    const char* variables;
    bool scalarIn, vectorOut, fem;
    const char* message;
  };
  // In the first case the access function's error ends as a failed set-up, not as an exception out
  // of it. In the last the field buffer was never sized, so it holds 0 values where 5 nodes * 3
  // components = 15 are needed.
  const Case cases[] = {
      {"input density_in_2 scalar\n", true, false, true,
       "getInputScalarData error: unknown variable density_in_2 on region slab"},
      // The charge.call switch of the access function is off.
      {"input density_in_0 scalar\n", false, false, true,
       "the server set up input scalar variable density_in_0 on region slab, but the participant "
       "has no input scalar data access"},
      // Without the field solver there is no field to send.
      {"output efield_out vector\n", false, true, false,
       "the System Coupling server reports: variable efield_out on region slab holds 0 values; "
       "the region's mesh has 5 nodes, so 15 are needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    // The failure line is the same in every case, so one left from the previous case would satisfy
    // the check.
    log.Clear();
    sim.picOn = true;
    SpeciesRows(2);
    // Set after SetUp, which turns the field solver on.
    sim.femChargeOn = c.fem;
    CouplingSession session(std::string("region slab\n") + c.variables + "step 1\n");
    // The previous session's end set the access switches back to false, so each case states its
    // own.
    syscScalarIn = c.scalarIn;
    syscVectorOut = c.vectorOut;
    EXPECT_FALSE(SetUpAnalysis());
    EXPECT_TRUE(couplingFailed);
    if (worldRank == rootRank) {
      EXPECT_TRUE(log.HasLine("System Coupling Failed"));
      EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    }
  }
}

}  // namespace
