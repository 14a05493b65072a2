// The coupling participant's side of the wire: everything a coupling server sends. A server
// thread on the loopback answers the participant with the input's bytes and then falls silent;
// the participant runs a whole exchange against them.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "platform/sysc/SystemCoupling.h"

namespace {

// The program's lists: one tetrahedron of four nodes in every region.
struct Lists {
  std::vector<int> ids{1, 2, 3, 4};
  std::vector<double> coordinates{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<int> types{9};
  std::vector<int> connectivity{0, 1, 2, 3};
  std::vector<double> scalarIn = std::vector<double>(4, 0.0);
  std::vector<double> vectorIn = std::vector<double>(12, 0.0);
  std::vector<double> scalarOut = std::vector<double>(4, 1.0);
  std::vector<double> vectorOut = std::vector<double>(12, 1.0);
};

void RunParticipant(std::uint16_t port) {
  using namespace std::chrono_literals;
  Lists lists;
  try {
    sysc::SystemCoupling participant("127.0.0.1", port, "fuzz", "fuzz build", 200ms);
    participant.registerVolumeMeshAccess([&](const std::string&) {
      return sysc::VolumeMesh(
          sysc::NodeData(sysc::OutputIntegerData(sysc::OutputScalarData(lists.ids)),
                         sysc::OutputVectorData(lists.coordinates)),
          sysc::ElementTypeData(sysc::OutputIntegerData(sysc::OutputScalarData(lists.types))),
          sysc::ElementNodeConnectivityData(
              sysc::OutputIntegerData(sysc::OutputScalarData(lists.connectivity))));
    });
    participant.registerInputScalarDataAccess([&](const std::string&, const std::string&) {
      return sysc::InputScalarData(lists.scalarIn);
    });
    participant.registerInputVectorDataAccess([&](const std::string&, const std::string&) {
      return sysc::InputVectorData(lists.vectorIn);
    });
    participant.registerOutputScalarDataAccess([&](const std::string&, const std::string&) {
      return sysc::OutputScalarData(lists.scalarOut);
    });
    participant.registerOutputVectorDataAccess([&](const std::string&, const std::string&) {
      return sysc::OutputVectorData(lists.vectorOut);
    });
    participant.initializeAnalysis();
    for (int step = 0; step < 4 && participant.doTimeStep(); ++step) {
      participant.updateInputs();
      participant.updateOutputs();
    }
    participant.disconnect();
  } catch (const sysc::Error&) {
    // A refused message is the expected end of most inputs.
  }
}

// A one-connection server on the loopback: it sends `bytes`, ends its side of the connection (the
// participant reads the end of the stream right after them) and reads what the participant sends
// until the participant closes.
class SilentServer {
public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() {
    if (listener_ >= 0) ::close(listener_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t Port() const { return port_; }

  void Serve(const std::uint8_t* bytes, std::size_t size) const {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    timeval wait{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    for (std::size_t done = 0; done < size;) {
      const ssize_t sent = ::send(connection, bytes + done, size - done, MSG_NOSIGNAL);
      if (sent <= 0) break;
      done += static_cast<std::size_t>(sent);
    }
    ::shutdown(connection, SHUT_WR);
    char sink[4096];
    while (::recv(connection, sink, sizeof sink, 0) > 0) {
    }
    ::close(connection);
  }

private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStartOnce();
  SilentServer server;
  if (server.Port() == 0) return 0;
  std::thread serving([&] { server.Serve(data, size); });
  RunParticipant(server.Port());
  serving.join();
  return 0;
}
