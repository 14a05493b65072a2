/*
 * Turns the filled source tables into Geant4 macro text, first a header for the histogram sources,
 * then for each time step the energy lines of the sources, the beamOn line and the reset lines.
 * Plain sections write their energy lines straight into the master stream, while a point-cloud
 * section gets a macro of its own per step that the master loops over. It only reads the tables,
 * so it has to run after ReadSpectrum filled them and before BuildSources clears the energies and
 * weights; with those lists empty, the energy lines are silently left out.
 */
#include "transport/SourceMacroWriter.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "mesh/VolumetricsContext.h"

namespace {
// The energy lines of one source of spectrum k at time step `step`. The weights are those read for
// that step, so the histogram comes from the same time block as the step's flux, multiples
// included.
void WriteEnergyLines(std::ostream& out, const VolumetricsContext& c, std::size_t k,
                      std::size_t step, bool interpolation) {
  const std::vector<double>& energies = c.spectrumEnergies[k];
  const std::vector<std::vector<double>>& steps = c.spectrumWeights[k];
  // An empty weight list has to leave here, because steps.size() - 1 below would wrap around.
  if (energies.empty() || steps.empty()) return;
  if (c.spectrumEnergyCount[k] == 1) {
    out << "/gps/energy " << energies[0] << " MeV" << '\n' << ' ' << '\n';
    return;
  }
  out << (interpolation ? "/gps/hist/type arb" : "/gps/hist/type energy") << '\n';
  // A step past the last stored one reuses the last weights: with 3 stored steps, step 4 reads
  // index 2.
  const std::vector<double>& weights = steps[std::min(step, steps.size() - 1)];
  for (std::size_t l = 0; l < energies.size() && l < weights.size(); ++l) {
    out << "/gps/hist/point " << energies[l] << "   " << weights[l] << '\n';
  }
  if (interpolation) out << "/gps/hist/inter Lin" << '\n';
  out << ' ' << '\n';
}

// A spectrum with one energy is written as a fixed "/gps/energy" and has no histogram to declare
// or reset.
bool Histogram(const VolumetricsContext& c, std::size_t k) {
  return c.spectrumEnergyCount[k] != 1 && c.spectrumSourceCount[k] > 0;
}
}  // namespace

void WriteSourceMacros(
    const VolumetricsContext& c, const SourceBuildState& state, bool interpolation,
    std::ostream& master,
    const std::function<void(const std::string&, const std::string&)>& writeMacro) {
  const std::size_t spectra = c.spectrumSourceCount.size();
  const std::vector<SpectrumSection>& sections = state.sections;
  const auto pointCloud = [&](std::size_t k) {
    return k < sections.size() && sections[k].pointCloud;
  };

  // The point numbers of every section: a plain section counts one point.
  std::vector<long long> firstPoint(spectra), lastPoint(spectra);
  // Running point number over all sections. A plain section followed by a cloud of 5 points gives
  // the cloud the range 1 to 5. The range stored for a plain section is not read, as only point
  // clouds write loop lines.
  long long next = 0;
  bool anyPointCloud = false;
  for (std::size_t k = 0; k < spectra; ++k) {
    const int points = k < sections.size() ? sections[k].pointCount : 0;
    firstPoint[k] = next;
    lastPoint[k] = next + points - 1;
    next += points == 0 ? 1 : points;
    anyPointCloud = anyPointCloud || pointCloud(k);
  }

  // The format stays set on the master stream for every number below; the point-cloud macros are
  // built in their own string streams and do not inherit it.
  master << std::scientific << std::setprecision(4);
  int h = 0;
  for (std::size_t k = 0; k < spectra; ++k) {
    if (!Histogram(c, k)) continue;
    for (int i = 0; i < c.spectrumSourceCount[k]; ++i) {
      if (pointCloud(k)) continue;
      master << "/gps/source/set " << h++ << '\n'
             << (interpolation ? "/gps/ene/type Arb" : "/gps/ene/type User") << '\n'
             << ' ' << '\n';
    }
  }

  // With a "tstart" line the EM count is not read from the file and may still be 0, so the larger
  // of the two counts is taken.
  const int stepCount =
      std::max(c.spectrumTimeSteps.empty() ? 0 : c.spectrumTimeSteps[0], state.emSteps);
  for (int s = 0; s < stepCount; ++s) {
    const auto step = static_cast<std::size_t>(s);
    int j = 0;
    for (std::size_t k = 0; k < spectra; ++k) {
      master << "#run " << s + 1 << '\n' << '\n';
      const std::string name = "hist_" + std::to_string(k) + "_" + std::to_string(s) + ".mac";
      if (pointCloud(k) && c.spectrumSourceCount[k] > 0) {
        // Every source of the section gets the same text; the file is written once.
        std::ostringstream macro;
        macro << "/gps/source/set {pointID}" << '\n' << "/gps/ene/type User" << '\n';
        WriteEnergyLines(macro, c, k, step, interpolation);
        writeMacro(name, macro.str());
      }
      // j also advances for point-cloud sources and runs on across spectra: two spectra with 2 and
      // 1 sources use the numbers 0, 1 and 2.
      for (int i = 0; i < c.spectrumSourceCount[k]; ++i, ++j) {
        if (pointCloud(k)) {
          master << "/control/loop " << name << " pointID " << firstPoint[k] << ' ' << lastPoint[k]
                 << " 1" << '\n';
        } else {
          master << "/gps/source/set " << j << '\n';
          WriteEnergyLines(master, c, k, step, interpolation);
        }
      }
    }
    // The test on the spectrum count comes first, so element 0 is only read when it exists.
    const bool emptyStep = spectra == 1 && c.spectrumTimeSteps[0] > 1 &&
                           step < c.spectrumFlux[0].size() && c.spectrumFlux[0][step] == 0.0;
    master << "/run/beamOn " << (emptyStep ? std::uint64_t{10} : c.particlesPerStep) << '\n'
           << ' ' << '\n'
           << ' ' << '\n';

    // The reset lines stand after the block's end: the run control applies them with the next
    // block.
    if (anyPointCloud && s == 0) {
      // The text does not depend on the step, so the first step writes it for the whole run.
      writeMacro(resetMacroName, interpolation
                                     ? "/gps/source/set {pointID}\n/gps/hist/reset arb"
                                     : "/gps/source/set {pointID}\n/gps/hist/reset energy\n");
    }
    // Restarts at 0 in every step and counts the same sources in the same order as h in the
    // header, so both give a source the same number.
    int m = 0;
    for (std::size_t l = 0; l < spectra; ++l) {
      if (pointCloud(l)) {
        master << "/control/loop " << resetMacroName << " pointID " << firstPoint[l] << ' '
               << lastPoint[l] << " 1" << '\n';
      } else if (Histogram(c, l)) {
        for (int i = 0; i < c.spectrumSourceCount[l]; ++i) {
          master << "/gps/source/set " << m++ << '\n'
                 << (interpolation ? "/gps/hist/reset arb" : "/gps/hist/reset energy") << '\n'
                 << ' ' << '\n';
        }
      }
    }
  }
}
