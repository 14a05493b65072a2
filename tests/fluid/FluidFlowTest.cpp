// Pressure-driven flow beyond small pulses, against physics no one here wrote: a closed gas keeps
// its total (kinetic + internal) energy while strong pulses steepen into shocks and reflect, keeps
// its mass to rounding, a shock tube's plateau is that of the exact Riemann solution, and the
// solves stop at a tolerance they can reach. Every element family, default settings; minutes in a
// sanitizer build ("ctest -L long").

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fluid/FluidStepFixture.h"
#include "fluid/femFluid.h"
#include "support/MpiTestSupport.h"

namespace {

constexpr double kArgon = 6.6335e-26;        // [kg]
constexpr double kBoltzmann = 1.380649e-23;  // [J/K]
constexpr double kGamma = 5.0 / 3.0;         // a monatomic gas

class FluidFlow : public FluidStep {};

// Every wall holds the normal velocity at 0 and lets the flow slide along it: a closed vessel.
const Lines kClosedWalls = {"1 Velocity Boundary X 1 = 0", "1 Velocity Boundary X 2 = 0",
                            "1 Velocity Boundary Y 3 = 0", "1 Velocity Boundary Y 4 = 0",
                            "1 Velocity Boundary Z 5 = 0", "1 Velocity Boundary Z 6 = 0"};

struct Family {
  const char* name;
  BoxElementKind kind;
};
const Family kFamilies[] = {{"hexahedra", BoxElementKind::hexahedra},
                            {"tetrahedra", BoxElementKind::tetrahedra},
                            {"prisms", BoxElementKind::prisms}};

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", x);
  return text;
}

double SoundSpeed(double T) { return std::sqrt(kGamma * kBoltzmann * T / kArgon); }

struct Totals {
  double mass = 0.0;    // [kg]
  double energy = 0.0;  // [J] kinetic and internal, c_v = k / (m (gamma - 1))
};

// Over the nodes with the volume each stands for (the lumped mass, whole on every process).
Totals Inventory(const femFluid& f) {
  const double cv = kBoltzmann / (kArgon * (kGamma - 1.0));
  Totals totals;
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    const double V = f.lumpedMass[n];
    const double rho = f.massDensity[0][n];
    double v2 = 0.0;
    for (std::size_t a = 0; a < 3; ++a) v2 += f.velocity[0][a][n] * f.velocity[0][a][n];
    totals.mass += V * rho;
    totals.energy += V * rho * (cv * f.temperature[0][n] + 0.5 * v2);
  }
  return totals;
}

// Argon at rest at T0 with density rho0 in the deck; the initial file gives the pulse.
Component Argon(double T0, double rho0) {
  Component argon;
  argon.mass = kArgon;
  argon.temperature = T0;
  argon.density = rho0;
  return argon;
}

// Pulses of argon at 300 K, at rest, in closed vessels: a bar (36 cells of 1 cm) with a Gaussian
// density pulse of sigma 3 cm at its middle run for cycles of sigma / c, and a 4 cm box of 4^3
// cells with a Gaussian of sigma 1 cm off its centre run for 1000 sub-steps. The temperature is
// uniform, so the pressure pulse is the density's and steepens into shocks that reflect from the
// walls and cross each other. A closed, adiabatic vessel keeps its mass and its total energy: the
// kinetic energy the shocks dissipate is the gas's heat. The 50-fold pulse must run to its end.
// A 3-D box writes at most one warning of a solve that stopped short of its tolerance.
TEST_F(FluidFlow, StrongPulsesKeepMassAndEnergyInAClosedVessel) {
  const double T0 = 300.0, rho0 = 1e-5;
  const double sigmaBar = 0.03;
  const double cycleBar = sigmaBar / SoundSpeed(T0);
  struct Case {
    const char* name;
    bool box;
    double amplitude;  // peak density over the background, less 1
    int cycles;        // of the bar; the box runs until subSteps
    double energyTolerance;
  };
  const Case cases[] = {{"5-fold pulse in a bar, 40 cycles", false, 4.0, 40, 0.01},
                        {"50-fold pulse in a bar, 20 cycles", false, 49.0, 20, 0.02},
                        {"2-fold pulse in a box, 1000 sub-steps", true, 1.0, 0, 0.01}};
  const int subSteps = 1000;
  for (const Case& c : cases) {
    for (const Family& family : kFamilies) {
      SCOPED_TRACE(std::string(c.name) + " on " + family.name);
      const BoxMeshSpec spec = c.box ? Box({4, 4, 4}, family.kind, {0.04, 0.04, 0.04})
                                     : Box({36, 1, 1}, family.kind, {0.36, 0.01, 0.01});
      const auto density = [&](const Point3& p) {
        double r2 = 0.0, sigma = sigmaBar;
        if (c.box) {
          sigma = 0.01;
          const Point3 centre = {0.018, 0.02, 0.022};
          for (std::size_t a = 0; a < 3; ++a) r2 += (p[a] - centre[a]) * (p[a] - centre[a]);
        } else {
          r2 = (p[0] - 0.18) * (p[0] - 0.18);
        }
        return rho0 * (1.0 + c.amplitude * std::exp(-0.5 * r2 / (sigma * sigma)));
      };
      WriteInitialFile(
          spec, [&](const Point3&) { return T0; }, density);
      const double cycle = c.box ? 2e-4 : cycleBar;
      SetUpRun(Join({BoxDeck(),
                     ComponentDeck({Argon(T0, rho0)}),
                     kClosedWalls,
                     {"PressureGrad = True"},
                     Schedule(c.box ? 100000 : c.cycles, Number(cycle))}),
               spec, 1);
      ASSERT_FALSE(HasFatalFailure());
      femFluid& f = *sim.fluid;
      const Totals start = Inventory(f);
      int steps = 0, warnings = 0;
      double largestSpeed = 0.0;
      while (c.box ? steps < subSteps : !f.done) {
        log.Clear();
        f.RunCycle();
        ASSERT_FALSE(f.solveFailed) << "at " << f.fluidTime << " s: " << log.str();
        // The root's log counts; every process takes its count, so that all run the same cycles.
        std::array<int, 2> counts = {log.Count("Courant Limited Timestep: "),
                                     log.Count("stopped short") + log.Count("without convergence")};
        MPI_Allreduce(MPI_IN_PLACE, counts.data(), 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
        steps += counts[0];
        warnings += counts[1];
        for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
          double v2 = 0.0;
          for (std::size_t a = 0; a < 3; ++a) v2 += f.velocity[0][a][n] * f.velocity[0][a][n];
          largestSpeed = std::max(largestSpeed, std::sqrt(v2));
        }
      }
      const Totals end = Inventory(f);
      EXPECT_NEAR(end.mass, start.mass, 1e-12 * start.mass);
      EXPECT_NEAR(end.energy, start.energy, c.energyTolerance * start.energy)
          << "energy " << start.energy << " J to " << end.energy << " J";
      // The pulse moved the gas (the speeds seen at the ends of the cycles): a gas left at rest
      // would keep its energy trivially.
      EXPECT_GT(largestSpeed, 0.02 * SoundSpeed(T0));
      if (c.box) {
        EXPECT_LE(warnings, 1) << "warnings about solve tolerances";
      }
      if (IsRoot()) {
        std::cout << c.name << " on " << family.name << ": " << steps << " sub-steps to "
                  << f.fluidTime << " s, energy " << (end.energy / start.energy - 1.0) * 100.0
                  << " %, mass " << end.mass / start.mass - 1.0 << ", " << warnings
                  << " solve warnings\n";
      }
    }
  }
}

// The exact solution of the Riemann problem of an ideal gas with the gas at rest on both sides
// (Toro, Riemann Solvers and Numerical Methods for Fluid Dynamics, ch. 4): the plateau's pressure
// and velocity, and for a shock to the right and a rarefaction to the left, the speeds of the
// shock and of the rarefaction's tail.
struct Riemann {
  double pressure = 0.0, velocity = 0.0, shockSpeed = 0.0, tailSpeed = 0.0, shockDensity = 0.0;
};

Riemann ExactRiemann(double rhoL, double pL, double rhoR, double pR, double gamma) {
  const double cL = std::sqrt(gamma * pL / rhoL), cR = std::sqrt(gamma * pR / rhoR);
  // The velocity change across a wave into the state (rho, p, c) that brings its pressure to ps.
  const auto f = [&](double ps, double rho, double p, double c) {
    if (ps > p) {
      const double A = 2.0 / ((gamma + 1.0) * rho), B = (gamma - 1.0) / (gamma + 1.0) * p;
      return (ps - p) * std::sqrt(A / (ps + B));
    }
    return 2.0 * c / (gamma - 1.0) * (std::pow(ps / p, (gamma - 1.0) / (2.0 * gamma)) - 1.0);
  };
  double lo = 1e-6 * std::min(pL, pR), hi = 10.0 * std::max(pL, pR);
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (f(mid, rhoL, pL, cL) + f(mid, rhoR, pR, cR) > 0.0 ? hi : lo) = mid;
  }
  Riemann r;
  r.pressure = 0.5 * (lo + hi);
  r.velocity = 0.5 * (f(r.pressure, rhoR, pR, cR) - f(r.pressure, rhoL, pL, cL));
  const double q = r.pressure / pR, g = (gamma - 1.0) / (gamma + 1.0);
  r.shockDensity = rhoR * (q + g) / (g * q + 1.0);
  r.shockSpeed = cR * std::sqrt((gamma + 1.0) / (2.0 * gamma) * q + (gamma - 1.0) / (2.0 * gamma));
  const double cStar = cL * std::pow(r.pressure / pL, (gamma - 1.0) / (2.0 * gamma));
  r.tailSpeed = r.velocity - cStar;
  return r;
}

// A shock tube of argon at 300 K: 8 times the density, so 8 times the pressure, left of the middle
// of a 1 m bar of 200 cells. After 0.6 ms (no wave has reached an end) the plateau between the
// rarefaction's tail and the shock has the exact solution's pressure and velocity within 5 %, and
// the shock stands where the exact one does within four cells; its width is reported.
TEST_F(FluidFlow, AShockTubeHasTheExactPlateau) {
  const double T0 = 300.0, rhoR = 1e-5, rhoL = 8.0 * rhoR;
  const double L = 1.0, middle = 0.5;
  const int cells = 200;
  const double dx = L / cells;
  const double pR = rhoR * kBoltzmann * T0 / kArgon, pL = 8.0 * pR;
  const Riemann exact = ExactRiemann(rhoL, pL, rhoR, pR, kGamma);
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    const BoxMeshSpec spec = Box({cells, 1, 1}, family.kind, {L, dx, dx});
    WriteInitialFile(
        spec, [&](const Point3&) { return T0; },
        [&](const Point3& p) {
          return p[0] < middle - 1e-9 ? rhoL : p[0] > middle + 1e-9 ? rhoR : 0.5 * (rhoL + rhoR);
        });
    SetUpRun(Join({BoxDeck(),
                   ComponentDeck({Argon(T0, rhoR)}),
                   kClosedWalls,
                   {"PressureGrad = True"},
                   Schedule(6, "1e-4")}),
             spec, 1);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    RunToEnd();
    ASSERT_FALSE(f.solveFailed) << log.str();
    const double t = f.fluidTime;
    ASSERT_NEAR(t, 6e-4, 1e-12);
    // The profiles along the bar: each cross-section's mean.
    std::map<long, std::array<double, 4>> sections;  // x index -> sums of rho, p, u and count
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      auto& s = sections[std::lround(sim.nodes[n][0] / dx)];
      const double rho = f.massDensity[0][n];
      s[0] += rho;
      s[1] += rho * kBoltzmann * f.temperature[0][n] / kArgon;
      s[2] += f.velocity[0][0][n];
      s[3] += 1.0;
    }
    const double xShock = middle + exact.shockSpeed * t;
    const double xTail = middle + exact.tailSpeed * t;
    const double width = xShock - xTail;
    double p = 0.0, u = 0.0, count = 0.0;
    for (const auto& [i, s] : sections) {
      const double x = static_cast<double>(i) * dx;
      if (x < xTail + 0.2 * width || x > xShock - 0.2 * width) continue;
      p += s[1] / s[3];
      u += s[2] / s[3];
      count += 1.0;
    }
    ASSERT_GT(count, 5.0);
    p /= count;
    u /= count;
    EXPECT_NEAR(p, exact.pressure, 0.05 * exact.pressure);
    EXPECT_NEAR(u, exact.velocity, 0.05 * exact.velocity);
    // The shock: where the density falls from the plateau's to the gas ahead, from 90 % to 10 % of
    // the jump; the front's middle within four cells of the exact shock.
    const double jump = exact.shockDensity - rhoR;
    double x90 = 0.0, x50 = 0.0, x10 = 0.0;
    for (const auto& [i, s] : sections) {
      const double x = static_cast<double>(i) * dx;
      const double level = (s[0] / s[3] - rhoR) / jump;
      if (x < xTail + 0.5 * width) continue;
      if (level > 0.9) x90 = x;
      if (level > 0.5) x50 = x;
      if (level > 0.1) x10 = x;
    }
    EXPECT_NEAR(x50, xShock, 4.0 * dx);
    if (IsRoot()) {
      std::cout << "shock tube on " << family.name << ": plateau " << p << " Pa (exact "
                << exact.pressure << "), " << u << " m/s (exact " << exact.velocity
                << "), shock at " << x50 << " m (exact " << xShock << "), 90-10 % width "
                << (x10 - x90) / dx << " cells\n";
    }
  }
}

}  // namespace
