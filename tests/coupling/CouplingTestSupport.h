#pragma once
// A coupled run's participant for tests: every process starts its own scripted server, connects
// the global participant to it and switches coupling on; all of it is undone at the end.

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/CouplingSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "coupling/CouplingMesh.h"
#include "coupling/CouplingSeams.h"
#include "platform/sysc/SystemCoupling.h"
#include "platform/sysc/testserver/ScriptedServer.h"

class CouplingSession {
public:
  explicit CouplingSession(const std::string& script,
                           std::chrono::milliseconds timeout = std::chrono::seconds(2))
      : server_(Script(script)), thread_([this] { server_.Run(); }) {
    sysCouplingOn = true;
    couplingFailed = false;
    systemCoupling = std::make_unique<sysc::SystemCoupling>("", server_.Port(), "plexa",
                                                            "Sytems Coupling for Plexa", timeout);
  }
  ~CouplingSession() {
    Finish();
    sysCouplingOn = false;
    couplingFailed = false;
    syscScalarIn = syscScalarOut = syscVectorIn = syscVectorOut = false;
    couplingNodeCoordinates.clear();
    couplingElementTypes.clear();
    couplingConnectivity.clear();
  }
  CouplingSession(const CouplingSession&) = delete;
  CouplingSession& operator=(const CouplingSession&) = delete;

  // Leaves the co-simulation and waits for the server: what it recorded of this process.
  const sysc::testing::ParticipantRecord& Finish() {
    if (systemCoupling) systemCoupling->disconnect();
    systemCoupling.reset();
    if (thread_.joinable()) thread_.join();
    return server_.Records().at(0);
  }

private:
  static sysc::testing::ServerScript Script(const std::string& text) {
    std::istringstream in("timeout 5\n" + text);
    return sysc::testing::ReadServerScript(in);
  }
  sysc::testing::ScriptedServer server_;
  std::thread thread_;
};

// Two tetrahedra on five nodes, as the mesh readers leave them.
inline void TwoTetrahedra(ReadNew& r) {
  r.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  r.elements = {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}};
}
