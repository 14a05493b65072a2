// What the fluid keeps in the flows it runs by default and beside the pressure-driven one, against
// physics written here: a drift into closed walls without the pressure force keeps its energy and
// its temperature, a still mixture of argon and helium meets at the temperature that keeps its
// heat, strong shock tubes reach the plateau of the exact Riemann solution, and ions handed to a
// moving fluid between its sub-steps stay in it. Every element family and a graded mesh.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fluid/ExactRiemann.h"
#include "fluid/FluidStepFixture.h"
#include "fluid/femFluid.h"
#include "support/MpiTestSupport.h"

namespace {

constexpr double kArgon = 6.6335e-26;        // [kg]
constexpr double kHelium = 6.6465e-27;       // [kg]
constexpr double kBoltzmann = 1.380649e-23;  // [J/K]
constexpr double kGamma = 5.0 / 3.0;         // a monatomic gas

class FluidConservation : public FluidStep {};

// Every wall holds the normal velocity of component c at 0 and lets the flow slide along it.
Lines ClosedWalls(int c) {
  const std::string n = std::to_string(c);
  return {n + " Velocity Boundary X 1 = 0", n + " Velocity Boundary X 2 = 0",
          n + " Velocity Boundary Y 3 = 0", n + " Velocity Boundary Y 4 = 0",
          n + " Velocity Boundary Z 5 = 0", n + " Velocity Boundary Z 6 = 0"};
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", x);
  return text;
}

// The size of the box in hand, which Graded keeps.
Point3 extent = {1.0, 1.0, 1.0};

// Cells that grow from 0.6 to 1.4 times their mean size along every axis of the box `extent`,
// whose faces stay where they were.
Point3 Graded(const Point3& p) {
  Point3 q = p;
  for (std::size_t a = 0; a < 3; ++a) q[a] = p[a] * (0.6 + 0.4 * p[a] / extent[a]);
  return q;
}

struct Mesh {
  const char* name;
  BoxElementKind kind;
  bool graded;
};
const Mesh kMeshes[] = {{"hexahedra", BoxElementKind::hexahedra, false},
                        {"tetrahedra", BoxElementKind::tetrahedra, false},
                        {"prisms", BoxElementKind::prisms, false},
                        {"graded tetrahedra", BoxElementKind::tetrahedra, true}};

// Over the nodes with the volume each stands for (the lumped mass, whole on every process).
double Mass(const femFluid& f, int c) {
  double mass = 0.0;
  for (std::size_t n = 0; n < sim.nodes.size(); ++n)
    mass += f.lumpedMass[n] * f.massDensity[U(c)][n];
  return mass;
}

// Kinetic energy [J] of component c.
double Kinetic(const femFluid& f, int c) {
  double energy = 0.0;
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    double v2 = 0.0;
    for (std::size_t a = 0; a < 3; ++a) v2 += f.velocity[U(c)][a][n] * f.velocity[U(c)][a][n];
    energy += 0.5 * f.lumpedMass[n] * f.massDensity[U(c)][n] * v2;
  }
  return energy;
}

// Kinetic and internal energy [J] of the components, c_v = k / (m (gamma - 1)) each.
double Energy(const femFluid& f, const std::vector<double>& masses) {
  double energy = 0.0;
  for (std::size_t c = 0; c < masses.size(); ++c) {
    const double cv = kBoltzmann / (masses[c] * (kGamma - 1.0));
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      double v2 = 0.0;
      for (std::size_t a = 0; a < 3; ++a) v2 += f.velocity[c][a][n] * f.velocity[c][a][n];
      energy += f.lumpedMass[n] * f.massDensity[c][n] * (cv * f.temperature[c][n] + 0.5 * v2);
    }
  }
  return energy;
}

// Argon at 300 K drifting at 30 m/s along a closed bar of 20 cells (20 cm) for 2 ms, without the
// pressure force (the default), its material diffusing at 0.05 m^2/s. The gas piles up against
// the wall it flows into and thins at the wall it leaves. Nothing acts on it but its walls: it
// keeps its mass and its energy (the kinetic energy the wall stops is a part in 300 of the heat),
// it gains no kinetic energy, and no node's temperature leaves the start temperature by
// more than an adiabatic compression or expansion to the node's density would give (and the
// drift's kinetic energy as heat).
TEST_F(FluidConservation, ADriftIntoClosedWallsKeepsItsEnergyAndTemperature) {
  const double T0 = 300.0, rho0 = 1e-5, u0 = 30.0;
  const double cv = kBoltzmann / (kArgon * (kGamma - 1.0));
  for (const Mesh& mesh : kMeshes) {
    SCOPED_TRACE(mesh.name);
    warp = mesh.graded ? Graded : nullptr;
    Component argon;
    argon.mass = kArgon;
    argon.temperature = T0;
    argon.density = rho0;
    argon.vx = u0;
    argon.material = "0.05 0.05";
    extent = {0.2, 0.01, 0.01};
    SetUpRun(Join({BoxDeck(), ComponentDeck({argon}), ClosedWalls(1), Schedule(10, "2e-4")}),
             Box({20, 1, 1}, mesh.kind, extent), 1);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    const double mass0 = Mass(f, 0), energy0 = Energy(f, {kArgon}), kinetic0 = Kinetic(f, 0);
    RunToEnd();
    ASSERT_FALSE(f.solveFailed) << log.str();
    EXPECT_NEAR(Mass(f, 0), mass0, 1e-9 * mass0);
    const double energy = Energy(f, {kArgon});
    EXPECT_NEAR(energy, energy0, 0.01 * energy0)
        << "energy " << energy0 << " J to " << energy << " J";
    double fastest = 0.0, hottest = T0, coldest = T0, densest = 0.0, thinnest = 1e300;
    int strays = 0;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      double v2 = 0.0;
      for (std::size_t a = 0; a < 3; ++a) v2 += f.velocity[0][a][n] * f.velocity[0][a][n];
      fastest = std::max(fastest, std::sqrt(v2));
      const double T = f.temperature[0][n], r = f.massDensity[0][n] / rho0;
      hottest = std::max(hottest, T);
      coldest = std::min(coldest, T);
      densest = std::max(densest, r);
      thinnest = std::min(thinnest, r);
      const double above = T0 * std::pow(std::max(r, 1.0), kGamma - 1.0) + u0 * u0 / (2.0 * cv);
      const double below = T0 * std::pow(std::min(r, 1.0), kGamma - 1.0);
      if (T > 1.01 * above || T < 0.99 * below) {
        if (++strays <= 3) {
          ADD_FAILURE() << "node " << n << " at x = " << sim.nodes[n][0] << ": " << T << " K at "
                        << r << " times the start density";
        }
      }
    }
    EXPECT_EQ(strays, 0);
    const double kinetic = Kinetic(f, 0);
    EXPECT_LE(kinetic, kinetic0) << "kinetic energy " << kinetic0 << " J to " << kinetic << " J";
    if (IsRoot() && std::getenv("PLEXA_PROFILE") != nullptr) {
      for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
        if (sim.nodes[n][1] > 1e-9 || sim.nodes[n][2] > 1e-9) continue;
        std::cout << sim.nodes[n][0] << " rho " << f.massDensity[0][n] / rho0 << " T "
                  << f.temperature[0][n] << " u " << f.velocity[0][0][n] << "\n";
      }
    }
    // The drift did pile the gas up.
    EXPECT_GT(densest, 1.2);
    if (IsRoot()) {
      std::cout << "drift on " << mesh.name << ": energy " << (energy / energy0 - 1.0) * 100.0
                << " %, temperatures " << coldest << " to " << hottest << " K, densities "
                << thinnest << " to " << densest << " times, kinetic energy " << kinetic / kinetic0
                << " of the start's, fastest " << fastest << " m/s\n";
    }
  }
}

// A still, uniform mixture of argon at 300 K and helium at 1000 K, as many atoms of each, in a
// closed box: the two meet at the temperature that keeps the heat of the gas, the mean weighted
// by the atoms (their heat capacities) of 650 K, and the energy stays within 0.1 %.
TEST_F(FluidConservation, AMixtureMeetsAtTheTemperatureThatKeepsItsHeat) {
  const double rhoArgon = 1e-5, rhoHelium = rhoArgon * kHelium / kArgon;
  const double expected = 0.5 * (300.0 + 1000.0);
  for (const Mesh& mesh : kMeshes) {
    SCOPED_TRACE(mesh.name);
    warp = mesh.graded ? Graded : nullptr;
    Component argon, helium;
    argon.mass = kArgon;
    argon.temperature = 300.0;
    argon.density = rhoArgon;
    helium.mass = kHelium;
    helium.temperature = 1000.0;
    helium.density = rhoHelium;
    extent = {0.02, 0.02, 0.02};
    SetUpRun(Join({BoxDeck(), ComponentDeck({argon, helium}), ClosedWalls(1), ClosedWalls(2),
                   Schedule(120, "1e-6")}),
             Box({2, 2, 2}, mesh.kind, extent), 2);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    const double energy0 = Energy(f, {kArgon, kHelium});
    RunToEnd();
    ASSERT_FALSE(f.solveFailed) << log.str();
    const double energy = Energy(f, {kArgon, kHelium});
    EXPECT_NEAR(energy, energy0, 1e-3 * energy0)
        << "energy " << energy0 << " J to " << energy << " J";
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      ASSERT_NEAR(f.temperature[0][n], expected, 0.005 * expected) << "argon at node " << n;
      ASSERT_NEAR(f.temperature[1][n], expected, 0.005 * expected) << "helium at node " << n;
    }
  }
}

// The plateau pressure [Pa] of an argon shock tube at 300 K, density ratio `ratio`, on `cells`
// cells of a 1 m bar after `cycles` cycles of 0.1 ms, and the exact solution's.
struct Plateau {
  double pressure = 0.0, exact = 0.0;
};

class ShockTubes : public FluidConservation {
protected:
  Plateau Run(double ratio, int cells, BoxElementKind kind, int cycles) {
    const double T0 = 300.0, rhoR = 1e-5, rhoL = ratio * rhoR;
    const double L = 1.0, middle = 0.4;
    const double dx = L / cells;
    const double pR = rhoR * kBoltzmann * T0 / kArgon, pL = ratio * pR;
    const Riemann exact = ExactRiemann(rhoL, pL, rhoR, pR, kGamma);
    const BoxMeshSpec spec = Box({cells, 1, 1}, kind, {L, dx, dx});
    WriteInitialFile(
        spec, [&](const Point3&) { return T0; },
        [&](const Point3& p) {
          return p[0] < middle - 1e-9 ? rhoL : p[0] > middle + 1e-9 ? rhoR : 0.5 * (rhoL + rhoR);
        });
    Component argon;
    argon.mass = kArgon;
    argon.temperature = T0;
    argon.density = rhoR;
    SetUpRun(Join({BoxDeck(),
                   ComponentDeck({argon}),
                   ClosedWalls(1),
                   {"PressureGrad = True"},
                   Schedule(cycles, "1e-4")}),
             spec, 1);
    if (HasFatalFailure()) return {};
    femFluid& f = *sim.fluid;
    RunToEnd();
    EXPECT_FALSE(f.solveFailed) << log.str();
    const double t = f.fluidTime;
    // The cross-sections' mean pressures along the bar, over the middle six tenths of the plateau
    // between the rarefaction's tail and the shock (the pressure is continuous across the contact).
    std::map<long, std::array<double, 2>> sections;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      auto& s = sections[std::lround(sim.nodes[n][0] / dx)];
      s[0] += f.massDensity[0][n] * kBoltzmann * f.temperature[0][n] / kArgon;
      s[1] += 1.0;
    }
    const double xShock = middle + exact.shockSpeed * t;
    const double xTail = middle + exact.tailSpeed * t;
    const double width = xShock - xTail;
    EXPECT_LT(xShock, L - 4.0 * dx) << "the shock reached the wall";
    double p = 0.0, count = 0.0;
    for (const auto& [i, s] : sections) {
      const double x = static_cast<double>(i) * dx;
      if (x < xTail + 0.2 * width || x > xShock - 0.2 * width) continue;
      p += s[0] / s[1];
      count += 1.0;
    }
    EXPECT_GT(count, 5.0);
    return {count > 0.0 ? p / count : 0.0, exact.pressure};
  }
};

// The 20-fold shock tube on hexahedra at 200 cells: the plateau within 3 % of the exact one.
TEST_F(ShockTubes, TwentyFoldHasTheExactPlateau) {
  const Plateau p = Run(20.0, 200, BoxElementKind::hexahedra, 4);
  EXPECT_NEAR(p.pressure, p.exact, 0.03 * p.exact);
  if (IsRoot()) {
    std::cout << "20-fold on 200 hexahedra: plateau " << (p.pressure / p.exact - 1.0) * 100.0
              << " % from the exact " << p.exact << " Pa\n";
  }
}

// The sweep ("long"): 20- and 50-fold tubes on every family, within 3 % at 200 cells and closer at
// 400.
TEST_F(ShockTubes, DISABLED_StrongTubesConvergeToTheExactPlateau) {
  struct Family {
    const char* name;
    BoxElementKind kind;
  };
  const Family families[] = {{"hexahedra", BoxElementKind::hexahedra},
                             {"tetrahedra", BoxElementKind::tetrahedra},
                             {"prisms", BoxElementKind::prisms}};
  for (const double ratio : {20.0, 50.0}) {
    for (const Family& family : families) {
      SCOPED_TRACE(Number(ratio) + "-fold on " + family.name);
      const Plateau coarse = Run(ratio, 200, family.kind, 4);
      const Plateau fine = Run(ratio, 400, family.kind, 4);
      const double coarseError = std::abs(coarse.pressure / coarse.exact - 1.0);
      const double fineError = std::abs(fine.pressure / fine.exact - 1.0);
      EXPECT_LT(coarseError, 0.03);
      EXPECT_LT(fineError, coarseError);
      if (IsRoot()) {
        std::cout << ratio << "-fold on " << family.name << ": plateau " << coarseError * 100.0
                  << " % off at 200 cells, " << fineError * 100.0 << " % at 400\n";
      }
    }
  }
}

// Ions handed to a fluid of protons that drifts at 200 m/s along the x-low wall of a closed box,
// at that wall's nodes, between the cycles of its multistep (BDF) sub-steps, five times. The same
// fluid runs once without them; the difference of the two fluids' masses after the last cycle is
// what the fluid kept of the ions: all of them, to 1 %, with free ("Null") density walls, and
// with the sheath's wall holding the density at 0 (what lands on its nodes goes to the gas
// beside them), less only what is logged as taken by the wall.
TEST_F(FluidConservation, IonsHandedToAMovingFluidStayInIt) {
  for (const Mesh& mesh : kMeshes) {
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::string(mesh.name) + (held ? ", held walls" : ", free walls"));
      warp = mesh.graded ? Graded : nullptr;
      Component protons;
      protons.density = 1e-15;
      protons.temperature = 1000.0;
      protons.vy = 200.0;
      if (held) protons.densityWalls[0] = "0";
      std::vector<double> masses[2];
      double given = 0.0, taken = 0.0;
      for (const bool ions : {false, true}) {
        extent = {0.1, 0.03, 0.03};
        SetUpRun(Join({BoxDeck(), ComponentDeck({protons}), ClosedWalls(1), Schedule(5, "2e-6")}),
                 Box({5, 3, 3}, mesh.kind, extent), 1);
        ASSERT_FALSE(HasFatalFailure());
        femFluid& f = *sim.fluid;
        while (!f.done) {
          if (ions) {
            // 1e-18 kg/m^3 more at every node of the x-low wall (the sheath's share).
            std::vector<double> added(sim.nodes.size(), 0.0);
            double mass = 0.0;
            for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
              if (sim.nodes[n][0] > 1e-9) continue;
              added[n] = 1e-18;
              mass += 1e-18 * sim.nodeShapeVolume[n];
            }
            log.Clear();
            const double wall = f.AddIonDensity(0, added);
            if (wall > 0.0) {
              EXPECT_EQ(log.Count("Held Density Walls Took"), 1);
            }
            taken += wall;
            given += mass;
          }
          f.RunCycle();
          ASSERT_FALSE(f.solveFailed) << log.str();
          masses[ions ? 1 : 0].push_back(Mass(f, 0));
        }
      }
      ASSERT_EQ(masses[0].size(), masses[1].size());
      const double kept = masses[1].back() - masses[0].back();
      EXPECT_NEAR(kept, given - taken, 0.01 * given)
          << "given " << given << " kg, taken by the walls " << taken << " kg";
      if (!held) {
        EXPECT_EQ(taken, 0.0);
      }
      if (IsRoot()) {
        std::cout << "ions on " << mesh.name << (held ? ", held walls" : ", free walls")
                  << ": kept " << kept / given << " of the ions given, " << taken / given
                  << " taken by the walls\n";
      }
    }
  }
}

}  // namespace
