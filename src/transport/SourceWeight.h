#pragma once
// The weight of a transport step or track from the spectrum of the source that fired its event.

#include <ostream>

class VolumetricsContext;

struct SourceWeight {
  int spectrum = 0;        // s
  double scale = 1.0;      // w_s: finalScale for spectrum 0, spectrumScales[s - 1] otherwise
  double flux = 0.0;       // c: the spectrum's flux at this run (0 outside its flux list)
  double spectra = 0.0;    // N: number of spectra
  double particles = 0.0;  // P: primaries per run block of this process
};

// The lookup for the event's source `sourceIndex` at run `runNumber` (from 1). A source without a
// spectrum writes `unmatchedMessage` (followed by the index when `withIndex`) and a line end to
// the log and takes spectrum 0. A run outside the spectrum's flux list (a plume run before any
// spectrum run, a source deck without spectrum steps) gives c = 0, logged once per run; a spectrum
// index without a scale takes scale 1.
SourceWeight LookupSourceWeight(const VolumetricsContext& context, int sourceIndex, int runNumber,
                                bool withIndex, std::ostream& log);

// The step weight W = w_s N c / (P x 1.60218e-19) and the energy factor
// K = N c (1.60218e-11 / (P x 1.60218e-19)); both 0 when no primaries are fired (P = 0).
double StepWeight(const SourceWeight& s);
double EnergyFactor(const SourceWeight& s);
