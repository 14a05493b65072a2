#include "coupling/CouplingSeams.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <ostream>
#include <sstream>
#include <string>

#include "core/CouplingSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "coupling/CouplingCallbacks.h"
#include "coupling/CouplingMesh.h"
#include "fem/femCharge.h"
#include "platform/sysc/SystemCoupling.h"

namespace {

// The longest failure message passed to the root.
constexpr std::size_t maxMessageLength = 4096;

bool Active() { return sysCouplingOn && systemCoupling; }

// Collective on MPI_COMM_WORLD: true when `failure` is empty on every process. Otherwise the
// root reports the message of the lowest failing process and the coupling is marked failed.
bool CouplingVerdict(std::string failure) {
  int firstFailing = failure.empty() ? worldSize : worldRank;
  MPI_Allreduce(MPI_IN_PLACE, &firstFailing, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (firstFailing >= worldSize) return true;
  int length = 0;
  if (worldRank == firstFailing)
    length = static_cast<int>(std::min(failure.size(), maxMessageLength));
  MPI_Bcast(&length, 1, MPI_INT, firstFailing, MPI_COMM_WORLD);
  failure.resize(static_cast<std::size_t>(length));
  MPI_Bcast(failure.data(), length, MPI_CHAR, firstFailing, MPI_COMM_WORLD);
  if (worldRank == rootRank) {
    if (worldSize > 1) failure += " (process " + std::to_string(firstFailing) + ")";
    WriteFailureBanner({"System Coupling Failed", failure});
  }
  couplingFailed = true;
  return false;
}

// Runs a participant call; an exception becomes the process's failure message.
template <typename Call>
std::string Attempt(Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

std::string UntypedMessage(const UntypedElements& untyped) {
  std::ostringstream text;
  text << "Element " << untyped.first + 1 << " of charge.elmt has " << untyped.firstNodeCount
       << " nodes: the coupling mesh takes only tetrahedra (4 nodes) and hexahedra (8 nodes); "
       << untyped.count << " element" << (untyped.count == 1 ? " is" : "s are") << " neither";
  return text.str();
}

// Copies one field (three node vectors) into x, y, z per node, as far as both reach.
void Interleave(const std::vector<std::vector<double>>& field, std::vector<double>& buffer) {
  for (std::size_t k = 0; k < 3 && k < field.size(); ++k) {
    const std::size_t nodes = std::min(field[k].size(), buffer.size() / 3);
    for (std::size_t i = 0; i < nodes; ++i) buffer[3 * i + k] = field[k][i];
  }
}

// The node values of the particle moments into the species rows, row r from moment row r + 1:
// number density, temperature [eV] and the three momentum densities interleaved per node. The
// rows keep the lengths the server was told; a node beyond a row is left out.
void SpeciesOutputs(ReadNew& r) {
  const auto nodes = static_cast<int>(r.nodes.size());
  const auto cover = [](const std::vector<double>& row, int node, std::size_t perNode) {
    return (static_cast<std::size_t>(node) + 1) * perNode <= row.size();
  };
  for (std::size_t row = 0; row < r.speciesDensity.size(); ++row) {
    const int moment = static_cast<int>(row) + 1;
    std::vector<double>& density = r.speciesDensity[row];
    std::vector<double>* temperature =
        row < r.speciesTemperature.size() ? &r.speciesTemperature[row] : nullptr;
    std::vector<double>* momentum =
        row < r.speciesMomentumDensity.size() ? &r.speciesMomentumDensity[row] : nullptr;
    for (int j = 0; j < nodes; ++j) {
      const auto at = static_cast<std::size_t>(j);
      if (cover(density, j, 1)) density[at] = r.NodeDensity(j, moment);
      if (temperature != nullptr && cover(*temperature, j, 1)) {
        (*temperature)[at] = r.NodeTemperature(j, moment);
      }
      if (momentum != nullptr && cover(*momentum, j, 3)) {
        (*momentum)[3 * at] = r.NodeMomentumX(j, moment);
        (*momentum)[3 * at + 1] = r.NodeMomentumY(j, moment);
        (*momentum)[3 * at + 2] = r.NodeMomentumZ(j, moment);
      }
    }
  }
}

}  // namespace

bool CreateCouplingParticipant() {
  // The command line admits 0 to 65535; 0 (no port given) is refused by the participant.
  const auto port =
      static_cast<std::uint16_t>(couplingPort >= 0 && couplingPort <= 65535 ? couplingPort : 0);
  const std::string failure = Attempt([port] {
    systemCoupling = std::make_unique<sysc::SystemCoupling>(
        couplingHost, port, couplingName, "Sytems Coupling for Plexa", couplingTimeout);
  });
  if (CouplingVerdict(failure)) return true;
  systemCoupling.reset();
  return false;
}

void RegisterCouplingMesh() {
  if (!Active()) return;
  const UntypedElements untyped = AppendCouplingMesh(
      sim.nodes, sim.elements, couplingNodeCoordinates, couplingElementTypes, couplingConnectivity);
  if (untyped.count > 0) *logStream << "Error in Element Size: code 43zj" << '\n';
  if (!CouplingVerdict(untyped.count > 0 ? UntypedMessage(untyped) : std::string())) return;
  systemCoupling->registerVolumeMeshAccess(GetVolumeMesh);
}

void RegisterCouplingCallbacks() {
  if (!Active()) return;
  if (syscScalarIn) systemCoupling->registerInputScalarDataAccess(getInputScalarData);
  if (syscScalarOut) systemCoupling->registerOutputScalarDataAccess(getOutputScalarData);
  if (syscVectorIn) systemCoupling->registerInputVectorDataAccess(getInputVectorData);
  if (syscVectorOut) systemCoupling->registerOutputVectorDataAccess(getOutputVectorData);
}

void SizeCouplingBuffers() {
  const std::size_t nodes = sim.nodes.size();
  const auto size = [](auto& rows, std::size_t length) {
    for (auto& row : rows) row.resize(length);
  };
  const bool particles = sim.picOn && (sysCouplingOn || sim.fluidOn);
  if (sysCouplingOn && sim.femChargeOn) {
    sim.couplingEField.resize(3 * nodes);
    sim.couplingBField.resize(3 * nodes);
  }
  if (particles) {
    size(sim.speciesDensity, nodes);
    size(sim.speciesTemperature, nodes);
    size(sim.speciesMobility, nodes);
    size(sim.speciesMomentumDensity, 3 * nodes);
  }
  if (sim.fluidOn && sim.picOn) {
    size(sim.speciesDensityExchange, nodes);
    size(sim.speciesTemperatureExchange, nodes);
    for (auto& components : sim.speciesMomentumExchange) size(components, nodes);
  }
}

bool StartCouplingAnalysis() {
  if (!Active()) return true;
  std::ostream& log = *logStream;
  log << '\n';
  WriteFramed(log, {"initializeAnalysis() for System Coupling"});
  log << '\n';
  return CouplingVerdict(Attempt([] { systemCoupling->initializeAnalysis(); }));
}

bool CouplingStepWanted(double& stepSize) {
  if (!Active()) return false;
  bool more = false;
  const std::string failure = Attempt([&more] { more = systemCoupling->doTimeStep(); });
  // The step record is read whatever the answer was.
  stepSize = systemCoupling->getCurrentTimeStep().timeStepSize;
  if (!CouplingVerdict(failure)) return false;
  // Every process must take the same branch and step: the server has to answer them alike.
  std::array<double, 4> answers{more ? 1.0 : 0.0, more ? -1.0 : 0.0, stepSize, -stepSize};
  MPI_Allreduce(MPI_IN_PLACE, answers.data(), 4, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  const bool alike = answers[0] == -answers[1] && (answers[0] == 0.0 || answers[2] == -answers[3]);
  if (!alike) {
    return CouplingVerdict(worldRank == rootRank
                               ? "the System Coupling server gave the processes different steps"
                               : "");
  }
  return more;
}

bool ReceiveCouplingInputs() {
  if (!Active()) return true;
  return CouplingVerdict(Attempt([] { systemCoupling->updateInputs(); }));
}

void SendCouplingOutputs() {
  if (!Active()) return;
  if (sim.femChargeOn) {
    Interleave(sim.fem->eField, sim.couplingEField);
    Interleave(sim.fem->bField, sim.couplingBField);
  }
  if (sim.picOn) SpeciesOutputs(sim);
  CouplingVerdict(
      Attempt([] { systemCoupling->updateOutputs(sysc::ConvergenceStatus::complete); }));
}
