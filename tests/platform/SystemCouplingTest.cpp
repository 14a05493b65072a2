// The participant against the scripted server in the same process: every message of a coupled
// run, and the participant's refusal of everything a broken or hostile server may send.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysc/SystemCoupling.h"
#include "platform/sysc/Wire.h"
#include "platform/sysc/testserver/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;
using sysc::testing::ParticipantRecord;
using sysc::testing::ReadServerScript;
using sysc::testing::ScriptedServer;

// The server on its own thread for the length of a test.
class ServerThread {
public:
  // The thread starts inside the initialiser list and runs the whole script through Run, so a test
  // can connect to Port as soon as the constructor returns.
  explicit ServerThread(const std::string& script)
      : server_(Script(script)), thread_([this] { followed_ = server_.Run(); }) {}
  ~ServerThread() {
    // A std::thread that is still joinable when destroyed ends the program, so a test that returns
    // early from a failed ASSERT has to be joined here. In the tests the participant is declared
    // after the server and so is destroyed first, before this wait begins.
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t Port() const { return server_.Port(); }
  // Waits for the server to finish: true when its participant followed the script.
  bool Join() {
    // Call this at most once: joining a thread that is no longer joinable throws
    // std::system_error. The join also makes followed_ and the server's records readable here
    // without a race, so tests read Record only after it.
    thread_.join();
    return followed_;
  }
  // Holds the first participant's record; at(0) throws std::out_of_range if the server has
  // recorded none.
  const ParticipantRecord& Record() const { return server_.Records().at(0); }

private:
  // Puts a timeout line ahead of every script, which moves the test's own text down by one line.
  // Tests that check line numbers in script errors therefore call ReadServerScript directly.
  static sysc::testing::ServerScript Script(const std::string& text) {
    std::istringstream in("timeout 5\n" + text);
    return ReadServerScript(in);
  }
  // The declaration order matters, because members are initialised in it: thread_ comes last so
  // that server_ exists and followed_ has its false before the new thread uses either.
  ScriptedServer server_;
  bool followed_ = false;
  std::thread thread_;
};

// A program side: two tetrahedra on five nodes, and the lists the variables of region "plate"
// refer to. The input lists start at a sentinel so that a refused message is seen to write
// nothing.
struct Program {
  static constexpr double sentinel = -777.0;
  // Three values per node: (0,0,0), (1,0,0), (0,1,0), (0,0,1) and (1,1,1).
  std::vector<double> coordinates{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  std::vector<int> types{9, 9};
  // Four node numbers per element, counted from 0; the two tetrahedra share the face of nodes 1, 2
  // and 3.
  std::vector<int> connectivity{0, 1, 2, 3, 1, 2, 3, 4};
  // A scalar variable has one value per node, 5 here, and a vector variable has three, 15 here.
  // The tests on wrong lengths count on these sizes.
  std::vector<double> density = std::vector<double>(5, sentinel);
  std::vector<double> fieldIn = std::vector<double>(15, sentinel);
  std::vector<double> temperature = std::vector<double>(5, 0.0);
  std::vector<double> fieldOut = std::vector<double>(15, 0.0);

  bool InputsUntouched() const {
    for (double v : density) {
      if (v != sentinel) return false;
    }
    for (double v : fieldIn) {
      if (v != sentinel) return false;
    }
    return true;
  }

  // The callbacks capture this, so the Program must outlive the participant's use of them; the
  // tests declare it before the participant. Names the program does not know end in a
  // std::runtime_error rather than a sysc::Error, which lets a test tell the callback's exception
  // from the participant's own.
  void Register(sysc::SystemCoupling& participant) {
    participant.registerVolumeMeshAccess([this](const std::string&) {
      // The node ids are passed as an empty list, which the server is later expected to record as
      // 0 ids.
      return sysc::VolumeMesh(
          sysc::NodeData(sysc::OutputIntegerData(), sysc::OutputVectorData(coordinates)),
          sysc::ElementTypeData(sysc::OutputIntegerData(sysc::OutputScalarData(types))),
          sysc::ElementNodeConnectivityData(
              sysc::OutputIntegerData(sysc::OutputScalarData(connectivity))));
    });
    participant.registerInputScalarDataAccess(
        [this](const std::string& region, const std::string& variable) {
          if (variable == "density") return sysc::InputScalarData(density);
          throw std::runtime_error("no input scalar " + variable + " on " + region);
        });
    participant.registerInputVectorDataAccess([this](const std::string&, const std::string& v) {
      if (v == "efield_in") return sysc::InputVectorData(fieldIn);
      throw std::runtime_error("no input vector " + v);
    });
    participant.registerOutputScalarDataAccess([this](const std::string&, const std::string& v) {
      if (v == "temp") return sysc::OutputScalarData(temperature);
      throw std::runtime_error("no output scalar " + v);
    });
    participant.registerOutputVectorDataAccess([this](const std::string&, const std::string& v) {
      if (v == "efield_out") return sysc::OutputVectorData(fieldOut);
      throw std::runtime_error("no output vector " + v);
    });
  }
};

// The order of these lines is also the order in which the server is expected to record the list
// lengths.
const std::string plateSetup =
    "region plate\n"
    "input density scalar\n"
    "input efield_in vector\n"
    "output temp scalar\n"
    "output efield_out vector\n";

// The message of the sysc::Error `call` throws, or a note that it threw none.
std::string ErrorOf(const std::function<void()>& call) {
  // Only sysc::Error is caught. An exception of another type leaves this function and fails the
  // test instead of being compared as a message.
  try {
    call();
  } catch (const sysc::Error& error) {
    return error.what();
  }
  // This text contains none of the fragments the tests search for, so a call that wrongly succeeds
  // fails the search and shows up in the failure output.
  return "(no sysc::Error)";
}

TEST(SystemCoupling, ServerDrivesStepsAndRecordsEveryValue) {
  ServerThread server(plateSetup + "fill density 2.5\nfill efield_in -1e4\nstep 0.5\nstep 0.25\n");
  Program program;
  sysc::SystemCoupling participant("", server.Port(), "solver", "Sytems Coupling for Plexa", 2s);
  program.Register(participant);
  participant.initializeAnalysis();

  std::vector<sysc::TimeStep> steps;
  // The script has two steps, so the third call is the one the server declines, and the loop ends
  // with two entries in steps.
  while (participant.doTimeStep()) {
    steps.push_back(participant.getCurrentTimeStep());
    participant.updateInputs();
    for (double v : program.density) ASSERT_EQ(v, 2.5);
    for (double v : program.fieldIn) ASSERT_EQ(v, -1e4);
    // The step's results: a value per node that names the step and the node.
    for (std::size_t i = 0; i < 5; ++i) {
      // The step was pushed above, so steps.size() counts from 1: node 3 gets 103 in the first
      // step and 203 in the second. Only the z component of the vector, at 3 * i + 2, is set, to
      // -103 and -203; x and y stay 0.
      program.temperature[i] = 100.0 * static_cast<double>(steps.size()) + static_cast<double>(i);
      program.fieldOut[3 * i + 2] = -program.temperature[i];
    }
    participant.updateOutputs(sysc::ConvergenceStatus::complete);
  }
  // Asked after the server declined, the record is still there to read.
  const sysc::TimeStep last = participant.getCurrentTimeStep();
  // The participant leaves before the join, because the server's run is expected to include the
  // disconnect.
  participant.disconnect();
  ASSERT_TRUE(server.Join()) << server.Record().error;

  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].index, 1u);
  EXPECT_EQ(steps[0].timeStepSize, 0.5);
  EXPECT_EQ(steps[1].startTime, 0.5);
  EXPECT_EQ(steps[1].timeStepSize, 0.25);
  // Once the server has declined, the current step starts where the last one ended: 0.5 + 0.25 =
  // 0.75. These sizes are exact in binary, so plain equality works.
  EXPECT_EQ(last.startTime, 0.75);

  const ParticipantRecord& r = server.Record();
  EXPECT_EQ(r.name, "solver");
  EXPECT_EQ(r.buildInformation, "Sytems Coupling for Plexa");
  ASSERT_EQ(r.meshes.size(), 1u);
  EXPECT_EQ(r.meshes[0].coordinates, program.coordinates);
  EXPECT_EQ(r.meshes[0].types, program.types);
  EXPECT_EQ(r.meshes[0].connectivity, program.connectivity);
  EXPECT_EQ(r.meshes[0].nodeIds, 0u);
  const std::vector<std::pair<std::string, std::size_t>> lengths{
      {"density", 5}, {"efield_in", 15}, {"temp", 5}, {"efield_out", 15}};
  EXPECT_EQ(r.lengths, lengths);
  EXPECT_EQ(r.stepSizes, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(r.declined, 1);
  EXPECT_EQ(r.inputExchanges, 2);
  // ConvergenceStatus::complete is recorded as 2, once for each of the two steps.
  EXPECT_EQ(r.statuses, (std::vector<int>{2, 2}));
  // Two output variables in each of two steps. The loop below recomputes the expected values from
  // out.step, so values filed under the wrong step would not match.
  ASSERT_EQ(r.outputs.size(), 4u);
  for (const auto& out : r.outputs) {
    for (std::size_t i = 0; i < 5; ++i) {
      const double expected = 100.0 * static_cast<double>(out.step) + static_cast<double>(i);
      if (out.variable == "temp") {
        EXPECT_EQ(out.values[i], expected);
      } else {
        EXPECT_EQ(out.values[3 * i + 2], -expected);
        EXPECT_EQ(out.values[3 * i], 0.0);
      }
    }
  }
  EXPECT_TRUE(r.disconnected);
}

// Every scripted misbehaviour, the call that meets it and the heart of the refusal. A refused
// step or input message writes nothing into the program's lists, and the participant stays
// refused afterwards.
struct ServerFault {
  const char* fault;
  const char* call;  // "step" or "inputs" or "outputs"
  const char* message;
};

TEST(SystemCoupling, RefusesEveryBrokenServerMessage) {
  // The non-finite values are reported inside the lists, at index 2 of 5 and index 7 of 15, so a
  // participant that copied while it checked would already have overwritten sentinels. The length
  // faults are offsets: 5 + 1 = 6 values for density and 15 - 3 = 12 for efield_in.
  const ServerFault cases[] = {
      {"truncate", "inputs", "closed after"},
      {"oversize", "inputs", "4294967295 bytes is longer than"},
      {"nan density", "inputs", "input variable density on region plate: value 2 is not finite"},
      {"nan efield_in", "inputs", "input variable efield_in on region plate: value 7 is not"},
      {"length density 1", "inputs", "came with 6 values; the participant's list holds 5"},
      {"length efield_in -3", "inputs", "came with 12 values; the participant's list holds 15"},
      {"unknown pressure", "inputs",
       "values for variable pressure on region plate, which is not an input"},
      {"missing efield_in", "inputs", "no values for input variable efield_in on region plate"},
      {"twice density", "inputs", "sent input variable density on region plate twice"},
      {"stepsize 0", "step", "step size must be above 0"},
      {"stepsize -1", "step", "step size must be above 0"},
      {"stepsize nan", "step", "not finite"},
      {"stepsize inf", "step", "not finite"},
      {"type", "step", "message (message type 200) came while waiting for the server's answer"},
      {"silent step", "step", "no answer within 0.2 s while waiting for the server's answer"},
      {"silent inputs", "inputs", "no answer within 0.2 s while waiting for the server's input"},
      {"silent outputs", "outputs", "no answer within 0.2 s"},
  };
  for (const ServerFault& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case needs a new server and participant, since a refusal is final for the participant
    // it hits.
    ServerThread server(plateSetup + "step 1\nstep 1\nfault " + c.fault + "\n");
    Program program;
    // The 200 ms limit is what the silent cases report as 0.2 s.
    sysc::SystemCoupling participant("127.0.0.1", server.Port(), "solver", "test", 200ms);
    program.Register(participant);
    participant.initializeAnalysis();
    const std::string call = c.call;
    const std::string message = ErrorOf([&] {
      // Stops after the call named by the case, so a fault that surfaces later than expected
      // yields no error here and fails the search below.
      if (!participant.doTimeStep() || call == "step") return;
      participant.updateInputs();
      if (call == "inputs") return;
      participant.updateOutputs();
    });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // In the outputs case updateInputs has already succeeded, so the sentinels are rightly gone.
    if (call != "outputs") {
      EXPECT_TRUE(program.InputsUntouched());
    }
    EXPECT_NE(ErrorOf([&] { participant.doTimeStep(); }).find("failed before"), std::string::npos);
    // Disconnecting after a refusal must not throw; an exception here would fail the test.
    participant.disconnect();
  }
}

TEST(SystemCoupling, ConstructorRefusesWhatCannotBecomeAParticipant) {
  std::uint16_t closedPort = 0;
  {
    // The listener takes a port and gives it up at the end of this scope, which leaves a port
    // number where nothing is expected to listen.
    sysc::wire::Listener gone;
    closedPort = gone.Port();
  }
  ServerThread silent("fault silent hello\n");
  struct Case {
    std::uint16_t port;
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {0, "solver", "port is a number from 1 to 65535, not 0"},
      {closedPort, "solver", "cannot connect to the System Coupling server at 127.0.0.1:"},
      {silent.Port(), std::string(2000, 'n'), "the participant name is 2000 bytes long"},
      {silent.Port(), "solver", "no answer within 0.2 s while waiting for the server's welcome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string message =
        ErrorOf([&] { sysc::SystemCoupling p("", c.port, c.name, "", 200ms); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(SystemCoupling, SetUpFaultsEndTheAnalysis) {
  // The program's callback refuses a variable: its own exception comes through unchanged.
  {
    ServerThread server(plateSetup + "input mobility scalar\n");
    Program program;
    sysc::SystemCoupling participant("", server.Port(), "solver", "", 2s);
    program.Register(participant);
    // The handler for sysc::Error comes first so that a callback exception wrapped in one is
    // reported as replaced; only the callback's own std::runtime_error may reach the second
    // handler.
    try {
      participant.initializeAnalysis();
      ADD_FAILURE() << "initializeAnalysis accepted an unknown variable";
    } catch (const sysc::Error& error) {
      ADD_FAILURE() << "the callback's exception was replaced: " << error.what();
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "no input scalar mobility on plate");
    }
  }
  // A variable without its access function, a list the server finds too short for the mesh,
  // a vector list that is not x, y, z per node.
  struct Case {
    std::function<void(Program&)> change;
    bool registerOutputVectors;
    const char* message;
  };
  // The short temp list is refused by the server, whose text comes back through the participant's
  // error. The 14 values cannot be split into threes, and coordinates[4] is the y of node 1.
  const Case cases[] = {
      {[](Program&) {}, false,
       "output vector variable efield_out on region plate, but the participant has no output "
       "vector data access"},
      {[](Program& p) { p.temperature.resize(4); }, true,
       "server reports: variable temp on region plate holds 4 values; the region's mesh has 5 "
       "nodes"},
      {[](Program& p) { p.fieldOut.resize(14); }, true, "holds 14 values, not x, y, z per node"},
      {[](Program& p) { p.coordinates[4] = std::numeric_limits<double>::infinity(); }, true,
       "node coordinates of region plate: value 4 is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ServerThread server(plateSetup);
    Program program;
    // The change precedes initializeAnalysis, so the set-up already meets the altered list.
    c.change(program);
    sysc::SystemCoupling participant("", server.Port(), "solver", "", 2s);
    program.Register(participant);
    // Registering nullptr takes away the access function that Register has just set.
    if (!c.registerOutputVectors) participant.registerOutputVectorDataAccess(nullptr);
    const std::string message = ErrorOf([&] { participant.initializeAnalysis(); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(SystemCoupling, NothingLeavesThatIsNotFiniteAndCallsKeepTheirOrder) {
  ServerThread server(plateSetup + "step 1\n");
  Program program;
  sysc::SystemCoupling participant("", server.Port(), "solver", "", 2s);
  program.Register(participant);
  // A call out of order is refused without spoiling the participant: initializeAnalysis still
  // succeeds next, unlike after a broken server message.
  EXPECT_NE(ErrorOf([&] { participant.doTimeStep(); }).find("doTimeStep called out of order"),
            std::string::npos);
  participant.initializeAnalysis();
  // The refusal is about the time of the call, after initializeAnalysis, and the access functions
  // registered earlier stay in use.
  EXPECT_NE(ErrorOf([&] { participant.registerVolumeMeshAccess(nullptr); }).find("out of order"),
            std::string::npos);
  ASSERT_TRUE(participant.doTimeStep());
  participant.updateInputs();
  // Index 3 is the x component of node 1.
  program.fieldOut[3] = std::nan("");
  EXPECT_NE(ErrorOf([&] {
              participant.updateOutputs();
            }).find("output variable efield_out on region plate: value 3 is not finite"),
            std::string::npos);
  participant.disconnect();
  participant.disconnect();  // a second time does nothing
  EXPECT_NE(ErrorOf([&] { participant.doTimeStep(); }).find("after disconnect"), std::string::npos);
  // The result is not checked, since the participant left in the middle of the step; the join is
  // needed before the record is read.
  server.Join();
  // Not even temp arrived, although its values were finite and it comes before efield_out in the
  // region.
  EXPECT_TRUE(server.Record().outputs.empty());
}

// The server side bounds what it reads as well: a participant announcing a huge message is
// refused before anything is allocated for it.
TEST(SystemCoupling, ServerRefusesOversizedAndMalformedParticipantMessages) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // The four 0xff bytes of the first message announce 4294967295 bytes, though none follow.
  const Case cases[] = {
      {{1, 0xff, 0xff, 0xff, 0xff}, "4294967295 bytes is longer than"},
      {{1, 0, 0, 0, 2, 0, 0}, "hello is truncated"},
      {{5, 0, 0, 0, 0}, "came instead of the hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ServerThread server("region plate\n");
    // A bare connection is used instead of a SystemCoupling so that the test chooses every byte
    // sent.
    auto raw = sysc::wire::Connection::Connect("127.0.0.1", server.Port(), 2s);
    raw.SendRaw(c.bytes, 2s);
    // The connection is still open here, so the server has to end its run by its own refusal
    // rather than by seeing the participant leave.
    EXPECT_FALSE(server.Join());
    EXPECT_NE(server.Record().error.find(c.message), std::string::npos) << server.Record().error;
  }
}

TEST(SystemCoupling, ServerScriptErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"region plate\ninput density tensor\n", "line 2: a variable is scalar or vector"},
      {"step 0\n", "line 1: a step size is a number above 0"},
      {"fault silent later\n", "line 1: an unknown occasion"},
      {"input density scalar\n", "line 1: a variable needs a region line before it"},
  };
  for (const auto& [script, message] : cases) {
    // The script is read without ServerThread and its added first line, so the line numbers in the
    // messages match the text above.
    std::istringstream in(script);
    const std::string error = ErrorOf([&] { ReadServerScript(in); });
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

}  // namespace
