#pragma once
// A System Coupling server for tests: it speaks the participant's protocol on 127.0.0.1 at a port
// the system chooses, sets up the regions and variables of a script, drives the script's steps,
// sends the script's input values, checks and records everything the participants send, and can
// misbehave in scripted ways so that tests see the participant refuse bad data.
//
// Script (one statement a line, '#' starts a comment):
//   participants N              connections to serve, one per process of the run (default 1)
//   timeout SECONDS             the longest wait for a participant or a message (default 60)
//   region NAME                 a region; the variables after it belong to it
//   input NAME scalar|vector    a variable the server writes before every step
//   output NAME scalar|vector   a variable the server reads after every step
//   fill NAME VALUE             every value of input NAME (default 0)
//   step SIZE                   one coupling step of SIZE seconds; without one the server
//                               declines the first step
//   fault KIND [ARGUMENTS]      a scripted misbehaviour, at its first occasion:
//     silent hello|setup|step|inputs|outputs   no answer from then on
//     truncate                  the first input message ends early and the connection closes
//     oversize                  the first input message announces 4 GiB
//     type                      the first step answer has an unknown message type
//     stepsize VALUE            the first step has this size (nan and inf are accepted here)
//     nan NAME                  one value of input NAME is not a number
//     length NAME DELTA         input NAME comes with DELTA more (or fewer) values
//     unknown NAME              input values for NAME, which was not set up, come as well
//     missing NAME              input NAME does not come
//     twice NAME                input NAME comes twice

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sysc/Wire.h"

namespace sysc::testing {

struct ScriptVariable {
  std::string region;
  std::string name;
  bool input = false;
  bool vector = false;
};

struct ScriptFault {
  std::string kind;
  std::string argument;  // the variable or the occasion
  double value = 0.0;    // step size or length change
};

struct ServerScript {
  int participants = 1;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::vector<std::string> regions;
  std::vector<ScriptVariable> variables;
  std::map<std::string, double> fills;
  std::vector<double> steps;  // [s]
  std::vector<ScriptFault> faults;
};

// Reads a script; a bad line throws sysc::Error naming its line number.
ServerScript ReadServerScript(std::istream& in);

// What one participant did, in its order.
struct ParticipantRecord {
  struct Mesh {
    std::string region;
    std::size_t nodeIds = 0;
    std::vector<double> coordinates;
    std::vector<int> types;
    std::vector<int> connectivity;
  };
  struct Output {
    std::uint64_t step = 0;
    std::string region;
    std::string variable;
    std::vector<double> values;
  };
  std::string name;
  std::string buildInformation;
  std::vector<Mesh> meshes;
  std::vector<std::pair<std::string, std::size_t>> lengths;  // variable, values at set-up
  std::vector<double> stepSizes;                             // the steps given
  int declined = 0;                                          // step requests answered "no"
  int inputExchanges = 0;
  std::vector<Output> outputs;
  std::vector<int> statuses;  // convergence status of every output exchange
  bool disconnected = false;
  bool silenced = false;  // a scripted silence began
  std::string error;      // the first fault found in what the participant sent, or the loss
};

class ScriptedServer {
public:
  // Listens at once, so that Port() is known before Run().
  explicit ScriptedServer(ServerScript script);
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  ~ScriptedServer();

  std::uint16_t Port() const;
  // Accepts the participants and serves each on a thread of its own until it disconnects, fails
  // or the scripted silence ends with its connection. True when every participant connected and
  // followed the script to its disconnect without a fault.
  bool Run();
  // Valid after Run(): one record per participant, in the order they connected.
  const std::vector<ParticipantRecord>& Records() const { return records_; }
  const std::string& Error() const { return error_; }  // a fault of the server's own, if any
  void WriteRecord(std::ostream& out) const;

private:
  void Serve(wire::Connection& connection, ParticipantRecord& record) const;

  ServerScript script_;
  std::unique_ptr<wire::Listener> listener_;
  std::vector<ParticipantRecord> records_;
  std::string error_;
};

}  // namespace sysc::testing
