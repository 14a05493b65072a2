// The report after each surface step: a "Simulation Update" block per chassis in the log, a line
// of simple_plot.dat and a line of the dated history file.

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>

#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfacePotentials.h"

namespace {

// One line of surface time, minimum, maximum and average in a fresh stream's number format. A file
// that cannot be written (a full disk) keeps its lines before and fails the run.
void AppendLine(const std::string& file, double t, double low, double high, double average) {
  // An empty name means no such file is wanted, and a file whose output has already failed gets no
  // further lines.
  if (file.empty() || OutputFailed(file)) return;
  // The log is switched to scientific format by BlockHead; a new stream keeps the default six
  // significant digits, so 123456.789 is written as 123457.
  std::ostringstream line;
  line << t << ' ' << low << ' ' << high << ' ' << average << '\n';
  AppendToResultFile(file, line.str());
}

// Block items 1 to 4.
void BlockHead(std::ostream& log, int k, int n, double t, double ground) {
  log << '\n'
      << "******************************" << '\n'
      << "***** Simulation Update ******" << '\n'
      << "******** Chassis " << k << "/" << n << " *********" << '\n'
      << "******************************" << '\n';
  // The format stays set on the log after the return, and BlockTail prints with it: 1234.5 appears
  // as 1.2345e+03.
  log << std::scientific;
  log.precision(4);
  log << '\n' << "Current time: " << t << '\n';
  // When console and log are the same stream the time is already there, and a second line would
  // repeat it.
  if (!sim.fluidOn && !sim.femActive && consoleStream != logStream) {
    *consoleStream << "Current time: " << std::scientific << t << std::defaultfloat << '\n';
  }
  log << '\n' << "Ground Potential: " << ground << '\n';
}

// Block items 5 and 6.
void BlockTail(std::ostream& log, double vLow, double vHigh, double eLow, double eHigh) {
  // Sets no format itself, so it has to follow BlockHead on the same log.
  log << '\n' << "Min and Max Potentials" << '\n' << vLow << '\n' << vHigh << '\n';
  log << '\n' << "Min and Max Normal E-fields" << '\n' << eLow << '\n' << eHigh << '\n';
}

}  // namespace

// Takes one of three routes. With the field solver it writes the extremes and average already
// held, without a log block; with a matrix per chassis it reports this object's chassis; with a
// shared matrix it loops over all chassis. The last two also recompute minimumPotential and
// maximumPotential.
void ReadNew::SurfacePotentials::WriteSimplePlot() {
  std::ostream& log = *logStream;
  const double t = sim.environmentClock ? sim.environmentClock->time : 0.0;
  const std::string& history = sim.surfaceRunSettings.surfaceHistoryFileName;
  if (femSolverSurface) {
    AppendLine("simple_plot.dat", t, minimumPotential, maximumPotential, averagePotential);
    return;
  }
  // The number of elements walked below and the divisor of the average.
  const int w = static_cast<int>(localIndexOfElement.size());
  // Gives 0 when the current level or the local index lies outside the stored fields, so a report
  // before the fields are filled still prints.
  const auto field = [&](int s) {
    if (currentLevel < 0 || static_cast<std::size_t>(currentLevel) >= normalFieldLevels.size())
      return 0.0;
    const auto& level = normalFieldLevels[static_cast<std::size_t>(currentLevel)];
    return s >= 0 && static_cast<std::size_t>(s) < level.size() ? level[static_cast<std::size_t>(s)]
                                                                : 0.0;
  };
  // Dielectric elements carry their own potential, conductor elements their chassis's ground.
  const auto potential = [&](int s, double ground) {
    return s >= 0 && s < dielectricCount && static_cast<std::size_t>(s) < elementPotential.size()
               ? elementPotential[static_cast<std::size_t>(s)]
               : ground;
  };

  if (!sim.sharedSurfaceMatrix) {
    // The range starts at the ground potential and so always includes it: ground -5 with elements
    // at -2 and -1 gives -5 to -1.
    minimumPotential = maximumPotential = groundPotential;
    BlockHead(log, chassisIndex + 1, sim.chassisCount, t, groundPotential);
    double vLow = groundPotential;
    double vHigh = groundPotential;
    double eLow = 0.0;
    double eHigh = 0.0;
    double average = 0.0;
    for (int e = 0; e < w; ++e) {
      const int s = localIndexOfElement[static_cast<std::size_t>(e)];
      const double V = potential(s, groundPotential);
      const double E = field(s);
      vLow = std::min(vLow, V);
      vHigh = std::max(vHigh, V);
      // The first element sets both field extremes, since starting from 0 would turn fields of 3
      // and 5 into a range of 0 to 5. Without elements both stay 0.
      eLow = e == 0 ? E : std::min(eLow, E);
      eHigh = e == 0 ? E : std::max(eHigh, E);
      // Each element weighs the same whatever its area: -2 and -4 average to -3. Dividing inside
      // the loop also avoids a division by zero when there are no elements.
      average += V / w;
    }
    BlockTail(log, vLow, vHigh, eLow, eHigh);
    minimumPotential = std::min(minimumPotential, vLow);
    maximumPotential = std::max(maximumPotential, vHigh);
    // Only the first chassis adds to the files; the others appear in the log alone.
    if (chassisIndex == 0) {
      AppendLine(history, t, vLow, vHigh, average);
      AppendLine("simple_plot.dat", t, vLow, vHigh, average);
    }
    return;
  }

  const int n = sim.chassisCount;
  // j counts from 0 here while chassis numbers start at 1, hence the j - 1 in the calls below. A
  // chassis without an entry takes the common ground potential.
  const auto ground = [&](int j) {
    return static_cast<std::size_t>(j) < chassisGroundPotentials.size()
               ? chassisGroundPotentials[static_cast<std::size_t>(j)]
               : groundPotential;
  };
  minimumPotential = maximumPotential = ground(0);
  // The potential extremes run on from chassis to chassis; the field extremes are per chassis.
  double vLow = ground(0);
  double vHigh = ground(0);
  double average = 0.0;
  for (int j = 1; j <= n; ++j) {
    BlockHead(log, j, n, t, ground(j - 1));
    double eLow = 0.0;
    double eHigh = 0.0;
    bool first = true;
    for (int e = 0; e < w; ++e) {
      const auto found = sim.surfaceTables.elementChassis.find(e);
      // The element loop runs once per chassis, and this keeps each element to the block of its
      // own chassis.
      if (found == sim.surfaceTables.elementChassis.end() || found->second != j) continue;
      const int s = localIndexOfElement[static_cast<std::size_t>(e)];
      const double V = potential(s, ground(j - 1));
      const double E = field(s);
      vLow = std::min(vLow, V);
      vHigh = std::max(vHigh, V);
      // A flag replaces the e == 0 test of the single-chassis branch, because a chassis's first
      // element can have any number.
      eLow = first ? E : std::min(eLow, E);
      eHigh = first ? E : std::max(eHigh, E);
      first = false;
      average += V / w;
    }
    // If chassis 1 spans -10 to 0 and chassis 2 -3 to -1, both blocks print -10 and 0 as
    // potentials.
    BlockTail(log, vLow, vHigh, eLow, eHigh);
    minimumPotential = std::min(minimumPotential, vLow);
    maximumPotential = std::max(maximumPotential, vHigh);
    if (j == 1) AppendLine(history, t, vLow, vHigh, average);
  }
  // Written after the loop, when the extremes have taken in every chassis, so a step adds one line
  // here however many chassis there are.
  AppendLine("simple_plot.dat", t, minimumPotential, maximumPotential, average);
}
