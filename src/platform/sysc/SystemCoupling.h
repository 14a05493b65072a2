#pragma once
// The System Coupling participant: one process's connection to a coupling server, which sets up
// the coupled regions and variables, decides every time step and exchanges the variables' values
// before and after it. The calls and the data and mesh wrappers are what the program relies on;
// the protocol spoken with the server is this library's own (PROTOCOL.md beside this file).
//
// Every process of a parallel run makes its own participant and connection; the library uses no
// MPI. A call that waits for the server waits at most timeout(). A fault of the connection or of
// the server's data (a bad, truncated or oversized message, a wrong length, a value that is not
// finite, a variable that was not set up, a step size that is not positive, no answer in time)
// throws sysc::Error; the participant is then unusable, but disconnect() stays safe. Nothing is
// written into the program's buffers from a message before the whole message has been checked.
// Exceptions thrown by the program's callbacks pass through unchanged.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/sysc/Wire.h"

namespace sysc {

// One coupling step as the server gives it.
struct TimeStep {
  std::uint64_t index = 0;    // counted from 1 by the server
  double startTime = 0.0;     // [s]
  double timeStepSize = 0.0;  // [s]
};

// What the participant tells the server about its solution after a step.
enum class ConvergenceStatus : std::uint8_t { notEvaluated = 0, diverging = 1, complete = 2 };

// The wrappers refer to the program's own lists: no values are copied, and a wrapper is only
// valid while its list keeps its size. The library asks for them anew at every exchange.

// A list the server writes (one value per node, or x, y, z per node for vectors).
class InputScalarData {
public:
  explicit InputScalarData(std::vector<double>& values) : values_(values) {}
  std::span<double> Values() const { return values_; }

private:
  std::span<double> values_;
};

class InputVectorData {
public:
  explicit InputVectorData(std::vector<double>& values) : values_(values) {}
  std::span<double> Values() const { return values_; }

private:
  std::span<double> values_;
};

// A list the server reads. A temporary list would leave the wrapper dangling: refused.
class OutputScalarData {
public:
  explicit OutputScalarData(const std::vector<double>& values) : values_(std::span(values)) {}
  explicit OutputScalarData(const std::vector<int>& values) : values_(std::span(values)) {}
  OutputScalarData(std::vector<double>&&) = delete;
  OutputScalarData(std::vector<int>&&) = delete;
  std::size_t Size() const;
  double Value(std::size_t i) const;
  const std::variant<std::span<const double>, std::span<const int>>& Values() const {
    return values_;
  }

private:
  std::variant<std::span<const double>, std::span<const int>> values_;
};

class OutputVectorData {
public:
  OutputVectorData() = default;
  explicit OutputVectorData(const std::vector<double>& values) : values_(values) {}
  OutputVectorData(std::vector<double>&&) = delete;
  std::span<const double> Values() const { return values_; }

private:
  std::span<const double> values_;
};

// An integer list of the mesh; made without a list it is empty.
class OutputIntegerData {
public:
  OutputIntegerData() = default;
  explicit OutputIntegerData(OutputScalarData values) : values_(values) {}
  // The values as ints; sysc::Error when a double is not a whole number in the int range.
  std::vector<int> Integers(std::string_view what) const;

private:
  std::variant<std::monostate, OutputScalarData> values_;
};

// Node ids (may be empty: the node order is the numbering) and x, y, z per node.
struct NodeData {
  NodeData(OutputIntegerData ids, OutputVectorData coordinates)
      : nodeIds(ids), nodeCoordinates(coordinates) {}
  OutputIntegerData nodeIds;
  OutputVectorData nodeCoordinates;
};

// One type code per element: 9 for a 4-node tetrahedron, 11 for an 8-node hexahedron.
struct ElementTypeData {
  explicit ElementTypeData(OutputIntegerData types) : elementTypes(types) {}
  OutputIntegerData elementTypes;
};

// The 0-based node indices of every element, element after element.
struct ElementNodeConnectivityData {
  explicit ElementNodeConnectivityData(OutputIntegerData connectivity)
      : elementNodeConnectivity(connectivity) {}
  OutputIntegerData elementNodeConnectivity;
};

struct VolumeMesh {
  VolumeMesh(NodeData n, ElementTypeData t, ElementNodeConnectivityData c)
      : nodes(n), elementTypes(t), elementNodeConnectivity(c) {}
  NodeData nodes;
  ElementTypeData elementTypes;
  ElementNodeConnectivityData elementNodeConnectivity;
};

// The program's access functions: (region) for the mesh, (region, variable) for the data.
using VolumeMeshAccess = std::function<VolumeMesh(const std::string& region)>;
using InputScalarDataAccess =
    std::function<InputScalarData(const std::string& region, const std::string& variable)>;
using InputVectorDataAccess =
    std::function<InputVectorData(const std::string& region, const std::string& variable)>;
using OutputScalarDataAccess =
    std::function<OutputScalarData(const std::string& region, const std::string& variable)>;
using OutputVectorDataAccess =
    std::function<OutputVectorData(const std::string& region, const std::string& variable)>;

// The longest wait for one answer of the server: a coupling step of the partners lies between a
// step request and its answer.
inline constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(10)};

class SystemCoupling {
public:
  // Connects to the server at host and port and introduces the participant. An empty host is
  // the local machine (127.0.0.1). Port 0 and every failure to connect or to be welcomed throw
  // sysc::Error.
  SystemCoupling(std::string host, std::uint16_t port, std::string participantName,
                 std::string buildInformation, std::chrono::milliseconds timeout = defaultTimeout);
  SystemCoupling(const SystemCoupling&) = delete;
  SystemCoupling& operator=(const SystemCoupling&) = delete;
  ~SystemCoupling();

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  const std::string& participantName() const { return name_; }
  const std::string& buildInformation() const { return buildInfo_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // Registrations come before initializeAnalysis; a later one throws.
  void registerVolumeMeshAccess(VolumeMeshAccess access);
  void registerInputScalarDataAccess(InputScalarDataAccess access);
  void registerInputVectorDataAccess(InputVectorDataAccess access);
  void registerOutputScalarDataAccess(OutputScalarDataAccess access);
  void registerOutputVectorDataAccess(OutputVectorDataAccess access);

  // Receives the regions and variables from the server, resolves every variable through the
  // access functions, sends each region's mesh and the variables' lengths. Once.
  void initializeAnalysis();
  // True while the server wants a further step; the step's record is then getCurrentTimeStep().
  bool doTimeStep();
  // The record of the latest doTimeStep, whatever it answered (all zero before the first).
  TimeStep getCurrentTimeStep() const { return step_; }
  // Receives the values of every input variable and writes them into the program's lists.
  void updateInputs();
  // Sends the values of every output variable with the status of the step.
  void updateOutputs(ConvergenceStatus status = ConvergenceStatus::complete);
  // Leaves the co-simulation. Never throws: a broken connection is only closed.
  void disconnect();

  bool analysisInitialized() const { return initialized_; }
  bool disconnected() const { return disconnected_; }

  struct Variable {
    std::string region;
    std::string name;
    bool input = false;
    bool vector = false;
    std::size_t length = 0;  // values at set-up
  };
  // The variables the server set up, in its order.
  const std::vector<Variable>& variables() const { return variables_; }

private:
  std::span<double> InputValues(const Variable& v) const;
  OutputScalarData OutputScalar(const Variable& v) const;
  OutputVectorData OutputVector(const Variable& v) const;
  std::size_t LengthOf(const Variable& v) const;
  void SendMesh(const std::string& region);
  void Send(wire::Type type, const wire::Writer& payload);
  // The next frame, which must be of type `expected`; an error frame throws its message.
  wire::Frame Expect(wire::Type expected, std::size_t maxLength, std::string_view what);
  // Throws unless the participant is connected and in a state that allows `call`.
  void Require(bool ready, std::string_view call) const;

  std::string host_;
  std::uint16_t port_;
  std::string name_;
  std::string buildInfo_;
  std::chrono::milliseconds timeout_;
  wire::Connection connection_;
  bool broken_ = false;  // after a fault, until disconnect()
  VolumeMeshAccess meshAccess_;
  InputScalarDataAccess inputScalarAccess_;
  InputVectorDataAccess inputVectorAccess_;
  OutputScalarDataAccess outputScalarAccess_;
  OutputVectorDataAccess outputVectorAccess_;
  std::vector<Variable> variables_;
  TimeStep step_;
  bool initialized_ = false;
  bool disconnected_ = false;
};

}  // namespace sysc
