#pragma once
// Stand-in for the System Coupling participant library, which is not available on this platform.
// It offers the calls the program makes, in the forms the program uses them; it connects to no
// server. A participant made from it runs no coupling steps: doTimeStep() answers false at once.

#include <cstdint>
#include <string>

namespace sysc {

struct TimeStep {
  double startTime = 0.0;
  double timeStepSize = 0.0;
};

class SystemCoupling {
public:
  SystemCoupling(std::string host, std::uint16_t port, std::string participantName,
                 std::string buildInformation);

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  const std::string& participantName() const { return name_; }
  const std::string& buildInformation() const { return buildInfo_; }

  void initializeAnalysis();
  bool doTimeStep();
  TimeStep getCurrentTimeStep() const { return step_; }
  void updateInputs() {}
  void updateOutputs() {}
  void disconnect();

  bool analysisInitialized() const { return initialized_; }
  bool disconnected() const { return disconnected_; }

private:
  std::string host_;
  std::uint16_t port_;
  std::string name_;
  std::string buildInfo_;
  TimeStep step_;
  bool initialized_ = false;
  bool disconnected_ = false;
};

}  // namespace sysc
