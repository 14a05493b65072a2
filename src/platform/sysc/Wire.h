#pragma once
// The byte level of the coupling protocol (PROTOCOL.md beside this file): frames of one type byte
// and a big-endian 32-bit payload length, the encodings of the payload fields, and a TCP
// connection whose every wait ends at a deadline. The participant and the test server share it.
//
// Everything read here comes from the other side of a socket: a length is checked against its
// limit before anything is allocated for it, a count against the bytes that are really there,
// and a text against its length limit and the printable ASCII range.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sysc {

// A fault of the connection, of the peer's messages or of the order of the calls.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace sysc

namespace sysc::wire {

inline constexpr std::uint32_t protocolVersion = 1;
inline constexpr std::size_t headerLength = 5;           // type byte and payload length
inline constexpr std::size_t maxFrameLength = 1u << 30;  // [bytes] no payload is longer
inline constexpr std::size_t maxTextLength = 1024;       // [bytes] names and messages
inline constexpr std::uint32_t maxRegions = 64;          // regions of one analysis
inline constexpr std::uint32_t maxVariablesPerRegion = 1024;
inline constexpr std::size_t maxSetupLength = 1u << 20;  // [bytes] the server's setup

enum class Type : std::uint8_t {
  // participant to server
  hello = 1,
  setupRequest = 2,
  mesh = 3,
  analysisReady = 4,
  stepRequest = 5,
  inputsRequest = 6,
  outputData = 7,
  outputsEnd = 8,
  disconnect = 9,
  // server to participant
  welcome = 65,
  setup = 66,
  acknowledge = 67,
  step = 68,
  inputData = 69,
  inputsEnd = 70,
  bye = 71,
  error = 72,
};

// The name of a frame type for messages ("step request"); "message type N" for an unknown one.
std::string TypeName(std::uint8_t type);

struct Frame {
  std::uint8_t type = 0;  // raw: a peer may send a type this side does not know
  std::vector<std::uint8_t> payload;
};

// Builds a payload. Integers and doubles are written big-endian (doubles as their IEEE 754 bits).
class Writer {
public:
  void U8(std::uint8_t value);
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void F64(double value);
  // Length (u32) and bytes; throws sysc::Error when longer than maxTextLength.
  void Text(std::string_view text);
  // Count (u64) and values; ints as 32-bit two's complement.
  void Doubles(std::span<const double> values);
  void Ints(std::span<const int> values);
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }

private:
  std::vector<std::uint8_t> bytes_;
};

// Reads a payload field by field. Every shortfall, limit or left-over byte throws sysc::Error
// naming `what` (the message being read, as "the server's setup").
class Reader {
public:
  Reader(std::span<const std::uint8_t> payload, std::string what);
  std::uint8_t U8();
  std::uint32_t U32();
  std::uint64_t U64();
  double F64();
  // A text of at most maxTextLength bytes, each printable ASCII.
  std::string Text();
  // A count (u64) of items of `itemBytes` bytes each, checked against the bytes left.
  std::size_t Count(std::size_t itemBytes);
  std::vector<double> Doubles();
  std::vector<int> Ints();
  // `count` doubles whose count the caller has already read and checked.
  std::vector<double> Values(std::size_t count);
  // Throws unless every byte was read.
  void End() const;
  std::size_t Remaining() const { return payload_.size() - position_; }
  const std::string& What() const { return what_; }

private:
  std::span<const std::uint8_t> Take(std::size_t count);
  std::span<const std::uint8_t> payload_;
  std::size_t position_ = 0;
  std::string what_;
};

// Throws sysc::Error when `text` is longer than maxTextLength or holds a byte outside printable
// ASCII; `what` names it in the message.
void CheckText(std::string_view text, std::string_view what);

// A connected TCP socket, closed on destruction. Every send and receive ends by `timeout`.
class Connection {
public:
  Connection() = default;
  explicit Connection(int descriptor);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Connects to host (a name or a numeric address) and port within `timeout`.
  static Connection Connect(const std::string& host, std::uint16_t port,
                            std::chrono::milliseconds timeout);

  bool IsOpen() const { return descriptor_ >= 0; }
  void Close();

  void Send(Type type, const Writer& payload, std::chrono::milliseconds timeout);
  // Bytes as they are, for a peer that must misbehave on purpose (the test server's faults).
  void SendRaw(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
  // One whole frame. A payload longer than maxLength is refused before it is read; `what` names
  // the awaited message in the errors ("no answer within 5 s while waiting for <what>").
  Frame Receive(std::size_t maxLength, std::chrono::milliseconds timeout, std::string_view what);

private:
  int descriptor_ = -1;
};

// A listening TCP socket on 127.0.0.1 (port 0: an ephemeral port chosen by the system).
class Listener {
public:
  explicit Listener(std::uint16_t port = 0);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();
  std::uint16_t Port() const { return port_; }
  // The next connection, or sysc::Error when none arrives within `timeout`.
  Connection Accept(std::chrono::milliseconds timeout);

private:
  int descriptor_ = -1;
  std::uint16_t port_ = 0;
};

// "5 s", "0.25 s": a timeout in messages.
std::string Seconds(std::chrono::milliseconds timeout);

}  // namespace sysc::wire
