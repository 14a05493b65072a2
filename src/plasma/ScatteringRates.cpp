// charge.scattering.rates: the cross-section tables of the particle and fluid species.

#include <istream>
#include <ostream>
#include <string>

#include "core/Constants.h"
#include "core/Log.h"
#include "numerics/VectorGeometry.h"
#include "plasma/CollisionRateTables.h"
#include "plasma/RateFileGrammar.h"

namespace {

constexpr std::string_view scatteringFile = "charge.scattering.rates";
// Applied to the energy column alone; the thresholds are stored in eV as read.
constexpr double joulesPerEv = 1.6022e-19;         // the rate files' conversion [J/eV]
// Stays in place for a background gas whose density line is empty.
constexpr double defaultBackgroundDensity = 1e20;  // [m^-3]

// Where a stored rate came from, for the messages.
struct RateOrigin {
  // Kept as a 0-based index so that a failure's line offset can be added before the message turns
  // it into a line number.
  std::size_t line = 0;  // its species line
  int block = 0;         // 1-based over the file
};

}  // namespace

// Runs in a fixed order: size the tables, read the header, read every block, check the codes, then
// write summaries and warnings. A failure clears scatteringOn and returns at once, leaving the
// rates read so far in the tables, so scatteringOn has to be consulted before they are used.
void CollisionRateTables::ReadScatteringRates(std::istream* in, std::ostream& log) {
  const int nP = ParticleSpeciesCount();
  const int nF = FluidSpeciesCount();
  const auto particles = static_cast<std::size_t>(nP);
  const auto fluids = static_cast<std::size_t>(nF);
  // Replacing the contents drops the rates of an earlier read, and each species gets an entry even
  // if no block names it. The inner vectors grow in step, so one rate index fits them all.
  particleCrossSection.assign(particles, {});
  particleEnergy.assign(particles, {});
  particlePartner.assign(particles, {});
  particleFinalStates.assign(particles, {});
  particleThreshold.assign(particles, {});
  particleElastic.assign(particles, {});
  particleMomentumTransfer.assign(particles, {});
  particleCoulombTable.assign(particles, {});
  fluidCrossSection.assign(fluids, {});
  fluidEnergy.assign(fluids, {});
  fluidPartner.assign(fluids, {});
  fluidFinalStates.assign(fluids, {});
  fluidThreshold.assign(fluids, {});
  fluidElastic.assign(fluids, {});
  fluidMomentumTransfer.assign(fluids, {});

  const std::string title = "Scattering is Turned Off";
  // No stream means scattering is off. The tables have their outer size by now, so they are empty
  // but can be indexed by species.
  if (in == nullptr) {
    scatteringOn = false;
    WriteRateBanner(log, {title});
    return;
  }
  // Set before the reading starts, because the two failure helpers below clear it again.
  scatteringOn = true;
  // The helpers only record and report the failure; the caller has to return after using one.
  const auto formatFailure = [&](const std::string& why) {
    scatteringOn = false;
    WriteRateBanner(log, {title, std::string(scatteringFile) + " has unexpected format"});
    log << why << '\n';
  };
  // `rate` is the block number when called from the reading loop, but the 1-based position within
  // its species when called from the checks. The text in `why` names the block in both cases.
  const auto codeFailure = [&](const std::string& code, int rate, const std::string& why) {
    scatteringOn = false;
    WriteRateBanner(log,
                    {title, "Unexpected format: Error " + code, "Rate " + std::to_string(rate)});
    log << why << '\n';
  };

  const RateFileLines lines(*in);
  int blocks = 0, backgrounds = 0;
  std::string why;
  if (!ReadRateFileHeader(lines, scatteringFile, blocks, backgrounds, why)) {
    formatFailure(why);
    return;
  }
  backgroundDensity.assign(static_cast<std::size_t>(backgrounds), defaultBackgroundDensity);
  for (std::size_t k = 0; k < backgroundDensity.size(); ++k) {
    // The header check guarantees that these lines exist: the last index is nB + 2 and there are
    // at least nB + 4 lines.
    ReadNumberToken(lines[3 + k], 0, backgroundDensity[k]);
  }

  std::vector<std::vector<RateOrigin>> particleOrigin(particles), fluidOrigin(fluids);
  std::size_t speciesLine = static_cast<std::size_t>(backgrounds) + 6;
  for (int n = 1; n <= blocks; ++n) {
    const RateSpeciesLine head = ReadRateSpeciesLine(lines[speciesLine]);
    if (!head.complete) {
      formatFailure(RateLineMessage(scatteringFile, speciesLine, n,
                                    "no species number and threshold on the species line"));
      return;
    }
    const bool fluid = head.species < 0;
    // Fluid species are written as negative numbers: ~(-1) is 0 and ~(-2) is 1. Unlike negating,
    // this cannot overflow. Species 0 takes the particle branch, becomes -1 and is rejected below.
    const int index = fluid ? ~head.species : head.species - 1;
    if (fluid) {
      fluidScattering = true;
      // No lower bound is needed, since ~ of a negative number is never negative.
      if (index >= nF) {
        codeFailure(
            "101323G", n,
            RateLineMessage(scatteringFile, speciesLine, n,
                            "species " + std::to_string(head.species) + " is fluid species " +
                                std::to_string(index + 1) + " of " + std::to_string(nF)));
        return;
      }
    } else if (index < 0 || index >= nP) {
      codeFailure(
          "101323H", n,
          RateLineMessage(scatteringFile, speciesLine, n,
                          "species " + std::to_string(head.species) + " is not one of the " +
                              std::to_string(nP) + " particle species"));
      return;
    }
    const auto i = static_cast<std::size_t>(index);
    const int partner = PartnerCode(head, backgroundCodeBase, fluidCodeBase);
    (fluid ? fluidThreshold : particleThreshold)[i].push_back(head.threshold);
    (fluid ? fluidMomentumTransfer : particleMomentumTransfer)[i].push_back(!head.energyOnly);
    (fluid ? fluidPartner : particlePartner)[i].push_back(partner);

    // A block cut short by the end of the file reads an empty line here, which leaves all slots at
    // -1.
    const FinalStates slots = ReadFinalStates(lines[speciesLine + 3]);
    const bool elastic = IsElasticRate(head.threshold, slots);
    (fluid ? fluidElastic : particleElastic)[i].push_back(elastic);
    // Subtracting the base turns the code back into a 0-based fluid index: fluid partner 2 was
    // stored as the base + 1 and is passed on as 1.
    if (elastic && inputs.stabilizeMomentumTransfer && partner >= fluidCodeBase) {
      RecordElasticPartner(fluid, index, partner - fluidCodeBase);
    }
    (fluid ? fluidFinalStates : particleFinalStates)[i].push_back(slots);

    std::vector<double> energies, sections;
    const std::size_t terminator = ReadCrossSectionRows(lines, speciesLine + 6, energies, sections);
    // A Coulomb rate is written as a single row with a negative cross-section no lower than -10,
    // such as "0 -1". This has to be worked out before `sections` is moved from in the next
    // statement.
    const bool coulomb = sections.size() == 1 && sections.front() < 0.0;
    (fluid ? fluidCrossSection : particleCrossSection)[i].push_back(std::move(sections));
    (fluid ? fluidEnergy : particleEnergy)[i].push_back(VecScale(std::move(energies), joulesPerEv));
    // The index of the rate just added, taken after its push, so a species' first rate gets 0.
    const int rate = static_cast<int>((fluid ? fluidThreshold : particleThreshold)[i].size()) - 1;
    (fluid ? fluidOrigin : particleOrigin)[i].push_back({speciesLine, n});
    // Comes after all the pushes, so `rate` points at a complete entry.
    if (!fluid && elastic && coulomb) BuildCoulombRateTable(index, rate);

    // After the last announced block nothing is searched for, so any further text in the file is
    // ignored.
    if (n < blocks) {
      const auto next = NextSpeciesLine(lines, terminator);
      if (!next) {
        formatFailure(std::string(scatteringFile) + ": " + std::to_string(blocks) +
                      " rate blocks are announced on line 1, but no line holding \"Rate\" " +
                      "follows rate block " + std::to_string(n));
        return;
      }
      speciesLine = *next;
    }
  }

  const RateCheckBounds bounds = CheckBounds(backgrounds);
  const auto check = [&](const std::vector<std::vector<double>>& thresholds,
                         const std::vector<std::vector<int>>& partners,
                         const std::vector<std::vector<FinalStates>>& states,
                         const std::vector<std::vector<RateOrigin>>& origins,
                         const std::string& prefix) {
    for (std::size_t s = 0; s < thresholds.size(); ++s) {
      for (std::size_t r = 0; r < thresholds[s].size(); ++r) {
        // Rates with a negative threshold are neither checked nor summarised; the warnings at the
        // end still cover them.
        if (thresholds[s][r] < 0.0) continue;
        const auto failure =
            CheckRate(partners[s][r], states[s][r], bounds, backgroundCodeBase, fluidCodeBase);
        if (!failure) continue;
        const RateOrigin& origin = origins[s][r];
        // `r` counts within one species, so the origin is what leads back to the block and line in
        // the file.
        codeFailure(prefix + failure->suffix, static_cast<int>(r) + 1,
                    RateLineMessage(scatteringFile, origin.line + failure->lineOffset, origin.block,
                                    failure->detail));
        return false;
      }
    }
    return true;
  };
  // The || stops at the first false, so the fluid rates are not checked after a particle failure
  // and a single banner is written.
  if (!check(particleThreshold, particlePartner, particleFinalStates, particleOrigin, "101323") ||
      !check(fluidThreshold, fluidPartner, fluidFinalStates, fluidOrigin, "062624")) {
    return;
  }

  const auto summarise = [&](const std::vector<std::vector<double>>& thresholds,
                             const std::vector<std::vector<int>>& partners,
                             const std::vector<std::vector<FinalStates>>& states,
                             const std::string& header) {
    for (std::size_t s = 0; s < thresholds.size(); ++s) {
      for (std::size_t r = 0; r < thresholds[s].size(); ++r) {
        if (thresholds[s][r] < 0.0) continue;
        log << '\n' << logFrame << '\n' << header << '\n';
        WriteRateSummary(log, thresholds[s][r], partners[s][r], states[s][r]);
      }
    }
  };
  // Placed after both checks, so a rejected file writes no summaries.
  summarise(particleThreshold, particlePartner, particleFinalStates,
            "Summary Scattering Rate Information: PIC");
  summarise(fluidThreshold, fluidPartner, fluidFinalStates,
            "Summary Scattering Rate Information: Fluids");

  // Codes the checks let through (negative thresholds, particle codes without moment arrays) may
  // still name species that do not exist: say so here, and the rate updates leave them out.
  const auto warn = [&](const std::vector<std::vector<int>>& partners,
                        const std::vector<std::vector<FinalStates>>& states,
                        const std::vector<std::vector<RateOrigin>>& origins) {
    for (std::size_t s = 0; s < partners.size(); ++s) {
      for (std::size_t r = 0; r < partners[s].size(); ++r) {
        // One rate can give several messages, for its partner and for each product slot.
        for (const auto& problem :
             UnknownSpeciesReferences(partners[s][r], states[s][r], nP, backgrounds, nF,
                                      backgroundCodeBase, fluidCodeBase)) {
          // This only writes to the log: the rates stay in the tables and scatteringOn stays set.
          log << RateLineMessage(scatteringFile, origins[s][r].line + problem.lineOffset,
                                 origins[s][r].block, problem.detail)
              << '\n';
        }
      }
    }
  };
  warn(particlePartner, particleFinalStates, particleOrigin);
  warn(fluidPartner, fluidFinalStates, fluidOrigin);
}
