/*
 * Finds the spectrum behind an event's source, gathers its scale and the flux of the current run,
 * and turns them into weights. LookupSourceWeight fills a SourceWeight from the context tables,
 * and StepWeight and EnergyFactor then compute from that struct alone.
 */
#include "transport/SourceWeight.h"

#include "mesh/VolumetricsContext.h"

namespace {
// The last run whose missing flux value was reported; process-wide like the runs themselves.
int reportedFluxRun = -1;
}  // namespace

SourceWeight LookupSourceWeight(const VolumetricsContext& context, int sourceIndex, int runNumber,
                                bool withIndex, std::ostream& log) {
  SourceWeight w;
  if (const auto it = context.spectrumIndex.find(sourceIndex); it != context.spectrumIndex.end()) {
    w.spectrum = it->second;
  } else {
    log << "error in matching spectra";
    if (withIndex) log << ": " << sourceIndex;
    log << '\n';
  }
  if (w.spectrum == 0) {
    w.scale = context.finalScale;
  } else if (w.spectrum > 0 &&
             static_cast<std::size_t>(w.spectrum) <= context.spectrumScales.size()) {
    w.scale = context.spectrumScales[static_cast<std::size_t>(w.spectrum - 1)];
  }
  const auto s = static_cast<std::size_t>(w.spectrum);
  // Runs count from 1 and the flux list from 0, so run 1 reads element 0.
  if (w.spectrum >= 0 && s < context.spectrumFlux.size() && runNumber >= 1 &&
      static_cast<std::size_t>(runNumber) <= context.spectrumFlux[s].size()) {
    w.flux = context.spectrumFlux[s][static_cast<std::size_t>(runNumber - 1)];
  } else if (reportedFluxRun != runNumber) {
    // Only the run number is remembered, so a second spectrum lacking a flux in the same run is
    // not logged.
    reportedFluxRun = runNumber;
    log << "No flux value of spectrum " << w.spectrum << " for run " << runNumber
        << ": its steps and tracks carry no weight\n";
  }
  w.spectra = static_cast<double>(context.spectrumFlux.size());
  w.particles = context.particlesPerStepDouble;
  return w;
}

double StepWeight(const SourceWeight& s) {
  const double v = s.particles * 1.60218e-19;
  return v == 0.0 ? 0.0 : s.scale * s.spectra * s.flux / v;
}

// Unlike StepWeight, this leaves out the spectrum's scale. With 1000 primaries the bracket is
// 1.60218e-11 / 1.60218e-16 = 1e5.
double EnergyFactor(const SourceWeight& s) {
  const double v = s.particles * 1.60218e-19;
  return v == 0.0 ? 0.0 : s.spectra * s.flux * (1.60218e-11 / v);
}
