// The surface step behind the FEM master clock, the charge exchange between chassis, the fixed
// chassis potentials, the boundary potentials handed to the field solver and the end of the run.

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/ProcessLayout.h"
#include "core/RunFailure.h"
#include "core/SurfaceTables.h"
#include "fem/BoundaryValues.h"
#include "plasma/EnvironmentClock.h"
#include "surface/CoupledNormalFields.h"
#include "surface/SurfaceChargingDriverSetup.h"

namespace {

using Solution = ReadNew::SurfacePotentials;

constexpr double largestResistance = 1e12;  // [ohm] at or above: the chassis are not connected
constexpr double smallestResistance = SurfaceChargingDriver::smallestChassisResistance;

void Call(Solution& s, SolutionCall call, int& index) {
  if (const auto& hook = surfaceChargingSeamHooks().solutionCall) {
    hook(s, call, index);
    return;
  }
  switch (call) {
    case SolutionCall::step:
      s.Step(index);
      break;
    case SolutionCall::copyRadiationFluxes:
      s.CopyRadiationFluxes();
      break;
    case SolutionCall::storeResults:
      s.StoreResults();
      break;
    case SolutionCall::refreshNormalFields:
      s.RefreshNormalFields();
      break;
    case SolutionCall::writeSimplePlot:
      s.WriteSimplePlot();
      break;
  }
}

// With the field solver computing the surface (FEMSOLVER) the element fields are its normal fields
// at the elements' faces as handed over: `handed` holds them in the solution's own order.
void TakeHandedNormalFields(Solution& s, const std::vector<double>& handed) {
  const auto w = static_cast<std::size_t>(std::max(s.elementCount, 0));
  s.normalFieldLevels.resize(2);
  for (auto& level : s.normalFieldLevels) level.resize(w, 0.0);
  const auto current = static_cast<std::size_t>(s.currentLevel);
  s.normalFieldLevels[static_cast<std::size_t>(s.previousLevel)] = s.normalFieldLevels[current];
  s.allFieldsNegative = 1;
  for (std::size_t i = 0; i < w; ++i) {
    const double E = i < handed.size() ? handed[i] : 0.0;
    s.normalFieldLevels[current][i] = E;
    if (E >= 0.0) s.allFieldsNegative = 0;
  }
}

void Call(Solution& s, SolutionCall call) {
  int unused = 0;
  Call(s, call, unused);
}

// The four potential levels, newest first; each ends with one ground entry.
std::array<std::vector<double>*, 4> History(Solution& s) {
  return {&s.potentials, &s.previousPotentials, &s.secondPreviousPotentials,
          &s.thirdPreviousPotentials};
}

// Step outputs 2 to 9.
std::array<std::vector<double>*, 8> FluxOutputs(Solution& s) {
  return {&s.envFlux, &s.plasmaFlux, &s.bulkFlux,  &s.photoFlux,
          &s.seyFlux, &s.peyFlux,    &s.backsFlux, &s.barrier};
}

// The solution position of mesh element e (in the solution's own element numbering), -1 if none.
int PositionOf(const Solution& s, int e) {
  if (e < 0 || static_cast<std::size_t>(e) >= s.localIndexOfElement.size()) return -1;
  return s.localIndexOfElement[static_cast<std::size_t>(e)];
}

int ElementAt(const Solution& s, int p) {
  if (p < 0 || static_cast<std::size_t>(p) >= s.elementOfLocalIndex.size()) return -1;
  return s.elementOfLocalIndex[static_cast<std::size_t>(p)];
}

void CopyEntry(const std::vector<double>& from, int q, std::vector<double>& to, int p) {
  if (p < 0 || q < 0) return;
  if (to.size() <= static_cast<std::size_t>(p)) to.resize(static_cast<std::size_t>(p) + 1, 0.0);
  to[static_cast<std::size_t>(p)] =
      static_cast<std::size_t>(q) < from.size() ? from[static_cast<std::size_t>(q)] : 0.0;
}

bool IsRoot() { return worldRank == rootRank; }

// Whether some element of the solution lies on chassis k (0-based).
bool HasElements(const Solution& s, int k) {
  for (int p = 0; p < s.dielectricCount + s.conductorCount; ++p) {
    if (s.GroundIndex(p) == s.dielectricCount + k) return true;
  }
  return false;
}

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The field solver hands its fields to the whole-vehicle solution, in that solution's order; a
// chassis with a solution of its own numbers its elements among the chassis's elements and orders
// them its own way. Per chassis solution, the value of `handed` (whole-vehicle order) of each of
// its elements at the element's position there.
std::vector<std::vector<double>> ChassisHandedValues(const SurfaceChargingDriver& driver,
                                                     const std::vector<double>& handed) {
  const auto& whole = driver.wholeSolution;
  std::vector<std::vector<double>> fields(driver.chassisSolutions.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    fields[k].assign(U(std::max(driver.chassisSolutions[k]->elementCount, 0)), 0.0);
  }
  const auto& chassisOf = sim.surfaceTables.elementChassis;
  const auto count = static_cast<int>(whole.localIndexOfElement.size());
  for (int e = 0; e < count; ++e) {
    const auto found = chassisOf.find(e);
    if (found == chassisOf.end() || U(e) >= driver.chassisLocalIndex.size()) continue;
    const int k = found->second - 1;
    if (k < 0 || U(k) >= fields.size()) continue;
    const int q = PositionOf(*driver.chassisSolutions[U(k)], driver.chassisLocalIndex[U(e)]);
    const int p = PositionOf(whole, e);
    if (q < 0 || U(q) >= fields[U(k)].size() || p < 0 || U(p) >= handed.size()) continue;
    fields[U(k)][U(q)] = handed[U(p)];
  }
  return fields;
}

// Under field coupling each solution's element fields are the field solver's, carried to the
// solution's present potentials (CoupledNormalFields.h); `newLevel` moves the field levels on.
// Root only.
void TakeCoupledNormalFields(SurfaceChargingDriver& driver, bool newLevel) {
  WholeVehicleSolution& whole = driver.wholeSolution;
  if (!driver.IndependentMatrices()) {
    SetCoupledNormalFields(whole, whole.faceNormalField, whole.handedPotentials, newLevel);
    return;
  }
  const auto fields = ChassisHandedValues(driver, whole.faceNormalField);
  // Before the first hand-over no chassis has handed potentials.
  const auto potentials = whole.handedPotentials.empty()
                              ? std::vector<std::vector<double>>(fields.size())
                              : ChassisHandedValues(driver, whole.handedPotentials);
  for (std::size_t k = 0; k < driver.chassisSolutions.size() && k < fields.size(); ++k) {
    SetCoupledNormalFields(*driver.chassisSolutions[k], fields[k], potentials[k], newLevel);
  }
}

}  // namespace

const std::vector<double>& SurfaceChargingDriver::StepList() const {
  if (IndependentMatrices() && !chassisSolutions.empty()) return chassisSolutions[0]->timeStepList;
  return wholeSolution.timeStepList;
}

double SurfaceChargingDriver::SurfaceTime() const { return surfaceTime; }

double SurfaceChargingDriver::ChassisGround(int k) const {
  if (IndependentMatrices())
    return chassisSolutions.at(static_cast<std::size_t>(k))->groundPotential;
  const auto& grounds = wholeSolution.chassisGroundPotentials;
  return static_cast<std::size_t>(k) < grounds.size() ? grounds[static_cast<std::size_t>(k)] : 0.0;
}

double SurfaceChargingDriver::ChassisCapacitance(int k) const {
  if (IndependentMatrices()) {
    return chassisSolutions.at(static_cast<std::size_t>(k))->vehicleCapacitance;
  }
  return wholeSolution.chassisCapacitance.at(static_cast<std::size_t>(k));
}

// The ground unknown of chassis k in the shared solution: its own when each chassis has one;
// otherwise only chassis 0's ground is an unknown (the last), the others' live in
// chassisGroundPotentials alone. -1 for none.
int SurfaceChargingDriver::SharedGroundUnknown(int k) const {
  const Solution& s = wholeSolution;
  const int grounds = s.GroundCount();
  const int unknown = grounds > 1 ? s.dielectricCount + k : (k == 0 ? s.dielectricCount : -1);
  if (unknown < 0 || (grounds > 1 && k >= grounds)) return -1;
  return U(unknown) < s.potentials.size() ? unknown : -1;
}

void SurfaceChargingDriver::ShiftChassisGround(int k, double x) {
  if (IndependentMatrices()) {
    Solution& s = *chassisSolutions.at(static_cast<std::size_t>(k));
    s.groundPotential += x;
    auto levels = History(s);
    if (!levels[0]->empty()) levels[0]->back() = s.groundPotential;
    for (std::size_t l = 1; l < levels.size(); ++l) {
      if (!levels[l]->empty()) levels[l]->back() += x;
    }
    return;
  }
  auto& grounds = wholeSolution.chassisGroundPotentials;
  if (grounds.size() < static_cast<std::size_t>(sim.chassisCount)) {
    grounds.resize(static_cast<std::size_t>(sim.chassisCount), 0.0);
  }
  grounds.at(static_cast<std::size_t>(k)) += x;
  if (k == 0) wholeSolution.groundPotential = grounds[0];
  const int unknown = SharedGroundUnknown(k);
  if (unknown < 0) return;
  auto levels = History(wholeSolution);
  (*levels[0])[U(unknown)] = grounds[static_cast<std::size_t>(k)];
  for (std::size_t l = 1; l < levels.size(); ++l) {
    if (U(unknown) < levels[l]->size()) (*levels[l])[U(unknown)] += x;
  }
}

void SurfaceChargingDriver::ShiftChassisPotential(int k, double x) {
  Solution& s = IndependentMatrices() ? *chassisSolutions.at(static_cast<std::size_t>(k))
                                      : static_cast<Solution&>(wholeSolution);
  const auto levels = History(s);
  // The element entries: those before the grounds.
  const std::size_t entries = std::min(U(std::max(s.dielectricCount, 0)), levels[0]->size());
  for (std::size_t p = 0; p < entries; ++p) {
    if (!IndependentMatrices()) {
      const auto found = sim.surfaceTables.elementChassis.find(ElementAt(s, static_cast<int>(p)));
      if (found == sim.surfaceTables.elementChassis.end() || found->second != k + 1) continue;
    }
    for (auto* level : levels) {
      if (p < level->size()) (*level)[p] += x;
    }
  }
  ShiftChassisGround(k, x);
}

SurfaceChargingDriver::ChargeResponse SurfaceChargingDriver::ResponseToCharge(int k) {
  const int n = sim.chassisCount;
  ChargeResponse response;
  response.grounds.assign(U(n), 0.0);
  Solution& s =
      IndependentMatrices() ? *chassisSolutions.at(U(k)) : static_cast<Solution&>(wholeSolution);
  const int grounds = IndependentMatrices() ? 1 : s.GroundCount();
  const int ground = IndependentMatrices() ? 0 : k;
  if (grounds > ground) {
    const std::vector<double>& exact = s.GroundResponse(ground);
    if (!exact.empty() && exact.size() <= s.potentials.size()) {
      // A chassis without elements has no capacitance to take charge.
      if (!IndependentMatrices() && !HasElements(s, k)) return {};
      response.unknowns = exact;
      if (IndependentMatrices()) {
        response.grounds[U(k)] = exact[U(s.dielectricCount)];
      } else {
        for (int m = 0; m < grounds && m < n; ++m) {
          response.grounds[U(m)] = exact[U(s.dielectricCount + m)];
        }
      }
      return response;
    }
  }
  // Without a system capacitance the chassis, its elements and its ground, rises as one body of
  // its own capacitance.
  const double C = ChassisCapacitance(k);
  if (!(C > 0.0 && std::isfinite(C))) return {};
  const double rise = 1.0 / C;
  response.grounds[U(k)] = rise;
  response.unknowns.assign(s.potentials.size(), 0.0);
  for (std::size_t p = 0; p < response.unknowns.size(); ++p) {
    const bool groundEntry = p >= U(s.dielectricCount);
    bool mine = false;
    if (IndependentMatrices()) {
      mine = true;
    } else if (groundEntry) {
      mine = static_cast<int>(p) == SharedGroundUnknown(k);
    } else {
      const auto found = sim.surfaceTables.elementChassis.find(ElementAt(s, static_cast<int>(p)));
      mine = (found == sim.surfaceTables.elementChassis.end() ? 1 : found->second) == k + 1;
    }
    if (mine) response.unknowns[p] = rise;
  }
  return response;
}

void SurfaceChargingDriver::AddChassisCharge(int k, double q, const ChargeResponse& response) {
  Solution& s =
      IndependentMatrices() ? *chassisSolutions.at(U(k)) : static_cast<Solution&>(wholeSolution);
  // Every history level alike: the step's caps see only the step's own change.
  for (auto* level : History(s)) {
    for (std::size_t p = 0; p < level->size() && p < response.unknowns.size(); ++p) {
      (*level)[p] += q * response.unknowns[p];
    }
  }
  if (IndependentMatrices()) {
    s.groundPotential += q * response.grounds[U(k)];
    return;
  }
  auto& grounds = wholeSolution.chassisGroundPotentials;
  if (grounds.size() < U(sim.chassisCount)) grounds.resize(U(sim.chassisCount), 0.0);
  for (std::size_t m = 0; m < grounds.size() && m < response.grounds.size(); ++m) {
    grounds[m] += q * response.grounds[m];
  }
  wholeSolution.groundPotential = grounds[0];
}

// The resistors between the chassis as one RC network, stepped by backward Euler with the
// surface step: the grounds G at the end of the step are those the currents through the
// resistors at that end bring, G = G0 + P q with q = -dt L G (P the grounds' answer to a coulomb
// on each chassis, L the network's conductance Laplacian, G0 the grounds the step left). Stable for
// any RC / dt, exact when RC >> dt (the currents of the moment) and when RC << dt (the bonded
// chassis level, and under a steady current hold the offsets its resistors carry); the vehicle's
// charge never changes, for whatever leaves one chassis arrives on another.
// Whether the resistor between chassis i < j carries current: a chassis fixed at a potential
// does not exchange with chassis 0.
bool SurfaceChargingDriver::Conducts(int i, int j) const {
  const double R = chassisResistances.at(U(i)).at(U(j));
  const bool fixedPartner = i == 0 && fixedChassisPotentials.at(U(j)) > fixedChassisThreshold;
  return R < largestResistance && R >= smallestResistance && !fixedPartner;
}

void SurfaceChargingDriver::PlaceResistorNetwork() {
  const int n = sim.chassisCount;
  wholeSolution.groundConductances.clear();
  if (IndependentMatrices() || n < 2 || wholeSolution.GroundCount() != n) return;
  std::vector<std::vector<double>> G(U(n), std::vector<double>(U(n), 0.0));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      // A chassis without elements has no capacitance to take charge.
      if (!Conducts(i, j) || !HasElements(wholeSolution, i) || !HasElements(wholeSolution, j))
        continue;
      G[U(i)][U(j)] = G[U(j)][U(i)] = 1.0 / chassisResistances[U(i)][U(j)];
    }
  }
  wholeSolution.groundConductances = std::move(G);
}

void SurfaceChargingDriver::ExchangeChassisCharge(double dt) {
  const int n = sim.chassisCount;
  if (!(dt > 0.0) || n < 2) return;
  // The step solved the network already.
  if (!IndependentMatrices() && !wholeSolution.groundConductances.empty()) return;
  std::vector<ChargeResponse> responses(U(n));
  std::vector<bool> known(U(n), false);
  auto response = [&](int k) -> const ChargeResponse& {
    if (!known[U(k)]) {
      responses[U(k)] = ResponseToCharge(k);
      known[U(k)] = true;
    }
    return responses[U(k)];
  };
  // The resistors that carry current: a chassis that cannot take charge (no capacitance) takes
  // no part, nor the pair of chassis 0 and a chassis held at a fixed potential.
  struct Resistor {
    int i, j;
    double G;  // [S]
  };
  std::vector<Resistor> resistors;
  std::vector<int> place(U(n), -1);
  std::vector<int> nodes;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (!Conducts(i, j)) continue;
      if (response(i).grounds.empty() || response(j).grounds.empty()) continue;
      resistors.push_back({i, j, 1.0 / chassisResistances[U(i)][U(j)]});
      for (const int k : {i, j}) {
        if (place[U(k)] < 0) {
          place[U(k)] = static_cast<int>(nodes.size());
          nodes.push_back(k);
        }
      }
    }
  }
  if (resistors.empty()) return;
  const auto N = nodes.size();
  // L, the conductance Laplacian over the chassis that take part.
  std::vector<double> L(N * N, 0.0);
  for (const Resistor& r : resistors) {
    const auto a = U(place[U(r.i)]), b = U(place[U(r.j)]);
    L[a * N + a] += r.G;
    L[b * N + b] += r.G;
    L[a * N + b] -= r.G;
    L[b * N + a] -= r.G;
  }
  // The charges q the chassis take in over the step: q = -dt L (G0 + P q). Each group of
  // chassis the resistors join keeps its charge, so q lies in the span of B, whose columns move a
  // coulomb from a group's last chassis to one of its others; there (I + dt L P) q = -dt L G0 is
  // solved as B^T (I + dt L P) B y = -dt B^T L G0, q = B y. On that span the system stays well
  // conditioned however far the step outlasts RC, where a solve for the grounds themselves would
  // lose the small differences left between them to rounding.
  std::vector<int> group(N);
  for (std::size_t a = 0; a < N; ++a) group[a] = static_cast<int>(a);
  const auto root = [&](int a) {
    while (group[U(a)] != a) a = group[U(a)];
    return a;
  };
  for (const Resistor& r : resistors) {
    const int a = root(place[U(r.i)]), b = root(place[U(r.j)]);
    group[U(std::max(a, b))] = std::min(a, b);
  }
  // Each group's last chassis, and B's columns: (chassis, +1) and (its group's last, -1).
  std::vector<int> last(N, -1);
  for (std::size_t a = 0; a < N; ++a) last[U(root(static_cast<int>(a)))] = static_cast<int>(a);
  std::vector<std::pair<std::size_t, std::size_t>> columns;
  for (std::size_t a = 0; a < N; ++a) {
    const auto end = U(last[U(root(static_cast<int>(a)))]);
    if (end != a) columns.emplace_back(a, end);
  }
  const std::size_t D = columns.size();
  // P over the chassis that take part: P[a][b], ground a's answer to a coulomb on chassis b.
  std::vector<double> P(N * N, 0.0);
  for (std::size_t a = 0; a < N; ++a) {
    for (std::size_t b = 0; b < N; ++b) {
      P[a * N + b] = response(nodes[b]).grounds.at(U(nodes[a]));
    }
  }
  // S = I + dt L P, and b = -dt L G0.
  std::vector<double> S(N * N, 0.0), rhs(N, 0.0);
  for (std::size_t a = 0; a < N; ++a) {
    for (std::size_t b = 0; b < N; ++b) {
      double sum = 0.0;
      for (std::size_t c = 0; c < N; ++c) sum += L[a * N + c] * P[c * N + b];
      S[a * N + b] = (a == b ? 1.0 : 0.0) + dt * sum;
      rhs[a] -= dt * L[a * N + b] * ChassisGround(nodes[b]);
    }
  }
  // The reduced system B^T S B y = B^T b.
  std::vector<double> A(D * D, 0.0), y(D, 0.0);
  for (std::size_t i = 0; i < D; ++i) {
    const auto [pi, mi] = columns[i];
    y[i] = rhs[pi] - rhs[mi];
    for (std::size_t j = 0; j < D; ++j) {
      const auto [pj, mj] = columns[j];
      A[i * D + j] = (S[pi * N + pj] - S[pi * N + mj]) - (S[mi * N + pj] - S[mi * N + mj]);
    }
  }
  for (std::size_t c = 0; c < D; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < D; ++r) {
      if (std::abs(A[r * D + c]) > std::abs(A[pivot * D + c])) pivot = r;
    }
    if (!(std::abs(A[pivot * D + c]) > 0.0)) return NetworkUnsolved(dt);
    if (pivot != c) {
      for (std::size_t b = 0; b < D; ++b) std::swap(A[c * D + b], A[pivot * D + b]);
      std::swap(y[c], y[pivot]);
    }
    for (std::size_t r = c + 1; r < D; ++r) {
      const double f = A[r * D + c] / A[c * D + c];
      if (f == 0.0) continue;
      for (std::size_t b = c; b < D; ++b) A[r * D + b] -= f * A[c * D + b];
      y[r] -= f * y[c];
    }
  }
  for (std::size_t c = D; c-- > 0;) {
    double sum = y[c];
    for (std::size_t b = c + 1; b < D; ++b) sum -= A[c * D + b] * y[b];
    y[c] = sum / A[c * D + c];
  }
  std::vector<double> q(N, 0.0);
  for (std::size_t i = 0; i < D; ++i) {
    q[columns[i].first] += y[i];
    q[columns[i].second] -= y[i];
  }
  for (const double x : q) {
    if (!std::isfinite(x)) return NetworkUnsolved(dt);
  }
  for (std::size_t a = 0; a < N; ++a) {
    if (q[a] != 0.0) AddChassisCharge(nodes[a], q[a], response(nodes[a]));
  }
}

void SurfaceChargingDriver::NetworkUnsolved(double dt) {
  if (networkUnsolvedSaid) return;
  networkUnsolvedSaid = true;
  std::ostringstream line;
  line << "Warning: surface charging: the resistor network between the chassis of "
          "chassis_defined.dat gave no solution (a singular or not finite system) in the step of "
       << dt << " s at " << surfaceTime
       << " s: the chassis exchanged no charge in that step (said once; check the resistances "
          "and that every chassis has elements)";
  WriteWarning(*logStream, line.str());
}

void SurfaceChargingDriver::ApplyFixedChassisPotentials(int flag) {
  const int n = static_cast<int>(fixedChassisPotentials.size());
  for (int k = 0; k < n; ++k) {
    const double F = fixedChassisPotentials[static_cast<std::size_t>(k)];
    if (F <= fixedChassisThreshold) continue;
    const double offset = k == 0 ? F - ChassisGround(0) : F - (ChassisGround(k) - ChassisGround(0));
    if (flag != 0) {
      ShiftChassisGround(k, offset);
    } else {
      ShiftChassisPotential(k, offset);
    }
  }
}

void SurfaceChargingDriver::GatherChassisResults(int flag) {
  if (!IndependentMatrices()) return;
  const auto chassisPosition = [&](int e, Solution*& s) {
    s = nullptr;
    const auto found = sim.surfaceTables.elementChassis.find(e);
    if (found == sim.surfaceTables.elementChassis.end() ||
        static_cast<std::size_t>(e) >= chassisLocalIndex.size())
      return -1;
    const auto c = static_cast<std::size_t>(found->second - 1);
    if (c >= chassisSolutions.size()) return -1;
    s = chassisSolutions[c].get();
    return PositionOf(*s, chassisLocalIndex[static_cast<std::size_t>(e)]);
  };
  if (flag == 0) {
    const int w = static_cast<int>(wholeSolution.localIndexOfElement.size());
    for (int e = 0; e < w; ++e) {
      Solution* s = nullptr;
      const int q = chassisPosition(e, s);
      const int p = PositionOf(wholeSolution, e);
      if (s == nullptr || q < 0 || p < 0) continue;
      CopyEntry(s->elementPotential, q, wholeSolution.elementPotential, p);
      const auto from = FluxOutputs(*s);
      const auto to = FluxOutputs(wholeSolution);
      for (std::size_t k = 0; k < from.size(); ++k) CopyEntry(*from[k], q, *to[k], p);
    }
    return;
  }
  if (!sim.fluxSourceOn && !sim.plumeSimulation) return;
  // The chassis solutions read the tallies from their own element records (their own copy of
  // the surface input and the record copies by position), never from the global table.
  for (int e = 0; e < elementCount; ++e) {
    Solution* s = nullptr;
    const int q = chassisPosition(e, s);
    const int p = PositionOf(wholeSolution, e);
    const int source = p < 0 ? e : p;
    if (s == nullptr || q < 0 ||
        static_cast<std::size_t>(source) >= sim.surfaceTables.surfaceElements.size())
      continue;
    const SurfaceElement& from =
        sim.surfaceTables.surfaceElements[static_cast<std::size_t>(source)];
    if (s->elementTable != nullptr && static_cast<std::size_t>(q) < s->elementTable->size()) {
      (*s->elementTable)[static_cast<std::size_t>(q)].geant4Flux = from.geant4Flux;
      (*s->elementTable)[static_cast<std::size_t>(q)].plumeFlux = from.plumeFlux;
    }
    const auto records = q < s->dielectricCount ? &s->dielectricElements : &s->conductorElements;
    const auto r = static_cast<std::size_t>(q < s->dielectricCount ? q : q - s->dielectricCount);
    if (r < records->size()) {
      (*records)[r].geant4Flux = from.geant4Flux;
      (*records)[r].plumeFlux = from.plumeFlux;
    }
  }
}

void SurfaceChargingDriver::AverageBoundaryPotentials() {
  if (boundaryPotentials.empty()) return;
  const auto& lists = wholeSolution.mesh.boundaryElementLists;
  for (std::size_t p = 0; p < boundaryPotentials.size(); ++p) {
    const auto b = boundaryByPosition.find(static_cast<int>(p));
    const auto list = b == boundaryByPosition.end() ? lists.end() : lists.find(b->second);
    double sum = 0.0;
    int count = 0;
    if (list != lists.end()) {
      for (const int e : list->second) {
        const int q = PositionOf(wholeSolution, e);
        if (q < 0 || static_cast<std::size_t>(q) >= wholeSolution.elementPotential.size()) continue;
        sum += wholeSolution.elementPotential[static_cast<std::size_t>(q)];
        ++count;
      }
    }
    boundaryPotentials[p] = count == 0 ? 0.0 : sum / count;
  }
}

void SurfaceChargingDriver::ClearStepOutputs() {
  if (IsRoot()) {
    if (IndependentMatrices()) {
      for (std::size_t k = 0; k < chassisSolutions.size(); ++k) {
        // A chassis ahead of the clock may wait out the next pass: the record then shows what
        // its last step left.
        if (k < chassisLeads.size() && chassisLeads[k] > 0.0) continue;
        for (auto* list : FluxOutputs(*chassisSolutions[k])) list->clear();
      }
    }
    for (auto* list : FluxOutputs(wholeSolution)) list->clear();
  }
  Barrier();
}

void SurfaceChargingDriver::StepSolutions(int& s) {
  // The step takes the field at the potentials it starts from, with the last hand-over's field.
  if (IsRoot() && sim.femFieldCoupling && !sim.femSolverSurface)
    TakeCoupledNormalFields(*this, false);
  if (!IndependentMatrices()) {
    Call(wholeSolution, SolutionCall::step, s);
    return;
  }
  // The chassis share one environment clock, which shows the time of the chassis furthest
  // behind. No chassis steps past one entry beyond the clock, nor past the time another reached
  // in this pass: one that halved the last pass steps first (it is likely to halve again), so the
  // others follow it to the same time, and one ahead of the clock takes only what it lacks. Every
  // chassis has integrated the time the clock shows, as it would alone, except after the pass
  // where a chassis that stepped earlier took in full a step a later one halved: it is then ahead
  // by the part the other did not take, and waits for it in the next pass.
  EnvironmentClock& clock = *sim.environmentClock;
  const std::size_t n = chassisSolutions.size();
  if (chassisLeads.size() != n) chassisLeads.assign(n, 0.0);
  if (chassisPeriods.size() != n) chassisPeriods.assign(n, clock.currentPeriod);
  if (chassisHalved.size() != n) chassisHalved.assign(n, 0);
  const double start = clock.time;
  const double entry = StepList()[U(s)];
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (chassisHalved[a] != chassisHalved[b]) return chassisHalved[a] > chassisHalved[b];
    return chassisLeads[a] < chassisLeads[b];
  });
  std::vector<double> reached(n);
  double earliest = start + entry;  // the earliest time a chassis reached in this pass
  int next = s;
  for (const std::size_t k : order) {
    Solution& chassis = *chassisSolutions[k];
    const double from = start + chassisLeads[k];
    const double target = earliest;
    chassisHalved[k] = 0;
    reached[k] = from;
    if (from >= target) continue;  // already there
    clock.time = from;
    clock.currentPeriod = chassisPeriods[k];
    chassis.stepLimit = from > start || target < start + entry ? target - from : 0.0;
    int own = s;
    Call(chassis, SolutionCall::step, own);
    chassis.stepLimit = 0.0;
    chassisHalved[k] = own < s ? 1 : 0;
    // A step taken whole ends at its target: the rounding of the parts is dropped, so that the
    // chassis are level again.
    const bool whole = own == s && std::abs(clock.time - target) <= 1e-9 * entry;
    reached[k] = whole ? target : clock.time;
    chassisPeriods[k] = clock.currentPeriod;
    earliest = std::min(earliest, reached[k]);
    next = std::min(next, own);
  }
  clock.time = *std::min_element(reached.begin(), reached.end());
  clock.currentPeriod = *std::min_element(chassisPeriods.begin(), chassisPeriods.end());
  for (std::size_t k = 0; k < n; ++k) chassisLeads[k] = reached[k] - clock.time;
  s = next;
}

void SurfaceChargingDriver::CoupleStoreAndReport(int s, double advance) {
  const int n = sim.chassisCount;
  const auto L = static_cast<int>(StepList().size());
  const bool independent = IndependentMatrices();
  Barrier();
  std::vector<double> remembered;
  if (n >= 2) {
    for (int k = 0; k < n; ++k) remembered.push_back(ChassisGround(k));
    if (!independent) wholeSolution.chassisGroundChanges = remembered;
  }
  Barrier();
  if (IsRoot()) {
    if (n < 2) {
      if (sim.femSolverSurface && !wholeSolution.surfaceOutputs.empty()) {
        // The field solver computes the surface: each dielectric element's potential is the mean
        // the field solver handed over (the conductors take the ground's).
        const auto& handed = wholeSolution.surfaceOutputs.front();
        for (int p = 0; p < wholeSolution.dielectricCount && U(p) < handed.size() &&
                        U(p) < wholeSolution.potentials.size();
             ++p) {
          wholeSolution.potentials[U(p)] = handed[U(p)];
        }
      }
      Call(wholeSolution, SolutionCall::storeResults);
    } else {
      // Over the time the clock moved: a halved step exchanges for half the entry.
      if (s < L) ExchangeChassisCharge(advance);
      ApplyFixedChassisPotentials(1);
      if (independent) {
        for (auto& solution : chassisSolutions) Call(*solution, SolutionCall::storeResults);
      } else {
        Call(wholeSolution, SolutionCall::storeResults);
      }
    }
  }
  if (n >= 2) {
    for (int k = 0; k < n; ++k) {
      const double change = ChassisGround(k) - remembered[static_cast<std::size_t>(k)];
      if (independent) {
        chassisSolutions[static_cast<std::size_t>(k)]->groundChange = change;
      } else {
        wholeSolution.chassisGroundChanges[static_cast<std::size_t>(k)] = change;
      }
    }
  }
  Barrier();
  if (independent) GatherChassisResults(0);
  Barrier();
  if (IsRoot()) {
    const bool coupled = sim.femFieldCoupling && !sim.femSolverSurface;
    if (coupled) TakeCoupledNormalFields(*this, true);
    const auto report = [&](Solution& solution, const std::vector<double>& handed) {
      if (!sim.femFieldCoupling) {
        Call(solution, SolutionCall::refreshNormalFields);
      } else if (!coupled) {
        TakeHandedNormalFields(solution, handed);
      }
      if (sim.femSolverSurface && &solution == static_cast<Solution*>(&wholeSolution)) {
        // The field solver computes the surface: its range and mean over the surface nodes.
        wholeSolution.minimumPotential = wholeSolution.femPotentialMin;
        wholeSolution.maximumPotential = wholeSolution.femPotentialMax;
        wholeSolution.averagePotential = wholeSolution.femPotentialMean;
      }
      Call(solution, SolutionCall::writeSimplePlot);
    };
    if (independent) {
      const auto handed = sim.femFieldCoupling
                              ? ChassisHandedValues(*this, wholeSolution.faceNormalField)
                              : std::vector<std::vector<double>>();
      static const std::vector<double> none;
      for (std::size_t k = 0; k < chassisSolutions.size(); ++k) {
        report(*chassisSolutions[k], k < handed.size() ? handed[k] : none);
      }
    } else {
      report(wholeSolution, wholeSolution.faceNormalField);
    }
    // Every period's step, and the last step of the list: the final state is a result whatever
    // the period. The call after the list ran out steps nothing: its state is the last step's,
    // written already (an empty list writes its one state there).
    const bool periodStep = s % std::max(sim.writeOutPeriod, 1) == 0;
    if ((periodStep && (s < L || L == 0)) || s == L - 1) WriteResults();
    if (s < L && sim.femActive) AverageBoundaryPotentials();
    // The potentials the field solver's next step holds the surface at.
    if (coupled) wholeSolution.heldPotentials = wholeSolution.elementPotential;
  }
  if (!boundaryPotentials.empty()) {
    MPI_Bcast(boundaryPotentials.data(), static_cast<int>(boundaryPotentials.size()), MPI_DOUBLE, 0,
              wholeSolution.problemComm);
  }
  ClearStepOutputs();
}

void SurfaceChargingDriver::StepToTime() {
  if (!InSurfaceCommunicator()) {
    // The driver steps while the root's surface clock is behind the master clock: a root without
    // surface charging has no steps to take, so its clock must not hold every process there.
    if (worldRank == rootRank) surfaceTime = unusedSurfaceTime;
    return;
  }
  const auto L = static_cast<int>(StepList().size());
  const int s = stepIndex;
  Barrier();
  if (IndependentMatrices()) GatherChassisResults(1);
  Barrier();
  if (sim.fluxSourceOn || sim.plumeSimulation) {
    Call(wholeSolution, SolutionCall::copyRadiationFluxes);
    if (IndependentMatrices()) {
      for (auto& solution : chassisSolutions) Call(*solution, SolutionCall::copyRadiationFluxes);
    }
  }
  Barrier();
  if (IsRoot())
    surfaceTime = s < L ? surfaceTime + StepList()[static_cast<std::size_t>(s)] : unusedSurfaceTime;
  Barrier();
  MPI_Bcast(&surfaceTime, 1, MPI_DOUBLE, 0, wholeSolution.problemComm);
  const double start = sim.environmentClock->time;
  int stepped = s;
  if (s < L) StepSolutions(stepped);
  const double advance = sim.environmentClock->time - start;
  // A halved step comes again: the host's clock moves by the part taken, not by the whole entry.
  if (stepped < s) surfaceTime += advance - StepList()[U(s)];
  CoupleStoreAndReport(s, advance);
  // A halved step leaves `stepped` below s: the same entry comes again.
  if (IsRoot()) stepIndex = stepped + 1;
  MPI_Bcast(&stepIndex, 1, MPI_INT, 0, wholeSolution.problemComm);
  Barrier();
}

void SurfaceChargingDriver::ResetCompletion() { completed = false; }

void SurfaceChargingDriver::RunRemaining() {
  if (!InSurfaceCommunicator()) return;
  const auto L = static_cast<int>(StepList().size());
  for (int s = stepIndex; s < L;) {
    Barrier();
    int stepped = s;
    const double start = sim.environmentClock->time;
    StepSolutions(stepped);
    CoupleStoreAndReport(s, sim.environmentClock->time - start);
    s = stepped + 1;
    // A result file that could not be written stops the run at the end of the step, as in the
    // field solver's step loop: every surface process learns of a failure any of them noted.
    int failed = RunFailureNoted() ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_LOR, wholeSolution.problemComm);
    if (failed != 0) break;
  }
  Barrier();
  completed = true;
}

void SurfaceChargingDriver::Finish() {
  if (!InSurfaceCommunicator()) return;
  *logStream << '\n' << "Surface Charging Exiting Correctly" << '\n';
  if (resultStream.is_open()) {
    resultStream.close();
    const std::string name = "plexaSURF_results.dat";
    // A file whose failure was reported is not reported again.
    if (resultStream.fail() && !OutputFailed(name))
      NoteRunFailure(name + " could not be written in full", FailureScope::local);
  }
}

double LookupSurfacePotential(const SurfaceChargingDriver& driver, int b) {
  if (!driver.surfacePotentialsReady) return 0.0;
  const auto found = driver.positionOfBoundary.find(b);
  if (found != driver.positionOfBoundary.end() && found->second >= 0 &&
      static_cast<std::size_t>(found->second) < driver.boundaryPotentials.size()) {
    return driver.boundaryPotentials[static_cast<std::size_t>(found->second)];
  }
  *logStream << "sizing issue " << b << '\n';
  return 0.0;
}

double MatchedNodePotential(const SurfaceChargingDriver& driver, int node) {
  if (!driver.surfacePotentialsReady) return 0.0;
  const auto& lists = driver.surfIChargeMatches.surfIChargeNodeElements;
  const auto found = lists.find(node);
  if (found == lists.end()) return 0.0;
  const auto& solution = driver.wholeSolution;
  std::vector<SurfaceElementPotential> elements;
  elements.reserve(found->second.size());
  for (const int e : found->second) {
    // Element e by its mesh.dat number; its potential and material sit at its solution position.
    if (e < 0 || static_cast<std::size_t>(e) >= solution.localIndexOfElement.size()) continue;
    const int p = solution.localIndexOfElement[static_cast<std::size_t>(e)];
    if (p < 0 || static_cast<std::size_t>(p) >= solution.elementPotential.size()) continue;
    SurfaceElementPotential element;
    element.potential = solution.elementPotential[static_cast<std::size_t>(p)];
    if (static_cast<std::size_t>(p) < sim.surfaceTables.surfaceMaterials.size()) {
      if (const auto& material = sim.surfaceTables.surfaceMaterials[static_cast<std::size_t>(p)]) {
        element.conductor = material->isConductor;
        element.bulkConductivity = material->bulkConductivity;
      }
    }
    elements.push_back(element);
  }
  return SurfIChargeNodePotential(elements);
}

void AverageGeant4Flux(SurfaceChargingDriver& /*driver*/, double& tally) {
  double share = tally / worldSize;
  MPI_Allreduce(MPI_IN_PLACE, &share, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  // Every process takes the root's sum, bit for bit.
  MPI_Bcast(&share, 1, MPI_DOUBLE, rootRank, MPI_COMM_WORLD);
  tally = share;
}
