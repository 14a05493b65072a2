#pragma once
// The Geant4 macros that drive the general particle source through the run, written from the
// source tables: the master macro (a header, then one run block per global time step, each ended
// by "/run/beamOn" and two blank lines), one macro per point-cloud section and step
// ("hist_<spectrum>_<step>.mac") and "reset.mac". The run control applies the master macro block
// by block; the point-cloud macros and reset.mac run through its "/control/loop" lines, which set
// the alias pointID for every point.
//
// Doubles are written in scientific notation with 4 digits after the point in the master macro and
// in the default format in the other macros. A blank line holds one blank (" ").

#include <functional>
#include <ostream>
#include <string>

#include "transport/SpectrumTables.h"

class VolumetricsContext;

inline constexpr const char* masterMacroName = "mast_plexa_int.in";
inline constexpr const char* resetMacroName = "reset.mac";
// The whole master macro when no spectrum could be read: the run control then fires nothing.
inline constexpr const char* noSpectrumMacroLine = "#No traditional spectrum processed";

// Writes the master macro to `master` and hands every other macro, whole, to `writeMacro` (name,
// text), once per file. `interpolation` selects the interpolated ("arb") histogram commands.
//
// Sources are numbered three ways: the header and the reset lines count only histogram sources
// outside point-cloud sections, each run block counts every source of every spectrum, and the
// point numbers of the "/control/loop" lines count one per plain section and the point count per
// point-cloud section. They agree only for decks of histogram spectra with one source each.
void WriteSourceMacros(
    const VolumetricsContext& context, const SourceBuildState& state, bool interpolation,
    std::ostream& master,
    const std::function<void(const std::string&, const std::string&)>& writeMacro);
