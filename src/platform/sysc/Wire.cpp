/*
 * Moves length-prefixed binary messages over a non-blocking TCP socket. A Writer builds a payload
 * in big-endian order, and Connection::Send puts the type and length in front of it. Receive reads
 * one such frame back, and a Reader takes its payload apart in the order it was written. Socket
 * calls are tried first, and poll() waits against a fixed deadline only when the kernel has
 * nothing to give or no room. Connections come from Connect on one side and from a Listener on the
 * other. Every failure is thrown as Error.
 */
#include "platform/sysc/Wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

namespace sysc::wire {

namespace {

using Clock = std::chrono::steady_clock;

std::string SystemMessage(int error) { return std::strerror(error); }

// Milliseconds left until `deadline`, at least 0, as poll() takes them.
int MillisecondsLeft(Clock::time_point deadline) {
  // A remainder below one millisecond is cut to 0, so poll() then only looks and returns at once.
  // The upper clamp, about 12 days, keeps the cast to int in range.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

// Waits until the socket is ready for `events` or the deadline passes; false on timeout.
bool WaitFor(int descriptor, short events, Clock::time_point deadline) {
  // The time left is worked out anew on each pass, so a signal that interrupts poll() does not
  // lengthen the wait.
  while (true) {
    pollfd entry{descriptor, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    // A socket error or hang-up also counts as ready; the recv, send or SO_ERROR query that
    // follows brings out the actual error.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR)
      throw Error("cannot wait on the coupling connection: " + SystemMessage(errno));
  }
}

// Every descriptor used here must be non-blocking: recv, send, connect and accept then return at
// once, and only WaitFor blocks, bounded by its deadline. The present flags are read first so that
// the others stay set.
void MakeNonBlocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw Error("cannot set up the coupling socket: " + SystemMessage(errno));
  }
}

// Small request and answer messages go out at once instead of waiting to fill a packet.
void SendPromptly(int descriptor) {
  // The result of the call is ignored, because a failure costs only some delay and no data.
  const int on = 1;
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Between the host's byte order and the big-endian order of the wire (the same swap both ways).
template <typename Unsigned>
Unsigned BigEndian(Unsigned value) {
  // A big-endian host needs no swap; otherwise the width picks the swap, 8 bytes for doubles and 4
  // for ints.
  if constexpr (std::endian::native == std::endian::big) return value;
  if constexpr (sizeof(Unsigned) == 8) return __builtin_bswap64(value);
  if constexpr (sizeof(Unsigned) == 4) return __builtin_bswap32(value);
}

// Appends the highest byte first by shifting, whatever the host's byte order: for 0x01020304 the
// shifts 24, 16, 8 and 0 give 01 02 03 04.
template <typename Unsigned>
void PutBigEndian(std::vector<std::uint8_t>& bytes, Unsigned value) {
  for (int shift = 8 * static_cast<int>(sizeof(Unsigned)) - 8; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The inverse of PutBigEndian: 00 00 01 2C becomes 300. The caller passes exactly as many bytes as
// the type holds; with more, the leading ones would be shifted out.
template <typename Unsigned>
Unsigned GetBigEndian(std::span<const std::uint8_t> bytes) {
  Unsigned value = 0;
  for (std::uint8_t byte : bytes) value = static_cast<Unsigned>((value << 8) | byte);
  return value;
}

// Reads exactly bytes.size() bytes. Returns the number read before the peer closed the
// connection (less than asked only then); throws on timeout or a socket error.
std::size_t ReadExactly(int descriptor, std::span<std::uint8_t> bytes, Clock::time_point deadline,
                        std::chrono::milliseconds timeout, std::string_view what) {
  std::size_t done = 0;
  // An empty span never reaches recv, whose 0 for a zero-length read would look like a closed
  // connection. Messages without a payload depend on this.
  while (done < bytes.size()) {
    const ssize_t got = ::recv(descriptor, bytes.data() + done, bytes.size() - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return done;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The deadline matters only when nothing is waiting to be read; bytes that have already
      // arrived are taken even after it has passed.
      if (!WaitFor(descriptor, POLLIN, deadline)) {
        throw Error("no answer within " + Seconds(timeout) + " while waiting for " +
                    std::string(what));
      }
    } else if (errno != EINTR) {
      throw Error("cannot read " + std::string(what) + ": " + SystemMessage(errno));
    }
  }
  return done;
}

}  // namespace

std::string TypeName(std::uint8_t type) {
  switch (static_cast<Type>(type)) {
    case Type::hello:
      return "hello";
    case Type::setupRequest:
      return "setup request";
    case Type::mesh:
      return "mesh";
    case Type::analysisReady:
      return "analysis-ready message";
    case Type::stepRequest:
      return "step request";
    case Type::inputsRequest:
      return "inputs request";
    case Type::outputData:
      return "output data";
    case Type::outputsEnd:
      return "end of outputs";
    case Type::disconnect:
      return "disconnect";
    case Type::welcome:
      return "welcome";
    case Type::setup:
      return "setup";
    case Type::acknowledge:
      return "acknowledgement";
    case Type::step:
      return "step";
    case Type::inputData:
      return "input data";
    case Type::inputsEnd:
      return "end of inputs";
    case Type::bye:
      return "goodbye";
    case Type::error:
      return "error";
  }
  // Reached for a byte that matches no known type, so an error text can still name what the peer
  // sent.
  return "message type " + std::to_string(type);
}

// Fractions are kept: 1500 ms reads "1.5 s" and 600000 ms reads "600 s".
std::string Seconds(std::chrono::milliseconds timeout) {
  std::ostringstream text;
  text << static_cast<double>(timeout.count()) / 1000.0 << " s";
  return text.str();
}

void CheckText(std::string_view text, std::string_view what) {
  if (text.size() > maxTextLength) {
    throw Error(std::string(what) + " is " + std::to_string(text.size()) + " bytes long; at most " +
                std::to_string(maxTextLength) + " are allowed");
  }
  for (char c : text) {
    // Bytes above 0x7f are refused whether char is signed or not: they are either negative, and so
    // below 0x20, or above 0x7e.
    if (c < 0x20 || c > 0x7e) {
      throw Error(std::string(what) + " holds a byte that is not printable ASCII");
    }
  }
}

// Writer

void Writer::U8(std::uint8_t value) { bytes_.push_back(value); }
void Writer::U32(std::uint32_t value) { PutBigEndian(bytes_, value); }
void Writer::U64(std::uint64_t value) { PutBigEndian(bytes_, value); }
void Writer::F64(double value) { PutBigEndian(bytes_, std::bit_cast<std::uint64_t>(value)); }

void Writer::Text(std::string_view text) {
  // Checked before anything is appended, so a refused text leaves the payload as it was.
  // Reader::Text applies the same check on arrival.
  CheckText(text, "a text to send");
  U32(static_cast<std::uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// Writes a 64-bit count and then 8 bytes per value, so three values add 8 + 24 = 32 bytes. The
// buffer grows once for the whole list.
void Writer::Doubles(std::span<const double> values) {
  U64(values.size());
  const std::size_t start = bytes_.size();
  bytes_.resize(start + 8 * values.size());
  std::uint8_t* out = bytes_.data() + start;
  for (double v : values) {
    const std::uint64_t big = BigEndian(std::bit_cast<std::uint64_t>(v));
    // Copied bytewise because the position in the buffer need not be aligned for a 64-bit store.
    std::memcpy(out, &big, 8);
    out += 8;
  }
}

void Writer::Ints(std::span<const int> values) {
  U64(values.size());
  const std::size_t start = bytes_.size();
  bytes_.resize(start + 4 * values.size());
  std::uint8_t* out = bytes_.data() + start;
  for (int v : values) {
    // The cast keeps the two's complement bits, so -1 travels as FF FF FF FF and Reader::Ints
    // turns it back into -1.
    const std::uint32_t big = BigEndian(static_cast<std::uint32_t>(v));
    std::memcpy(out, &big, 4);
    out += 4;
  }
}

// Reader

Reader::Reader(std::span<const std::uint8_t> payload, std::string what)
    : payload_(payload), what_(std::move(what)) {}

// Every read goes through here, so this is the one bounds check and the one place where the
// position advances. A failed check throws before moving. The result is a view into the payload,
// which must outlive it.
std::span<const std::uint8_t> Reader::Take(std::size_t count) {
  if (count > Remaining()) throw Error(what_ + " is truncated");
  const auto part = payload_.subspan(position_, count);
  position_ += count;
  return part;
}

std::uint8_t Reader::U8() { return Take(1)[0]; }
std::uint32_t Reader::U32() { return GetBigEndian<std::uint32_t>(Take(4)); }
std::uint64_t Reader::U64() { return GetBigEndian<std::uint64_t>(Take(8)); }
double Reader::F64() { return std::bit_cast<double>(GetBigEndian<std::uint64_t>(Take(8))); }

std::string Reader::Text() {
  const std::uint32_t length = U32();
  // Tested before the bytes are taken, so an overlong announcement is reported as such and not as
  // a truncated message.
  if (length > maxTextLength) {
    throw Error(what_ + " holds a text of " + std::to_string(length) + " bytes; at most " +
                std::to_string(maxTextLength) + " are allowed");
  }
  const auto bytes = Take(length);
  std::string text(bytes.begin(), bytes.end());
  CheckText(text, "a text of " + what_);
  return text;
}

std::size_t Reader::Count(std::size_t itemBytes) {
  const std::uint64_t count = U64();
  // Dividing the remaining bytes avoids an overflow: 2^61 items of 8 bytes would multiply to 0 in
  // 64 bits and pass. With 20 bytes left and 8-byte items, at most 2 are accepted. Callers
  // allocate only after this check.
  if (count > Remaining() / itemBytes) {
    throw Error(what_ + " announces " + std::to_string(count) + " values but holds only " +
                std::to_string(Remaining() / itemBytes));
  }
  return static_cast<std::size_t>(count);
}

std::vector<double> Reader::Doubles() { return Values(Count(8)); }

std::vector<double> Reader::Values(std::size_t count) {
  // Reads no count itself, so the caller's number is held against the payload again before memory
  // is reserved for it.
  if (count > Remaining() / 8) {
    throw Error(what_ + " announces " + std::to_string(count) + " values but holds only " +
                std::to_string(Remaining() / 8));
  }
  std::vector<double> values(count);
  const std::uint8_t* in = Take(8 * count).data();
  for (double& v : values) {
    std::uint64_t big = 0;
    std::memcpy(&big, in, 8);
    // The bit pattern is taken as it is; NaN and infinities pass through here, so a caller that
    // needs finite values has to test them.
    v = std::bit_cast<double>(BigEndian(big));
    in += 8;
  }
  return values;
}

std::vector<int> Reader::Ints() {
  const std::size_t count = Count(4);
  std::vector<int> values(count);
  // Count has already made sure that all the values are present, so U32 cannot run out in this
  // loop.
  for (int& v : values) v = static_cast<int>(U32());
  return values;
}

// Called after the last field, it catches a payload longer than its reader expects, which the
// checks in Take cannot notice.
void Reader::End() const {
  if (Remaining() != 0) {
    throw Error(what_ + " has " + std::to_string(Remaining()) + " bytes left over");
  }
}

// Connection

Connection::Connection(int descriptor) : descriptor_(descriptor) {}

// A descriptor of -1 means closed. The source is left in that state, so only one object ever
// closes the socket.
Connection::Connection(Connection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, a self-assignment would close the very socket it should keep.
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  // Makes a second Close harmless; the system may by then have given the old number to another
  // file.
  descriptor_ = -1;
}

Connection Connection::Connect(const std::string& host, std::uint16_t port,
                               std::chrono::milliseconds timeout) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    throw Error("cannot find the System Coupling server host " + host + ": " +
                ::gai_strerror(status));
  }
  // Frees the address list on every way out, including the throw at the end.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

  // One deadline, started after the name lookup, covers all addresses. If the first address uses
  // up the time, the later ones get a wait of 0 ms.
  const auto deadline = Clock::now() + timeout;
  std::string failure = "no address";
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Connection connection(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!connection.IsOpen()) {
      failure = SystemMessage(errno);
      // Each continue destroys this pass's Connection and so closes its socket; failure keeps the
      // reason of the last address tried.
      continue;
    }
    MakeNonBlocking(connection.descriptor_);
    if (::connect(connection.descriptor_, a->ai_addr, a->ai_addrlen) != 0) {
      // EINPROGRESS is the normal answer of a non-blocking connect: the attempt goes on in the
      // background.
      if (errno != EINPROGRESS) {
        failure = SystemMessage(errno);
        continue;
      }
      if (!WaitFor(connection.descriptor_, POLLOUT, deadline)) {
        failure = "no answer within " + Seconds(timeout);
        continue;
      }
      // The socket turns writable when the attempt ends, whether it succeeded or failed; only
      // SO_ERROR tells which.
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(connection.descriptor_, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        failure = SystemMessage(error);
        continue;
      }
    }
    SendPromptly(connection.descriptor_);
    return connection;
  }
  throw Error("cannot connect to the System Coupling server at " + where + ": " + failure);
}

void Connection::SendRaw(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  if (!IsOpen()) throw Error("the coupling connection is closed");
  const auto deadline = Clock::now() + timeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the peer into an error here instead of a SIGPIPE that would end the process.
    const ssize_t sent =
        ::send(descriptor_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent >= 0) {
      done += static_cast<std::size_t>(sent);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(descriptor_, POLLOUT, deadline)) {
        throw Error("the peer took nothing for " + Seconds(timeout) + " while a message was sent");
      }
    } else if (errno != EINTR) {
      throw Error("cannot send on the coupling connection: " + SystemMessage(errno));
    }
  }
}

void Connection::Send(Type type, const Writer& payload, std::chrono::milliseconds timeout) {
  // Tested before the header goes out, so a refused message leaves nothing half-sent on the
  // stream.
  if (payload.Size() > maxFrameLength) {
    throw Error("a message (" + TypeName(static_cast<std::uint8_t>(type)) + ") of " +
                std::to_string(payload.Size()) + " bytes is longer than a message may be");
  }
  // The header is the type byte and a 32-bit length: a payload of 300 bytes is preceded by the
  // type and 00 00 01 2C.
  std::vector<std::uint8_t> header{static_cast<std::uint8_t>(type)};
  PutBigEndian(header, static_cast<std::uint32_t>(payload.Size()));
  SendRaw(header, timeout);
  SendRaw(payload.Bytes(), timeout);
}

Frame Connection::Receive(std::size_t maxLength, std::chrono::milliseconds timeout,
                          std::string_view what) {
  if (!IsOpen()) throw Error("the coupling connection is closed");
  const auto deadline = Clock::now() + timeout;
  std::array<std::uint8_t, headerLength> header{};
  const std::size_t got = ReadExactly(descriptor_, header, deadline, timeout, what);
  // Nothing read means the peer closed between two messages; a partial header means it broke off
  // inside one.
  if (got == 0) throw Error("the connection was closed while waiting for " + std::string(what));
  if (got < header.size()) {
    throw Error("the connection was closed in the middle of a message header while waiting for " +
                std::string(what));
  }
  Frame frame;
  frame.type = header[0];
  const std::uint32_t length = GetBigEndian<std::uint32_t>(std::span(header).subspan(1));
  const std::size_t limit = std::min(maxLength, maxFrameLength);
  // Checked before the payload is allocated, so a false length cannot claim memory. The payload
  // stays unread, so after this error the stream no longer stands at the start of a frame.
  if (length > limit) {
    throw Error("a message (" + TypeName(frame.type) + ") of " + std::to_string(length) +
                " bytes is longer than the " + std::to_string(limit) +
                " bytes allowed while waiting for " + std::string(what));
  }
  frame.payload.resize(length);
  // Shares the header's deadline, so a late header leaves less time for the payload.
  const std::size_t read = ReadExactly(descriptor_, frame.payload, deadline, timeout, what);
  if (read < length) {
    throw Error("the connection was closed after " + std::to_string(read) + " of the " +
                std::to_string(length) + " bytes of a message (" + TypeName(frame.type) +
                ") while waiting for " + std::string(what));
  }
  // The type is handed on unchecked; the caller compares it with what it expects.
  return frame;
}

// Listener

Listener::Listener(std::uint16_t port) {
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) throw Error("cannot open a listening socket: " + SystemMessage(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binds to the loopback address only, so just processes on this machine can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(descriptor_, 64) != 0 ||
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first because close() may overwrite errno. The descriptor is closed by hand since the
    // destructor does not run when a constructor throws.
    const int error = errno;
    ::close(descriptor_);
    throw Error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + SystemMessage(error));
  }
  MakeNonBlocking(descriptor_);
  // getsockname has filled in the real port, which matters for port 0, where the system picks a
  // free one.
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Connection Listener::Accept(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    const int accepted = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted >= 0) {
      SendPromptly(accepted);
      return Connection(accepted);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(descriptor_, POLLIN, deadline)) {
        throw Error("no participant connected within " + Seconds(timeout));
      }
    } else if (errno != EINTR && errno != ECONNABORTED) {
      throw Error("cannot accept a participant: " + SystemMessage(errno));
    }
  }
}

}  // namespace sysc::wire
