#pragma once
// What the fluid model keeps in the global object for the other subsystems: the component charge
// densities and the Debye-screening term that the field solver reads, and the fluid result
// streams and record counters that the fluid writers use. Filled by femFluid; part of ReadNew.

#include <vector>

#include "core/OutputFormat.h"

struct FluidHandOver {
  // [component][node] e x mass density x charge number / particle mass [C/m^3], after the latest
  // fluid update, and as the field solver's conduction step last took it in (zero before its first
  // step); sized only when some component is charged or a "Fluid_Source" volume source exists.
  std::vector<std::vector<double>> speciesChargeDensity;
  std::vector<std::vector<double>> speciesChargeDensityPrevious;
  // Per volume element the sum over the charged components of 1 / lambda_D^2 [1/m^2].
  std::vector<double> fluidDebyeTerm;

  // Root only: one stream per component ("fluid<i>CHARGE_results.dat",
  // "cycle<i>CHARGE_results.dat") and chemSURFACE_results.dat; the counters are raised by the
  // writers.
  std::vector<ResultStream> fluidResultStreams;
  std::vector<ResultStream> cycleResultStreams;
  ResultStream depositionResultStream;
  int fluidRecordCounter = 0;
  int cycleRecordCounter = 0;
  // [bulk species][node] deposition thickness accumulated by the reactor's surface chemistry.
  std::vector<std::vector<double>> depositionValues;

  // Largest relative change of the averaged densities between two windows that counts as stable.
  double densityStabilityThreshold = 0.05;
};
