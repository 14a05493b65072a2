/*
 * Speaks the participant's side of a framed request-and-answer protocol with a coupling server.
 * The constructor connects and agrees the protocol version; the participant then registers
 * callbacks that hand out its mesh and its value lists. initializeAnalysis learns from the server
 * which regions and variables take part, and sends back meshes and list lengths. After that,
 * doTimeStep, updateInputs and updateOutputs each run one complete exchange over the same
 * connection. A failure during set-up or in one of these exchanges marks the connection as broken
 * for good, and disconnect ends the session.
 */
#include "platform/sysc/SystemCoupling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <utility>

namespace sysc {

namespace {

using wire::Type;

// An error frame's payload: its text, the longest a frame of unknown type may be before its
// type is known.
constexpr std::size_t errorFrameLength = 4 + wire::maxTextLength;

std::string Quoted(const std::string& region, const std::string& variable) {
  return "variable " + variable + " on region " + region;
}

// Throws when a value is not finite; `what` names the list, the index counts from 0.
void CheckFinite(std::span<const double> values, const std::string& what) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      throw Error(what + ": value " + std::to_string(i) + " is not finite");
    }
  }
}

// Runs `body`; any exception leaves the participant broken before it passes on.
template <typename Body>
auto Guarded(bool& broken, Body body) {
  // The failure may have come halfway through an exchange, with frames still on their way that a
  // later call would take for its own answers. So the flag is final: nothing in this class clears
  // it, even when the exception came from one of the participant's own callbacks.
  try {
    return body();
  } catch (...) {
    broken = true;
    throw;
  }
}

// An error frame of the server throws its message.
void ThrowIfServerError(const wire::Frame& frame) {
  if (frame.type != static_cast<std::uint8_t>(Type::error)) return;
  wire::Reader reader(frame.payload, "the server's error message");
  const std::string message = reader.Text();
  throw Error("the System Coupling server reports: " + message);
}

}  // namespace

std::size_t OutputScalarData::Size() const {
  return std::visit([](const auto& values) { return values.size(); }, values_);
}

// The list may hold ints or doubles; either is handed out as a double. The index is not checked,
// so it must be below Size().
double OutputScalarData::Value(std::size_t i) const {
  return std::visit([i](const auto& values) { return static_cast<double>(values[i]); }, values_);
}

// Gives the list as ints whichever type the participant stores. Doubles are accepted when they are
// whole and fit an int: 7.0 becomes 7, while 7.5 is refused.
std::vector<int> OutputIntegerData::Integers(std::string_view what) const {
  // No data set at all counts as an empty list, not as an error.
  if (std::holds_alternative<std::monostate>(values_)) return {};
  const auto& list = std::get<OutputScalarData>(values_).Values();
  if (const auto* ints = std::get_if<std::span<const int>>(&list)) {
    return {ints->begin(), ints->end()};
  }
  const auto& doubles = std::get<std::span<const double>>(list);
  std::vector<int> values;
  values.reserve(doubles.size());
  for (double d : doubles) {
    // NaN fails the first test because it equals nothing, itself included. Infinity passes that
    // one, as it equals its own truncation, and is caught by the range tests. These must come
    // before the cast, since converting a double outside the range of int is undefined.
    if (!(d == std::trunc(d)) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max()) {
      throw Error(std::string(what) + " holds a value that is not a whole number");
    }
    values.push_back(static_cast<int>(d));
  }
  return values;
}

// Nothing here runs under Guarded: when the constructor throws there is no object left whose state
// would need marking.
SystemCoupling::SystemCoupling(std::string host, std::uint16_t port, std::string participantName,
                               std::string buildInformation, std::chrono::milliseconds timeout)
    : host_(std::move(host)),
      port_(port),
      name_(std::move(participantName)),
      buildInfo_(std::move(buildInformation)),
      timeout_(timeout) {
  // The type already limits the port to 65535, so 0 is the one value left to refuse.
  if (port_ == 0) {
    throw Error("no System Coupling server port: the port is a number from 1 to 65535, not 0");
  }
  if (timeout_.count() <= 0) throw Error("the System Coupling timeout must be above 0");
  // Both texts go into the hello frame; checking them first lets a bad one fail before a
  // connection is opened.
  wire::CheckText(name_, "the participant name");
  wire::CheckText(buildInfo_, "the build information");
  connection_ = wire::Connection::Connect(host_.empty() ? "127.0.0.1" : host_, port_, timeout_);
  wire::Writer hello;
  hello.U32(wire::protocolVersion);
  hello.Text(name_);
  hello.Text(buildInfo_);
  Send(Type::hello, hello);
  const wire::Frame welcome = Expect(Type::welcome, 4, "the server's welcome");
  wire::Reader reader(welcome.payload, "the server's welcome");
  const std::uint32_t version = reader.U32();
  reader.End();
  // The versions must be equal; there is no falling back to an older one.
  if (version != wire::protocolVersion) {
    throw Error("the System Coupling server speaks protocol version " + std::to_string(version) +
                "; this participant speaks version " + std::to_string(wire::protocolVersion));
  }
}

// Says no goodbye to the server: that is done by disconnect() alone, which the owner calls before
// destroying the object.
SystemCoupling::~SystemCoupling() = default;

// Callers run this before Guarded, so a call made out of order throws without breaking the
// connection, and the participant can still go on in the right order. Disconnection is tested
// first, so that after disconnect() it is the reason given even if the connection had failed
// earlier.
void SystemCoupling::Require(bool ready, std::string_view call) const {
  if (disconnected_) throw Error(std::string(call) + " after disconnect");
  if (broken_) {
    throw Error(std::string(call) + ": the connection to the System Coupling server failed before");
  }
  if (!ready) throw Error(std::string(call) + " called out of order");
}

// As with the other register functions, a second registration replaces the first, and none is
// accepted once initializeAnalysis has succeeded, because the lengths agreed there came from these
// callbacks.
void SystemCoupling::registerVolumeMeshAccess(VolumeMeshAccess access) {
  Require(!initialized_, "registerVolumeMeshAccess");
  meshAccess_ = std::move(access);
}
void SystemCoupling::registerInputScalarDataAccess(InputScalarDataAccess access) {
  Require(!initialized_, "registerInputScalarDataAccess");
  inputScalarAccess_ = std::move(access);
}
void SystemCoupling::registerInputVectorDataAccess(InputVectorDataAccess access) {
  Require(!initialized_, "registerInputVectorDataAccess");
  inputVectorAccess_ = std::move(access);
}
void SystemCoupling::registerOutputScalarDataAccess(OutputScalarDataAccess access) {
  Require(!initialized_, "registerOutputScalarDataAccess");
  outputScalarAccess_ = std::move(access);
}
void SystemCoupling::registerOutputVectorDataAccess(OutputVectorDataAccess access) {
  Require(!initialized_, "registerOutputVectorDataAccess");
  outputVectorAccess_ = std::move(access);
}

void SystemCoupling::Send(Type type, const wire::Writer& payload) {
  connection_.Send(type, payload, timeout_);
}

// Receives one frame and insists on its type and size. The receive limit is raised to that of an
// error frame, so that the server's own explanation gets through even where a tiny answer is due.
// The caller's limit is applied afterwards: with maxLength 0, a 3-byte acknowledgement is refused,
// but a long error text is still reported.
wire::Frame SystemCoupling::Expect(Type expected, std::size_t maxLength, std::string_view what) {
  wire::Frame frame = connection_.Receive(std::max(maxLength, errorFrameLength), timeout_, what);
  ThrowIfServerError(frame);
  if (frame.type != static_cast<std::uint8_t>(expected)) {
    throw Error("a message (" + wire::TypeName(frame.type) + ") came while waiting for " +
                std::string(what));
  }
  if (frame.payload.size() > maxLength) {
    throw Error("a message (" + wire::TypeName(frame.type) + ") of " +
                std::to_string(frame.payload.size()) + " bytes is longer than the " +
                std::to_string(maxLength) + " bytes allowed while waiting for " +
                std::string(what));
  }
  return frame;
}

// Asks the participant's callback anew at each call and returns a writable view of its list, not a
// copy. A missing callback is an error only when the server really sets up such an input.
std::span<double> SystemCoupling::InputValues(const Variable& v) const {
  if (v.vector) {
    if (!inputVectorAccess_) {
      throw Error("the server set up input vector " + Quoted(v.region, v.name) +
                  ", but the participant has no input vector data access");
    }
    return inputVectorAccess_(v.region, v.name).Values();
  }
  if (!inputScalarAccess_) {
    throw Error("the server set up input scalar " + Quoted(v.region, v.name) +
                ", but the participant has no input scalar data access");
  }
  return inputScalarAccess_(v.region, v.name).Values();
}

OutputScalarData SystemCoupling::OutputScalar(const Variable& v) const {
  if (!outputScalarAccess_) {
    throw Error("the server set up output scalar " + Quoted(v.region, v.name) +
                ", but the participant has no output scalar data access");
  }
  return outputScalarAccess_(v.region, v.name);
}

OutputVectorData SystemCoupling::OutputVector(const Variable& v) const {
  if (!outputVectorAccess_) {
    throw Error("the server set up output vector " + Quoted(v.region, v.name) +
                ", but the participant has no output vector data access");
  }
  return outputVectorAccess_(v.region, v.name);
}

// Counts single values, not nodes: a vector on 10 nodes has length 30. It calls the participant's
// callback, so the lists must already have their full size during initializeAnalysis.
std::size_t SystemCoupling::LengthOf(const Variable& v) const {
  if (v.input) return InputValues(v).size();
  return v.vector ? OutputVector(v).Values().size() : OutputScalar(v).Size();
}

void SystemCoupling::SendMesh(const std::string& region) {
  if (!meshAccess_) {
    throw Error("the server set up region " + region +
                ", but the participant has no volume mesh access");
  }
  const VolumeMesh mesh = meshAccess_(region);
  const std::vector<int> ids = mesh.nodes.nodeIds.Integers("the node ids of region " + region);
  const std::span<const double> coordinates = mesh.nodes.nodeCoordinates.Values();
  if (coordinates.size() % 3 != 0) {
    throw Error("the node coordinates of region " + region + " are not x, y, z per node");
  }
  CheckFinite(coordinates, "the node coordinates of region " + region);
  const std::vector<int> types =
      mesh.elementTypes.elementTypes.Integers("the element types of region " + region);
  const std::vector<int> connectivity =
      mesh.elementNodeConnectivity.elementNodeConnectivity.Integers(
          "the element connectivity of region " + region);
  wire::Writer payload;
  payload.Text(region);
  payload.Ints(ids);
  payload.Doubles(coordinates);
  payload.Ints(types);
  payload.Ints(connectivity);
  Send(Type::mesh, payload);
}

// Nothing is stored in the object until the server has accepted the set-up: the variables are
// built in a local list and moved into place at the end.
void SystemCoupling::initializeAnalysis() {
  Require(!initialized_ && connection_.IsOpen(), "initializeAnalysis");
  Guarded(broken_, [this] {
    Send(Type::setupRequest, {});
    const wire::Frame frame = Expect(Type::setup, wire::maxSetupLength, "the server's setup");
    wire::Reader reader(frame.payload, "the server's setup");
    std::vector<Variable> variables;
    std::vector<std::string> regions;
    // Uniqueness is by region and name together, so the same variable name may appear on several
    // regions, but not once as an input and again as an output of one region.
    std::set<std::pair<std::string, std::string>> seen;
    const std::uint32_t regionCount = reader.U32();
    if (regionCount > wire::maxRegions) {
      throw Error("the server's setup names " + std::to_string(regionCount) + " regions; at most " +
                  std::to_string(wire::maxRegions) + " are allowed");
    }
    for (std::uint32_t k = 0; k < regionCount; ++k) {
      const std::string region = reader.Text();
      const std::uint32_t count = reader.U32();
      if (region.empty() || std::find(regions.begin(), regions.end(), region) != regions.end()) {
        throw Error("the server's setup names a region that is empty or repeated: '" + region +
                    "'");
      }
      if (count > wire::maxVariablesPerRegion) {
        throw Error("the server's setup gives region " + region + " " + std::to_string(count) +
                    " variables; at most " + std::to_string(wire::maxVariablesPerRegion) +
                    " are allowed");
      }
      regions.push_back(region);
      for (std::uint32_t j = 0; j < count; ++j) {
        Variable v;
        v.region = region;
        v.name = reader.Text();
        const std::uint8_t direction = reader.U8();
        const std::uint8_t kind = reader.U8();
        // Direction is 0 for input and 1 for output; kind is 0 for scalar and 1 for vector. The
        // emplace stands last, so a pair is recorded only when its other fields are good.
        if (v.name.empty() || direction > 1 || kind > 1 || !seen.emplace(region, v.name).second) {
          throw Error("the server's setup holds a bad or repeated " + Quoted(region, v.name));
        }
        v.input = direction == 0;
        v.vector = kind == 1;
        variables.push_back(std::move(v));
      }
    }
    reader.End();

    // All lengths are taken before the first mesh goes out, so a missing callback or a vector list
    // of the wrong size stops the set-up early. The length kept here is what updateOutputs later
    // holds each output to.
    for (Variable& v : variables) {
      v.length = LengthOf(v);
      if (v.vector && v.length % 3 != 0) {
        throw Error("vector " + Quoted(v.region, v.name) + " holds " + std::to_string(v.length) +
                    " values, not x, y, z per node");
      }
    }
    for (const std::string& region : regions) SendMesh(region);
    wire::Writer ready;
    ready.U32(static_cast<std::uint32_t>(variables.size()));
    for (const Variable& v : variables) {
      ready.Text(v.region);
      ready.Text(v.name);
      ready.U64(v.length);
    }
    Send(Type::analysisReady, ready);
    // The received frame is a temporary that lives until the end of the whole statement, so its
    // payload outlasts the reader working on it. Keep the two in one statement, or give the frame
    // a name.
    wire::Reader(
        Expect(Type::acknowledge, 0, "the server's acceptance of the analysis set-up").payload,
        "the server's acceptance")
        .End();
    variables_ = std::move(variables);
    initialized_ = true;
  });
}

// Returns true when there is a step to compute and false when the server has no more. The step is
// stored in both cases.
bool SystemCoupling::doTimeStep() {
  Require(initialized_, "doTimeStep");
  return Guarded(broken_, [this] {
    Send(Type::stepRequest, {});
    // The answer has a fixed layout: 1 byte for whether a step follows, 8 for the index and 8 each
    // for start time and step size, 25 bytes in all.
    const wire::Frame frame = Expect(Type::step, 25, "the server's answer to the step request");
    wire::Reader reader(frame.payload, "the server's step");
    const std::uint8_t more = reader.U8();
    TimeStep step;
    step.index = reader.U64();
    step.startTime = reader.F64();
    step.timeStepSize = reader.F64();
    reader.End();
    const std::string which = "the server's step " + std::to_string(step.index);
    if (more > 1) throw Error(which + " holds the answer " + std::to_string(more) + ", not 0 or 1");
    if (!std::isfinite(step.startTime) || !std::isfinite(step.timeStepSize)) {
      throw Error(which + " has a start time or step size that is not finite");
    }
    // The closing answer carries a step size too, but nobody will use it, so 0 is accepted there.
    if (more == 1 && !(step.timeStepSize > 0.0)) {
      // A stream keeps small sizes readable: -1e-9 prints as -1e-09, where std::to_string would
      // show -0.000000.
      std::ostringstream size;
      size << step.timeStepSize;
      throw Error(which + " has the step size " + size.str() + " s; a step size must be above 0");
    }
    step_ = step;
    return more == 1;
  });
}

// Receives into buffers first and fills the participant's lists only when every input has arrived
// and passed its checks, so a failed exchange leaves those lists as they were. The server may send
// the variables in any order. With no inputs the request is still made, and the end frame is
// expected at once.
void SystemCoupling::updateInputs() {
  Require(initialized_, "updateInputs");
  Guarded(broken_, [this] {
    struct Target {
      const Variable* variable;
      std::span<double> values;
      std::vector<double> received;
      bool arrived = false;
    };
    std::vector<Target> targets;
    // Counted in single values, 8 bytes each: if the largest input is a vector on 100 nodes, this
    // is 300, and the limit below allows 2400 bytes of values beside the two texts and the count.
    std::size_t longest = 0;
    for (const Variable& v : variables_) {
      if (!v.input) continue;
      // The views taken here are written to after the last frame has come, so the participant's
      // lists must not move or be resized in the meantime.
      targets.push_back({&v, InputValues(v), {}});
      longest = std::max(longest, targets.back().values.size());
    }
    // No input message may be longer than the largest list it could fill.
    const std::size_t maxLength = 2 * (4 + wire::maxTextLength) + 8 + 8 * longest;

    Send(Type::inputsRequest, {});
    while (true) {
      // Expect does not fit here, as either of two types may come next. The timeout is given to
      // each receive anew, so a long series of inputs may take longer than one timeout in total.
      const wire::Frame frame = connection_.Receive(std::max(maxLength, errorFrameLength), timeout_,
                                                    "the server's input data");
      ThrowIfServerError(frame);
      if (frame.type == static_cast<std::uint8_t>(Type::inputsEnd)) {
        wire::Reader(frame.payload, "the server's end of inputs").End();
        break;
      }
      if (frame.type != static_cast<std::uint8_t>(Type::inputData)) {
        throw Error("a message (" + wire::TypeName(frame.type) +
                    ") came while waiting for the server's input data");
      }
      wire::Reader reader(frame.payload, "the server's input data");
      const std::string region = reader.Text();
      const std::string name = reader.Text();
      const auto target = std::find_if(targets.begin(), targets.end(), [&](const Target& t) {
        return t.variable->region == region && t.variable->name == name;
      });
      if (target == targets.end()) {
        throw Error("the server sent values for " + Quoted(region, name) +
                    ", which is not an input of the analysis");
      }
      const std::string what = "input " + Quoted(region, name);
      if (target->arrived) throw Error("the server sent " + what + " twice in one exchange");
      const std::uint64_t count = reader.U64();
      // Compared before any value is read, so the count from the wire cannot ask for more memory
      // than the participant's own list takes, and the copy at the end fits exactly.
      if (count != target->values.size()) {
        throw Error(what + " came with " + std::to_string(count) +
                    " values; the participant's list holds " +
                    std::to_string(target->values.size()));
      }
      target->received = reader.Values(static_cast<std::size_t>(count));
      reader.End();
      CheckFinite(target->received, what);
      target->arrived = true;
    }
    for (const Target& t : targets) {
      if (!t.arrived) {
        throw Error("the server sent no values for input " +
                    Quoted(t.variable->region, t.variable->name));
      }
    }
    for (const Target& t : targets)
      std::copy(t.received.begin(), t.received.end(), t.values.begin());
  });
}

// The status goes out once, behind all the lists, and so applies to the exchange as a whole.
void SystemCoupling::updateOutputs(ConvergenceStatus status) {
  Require(initialized_, "updateOutputs");
  Guarded(broken_, [this, status] {
    // Holds views, not copies. All callbacks run before the first list is sent, so each output
    // needs storage of its own: a buffer reused for two variables would send the second one's
    // values under both names.
    struct Output {
      const Variable* variable;
      std::variant<std::span<const double>, std::span<const int>> values;
    };
    // Every list is taken and checked before anything is sent.
    std::vector<Output> outputs;
    for (const Variable& v : variables_) {
      if (v.input) continue;
      Output out{&v, {}};
      if (v.vector) {
        out.values = OutputVector(v).Values();
      } else {
        out.values = OutputScalar(v).Values();
      }
      const std::size_t size =
          std::visit([](const auto& values) { return values.size(); }, out.values);
      const std::string what = "output " + Quoted(v.region, v.name);
      if (size != v.length) {
        throw Error(what + " holds " + std::to_string(size) +
                    " values; at the analysis set-up it held " + std::to_string(v.length));
      }
      // Only doubles need the check; an int is finite by nature.
      if (const auto* doubles = std::get_if<std::span<const double>>(&out.values)) {
        CheckFinite(*doubles, what);
      }
      outputs.push_back(out);
    }
    for (const Output& out : outputs) {
      wire::Writer payload;
      payload.Text(out.variable->region);
      payload.Text(out.variable->name);
      if (const auto* doubles = std::get_if<std::span<const double>>(&out.values)) {
        payload.Doubles(*doubles);
      } else {
        // Ints travel as doubles, with the count written by hand in front.
        const auto& ints = std::get<std::span<const int>>(out.values);
        payload.U64(ints.size());
        for (int value : ints) payload.F64(value);
      }
      Send(Type::outputData, payload);
    }
    wire::Writer end;
    end.U8(static_cast<std::uint8_t>(status));
    Send(Type::outputsEnd, end);
    wire::Reader(Expect(Type::acknowledge, 0, "the server's acceptance of the outputs").payload,
                 "the server's acceptance")
        .End();
  });
}

void SystemCoupling::disconnect() {
  if (disconnected_) return;
  // Set before anything can fail, so a second call does nothing and every other call is refused
  // from here on.
  disconnected_ = true;
  // After a failure the two sides may be at different points of the protocol, so no goodbye is
  // tried and the connection is just closed.
  if (connection_.IsOpen() && !broken_) {
    // A server that is gone or silent must not hold up the end of the run for long.
    const auto wait = std::min(timeout_, std::chrono::milliseconds(10000));
    try {
      // Uses the connection directly because Send and Expect would wait for the full timeout. With
      // a timeout of 60 s, sending and receiving get 10 s each; a timeout of 5 s stays as it is.
      // Whatever frame comes back counts as the goodbye, even an error.
      connection_.Send(Type::disconnect, {}, wait);
      const wire::Frame bye = connection_.Receive(errorFrameLength, wait, "the server's goodbye");
      (void)bye;
    } catch (const std::exception&) {
      // Leaving needs no answer: the connection is closed below either way.
    }
  }
  connection_.Close();
}

}  // namespace sysc
