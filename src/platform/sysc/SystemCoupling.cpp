#include "platform/sysc/SystemCoupling.h"

#include <utility>

namespace sysc {

SystemCoupling::SystemCoupling(std::string host, std::uint16_t port, std::string participantName,
                               std::string buildInformation)
    : host_(std::move(host)),
      port_(port),
      name_(std::move(participantName)),
      buildInfo_(std::move(buildInformation)) {}

void SystemCoupling::initializeAnalysis() { initialized_ = true; }

// Without a server there is no coupled step to run.
bool SystemCoupling::doTimeStep() { return false; }

void SystemCoupling::disconnect() { disconnected_ = true; }

}  // namespace sysc
