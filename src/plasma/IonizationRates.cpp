// charge.ionization.rates: the analytic rates, one list over every species in file order.

#include <istream>
#include <ostream>
#include <string>

#include "core/Log.h"
#include "plasma/CollisionRateTables.h"
#include "plasma/RateFileGrammar.h"

namespace {
constexpr std::string_view ionizationFile = "charge.ionization.rates";
constexpr double defaultBackgroundDensity = 1e20;  // [m^-3]
}  // namespace

// Works in three passes: read the background densities and every rate block, check the stored
// rates, then print the summary. A failure in either of the first two clears ionizationOn, writes
// a banner and returns, so the summary appears only for a file that passed both.
void CollisionRateTables::ReadIonizationRates(std::istream* in, std::ostream& log) {
  ionizationOn = false;
  const std::string title = "Analytic Rates Turned Off";
  if (in == nullptr) {
    WriteRateBanner(log, {title});
    return;
  }
  ionizationOn = true;
  const auto formatFailure = [&](const std::string& why) {
    ionizationOn = false;
    WriteRateBanner(log, {title, std::string(ionizationFile) + " has unexpected format"});
    log << why << '\n';
  };
  // The checks of the stored rates print their own spelling of the title.
  const auto codeFailure = [&](const std::string& banner, const std::string& code, int rate,
                               const std::string& why) {
    ionizationOn = false;
    WriteRateBanner(log,
                    {banner, "Unexpected format: Error " + code, "Rate " + std::to_string(rate)});
    log << why << '\n';
  };

  // These lists run in parallel: index r in each belongs to rate block r + 1. They are emptied
  // together so that a repeated read replaces the old rates instead of appending to them.
  ionizationCoefficients.clear();
  ionizationFinalStates.clear();
  ionizationPartner.clear();
  ionizationSpecies.clear();
  ionizationThreshold.clear();
  ionizationElastic.clear();

  const RateFileLines lines(*in);
  int blocks = 0, backgrounds = 0;
  std::string why;
  if (!ReadRateFileHeader(lines, ionizationFile, blocks, backgrounds, why)) {
    formatFailure(why);
    return;
  }
  // Every background starts at the default density, then background k is read from index 3 + k of
  // the lines.
  ionizationBackgroundDensity.assign(static_cast<std::size_t>(backgrounds),
                                     defaultBackgroundDensity);
  for (std::size_t k = 0; k < ionizationBackgroundDensity.size(); ++k) {
    ReadNumberToken(lines[3 + k], 0, ionizationBackgroundDensity[k]);
  }

  const int nP = ParticleSpeciesCount();
  const int nF = FluidSpeciesCount();
  std::vector<std::size_t> origin;  // species line of each rate
  // The first species line depends on the number of backgrounds: with two, their densities sit at
  // indices 3 and 4 and the first species line at index 8.
  std::size_t speciesLine = static_cast<std::size_t>(backgrounds) + 6;
  for (int n = 1; n <= blocks; ++n) {
    const RateSpeciesLine head = ReadRateSpeciesLine(lines[speciesLine]);
    if (!head.complete) {
      formatFailure(RateLineMessage(ionizationFile, speciesLine, n,
                                    "no species number and threshold on the species line"));
      return;
    }
    const bool fluid = head.species < 0;
    // File numbers start at 1 for particle species and at -1 for fluid species: 3 becomes particle
    // index 2, and -2 becomes fluid index 1. The complement equals -species - 1 but cannot
    // overflow for the smallest int. A species of 0 counts as a particle with index -1 and fails
    // the range check below.
    const int index = fluid ? ~head.species : head.species - 1;
    if (fluid) fluidIonization = true;
    ionizationSpecies.push_back(fluid ? fluidCodeBase + index : index);
    if (index < 0 || index >= (fluid ? nF : nP)) {
      codeFailure(title, "052924H", n,
                  RateLineMessage(ionizationFile, speciesLine, n,
                                  "species " + std::to_string(head.species) + " names " +
                                      (fluid ? "fluid" : "particle") + " species " +
                                      std::to_string(index + 1) + " of " +
                                      std::to_string(fluid ? nF : nP)));
      return;
    }
    // One integer holds the kind and index of the partner: NodeReactionSources takes codes below
    // backgroundCodeBase as particle species, those from there up to fluidCodeBase as backgrounds,
    // and the rest as fluid species.
    const int partner = PartnerCode(head, backgroundCodeBase, fluidCodeBase);
    ionizationThreshold.push_back(head.threshold);
    ionizationPartner.push_back(partner);
    const FinalStates slots = ReadFinalStates(lines[speciesLine + 3]);
    const bool elastic = IsElasticRate(head.threshold, slots);
    ionizationElastic.push_back(elastic);
    if (elastic && inputs.stabilizeMomentumTransfer && partner >= fluidCodeBase) {
      RecordElasticPartner(fluid, index, partner - fluidCodeBase);
    }
    ionizationFinalStates.push_back(slots);
    std::vector<double> coefficients;
    // Within a block, offsets count from the species line: final states at +3, coefficient rows
    // from +6. The returned index is where the search for the next block starts, so blocks may
    // differ in their number of rows.
    const std::size_t terminator = ReadCoefficientRows(lines, speciesLine + 6, coefficients);
    ionizationCoefficients.push_back(std::move(coefficients));
    origin.push_back(speciesLine);

    // The last announced block needs no successor, so whatever follows it is not searched.
    if (n < blocks) {
      const auto next = NextSpeciesLine(lines, terminator);
      if (!next) {
        formatFailure(std::string(ionizationFile) + ": " + std::to_string(blocks) +
                      " rate blocks are announced on line 1, but no line holding \"Rate\" " +
                      "follows rate block " + std::to_string(n));
        return;
      }
      speciesLine = *next;
    }
  }

  const RateCheckBounds bounds = CheckBounds(backgrounds);
  for (std::size_t r = 0; r < ionizationThreshold.size(); ++r) {
    // Rates with a negative threshold are exempt from this check and are also left out of the
    // summary below.
    if (ionizationThreshold[r] < 0.0) continue;
    const auto failure = CheckRate(ionizationPartner[r], ionizationFinalStates[r], bounds,
                                   backgroundCodeBase, fluidCodeBase);
    if (!failure) continue;
    const int n = static_cast<int>(r) + 1;
    // The first failing rate turns off the whole set, not just itself. Its message points into the
    // file through origin: a problem with line offset 3 in a block whose species line is at index
    // 8 is reported for index 11.
    codeFailure(
        "Analytice Rates Turned Off", "052924" + failure->suffix, n,
        RateLineMessage(ionizationFile, origin[r] + failure->lineOffset, n, failure->detail));
    return;
  }

  log << '\n' << logFrame << '\n' << "Summary Scattering Rate Information" << '\n';
  for (std::size_t r = 0; r < ionizationThreshold.size(); ++r) {
    if (ionizationThreshold[r] < 0.0) continue;
    WriteRateSummary(log, ionizationThreshold[r], ionizationPartner[r], ionizationFinalStates[r]);
  }
  // References to unknown species are only logged here; the rates stay on. This pass also covers
  // the rates with a negative threshold that the check above skipped.
  for (std::size_t r = 0; r < ionizationThreshold.size(); ++r) {
    for (const auto& problem :
         UnknownSpeciesReferences(ionizationPartner[r], ionizationFinalStates[r], nP, backgrounds,
                                  nF, backgroundCodeBase, fluidCodeBase)) {
      log << RateLineMessage(ionizationFile, origin[r] + problem.lineOffset,
                             static_cast<int>(r) + 1, problem.detail)
          << '\n';
    }
  }
}
