// The outer update: sources of the iteration, the step-size choice and the particle steps; the
// end-of-run report.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/SurfaceTables.h"
#include "fem/BoundaryValues.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"

double picCharge::AddDriftVelocity(double s, double u) {
  if (u * u < 1e-12) return s;
  return (s + u) / (1.0 + s * u / (speedOfLight * speedOfLight));
}

void picCharge::PrepareUpdate(double stepSize) {
  ReadNew& r = sim;
  if (r.picSettings.picBackgroundOn) {
    for (std::size_t d = 0; d < 3; ++d) {
      if (!r.picSettings.externalETable[d].empty()) {
        r.picSettings.externalE[d] =
            InterpolateTimeTable(r.fem->currentTime, r.picSettings.externalETable[d]);
      }
      if (!r.picSettings.externalBTable[d].empty()) {
        r.picSettings.externalB[d] =
            InterpolateTimeTable(r.fem->currentTime, r.picSettings.externalBTable[d]);
      }
    }
  }
  if (r.surfaceChargingOn) {
    const std::size_t rows = r.surfaceTables.surfaceTriangles.size();
    surfaceHitParticles.assign(rows, {});
    surfaceHitBookedCharge.assign(rows, {});
    surfaceHitBookedEnergy.assign(rows, {});
  }
  // The volume sources act in every particle step over that step; applying them here as well,
  // over the whole update, would count every rate twice.
  if (r.setupSwitches.picSurfaceEmission || r.setupSwitches.picFemSey) EmitSourceSurfaces(stepSize);
  subStepCount = 0.0;
}

void picCharge::ComputeTimeStepLimits(double stepSize) {
  ReadNew& r = sim;
  const std::size_t n = environments.size();
  const double L = SmallestSpacing();
  double plasmaLimit = stepSize;
  if (r.picSettings.slpicPlasma) {
    const std::size_t row =
        r.electronEnvironment >= 0 ? static_cast<std::size_t>(r.electronEnvironment) + 1 : 0;
    if (row < r.elementMoments.elementDensity.size()) {
      for (const double density : r.elementMoments.elementDensity[row]) {
        const double w2 =
            elementaryCharge * elementaryCharge / (vacuumPermittivity * electronMass) * density +
            1e-16;
        plasmaLimit = std::min(plasmaLimit, 1.0 / (2.0 * std::sqrt(w2)));
      }
    }
  }
  speedBound = 3e8;
  environmentDt.assign(n, 1e-6);
  maxSpeed.resize(n, 0.0);
  minSpeed.resize(n, 1e12);
  liveCount.resize(n, 0.0);
  speedSum.resize(n, 0.0);
  // Every process makes the same four reductions per environment, whichever rule follows.
  for (std::size_t k = 0; k < n; ++k) {
    r.ReduceMax(maxSpeed[k]);
    r.ReduceMin(minSpeed[k]);
    r.ReduceMax(liveCount[k]);
    // An environment with no live particle anywhere has no mean speed: 0 rather than 0 / 0.
    speedSum[k] = liveCount[k] > 0.0 ? speedSum[k] / liveCount[k] : 0.0;
    r.ReduceMax(speedSum[k]);
    maxSpeed[k] = std::max(maxSpeed[k], 1e-6);
  }
  const double drift =
      std::sqrt(driftVelocity[0] * driftVelocity[0] + driftVelocity[1] * driftVelocity[1] +
                driftVelocity[2] * driftVelocity[2]);
  const auto A = [drift](double s) { return AddDriftVelocity(s, drift); };
  const auto fixedOr = [&r](double otherwise) {
    return r.picSettings.slpicFixedVelocityOn ? r.picSettings.slpicFixedVelocity : otherwise;
  };
  if (r.picSettings.picFixedDtOn) {
    environmentDt.assign(n, r.picSettings.picFixedDt);
    if (r.picSettings.slpicOn) speedBound = fixedOr(L / r.picSettings.picFixedDt);
    return;
  }
  const int electrons = r.electronEnvironment;
  if (r.picSettings.slpicOn && n == 1) {
    if (r.picSettings.slpicPlasma) {
      environmentDt[0] = L / A(maxSpeed[0]);
      if (plasmaLimit > environmentDt[0]) {
        environmentDt[0] = plasmaLimit;
        speedBound = fixedOr(L / plasmaLimit);
      }
    } else {
      speedBound = fixedOr(0.5 * speedSum[0]);
      environmentDt[0] = L / A(speedBound);
    }
  } else if (r.picSettings.slpicOn && n > 1 && electrons >= 0) {
    const auto ke = static_cast<std::size_t>(electrons);
    if (r.picSettings.slpicPlasma) {
      environmentDt[ke] = L / A(maxSpeed[ke]);
      if (plasmaLimit > environmentDt[ke]) {
        environmentDt[ke] = plasmaLimit;
        speedBound = fixedOr(L / plasmaLimit);
      }
    } else {
      double fastest = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        if (k != ke) fastest = std::max(fastest, maxSpeed[k]);
      }
      speedBound = fixedOr(2.0 * fastest);
      environmentDt.assign(n, L / A(speedBound));
    }
  } else {
    // Without an electron environment the speed-limited rules have nothing to read: each
    // environment's fastest particle sets its limit.
    for (std::size_t k = 0; k < n; ++k) environmentDt[k] = L / A(maxSpeed[k]);
  }
  for (double& limit : environmentDt) limit = std::min(limit, stepSize);
}

void picCharge::Update(double stepSize) {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  const std::size_t n = environments.size();
  PrepareUpdate(stepSize);
  const double endClock = r.fem->currentTime + stepSize;
  collidingEnvironments.assign(n, true);
  updateCount += 1;

  const double L = SmallestSpacing();
  double fraction = 1.0;
  bool count = true;
  if (r.picSettings.picFixedDtOn) {
    conformanceSpeed = L / std::min(stepSize, r.picSettings.picFixedDt);
  } else if (r.picMaxIterations <= 0) {
    count = false;
  } else {
    conformanceSpeed = subSteps > 0 ? L / (stepSize / subSteps) : 0.0;
  }
  if (count) {
    double slow = 0.0;
    for (std::size_t i = firstParticle; i < particleCount; ++i) {
      const double v = std::sqrt(velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] +
                                 velocityZ[i] * velocityZ[i]);
      if (v < conformanceSpeed) slow += 1.0;
    }
    double total = static_cast<double>(particleCount);
    r.ReduceSum(slow);
    r.ReduceSum(total);
    fraction = total > 0.0 ? slow / total : 0.0;
  }

  ComputeTimeStepLimits(stepSize);
  log << '\n'
      << logFrame << '\n'
      << "PIC MAX DT ALLOWED: " << '\n'
      << "Fractional Conformance: " << fraction << '\n';
  log << std::scientific << std::setprecision(4);
  for (std::size_t j = 1; j <= n; ++j) {
    log << "Environment: " << j << " " << environmentDt[j - 1] << '\n';
    log << "Velocities: " << j << " " << maxSpeed[j - 1] << " " << minSpeed[j - 1] << '\n';
  }
  log << logFrame << '\n';

  double step = stepSize;
  for (const double limit : environmentDt) step = std::min(step, limit);
  // The plasma's own limit, which a fixed step replaces in environmentDt: the time the fastest
  // particle takes to cross the smallest spacing.
  double plasmaStep = step;
  if (r.picSettings.picFixedDtOn) {
    plasmaStep = stepSize;
    const double drift =
        std::sqrt(driftVelocity[0] * driftVelocity[0] + driftVelocity[1] * driftVelocity[1] +
                  driftVelocity[2] * driftVelocity[2]);
    for (const double speed : maxSpeed) {
      plasmaStep = std::min(plasmaStep, L / AddDriftVelocity(speed, drift));
    }
    step = std::min(stepSize, r.picSettings.picFixedDt);
  }
  if (r.picSettings.slpicOn) {
    const double sa = L / stepSize;
    const double sb = std::sqrt(6.0 * meanElectronTemperature / (electronMass * 6.242e18));
    speedBound = std::max(sa, sb);
    step = std::min(stepSize, L / speedBound);
  }
  const double allowed = step;
  const int steps = StepCount(stepSize, step, r.picMaxIterations);
  subSteps = steps;
  if (!r.surfaceChargingOn) step = stepSize / steps;
  // The cap on the step count stretches each particle step past the time the fastest particle
  // takes to cross the smallest node spacing. That limit is strict (the fastest particle of the
  // tail against the smallest spacing of the mesh): a step up to twice as long moves that particle
  // across at most two of the smallest cells, and a cap that stretches the steps a little is
  // ordinary. A step further beyond is named once, and the run goes on as asked. (A fixed step
  // and the speed-limited mode choose their steps themselves.)
  constexpr double farBeyond = 2.0;
  const bool ownChoice = r.picSettings.picFixedDtOn || r.picSettings.slpicOn;
  if (!longStepWarned && !ownChoice && allowed > 0.0 && step > farBeyond * allowed) {
    longStepWarned = true;
    const auto found = r.scheduleSettings.callKeyLines.find("Sizes");
    const int line = found == r.scheduleSettings.callKeyLines.end() ? 0 : found->second;
    const std::string warning = LongStepWarning(stepSize, steps, allowed, line);
    log << warning << '\n';
    if (worldRank == rootRank) std::cerr << warning << std::endl;
  }
  // A fixed step far beyond the plasma's is the user's choice, but not one to make unknowingly.
  if (!longStepWarned && r.picSettings.picFixedDtOn && !r.picSettings.slpicOn && plasmaStep > 0.0 &&
      step > farBeyond * plasmaStep) {
    longStepWarned = true;
    const auto found = r.scheduleSettings.callKeyLines.find("PIC_Fixed_DT");
    const int line = found == r.scheduleSettings.callKeyLines.end() ? 0 : found->second;
    std::ostringstream warning;
    warning << std::setprecision(3) << "Warning: charge.call";
    if (line > 0) warning << " line " << line;
    warning << " (\"PIC_Fixed_DT\"): particle steps of " << step << " s, " << step / plasmaStep
            << " times the " << plasmaStep
            << " s the plasma allows (the time its fastest particle takes to cross the smallest "
               "node spacing): the fastest particles cross several cells in a step and the "
               "results are not physical. Give \"PIC_Fixed_DT\" at most "
            << plasmaStep << " s";
    WriteWarning(log, warning.str());
  }
  dt = step;
  environmentDt.assign(n, dt);
  collidingEnvironments.assign(n, true);

  for (int j = 1; j <= steps; ++j) {
    log << logFrame << '\n' << "Updating PIC for Iteration: " << j << "/" << steps << '\n' << '\n';
    subStepCount += 1.0;
    Step();
  }

  // The charge absorbed in blocked bodies needs no reduction here: each step summed it over the
  // processes before its field step, so every process holds the whole of it.
  ReportConservation();
  collidingEnvironments.assign(n, true);
  ReportUpdate();
  if (r.surfaceChargingOn) r.fem->currentTime = endClock;
  if (r.picSettings.picTempReplacement) UpdateReplacementElements();
  WriteEnergyTracking();
}

std::string picCharge::LongStepWarning(double stepSize, int steps, double allowed, int sizesLine) {
  const double step = stepSize / steps;
  std::ostringstream out;
  out << std::setprecision(3) << "Warning: charge.call";
  if (sizesLine > 0) out << " line " << sizesLine;
  out << " (\"Sizes\"): an outer step of " << stepSize << " s runs in at most " << steps
      << " particle steps (\"PIC_Max_Iterations\") of " << step << " s, " << step / allowed
      << " times the " << allowed
      << " s the plasma allows (the time its fastest particle takes to cross the smallest node "
         "spacing): the fastest particles cross several cells in a step and the results are not "
         "physical. Give \"Sizes\" steps of at most "
      << allowed * steps << " s";
  // The step count that keeps the step: offered while it is a count the key can take.
  const double needed = std::ceil(stepSize / allowed);
  if (needed <= std::numeric_limits<int>::max()) {
    out << ", or \"PIC_Max_Iterations = " << static_cast<long long>(needed) << "\"";
  }
  return out.str();
}

int picCharge::StepCount(double stepSize, double step, int maxIterations) {
  // A step of zero (a mesh with no spacing) or not a number runs the update as one step.
  if (!(step > 0.0) || !std::isfinite(stepSize / step)) return 1;
  double count = std::ceil(stepSize / step);
  if (maxIterations > 0 && count > maxIterations) count = maxIterations;
  return std::max(1, static_cast<int>(std::min(count, 2147483647.0)));
}

void picCharge::Finish() {
  ReadNew& r = sim;
  r.ReduceSum(escapedParticles);
  std::ostream& log = *logStream;
  log << '\n'
      << logFrame << '\n'
      << "Particle-in-Cell Model 'Escaped Particles': " << escapedParticles << '\n'
      << logFrame << '\n'
      << '\n';
  CloseResultFiles();
}
