#pragma once
// The C interface of plexa's kinetics library: a zero-dimensional, constant-volume, isothermal
// mass-action reactor on a mechanism of our own format (KINETICS.md). Every argument passes by
// address. The library keeps its state per process: the chemistries pre-processed so far, one
// reactor and the error stack. No call reports failure through its result: a problem is pushed
// on the error stack (KINGetErrorMessages), and a calculation that fails leaves NaN in its
// results.
//
// Units (unit system 1, the only one): cm, g, s, mol; temperatures in K, except the electron
// temperature that KINAll0D_GetPlasmaSolution returns in eV; pressures in dyn/cm^2; enthalpies in
// erg/mol; rates in mol/(cm^3 s); densities of the plasma solution in cm^-3.

#ifdef __cplusplus
extern "C" {
#endif

// Reads the gas-phase file and, with *surfaceChemistry = 1, the surface file. The
// thermodynamic and transport files and the four output names are accepted and not used (the
// species lines of the gas-phase file carry their own thermodynamic data). *index becomes the
// chemistry's index, or -1 when a file could not be read (the reasons are on the error stack).
void KINPreProcess(const int* surfaceChemistry, const int* option, const char* gasFile,
                   const char* surfaceFile, const char* thermodynamicFile,
                   const char* transportFile, const char* gasOutput, const char* surfaceOutput,
                   const char* transportOutput, const char* diagnosticsOutput, int* index);
// Only unit system 1 exists; another value is reported and ignored.
void KINSetUnitSystem(const int* unitSystem);
// The eight sizes of a chemistry: element count, gas species count, gas reaction count,
// material count, site species total, bulk species total, surface reaction count (0), and the
// 0-based electron species (-1 when there is none). All 0 (and -1) for an unknown index.
void KINGetChemistrySizes(const int* index, int* elements, int* gasSpecies, int* gasReactions,
                          int* materials, int* siteSpecies, int* bulkSpecies, int* surfaceReactions,
                          int* electronSpecies);
// The four sizes of material *material (0-based): site species, bulk species, surface
// reactions (0) and site phases (1).
void KINGetMaterialSizes(const int* index, const int* material, int* siteSpecies, int* bulkSpecies,
                         int* surfaceReactions, int* sitePhases);

// Binds the reactor to a chemistry. *problemType 1 is the constant-volume reactor, the only one;
// the other options and the null pointer are accepted and not used.
void KINAll0D_Setup(const int* index, const int* option1, const int* problemType,
                    const int* option3, const int* option4, const int* option5,
                    const void* reserved, const int* option6);
void KINAll0D_SetupWorkArrays(const int* rank, const int* index);
// The state of one calculation: reactor time [s] (the rates returned are the mean over it; 0
// gives the rates of the initial state), temperature [K], pressure [dyn/cm^2], volume [cm^3],
// Qlos, area [cm^2], one mass fraction per gas species, the site fractions and bulk values of
// all materials. The arrays are copied.
void KINAll0D_SetupBatchInputs(const int* index, const double* reactorTime,
                               const double* temperature, const double* pressure,
                               const double* volume, const double* qlos, const double* area,
                               const double* massFractions, const double* siteFractions,
                               const double* bulkValues);
void KINAll0D_SetHeatTransfer(const double* coefficient, const double* ambientTemperature);
// Electron and ion temperature [K] and the plasma settings. The electron temperature is held for
// the whole calculation; the others are recorded and do not act.
void KINAll0D_SetupPlasma(const int* index, const double* electronTemperature,
                          const double* ionTemperature, const double* powerDeposition,
                          const double* ionEnergy, const double* sheathLossFactor,
                          const double* biasPower, const double* bohmFactor);
// Surface settings of material *material (1-based): recorded, inert.
void KINAll0D_SetPlasmaEtching(const int* material);
void KINAll0D_SetSurfaceTemperature(const int* material, const double* value);
void KINAll0D_SetIonEnergy(const int* material, const double* value);
void KINAll0D_SetSheathLossFactor(const int* material, const double* value);
void KINAll0D_SetBiasPower(const int* material, const double* value);
void KINAll0D_SetBohmFactor(const int* material, const double* value);
// Absolute [mol/cm^3] and relative tolerance of the integration; a non-zero flag sets negative
// concentrations to 0 after every step.
void KINAll0D_SetTransientSolver(const double* absoluteTolerance, const double* relativeTolerance,
                                 const int* nonNegative);
// First step tried and longest step [s]; a value <= 0 means "estimated" and "no limit".
void KINAll0D_SetSolverInitialStepTime(const double* step);
void KINAll0D_SetSolverMaximumStepTime(const double* step);
void KINAll0D_SuppressOutput(void);
void KINAll0D_CalculateROP(void);
// Integrates the reactor over the reactor time.
void KINAll0D_Calculate(const int* index);

// Results of the last calculation. Deposition thickness: one 0 per bulk species. Rates: the gas
// rates of production (mean change of concentration over the reactor time), then in the second
// array the same gas rates followed by one 0 per site and per bulk species of all materials.
void KINAll0D_GetDepositionThickness(double* thickness);
void KINAll0D_GetSpeciesROP(double* gasRates, double* allRates);
// Site fractions as given to the calculation.
void KINAll0D_GetSurfaceSolution(double* siteFractions);
// Electron temperature [eV] (the held input), electron density and the density of positive ions
// [cm^-3] at the end of the reactor time; the electron density is NaN when the mechanism has no
// electron species.
void KINAll0D_GetPlasmaSolution(double* electronTemperature, double* electronDensity,
                                double* ionDensity);

// h(T) = formation enthalpy + heat capacity x (T - 298.15 K) per gas species [erg/mol].
void KINGetGasSpeciesEnthalpy(const int* index, const double* temperature, double* enthalpies);
void KINGetGasMolecularWeights(const int* index, double* weights);

// Releases every chemistry and the reactor; the error stack stays until erased.
void KINFinish(void);
// Message *number (from 0) of the error stack, or null past the last.
const char* KINGetErrorMessages(const int* number);
void KINEraseErrorMessages(void);

#ifdef __cplusplus
}
#endif
