// The Maxwellian yield averages of attracting surfaces, once many elements have asked for them
// (their sums over the energy gain are then interpolated), against the direct energy sums over the
// averages' grid: every material kind, electrons and ions of a hot and a cool plasma, gains across
// the jumps and bends of the yield curves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/PlasmaEnvironment.h"
#include "core/SurfaceMaterial.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceYields.h"
#include "support/YieldMaterials.h"

namespace {

struct Member {
  std::string name;
  int species;
  // The average as the clock gives it, and the yield curve [keV] it averages.
  std::function<double(EnvironmentClock&, const PlasmaEnvironment&, double)> average;
  std::function<double(double)> curve;
};

std::vector<Member> Members(const SurfaceMaterial& m, SeyBaseForm form) {
  return {
      {"secondaries", 1,
       [&m, form](EnvironmentClock& c, const PlasmaEnvironment& e, double V) {
         return c.MaxwellianSecondaryYield(e, m, V, form);
       },
       [&m, form](double E) { return form(m, E); }},
      {"backscatter", 1,
       [&m](EnvironmentClock& c, const PlasmaEnvironment& e, double V) {
         return c.MaxwellianBackscatter(e, m, V);
       },
       [&m](double E) { return BackscatterYield(m, E); }},
      {"ion secondaries", 2,
       [&m](EnvironmentClock& c, const PlasmaEnvironment& e, double V) {
         return -c.MaxwellianIonYield(e, m, V);
       },
       [&m](double E) { return IonSecondaryYield(m, E); }},
  };
}

// The flux-weighted average over the grid the clock's averages lay, summed here node by node:
// impact energy E = gain - T ln p, weight E dp, ends at half weight, over T + gain.
double DirectAverage(const std::vector<double>& nodes, const std::vector<double>& steps,
                     const std::function<double(double)>& curve, double T, double gain, double V) {
  double sum = 0.0;
  const std::size_t last = nodes.size() - 1;
  for (std::size_t k = 0; k <= last; ++k) {
    const double w = k == 0 || k == last ? 0.5 * steps[k] : steps[k];
    const double E = gain - T * std::log(nodes[k]);
    sum += curve(E / 1000.0) * E * w;
  }
  const double escape = V > 0.0 ? std::exp(-V / 2.0) : 1.0;
  return escape * sum / (T + gain);
}

TEST(AttractedYieldSums, MatchTheDirectSumsOnceTabulated) {
  struct Range {
    int species;
    double T, lowestGain, highestGain;
  };
  // Lit film a few volts positive; up to where the electron curves jump and bend (the secondaries
  // of a surface more positive than that do not escape);
  // shadowed film down to -8 kV under hot ions and around their 40 keV jump; a cool plasma whose
  // whole energy range lies among the curves' low-energy bends.
  const Range ranges[] = {{1, 12000.0, 0.01, 20.0},   {1, 12000.0, 300.0, 1400.0},
                          {2, 29500.0, 50.0, 8050.0}, {2, 29500.0, 30000.0, 45000.0},
                          {1, 2.0, 0.01, 120.0},      {2, 2.0, 300.0, 600.0}};
  const SurfaceMaterial kapton = KaptonYields(), aluminium = AluminiumYields(),
                        silver = SilverYields();
  struct Kind {
    const char* name;
    const SurfaceMaterial* m;
    SeyBaseForm form;
  };
  const Kind kinds[] = {{"kapton", &kapton, SEY_base_form1},
                        {"aluminium", &aluminium, SEY_base_form1},
                        {"silver", &silver, SEY_base_form2}};
  std::mt19937 random(7);
  for (const Kind& kind : kinds) {
    for (const Member& member : Members(*kind.m, kind.form)) {
      for (const Range& r : ranges) {
        if (r.species != member.species) continue;
        SCOPED_TRACE(std::string(kind.name) + " " + member.name + " at T " + std::to_string(r.T) +
                     " over gains " + std::to_string(r.lowestGain) + " to " +
                     std::to_string(r.highestGain));
        const PlasmaEnvironment population = MaxwellianPopulation(r.species, r.T);
        // Electrons gain what a positive surface attracts them with, ions what a negative one
        // does.
        const auto potential = [&](double gain) { return r.species == 1 ? gain : -gain; };
        EnvironmentClock clock;
        // Many elements over the range, each asking a few times, as in the steps of a run.
        const double ratio = r.highestGain / r.lowestGain;
        for (int pass = 0; pass < 2; ++pass) {
          for (int i = 0; i < 1500; ++i) {
            const double gain = r.lowestGain * std::pow(ratio, (i + 0.5) / 1500.0);
            member.average(clock, population, potential(gain));
          }
        }
        const std::vector<double> nodes = clock.gridNodes, steps = clock.gridSteps;
        ASSERT_EQ(nodes.size(), static_cast<std::size_t>(yieldGridSize + 2));
        // Fresh gains, and gains right beside those where a node meets a jump or bend.
        std::vector<double> gains;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < 300; ++i) gains.push_back(r.lowestGain * std::pow(ratio, u(random)));
        for (const double keV : {0.05, 0.476, 1.0, 1.4, 10.0, 40.0, 80.0}) {
          for (const double p : nodes) {
            const double at = 1000.0 * keV + r.T * std::log(p);
            if (at > r.lowestGain && at < r.highestGain) {
              gains.push_back(at * (1.0 - 1e-7));
              gains.push_back(at * (1.0 + 1e-7));
            }
          }
        }
        double worst = 0.0;
        for (const double gain : gains) {
          const double V = potential(gain);
          const double value = member.average(clock, population, V);
          const double direct = DirectAverage(nodes, steps, member.curve, r.T, gain, V);
          if (direct == 0.0) {
            EXPECT_EQ(value, 0.0) << gain;
          } else {
            worst = std::max(worst, std::abs(value / direct - 1.0));
          }
        }
        EXPECT_LE(worst, 1e-12);
        int fitted = 0;
        for (const auto& sums : clock.yieldSums) fitted += sums.attracted.FittedPieces();
        EXPECT_GT(fitted, 0) << "the sums were never interpolated";
      }
    }
  }
}

}  // namespace
