/*
 * Plays the server side of the coupling protocol towards one or more participants, following a
 * text script of regions, variables, step sizes and deliberate faults. ReadServerScript turns the
 * text into a ServerScript; ScriptedServer::Run then accepts the connections and gives each one a
 * thread, a record and a Session. The Session first takes the hello, then the set-up with its
 * meshes and lengths, then answers step, input and output messages, checking what arrives and
 * storing it in the record. A breach of the protocol travels as sysc::Error up to Serve, which
 * ends that session alone. WriteRecord prints the records once Run has joined the threads.
 */
#include "platform/sysc/testserver/ScriptedServer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <istream>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

namespace sysc::testing {

namespace {

using wire::Type;

// The longest encoded text: a 4-byte length and 1024 bytes, so 1028. The receive limits below are
// sums of such fields.
constexpr std::size_t textField = 4 + wire::maxTextLength;

// A whole token as a finite or non-finite double, or an int.
bool ParseNumber(const std::string& token, double& value) {
  // from_chars takes "inf" and "nan" too, so callers that need a finite value test for it
  // themselves. Comparing the end pointer refuses trailing characters, as in "1.5x"; a value out
  // of range comes back in ec.
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size();
}
bool ParseCount(const std::string& token, int& value) {
  // A fraction is refused because parsing stops at the point: "3.5" leaves ".5" unread. A number
  // too large for an int is reported in ec.
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size();
}

// The conversation with one participant. It keeps references only, so script, connection and
// record must outlive it. Its own state (used faults, mesh sizes, step count, time) belongs to
// this connection, so each participant gets the whole script from the start, faults included.
class Session {
public:
  Session(const ServerScript& script, wire::Connection& connection, ParticipantRecord& record)
      : script_(script), connection_(connection), record_(record) {}

  void Run();

private:
  bool Fault(const std::string& kind, const std::string& argument = {});
  const ScriptFault* FindFault(const std::string& kind, const std::string& argument) const;
  wire::Frame Receive(std::size_t maxLength, std::string_view what) {
    return connection_.Receive(maxLength, script_.timeout, what);
  }
  wire::Frame Expect(Type type, std::size_t maxLength, std::string_view what);
  void Send(Type type, const wire::Writer& payload = {}) {
    connection_.Send(type, payload, script_.timeout);
  }
  void StaySilent();
  void Hello();
  void Setup();
  void Mesh(const std::string& region);
  void Ready();
  void Step();
  void Inputs();
  void Output(const wire::Frame& frame);
  void OutputsEnd(const wire::Frame& frame);

  // Three values per node for a vector, one for a scalar: 10 nodes give 30 or 10. The region's
  // mesh must have been read before, since at() throws for a region without a stored node count.
  std::size_t ExpectedLength(const ScriptVariable& v) const {
    const std::size_t nodes = nodeCounts_.at(v.region);
    return v.vector ? 3 * nodes : nodes;
  }

  const ServerScript& script_;
  wire::Connection& connection_;
  ParticipantRecord& record_;
  // Keys are the kind, a blank and the argument that was asked for, as "nan u".
  std::set<std::string> usedFaults_;
  std::map<std::string, std::size_t> nodeCounts_;
  // Filled by Ready and read by Inputs, Output and Run. The region is part of the key because two
  // regions may have a variable of the same name.
  std::map<std::string, std::size_t> lengths_;  // region + '/' + name
  std::size_t stepIndex_ = 0;                   // steps given so far
  double time_ = 0.0;
  // The output variables received since the last step or end of outputs, under the same keys as
  // lengths_.
  std::set<std::string> outputsSeen_;
};

// The first match in script order wins, and an empty argument matches a fault of that kind with
// whatever argument it has. The pointer leads into the script, so it stays valid for the whole
// session.
const ScriptFault* Session::FindFault(const std::string& kind, const std::string& argument) const {
  for (const ScriptFault& f : script_.faults) {
    if (f.kind == kind && (argument.empty() || f.argument == argument)) return &f;
  }
  return nullptr;
}

// Whether the fault applies now: scripted, and not used on this connection before.
bool Session::Fault(const std::string& kind, const std::string& argument) {
  if (FindFault(kind, argument) == nullptr) return false;
  // insert reports false for a key that is already there, so asking also uses the fault up. Call
  // this only where the fault will really be carried out.
  return usedFaults_.insert(kind + " " + argument).second;
}

wire::Frame Session::Expect(Type type, std::size_t maxLength, std::string_view what) {
  wire::Frame frame = Receive(maxLength, what);
  if (frame.type != static_cast<std::uint8_t>(type)) {
    throw sysc::Error("a message (" + wire::TypeName(frame.type) + ") came instead of the " +
                      std::string(what));
  }
  return frame;
}

// The scripted silence: whatever comes is left unanswered until the participant leaves.
void Session::StaySilent() {
  // Set before the wait, because Run leaves its loop on this flag and ScriptedServer::Run counts a
  // silenced participant as not successful.
  record_.silenced = true;
  try {
    while (true) Receive(wire::maxFrameLength, "anything");
  } catch (const sysc::Error&) {
  }
}

void Session::Hello() {
  // The limit is 2060 bytes: the version and two texts of full length.
  const wire::Frame frame = Expect(Type::hello, 4 + 2 * textField, "hello");
  wire::Reader reader(frame.payload, "the participant's hello");
  const std::uint32_t version = reader.U32();
  // The texts are recorded before the version is judged, so the record names a participant even
  // when it is turned away for its version.
  record_.name = reader.Text();
  record_.buildInformation = reader.Text();
  reader.End();
  if (version != wire::protocolVersion) {
    throw sysc::Error("this server speaks protocol version " +
                      std::to_string(wire::protocolVersion) + ", not " + std::to_string(version));
  }
  if (Fault("silent", "hello")) return StaySilent();
  wire::Writer welcome;
  welcome.U32(wire::protocolVersion);
  Send(Type::welcome, welcome);
}

// Sends the regions with their variables, then reads the answers to it right here: one mesh for
// each region in script order, then the lengths. These messages therefore never reach the switch
// in Run, where a mesh would be refused.
void Session::Setup() {
  if (Fault("silent", "setup")) return StaySilent();
  wire::Writer setup;
  setup.U32(static_cast<std::uint32_t>(script_.regions.size()));
  for (const std::string& region : script_.regions) {
    setup.Text(region);
    // The count goes out ahead of the variables, so they are counted in a pass of their own; it
    // must use the same region test as the loop below.
    const auto count = std::count_if(script_.variables.begin(), script_.variables.end(),
                                     [&](const ScriptVariable& v) { return v.region == region; });
    setup.U32(static_cast<std::uint32_t>(count));
    for (const ScriptVariable& v : script_.variables) {
      if (v.region != region) continue;
      setup.Text(v.name);
      // Direction: 0 is an input of the participant, 1 an output. The next byte is 1 for a vector
      // and 0 for a scalar.
      setup.U8(v.input ? 0 : 1);
      setup.U8(v.vector ? 1 : 0);
    }
  }
  Send(Type::setup, setup);
  for (const std::string& region : script_.regions) Mesh(region);
  Ready();
}

// Reads one mesh and checks it whole before anything is stored, so a refused mesh appears neither
// in nodeCounts_ nor in the record.
void Session::Mesh(const std::string& region) {
  const wire::Frame frame = Expect(Type::mesh, wire::maxFrameLength, "mesh");
  wire::Reader reader(frame.payload, "the mesh of region " + region);
  ParticipantRecord::Mesh mesh;
  mesh.region = reader.Text();
  if (mesh.region != region) {
    throw sysc::Error("the mesh of region " + mesh.region + " came instead of region " + region);
  }
  // Only the number of ids is kept; their values are not looked at.
  mesh.nodeIds = reader.Ints().size();
  mesh.coordinates = reader.Doubles();
  mesh.types = reader.Ints();
  mesh.connectivity = reader.Ints();
  reader.End();
  const std::size_t nodes = mesh.coordinates.size() / 3;
  // The coordinates decide the node count, three to a node. The id list may be empty, but
  // otherwise needs one id per node: 12 coordinates go with 0 or 4 ids.
  if (mesh.coordinates.size() % 3 != 0 || (mesh.nodeIds != 0 && mesh.nodeIds != nodes)) {
    throw sysc::Error("the mesh of region " + region + " has node lists of unequal length");
  }
  if (!std::all_of(mesh.coordinates.begin(), mesh.coordinates.end(),
                   [](double x) { return std::isfinite(x); })) {
    throw sysc::Error("the mesh of region " + region + " has a coordinate that is not finite");
  }
  // Adds up the nodes the elements need, 4 for type 9 and 8 for type 11. Two elements of type 9
  // and one of type 11 need 2 * 4 + 8 = 16 connectivity entries.
  std::size_t corners = 0;
  for (int type : mesh.types) {
    if (type != 9 && type != 11) {
      throw sysc::Error("the mesh of region " + region + " has the element type " +
                        std::to_string(type) + "; 9 and 11 are known");
    }
    corners += type == 9 ? 4 : 8;
  }
  if (corners != mesh.connectivity.size()) {
    throw sysc::Error("the mesh of region " + region + " lists " +
                      std::to_string(mesh.connectivity.size()) +
                      " element nodes; its element types need " + std::to_string(corners));
  }
  for (int node : mesh.connectivity) {
    // Entries are zero-based positions in the coordinate list, not node ids: with 4 nodes, 0 to 3
    // are valid. The sign is tested first because the cast would turn a negative number into a
    // huge one.
    if (node < 0 || static_cast<std::size_t>(node) >= nodes) {
      throw sysc::Error("the mesh of region " + region + " refers to node " + std::to_string(node) +
                        " of " + std::to_string(nodes));
    }
  }
  nodeCounts_[region] = nodes;
  record_.meshes.push_back(std::move(mesh));
}

void Session::Ready() {
  // The count, then two texts and a 64-bit length for each variable: with 2 variables 4 + 2 *
  // (2056 + 8) = 4132 bytes.
  const std::size_t limit = 4 + script_.variables.size() * (2 * textField + 8);
  const wire::Frame frame = Expect(Type::analysisReady, limit, "analysis-ready message");
  wire::Reader reader(frame.payload, "the participant's analysis-ready message");
  const std::uint32_t count = reader.U32();
  if (count != script_.variables.size()) {
    throw sysc::Error("the participant reports " + std::to_string(count) +
                      " variables; the setup has " + std::to_string(script_.variables.size()));
  }
  // The participant must report the variables in the order of the script; the same set in another
  // order is refused.
  for (const ScriptVariable& v : script_.variables) {
    const std::string region = reader.Text();
    const std::string name = reader.Text();
    const std::uint64_t length = reader.U64();
    if (region != v.region || name != v.name) {
      throw sysc::Error("the participant reports variable " + name + " on region " + region +
                        " where the setup has " + v.name + " on region " + v.region);
    }
    const std::size_t expected = ExpectedLength(v);
    if (length != expected) {
      throw sysc::Error("variable " + name + " on region " + region + " holds " +
                        std::to_string(length) + " values; the region's mesh has " +
                        std::to_string(nodeCounts_.at(region)) + " nodes, so " +
                        std::to_string(expected) + " are needed");
    }
    // From here on this length is the reference: Inputs sends that many values and Output demands
    // them.
    lengths_[region + '/' + name] = static_cast<std::size_t>(length);
    record_.lengths.emplace_back(name, static_cast<std::size_t>(length));
  }
  reader.End();
  Send(Type::acknowledge);
}

void Session::Step() {
  if (Fault("silent", "step")) return StaySilent();
  wire::Writer answer;
  const bool more = stepIndex_ < script_.steps.size();
  double size = more ? script_.steps[stepIndex_] : 0.0;
  // Testing `more` first keeps the fault unused when no step is left to give. Fault has just found
  // the entry, so the pointer is not null.
  if (more && Fault("stepsize")) size = FindFault("stepsize", {})->value;
  answer.U8(more ? 1 : 0);
  // Steps are numbered from 1 and carry the time at their start. With steps 0.5 and 0.25 the
  // answers are (1, 1, 0, 0.5), (1, 2, 0.5, 0.25) and then the refusal (0, 3, 0.75, 0).
  answer.U64(stepIndex_ + 1);
  answer.F64(time_);
  answer.F64(size);
  if (Fault("type")) {
    // A frame type outside the enumeration with an otherwise proper payload. Returning here leaves
    // step count and time as they were, so the step does not count as given.
    connection_.Send(static_cast<Type>(200), answer, script_.timeout);
    return;
  }
  Send(Type::step, answer);
  if (more) {
    ++stepIndex_;
    time_ += size;
    record_.stepSizes.push_back(size);
    // A new step starts a new round of outputs; without this the first output of the next round
    // could be taken for a repeated one.
    outputsSeen_.clear();
  } else {
    ++record_.declined;
  }
}

// Sends one data message for each input variable and then the end mark, bending single messages
// where the script has a fault. A silenced request is not counted as an exchange.
void Session::Inputs() {
  if (Fault("silent", "inputs")) return StaySilent();
  ++record_.inputExchanges;
  for (const ScriptVariable& v : script_.variables) {
    if (!v.input) continue;
    std::size_t count = lengths_.at(v.region + '/' + v.name);
    if (Fault("missing", v.name)) continue;
    // The pointer is fetched for its value, while Fault decides whether it still applies. The sum
    // is formed in double because the change may be negative: 12 values and a change of -2 give
    // 10.
    if (const ScriptFault* f = FindFault("length", v.name); f && Fault("length", v.name)) {
      count = static_cast<std::size_t>(static_cast<double>(count) + f->value);
    }
    const auto fill = script_.fills.find(v.name);
    std::vector<double> values(count, fill == script_.fills.end() ? 0.0 : fill->second);
    if (Fault("nan", v.name) && !values.empty()) {
      // Only the middle value is spoilt, index 6 of 12, so a participant that checks just the
      // first or last value would miss it.
      values[values.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    }
    wire::Writer data;
    data.Text(v.region);
    data.Text(v.name);
    data.Doubles(values);
    if (Fault("truncate")) {
      // Builds the frame by hand, since Send would write a consistent one. The header announces
      // the full length, high byte first, but only half the payload follows: of 100 bytes, 50 are
      // sent before the connection closes.
      std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(Type::inputData)};
      const auto length = static_cast<std::uint32_t>(data.Size());
      for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(length >> shift));
      }
      bytes.insert(bytes.end(), data.Bytes().begin(), data.Bytes().begin() + data.Size() / 2);
      connection_.SendRaw(bytes, script_.timeout);
      connection_.Close();
      // Ends the loop in Run, which would otherwise try to receive on the closed connection.
      record_.silenced = true;
      return;
    }
    if (Fault("oversize")) {
      // Announces 4294967295 bytes, beyond maxFrameLength, and sends none of them. The participant
      // has to refuse on the length alone.
      const std::vector<std::uint8_t> header{static_cast<std::uint8_t>(Type::inputData), 0xff, 0xff,
                                             0xff, 0xff};
      connection_.SendRaw(header, script_.timeout);
      return StaySilent();
    }
    Send(Type::inputData, data);
    if (Fault("twice", v.name)) Send(Type::inputData, data);
  }
  // These names come from the faults, not from the variables, so they need a loop of their own.
  // Each goes out with a single value, 0, before the end mark.
  for (const ScriptFault& f : script_.faults) {
    if (f.kind != "unknown" || !Fault("unknown", f.argument)) continue;
    wire::Writer data;
    data.Text(script_.regions.empty() ? std::string("region") : script_.regions.front());
    data.Text(f.argument);
    data.Doubles(std::vector<double>(1, 0.0));
    Send(Type::inputData, data);
  }
  Send(Type::inputsEnd);
}

void Session::Output(const wire::Frame& frame) {
  wire::Reader reader(frame.payload, "the participant's output data");
  ParticipantRecord::Output out;
  // The number of steps given so far, which is the number of the latest step; it is 0 for outputs
  // that come before the first one.
  out.step = stepIndex_;
  out.region = reader.Text();
  out.variable = reader.Text();
  const auto v = std::find_if(script_.variables.begin(), script_.variables.end(), [&](auto& s) {
    return !s.input && s.region == out.region && s.name == out.variable;
  });
  const std::string what = "output variable " + out.variable + " on region " + out.region;
  if (v == script_.variables.end()) throw sysc::Error(what + " was not set up");
  if (!outputsSeen_.insert(out.region + '/' + out.variable).second) {
    throw sysc::Error(what + " came twice after one step");
  }
  const std::uint64_t count = reader.U64();
  const std::size_t expected = lengths_.at(out.region + '/' + out.variable);
  // The count is compared before Values reads anything, so the memory taken depends on the agreed
  // length and not on the number the participant sent.
  if (count != expected) {
    throw sysc::Error(what + " came with " + std::to_string(count) + " values instead of " +
                      std::to_string(expected));
  }
  out.values = reader.Values(static_cast<std::size_t>(count));
  reader.End();
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    if (!std::isfinite(out.values[i])) {
      throw sysc::Error(what + ": value " + std::to_string(i) + " is not finite");
    }
  }
  record_.outputs.push_back(std::move(out));
}

void Session::OutputsEnd(const wire::Frame& frame) {
  wire::Reader reader(frame.payload, "the participant's end of outputs");
  const std::uint8_t status = reader.U8();
  reader.End();
  // The end mark is accepted only when every output variable of the script has come in this round;
  // the first one lacking is named.
  for (const ScriptVariable& v : script_.variables) {
    if (!v.input && outputsSeen_.count(v.region + '/' + v.name) == 0) {
      throw sysc::Error("output variable " + v.name + " on region " + v.region + " did not come");
    }
  }
  outputsSeen_.clear();
  record_.statuses.push_back(status);
  // Checked after the status is recorded, so the record shows the round as complete although the
  // participant gets no acknowledgement.
  if (Fault("silent", "outputs")) return StaySilent();
  Send(Type::acknowledge);
}

void Session::Run() {
  Hello();
  bool setUp = false;
  std::size_t limit = 0;  // of a message after the set-up: the longest output it may carry
  while (!record_.silenced) {
    // Before the set-up the limit is 0, because the two messages allowed then, setup request and
    // disconnect, have no payload.
    const wire::Frame frame = Receive(setUp ? limit : 0, "the participant's next message");
    const auto type = static_cast<Type>(frame.type);
    // Handled ahead of the order check, so a participant may leave at any point after its hello.
    if (type == Type::disconnect) {
      wire::Reader(frame.payload, "disconnect").End();
      record_.disconnected = true;
      Send(Type::bye);
      return;
    }
    // True in both wrong cases: a setup request after the set-up, and anything else before it.
    if (setUp == (type == Type::setupRequest)) {
      throw sysc::Error("an unexpected message (" + wire::TypeName(frame.type) + ") came");
    }
    switch (type) {
      case Type::setupRequest: {
        wire::Reader(frame.payload, "setup request").End();
        Setup();
        setUp = true;
        std::size_t longest = 0;
        for (const auto& [key, length] : lengths_) longest = std::max(longest, length);
        // Region, name, count and values of the longest variable: 30 values allow 2056 + 8 + 240 =
        // 2304 bytes. It can be computed only now, as Ready fills lengths_ during Setup.
        limit = 2 * textField + 8 + 8 * longest;
        break;
      }
      case Type::stepRequest:
        wire::Reader(frame.payload, "step request").End();
        Step();
        break;
      case Type::inputsRequest:
        wire::Reader(frame.payload, "inputs request").End();
        Inputs();
        break;
      case Type::outputData:
        Output(frame);
        break;
      case Type::outputsEnd:
        OutputsEnd(frame);
        break;
      default:
        throw sysc::Error("an unexpected message (" + wire::TypeName(frame.type) + ") came");
    }
  }
}

// Joins with single blanks whatever spacing the script line had; the result is empty when no words
// are left from that position.
std::string Join(const std::vector<std::string>& words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
  return text;
}

}  // namespace

// Reads one statement per line and throws at the first bad one, naming its line. Order matters
// only for variables, which belong to the latest region line above them.
ServerScript ReadServerScript(std::istream& in) {
  ServerScript script;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    // Always throws, so the code after a failed check can rely on the condition.
    const auto fail = [&](const std::string& why) {
      throw sysc::Error("server script line " + std::to_string(lineNumber) + ": " + why);
    };
    // Everything from a '#' on is dropped, even inside a word. Lines left empty are skipped but
    // still counted for the error messages.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& key = w[0];
    const auto need = [&](std::size_t count) {
      // The count includes the keyword itself, while the message gives the number of values after
      // it.
      if (w.size() != count) fail("'" + key + "' takes " + std::to_string(count - 1) + " values");
    };
    double number = 0.0;
    if (key == "participants") {
      need(2);
      if (!ParseCount(w[1], script.participants) || script.participants < 1 ||
          script.participants > 1024) {
        fail("the participant count is a whole number from 1 to 1024");
      }
    } else if (key == "timeout") {
      need(2);
      // Written as !(number > 0.0) so that NaN, for which each comparison is false, is refused as
      // well; infinity fails the upper limit.
      if (!ParseNumber(w[1], number) || !(number > 0.0) || number > 86400.0) {
        fail("the timeout is a number of seconds above 0");
      }
      // Adding 0.5 before the cast rounds to the nearest millisecond: 0.25 s becomes 250.
      script.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(number * 1000.0 + 0.5));
    } else if (key == "region") {
      need(2);
      wire::CheckText(w[1], "a region name");
      script.regions.push_back(w[1]);
    } else if (key == "input" || key == "output") {
      need(3);
      if (script.regions.empty()) fail("a variable needs a region line before it");
      if (w[2] != "scalar" && w[2] != "vector") fail("a variable is scalar or vector");
      wire::CheckText(w[1], "a variable name");
      script.variables.push_back({script.regions.back(), w[1], key == "input", w[2] == "vector"});
    } else if (key == "fill") {
      need(3);
      if (!ParseNumber(w[2], number) || !std::isfinite(number)) fail("a fill value is a number");
      // Kept by variable name alone, so it serves inputs of that name in all regions; a later line
      // for the same name replaces it. Inputs without a fill are sent as zeros.
      script.fills[w[1]] = number;
    } else if (key == "step") {
      need(2);
      if (!ParseNumber(w[1], number) || !std::isfinite(number) || !(number > 0.0)) {
        fail("a step size is a number above 0");
      }
      script.steps.push_back(number);
    } else if (key == "fault") {
      if (w.size() < 2) fail("'fault' needs a kind");
      ScriptFault f{w[1], Join(w, 2), 0.0};
      if (f.kind == "silent") {
        static const std::set<std::string> occasions{"hello", "setup", "step", "inputs", "outputs"};
        if (w.size() != 3 || occasions.count(w[2]) == 0) fail("an unknown occasion of silence");
      } else if (f.kind == "truncate" || f.kind == "oversize" || f.kind == "type") {
        need(2);
      } else if (f.kind == "stepsize") {
        need(3);
        // Unlike a step line, this takes zero, negative and non-finite sizes, since sending such a
        // size is the purpose of the fault.
        if (!ParseNumber(w[2], f.value)) fail("a step size is a number");
        f.argument.clear();
      } else if (f.kind == "nan" || f.kind == "unknown" || f.kind == "missing" ||
                 f.kind == "twice") {
        need(3);
      } else if (f.kind == "length") {
        need(4);
        // NaN fails the comparison with its truncated value, and infinity fails the size limit.
        if (!ParseNumber(w[3], f.value) || f.value != std::trunc(f.value) ||
            std::abs(f.value) > 1e6) {
          fail("a length change is a whole number");
        }
        // Join gave name and change together, as "u -2"; only the name may stay, because Inputs
        // looks the fault up by variable name.
        f.argument = w[2];
      } else {
        fail("an unknown fault '" + f.kind + "'");
      }
      script.faults.push_back(std::move(f));
    } else {
      fail("an unknown statement '" + key + "'");
    }
  }
  return script;
}

// The listener exists from construction on, on a port chosen by the system, so Port can be handed
// to participants before Run is called.
ScriptedServer::ScriptedServer(ServerScript script)
    : script_(std::move(script)), listener_(std::make_unique<wire::Listener>()) {}

ScriptedServer::~ScriptedServer() = default;

std::uint16_t ScriptedServer::Port() const { return listener_->Port(); }

// Runs one session on its own thread and turns its error into an entry of the record, so one
// failing participant does not stop the others.
void ScriptedServer::Serve(wire::Connection& connection, ParticipantRecord& record) const {
  try {
    Session(script_, connection, record).Run();
  } catch (const sysc::Error& fault) {
    record.error = fault.what();
    // Tell the participant why, unless it is gone already.
    if (!connection.IsOpen()) return;
    try {
      wire::Writer message;
      // Text throws beyond maxTextLength, so a longer explanation is cut rather than lost.
      message.Text(std::string(fault.what()).substr(0, wire::maxTextLength));
      connection.Send(Type::error, message, std::chrono::milliseconds(1000));
    } catch (const sysc::Error&) {
    }
  }
}

bool ScriptedServer::Run() {
  records_.assign(static_cast<std::size_t>(script_.participants), {});
  // Both vectors get their full size before the first thread starts, because the threads hold
  // references to the elements and growth would move them. Each thread touches only its own
  // element, so no lock is needed.
  std::vector<wire::Connection> connections(records_.size());
  std::vector<std::thread> threads;
  std::size_t accepted = 0;
  try {
    for (; accepted < records_.size(); ++accepted) {
      connections[accepted] = listener_->Accept(script_.timeout);
      threads.emplace_back(
          [this, &connections, accepted] { Serve(connections[accepted], records_[accepted]); });
    }
  } catch (const sysc::Error& error) {
    // Accept throws before the index is raised, so it equals the number that came: "(2 of 3
    // participants came)".
    error_ = std::string(error.what()) + " (" + std::to_string(accepted) + " of " +
             std::to_string(records_.size()) + " participants came)";
  }
  // Also reached when a participant failed to come: the sessions already running finish first,
  // since they use the local connections. Only then may the records be cut to those that came.
  for (std::thread& t : threads) t.join();
  records_.resize(accepted);
  if (!error_.empty()) return false;
  return std::all_of(records_.begin(), records_.end(), [](const ParticipantRecord& r) {
    // Success needs an orderly disconnect from every participant; a scripted silence or cut
    // connection therefore yields false even without an error text.
    return r.error.empty() && r.disconnected && !r.silenced;
  });
}

void ScriptedServer::WriteRecord(std::ostream& out) const {
  // 17 significant digits are enough to read each double back exactly. The setting stays on the
  // caller's stream.
  out << std::setprecision(17);
  if (!error_.empty()) out << "server error " << error_ << '\n';
  // The number is the order in which the connections were accepted, so participants are told apart
  // by their name line.
  for (std::size_t p = 0; p < records_.size(); ++p) {
    const ParticipantRecord& r = records_[p];
    const std::string at = "participant " + std::to_string(p) + " ";
    out << at << "name " << r.name << '\n' << at << "build " << r.buildInformation << '\n';
    for (const auto& mesh : r.meshes) {
      const auto tetrahedra = std::count(mesh.types.begin(), mesh.types.end(), 9);
      // Mesh admits only the types 9 and 11, so whatever is not a tetrahedron is a hexahedron.
      out << at << "mesh " << mesh.region << " nodes " << mesh.coordinates.size() / 3
          << " elements " << mesh.types.size() << " tetrahedra " << tetrahedra << " hexahedra "
          << static_cast<long>(mesh.types.size()) - tetrahedra << " connectivity "
          << mesh.connectivity.size() << '\n';
    }
    for (const auto& [name, length] : r.lengths) {
      out << at << "variable " << name << " " << length << '\n';
    }
    for (std::size_t k = 0; k < r.stepSizes.size(); ++k) {
      out << at << "step " << k + 1 << " size " << r.stepSizes[k] << '\n';
    }
    out << at << "declined " << r.declined << '\n';
    out << at << "inputs " << r.inputExchanges << '\n';
    for (const auto& o : r.outputs) {
      out << at << "output " << o.step << " " << o.region << " " << o.variable << " "
          << o.values.size();
      for (double v : o.values) out << ' ' << v;
      out << '\n';
    }
    // As an int the status is printed as a number; a byte would be written as a character.
    for (int status : r.statuses) out << at << "status " << status << '\n';
    if (r.silenced) out << at << "silenced\n";
    if (r.disconnected) out << at << "disconnected\n";
    if (!r.error.empty()) out << at << "error " << r.error << '\n';
  }
}

}  // namespace sysc::testing
