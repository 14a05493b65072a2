// The per-update report of the particle model: the flux record, the surface hits gathered for
// surface charging, the electron energy distribution, the density and temperature plots and the
// cycle averages.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>

#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/OutputFormat.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"

namespace {

constexpr double joulesToElectronVolts = 6.242e18;

// (1 / sqrt(1 - v^2 / c^2) - 1) c^2 [J per kg].
double KineticEnergyPerMass(double vx, double vy, double vz) {
  // The speed must stay below c. At c the result is infinite and above it NaN, and the range test
  // in WriteEedf then drops the particle.
  const double c2 = speedOfLight * speedOfLight;
  return (1.0 / std::sqrt(1.0 - (vx * vx + vy * vy + vz * vz) / c2) - 1.0) * c2;
}

bool IsRoot() { return worldRank == rootRank; }

}  // namespace

// Each call opens the file afresh in append mode, so records from earlier updates stay. A failure
// is reported and the run goes on without that record.
void AppendToPicFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::out | std::ios::app);
  if (!out) {
    ReportOutputFailure(name, "the file could not be opened");
    return;
  }
  out << text;
  // Closing flushes the buffered text, so the test after it also catches errors that appear only
  // when the data reaches the disk.
  out.close();
  if (!out) ReportOutputFailure(name, "writing failed");
}

void picCharge::ReportUpdate() {
  ReadNew& r = sim;
  const std::size_t rows = environments.size() + 1;
  const std::size_t nodes = r.nodes.size();
  // The max keeps the modulus from dividing by zero: an interval of 0 or less writes on every
  // update, while 5 writes at counts 0, 5, 10.
  if (r.picSettings.picFluxOn && updateCount % std::max(fluxInterval, 1) == 0) {
    // Every process books the flux of the faces its particles cross, so a node's flux is the sum
    // of all processes' tallies (the owner's tally alone would lose the others' hits).
    for (std::vector<double>& row : fluxTally) {
      // Padding with zeros gives the row one entry per node, so the tallies line up node by node
      // in the sum.
      row.resize(nodes, 0.0);
      SumOverPicRanks(row);
    }
    *logStream << '\n';
    if (IsRoot()) WritePicFlux();
  }
  if (r.surfaceChargingOn) GatherSurfaceHits();
  // Cleared on every update, not just on those that write, and only after the record above has
  // used the tally.
  if (r.picSettings.picFluxOn) fluxTally.assign(rows, std::vector<double>(nodes, 0.0));
  if (r.picSettings.eedfPlot && r.picSettings.eedfSteps.contains(updateCount)) WriteEedf();
  WriteSimplePlots();
  if (r.fluidSettings.fluidCycles && !r.fluidOn) AddCycleSample();
}

// Turns each process's booked hits into one list per surface, with charge and energy at the same
// index belonging to the same hit.
void picCharge::GatherSurfaceHits() {
  ReadNew& r = sim;
  const std::size_t rows = r.surfaceTables.surfaceTriangles.size();
  surfaceHitCharge.assign(rows, {});
  surfaceHitEnergy.assign(rows, {});
  const int processes = PicProcessCount();
  const auto me = static_cast<std::size_t>(ComputeIndex());
  std::vector<int> counts(static_cast<std::size_t>(std::max(processes, 1)), 0);
  for (std::size_t s = 0; s < rows; ++s) {
    // A surface with no booked row counts as having no hits. The process must still go through the
    // row, because the Allgather below needs every rank.
    static const std::vector<double> none;
    const std::vector<double>& charge =
        s < surfaceHitBookedCharge.size() ? surfaceHitBookedCharge[s] : none;
    const std::vector<double>& energy =
        s < surfaceHitBookedEnergy.size() ? surfaceHitBookedEnergy[s] : none;
    // Cutting both lists to the shorter length keeps charge and energy paired.
    const std::size_t local = std::min(charge.size(), energy.size());
    if (processes <= 1 || computeComm == MPI_COMM_NULL) {
      surfaceHitCharge[s].assign(charge.begin(), charge.begin() + static_cast<long>(local));
      surfaceHitEnergy[s].assign(energy.begin(), energy.begin() + static_cast<long>(local));
      continue;
    }
    // Hits of process 0 in booking order first, then those of process 1, and so on.
    int n = static_cast<int>(local);
    MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, computeComm);
    // With counts 2, 0, 3, process 2 gets offset 2 and total 5. It fills slots 2 to 4 and leaves
    // zeros elsewhere, so summing over the processes joins the lists without overlap.
    std::size_t offset = 0, total = 0;
    for (std::size_t p = 0; p < counts.size(); ++p) {
      if (p < me) offset += static_cast<std::size_t>(counts[p]);
      total += static_cast<std::size_t>(counts[p]);
    }
    // Every process computes the same total, so they all skip the sums together and the row stays
    // empty.
    if (total == 0) continue;
    surfaceHitCharge[s].assign(total, 0.0);
    surfaceHitEnergy[s].assign(total, 0.0);
    std::copy_n(charge.begin(), local, surfaceHitCharge[s].begin() + static_cast<long>(offset));
    std::copy_n(energy.begin(), local, surfaceHitEnergy[s].begin() + static_cast<long>(offset));
    SumOverPicRanks(surfaceHitCharge[s]);
    SumOverPicRanks(surfaceHitEnergy[s]);
  }
}

void picCharge::WriteEedf() {
  ReadNew& r = sim;
  const int n = r.picSettings.eedfBins;
  const double low = r.picSettings.eedfMinEnergy, high = r.picSettings.eedfMaxEnergy;
  // This returns before the reduction, so the settings must agree on all processes. The negated
  // test also rejects NaN limits.
  if (n <= 0 || !(high > low)) return;
  std::vector<double> bins(static_cast<std::size_t>(n), 0.0);
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (alive[i] == 0 || element[i] == -1) continue;
    const double E = KineticEnergyPerMass(velocityX[i], velocityY[i], velocityZ[i]) * mass[i] *
                     joulesToElectronVolts;
    // Written as a negation so that a NaN energy is skipped too, before it can be turned into a
    // bin index.
    if (!(E >= low && E <= high)) continue;
    // The upper edge belongs to the last bin rather than to one past it.
    const auto b = std::min(static_cast<int>(std::floor(n * (E - low) / (high - low))), n - 1);
    // Bins hold weighted sums, not particle counts, and are not divided by bin width or by the
    // total.
    bins[static_cast<std::size_t>(b)] += inverseGamma[i] * weight[i];
  }
  // All processes must reach this call, so the root test comes after it.
  ReduceToPicRoot(bins);
  if (!IsRoot()) return;
  std::string out =
      "\n******************************\n***** Simulation Update ******\n"
      "******************************\n\nCurrent time: ";
  AppendScientific(out, r.fem->currentTime, 12);
  out += '\n';
  for (int j = 0; j < n; ++j) {
    // The first column is the lower edge of the bin: bin 3 of 10 over 0 to 100 prints 30.
    AppendScientific(out, (high - low) * j / n + low, 12);
    out += ' ';
    AppendScientific(out, bins[static_cast<std::size_t>(j)], 12);
    out += '\n';
  }
  out += '\n';
  AppendToPicFile("simple_plot_eedf.dat", out);
}

// Appends one line per call to each file: the time, then minimum, maximum and mean for each
// environment in order.
void picCharge::WriteSimplePlots() {
  ReadNew& r = sim;
  std::string temperatures, densities;
  AppendScientific(temperatures, r.fem->currentTime, 4);
  AppendScientific(densities, r.fem->currentTime, 4);
  const std::size_t me = ComputeIndex();
  static const std::vector<int> noElements;
  const std::vector<int>& mine =
      me < r.picProcessElements.size() ? r.picProcessElements[me] : noElements;
  // N counts the whole mesh, not this process's share, so the partial means add up to the full
  // one. Temperatures 2 and 4 here and 6 and 8 elsewhere give 1.5 + 3.5 = 5. Elements are not
  // weighted by volume.
  const auto N = static_cast<double>(r.elements.size());
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < environments.size(); ++k) {
    // A process without elements keeps these start values, which cannot affect the reduced
    // minimum, maximum or sum.
    double tMin = inf, tMax = -inf, tMean = 0.0, dMin = inf, dMax = -inf, dMean = 0.0;
    const std::size_t row = k + 1;
    for (const int e : mine) {
      const auto i = static_cast<std::size_t>(e);
      // A missing entry counts as 0, so it lowers the mean and can become the minimum.
      const double T = row < r.elementMoments.elementTemperature.size() &&
                               i < r.elementMoments.elementTemperature[row].size()
                           ? r.elementMoments.elementTemperature[row][i] * joulesToElectronVolts
                           : 0.0;
      const double d = row < r.elementMoments.elementDensity.size() &&
                               i < r.elementMoments.elementDensity[row].size()
                           ? r.elementMoments.elementDensity[row][i]
                           : 0.0;
      tMin = std::min(tMin, T);
      tMax = std::max(tMax, T);
      tMean += T / N;
      dMin = std::min(dMin, d);
      dMax = std::max(dMax, d);
      dMean += d / N;
    }
    r.ReduceMin(tMin);
    r.ReduceMax(tMax);
    r.ReduceSum(tMean);
    // Set on every process, ahead of the root test below, so this method does more than write
    // plots.
    if (static_cast<int>(k) == r.electronEnvironment) meanElectronTemperature = tMean;
    r.ReduceMin(dMin);
    r.ReduceMax(dMax);
    r.ReduceSum(dMean);
    // A mesh with no particle elements anywhere has no extremes: 0 rather than infinities.
    for (double* v : {&tMin, &tMax, &dMin, &dMax}) {
      if (!std::isfinite(*v)) *v = 0.0;
    }
    for (const double v : {tMin, tMax, tMean}) {
      temperatures += ' ';
      AppendScientific(temperatures, v, 4);
    }
    for (const double v : {dMin, dMax, dMean}) {
      densities += ' ';
      AppendScientific(densities, v, 4);
    }
  }
  if (!IsRoot()) return;
  AppendToPicFile("simple_plot_pic_temp.dat", temperatures + '\n');
  AppendToPicFile("simple_plot_pic_dens.dat", densities + '\n');
}

void picCharge::AddCycleSample() {
  ReadNew& r = sim;
  const std::size_t n = environments.size();
  const std::size_t nodes = r.nodes.size();
  // Covers the first call and any change in the number of environments or nodes. The samples
  // gathered so far are dropped.
  if (cycleDensitySum.size() != n || cyclePotentialSum.size() != nodes) ResetCycleSums();
  // Each update counts as one sample, whatever its time step.
  cycleSamples += 1.0;
  const double age = r.fem->currentTime - cycleStartTime;
  if (r.electronEnvironment != -1) {
    for (std::size_t j = 0; j < nodes; ++j) {
      const int node = static_cast<int>(j);
      for (std::size_t row = 1; row <= n; ++row) {
        // Moment rows start at 1 for the first environment, while the sums start at 0.
        cycleDensitySum[row - 1][j] += r.NodeDensity(node, static_cast<int>(row));
        cycleTemperatureSum[row - 1][j] += r.NodeTemperature(node, static_cast<int>(row));
      }
      cyclePotentialSum[j] += j < r.fem->potential.size() ? r.fem->potential[j] : 0.0;
    }
  }
  // The small slack closes a window whose age falls short of the cycle time by rounding alone.
  if (age >= r.fluidSettings.fluidCycleTime - 1e-20) {
    cycleCount += 1.0;
    WriteCycleResults();
    // Windows are counted from whole multiples of the cycle time, not from the update that ended
    // the last one.
    cycleStartTime = r.fluidSettings.fluidCycleTime * cycleCount;
    // Must follow WriteCycleResults, since it wipes the sums of the finished window.
    ResetCycleSums();
  }
}

// Sizes the sums as well as zeroing them. cycleCount and cycleStartTime are left alone, so a reset
// does not move the window.
void picCharge::ResetCycleSums() {
  ReadNew& r = sim;
  const std::size_t nodes = r.nodes.size();
  cycleSamples = 0.0;
  cycleDensitySum.assign(environments.size(), std::vector<double>(nodes, 0.0));
  cycleTemperatureSum.assign(environments.size(), std::vector<double>(nodes, 0.0));
  cyclePotentialSum.assign(nodes, 0.0);
}
