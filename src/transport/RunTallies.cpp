/*
 * Carries the tallies of a run from empty lists to element and node results. SizeResultLists runs
 * once, ZeroRunTallies at a run's start; the stepping and tracking actions then fill the element
 * tallies in volumetrics, and AccumulateRunTallies and AverageDoseToNodes copy them and average
 * them onto the nodes. The energy sums take another path: they are stored per processed run and
 * written out by WriteMeshEnergy. Nearly all methods read volumetrics without a null test, so it
 * must be set first.
 */
#include "transport/RunTallies.h"

#include <cmath>
#include <sstream>

#include "core/SurfaceElement.h"
#include "mesh/VolumetricsContext.h"

// Plain mean over the elements around a node, not weighted by volume: values 2 and 6 give 1 + 3 =
// 4. A node without elements gives 0, because the loop that divides by the count never runs.
double NodeAverage(const std::vector<double>& tally, const std::vector<int>& elementsOfNode) {
  const double count = static_cast<double>(elementsOfNode.size());
  double sum = 0.0;
  for (int e : elementsOfNode) sum += tally[e] / count;
  return sum;
}

namespace {
constexpr int chargeGroups = 3;

void Zeros(std::vector<double>& list, std::size_t count) { list.assign(count, 0.0); }

// Indexed by charge group, then energy bin, then element or node.
GroupedNodeList GroupedZeros(std::size_t energyGroups, std::size_t count) {
  return GroupedNodeList(chargeGroups, std::vector<std::vector<double>>(
                                           energyGroups, std::vector<double>(count, 0.0)));
}
}  // namespace

// Resizing keeps the values already in a list and fills new places with 0, so a node field stored
// earlier survives this call.
void RunTallies::SizeResultLists() {
  VolumetricsContext& c = *volumetrics;
  const std::size_t nodes = static_cast<std::size_t>(c.meshNodeCount);
  for (std::vector<double>* list : {&nodeEx, &nodeEy, &nodeEz, &nodePotential}) list->resize(nodes);
  // Taken from the charge tally's present length, so that tally must have been sized before.
  const std::size_t elements = c.elementChargeTally.size();
  for (std::vector<double>* list : {&elementChargeDensity, &elementDose, &chargeDensitySum}) {
    list->resize(elements);
  }
  for (std::vector<double>* list :
       {&nodeIonizingDose, &nodeNonIonizingDose, &nodeLinearEnergyTransfer}) {
    list->resize(nodes);
  }
  // The switch is read with the transport's tuning files, after the volume mesh was set up: the
  // particle counts get their per-element records here, where it is known.
  if (trackInfoOn) c.trackInfo.resize(static_cast<std::size_t>(c.meshElementCount));
  if (particleFlux) {
    nodeFluence.resize(chargeGroups);
    for (auto& group : nodeFluence) {
      // One list more than there are bin edges: n edges leave n - 1 bins between them, one below
      // the first and one from the last upwards.
      group.resize(c.energyBins.size() + 1);
      for (auto& list : group) list.resize(nodes);
    }
  }
}

// Clears the run's tallies and results by reassigning them, which also corrects their lengths. The
// energy sums and the particle counts are not touched here: AccumulateRunTallies resets the sums,
// and the counts go on adding over the runs.
void RunTallies::ZeroRunTallies() {
  VolumetricsContext& c = *volumetrics;
  const std::size_t elements = static_cast<std::size_t>(c.meshElementCount);
  const std::size_t nodes = static_cast<std::size_t>(c.meshNodeCount);
  for (std::vector<double>* list :
       {&c.elementChargeTally, &c.elementDoseTally, &c.elementIonizingDoseTally,
        &c.elementNonIonizingDoseTally, &c.elementLetTally, &elementChargeDensity, &elementDose}) {
    Zeros(*list, elements);
  }
  for (std::vector<double>* list :
       {&nodeIonizingDose, &nodeNonIonizingDose, &nodeLinearEnergyTransfer}) {
    Zeros(*list, nodes);
  }
  if (particleFlux) {
    // The tally has a place per element, the averaged result one per node.
    c.fluxTallies = GroupedZeros(c.energyBins.size() + 1, c.elementNodes.size());
    nodeFluence = GroupedZeros(c.energyBins.size() + 1, nodes);
  }
  // Has to follow the loop above, which gives the charge tally its length.
  Zeros(chargeDensitySum, c.elementChargeTally.size());
}

void RunTallies::ZeroSurfaceTallies(std::vector<SurfaceElement>& elements, std::size_t count,
                                    bool plumeRun) const {
  // The caller passes the number of triangles; the clamp keeps the loops inside the element list
  // if there are more of those. Only the flux of the current kind of run is cleared, so a plume
  // run leaves geant4Flux as it was.
  count = std::min(count, elements.size());
  if (fluxSourceOn && !plumeRun) {
    for (std::size_t i = 0; i < count; ++i) elements[i].geant4Flux = 0.0;
  }
  if (plumeRun) {
    for (std::size_t i = 0; i < count; ++i) elements[i].plumeFlux = 0.0;
  }
}

int RunTallies::SpectrumStepCount() const {
  const VolumetricsContext& c = *volumetrics;
  return c.spectrumFlux.empty() ? 0 : static_cast<int>(c.spectrumFlux[0].size());
}

bool RunTallies::ProcessesRun() const {
  const int s0 = SpectrumStepCount();
  // With 5 time steps, runs 1 to 5 are processed and run 6 is not. Run 1 is accepted even without
  // a spectrum, when the step count is 0.
  return runNumber == 1 || (1 < runNumber && runNumber <= s0) || runNumber == s0;
}

void RunTallies::AccumulateRunTallies() {
  const VolumetricsContext& c = *volumetrics;
  for (std::size_t e = 0; e < chargeDensitySum.size(); ++e) {
    chargeDensitySum[e] += c.elementChargeTally[e];
  }
  for (std::size_t e = 0; e < elementChargeDensity.size(); ++e) {
    elementChargeDensity[e] = c.elementChargeTally[e];
  }
  if (particleFlux) {
    for (std::size_t group = 0; group < c.fluxTallies.size(); ++group) {
      for (std::size_t bin = 0; bin < c.fluxTallies[group].size(); ++bin) {
        for (int k = 0; k < c.meshNodeCount; ++k) {
          // Must happen before the next run start, which replaces both lists with zeros.
          nodeFluence[group][bin][k] =
              NodeAverage(c.fluxTallies[group][bin], c.nodeElementLists[k]);
        }
      }
    }
  }
  depositedEnergyPerRun.push_back(depositedEnergy);
  totalEnergyPerRun.push_back(totalEnergy);
  depositedEnergy = 0.0;
  totalEnergy = 0.0;
  // A processed run leaves two entries, its sum and a 0: sums of 3 and then 4 give 3, 0, 4, 0. The
  // two lists grow together, which lets WriteMeshEnergy index both with one counter.
  depositedEnergyPerRun.push_back(0.0);
  totalEnergyPerRun.push_back(0.0);
}

void RunTallies::AverageDoseToNodes() {
  const VolumetricsContext& c = *volumetrics;
  for (std::size_t e = 0; e < elementChargeDensity.size(); ++e) {
    elementDose[e] = c.elementDoseTally[e];
  }
  for (int k = 0; k < c.meshNodeCount; ++k) {
    const std::vector<int>& elements = c.nodeElementLists[k];
    nodeIonizingDose[k] = NodeAverage(c.elementIonizingDoseTally, elements);
    nodeNonIonizingDose[k] = NodeAverage(c.elementNonIonizingDoseTally, elements);
    nodeLinearEnergyTransfer[k] = NodeAverage(c.elementLetTally, elements);
  }
}

// Relies on ascending edges; a value on an edge belongs to the bin above it. Edges 1, 10 and 100
// send 0.5 to bin 0, 1 to bin 1, 10 to bin 2 and 100 to bin 3. The result lies between 0 and n,
// which fits the n + 1 lists per charge group.
int RunTallies::FindEnergyBin(double x) const {
  const std::vector<double>& b = volumetrics->energyBins;
  const int n = static_cast<int>(b.size());
  if (n == 0) return 0;
  if (x < b[0]) return 0;
  if (x >= b[n - 1]) return n;
  for (int i = 1; i < n; ++i) {
    if (b[i - 1] <= x && x < b[i]) return i;
  }
  return n;
}

bool RunTallies::InsideMeshBox(double x, double y, double z) const {
  const VolumetricsContext& c = *volumetrics;
  const double p[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    // Points on the box faces are inside. The negated test also rejects a NaN coordinate, for
    // which both comparisons are false.
    if (!(c.meshBoxMin[a] <= p[a] && p[a] <= c.meshBoxMax[a])) return false;
  }
  return true;
}

void RunTallies::WriteEndOfRun(std::ostream& log, int events) const {
  log << '\n'
      << "--------------------End of Local Run------------------------" << '\n'
      << " The run consists of " << events << '\n'
      << std::string(60, '-') << '\n';
  const int steps = volumetrics->totalTimeSteps;
  if (steps > 20) {
    // Multiplying as a double avoids integer division: run 30 of 120 steps gives 25.
    log << "Approximate percent complete: " << static_cast<double>(runNumber) * 100.0 / steps
        << '\n';
  }
}

std::vector<std::string> RunTallies::SilenceSourceCommands() const {
  std::vector<std::string> commands;
  for (std::size_t i = 0; i < volumetrics->sourceIntensities.size(); ++i) {
    commands.push_back("/gps/source/set " + std::to_string(i));
    // The toolkit picks sources by relative intensity, so beside a source of ordinary intensity
    // these get practically no events.
    commands.emplace_back("/gps/source/intensity 1.0e-20");
  }
  return commands;
}

std::vector<std::string> RunTallies::RestoreSourceCommands() const {
  std::vector<std::string> commands;
  const std::vector<double>& intensities = volumetrics->sourceIntensities;
  for (std::size_t i = 0; i < intensities.size(); ++i) {
    commands.push_back("/gps/source/set " + std::to_string(i));
    // A stream keeps six significant digits and switches to exponents; std::to_string would turn
    // an intensity of 1e-8 into 0.000000.
    std::ostringstream command;
    command << "/gps/source/intensity " << intensities[i];
    commands.push_back(command.str());
  }
  return commands;
}

void RunTallies::WriteMeshEnergy(std::ostream& out) const {
  out << "Deposited_Energy"
      << "   "
      << "Total_Energy" << '\n';
  for (std::size_t i = 0; i < depositedEnergyPerRun.size(); ++i) {
    out << depositedEnergyPerRun[i] << "   " << totalEnergyPerRun[i] << '\n';
  }
}

bool RunTallies::WriteTrackInfo(std::ostream& out) const {
  const VolumetricsContext& c = *volumetrics;
  out << "Nodes: " << c.meshNodeCount << '\n';
  // The node line is already written when this returns false, and the caller logs that the counts
  // are absent. Run numbers start at 1, hence the index one lower below.
  if (runNumber < 1 || runNumber > SpectrumStepCount()) return false;
  const double flux = c.spectrumFlux[0][runNumber - 1];
  for (std::size_t i = 0; i < c.trackInfo.size(); ++i) {
    out << i << "   ";
    for (const auto& [key, count] : c.trackInfo[i]) {
      // A flux of 1e10, 1e5 particles per step, a count of 3 and a final scale of 2 give 6e5. A
      // negative _abs count stays negative.
      out << key << "   " << flux / c.particlesPerStepDouble * count * c.finalScale << "   ";
    }
    out << '\n';
  }
  return true;
}
