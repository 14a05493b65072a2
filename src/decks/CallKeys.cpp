/*
 * Matches each charge.call line to the handlers that act on it, by searching the line for fixed
 * key texts held in one ordered table. The table has two groups: in the first a line goes to the
 * first key it holds, in the tail to all the keys it holds. Lines that match nothing can then be
 * tested to tell comments, blanks and settings of other passes from misspellings. Values are read
 * by skipping a set number of leading words, and the first value that cannot be read is parked in
 * a single shared slot until it is taken, so that slot must be emptied between lines.
 */
#include "decks/CallKeys.h"

#include <algorithm>

#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "decks/CallKeyHandlers.h"

// Row order is part of the matching rules, not just layout. "Nonlinear Tolerance" (33) stands
// before "Tolerance" (39) and "Fluid Cycles = Coupled" (21) before "Coupled" (48), because the
// longer text contains the shorter one and the first hit wins. Where the shorter key comes first,
// as with "Body" (71) before "PIC_Body" (72), the longer one has to be in its exclusions. The
// groups are told apart by position alone, so adding or removing a first-group row must go
// together with a change of firstGroupKeyCount.
const std::vector<CallKey>& CallKeyTable() {
  // Built on the first call and kept for the rest of the run. Being const, the vector never
  // reallocates, so the row addresses that KeysForLine hands out stay valid.
  static const std::vector<CallKey> table{
      // First group: the first key the line holds takes it.
      {"PIC_Thermionic_Surface", {}, KeyPicThermionicSurface},                            // 1
      {"PIC_FieldEmission_Surface", {}, KeyPicFieldEmissionSurface},                      // 2
      {"PIC_Density_Surface", {}, KeyPicDensitySurface},                                  // 3
      {"PIC_MDensity_Surface", {}, KeyPicMDensitySurface},                                // 4
      {"PIC_Open_Surface", {}, KeyPicOpenSurface},                                        // 5
      {"Intervals", {}, KeyIntervals},                                                    // 6
      {"FluidInter", {}, KeyFluidInter},                                                  // 7
      {"SyscOverride = True", {}, KeySyscOverride},                                       // 8
      {"OverrideTime", {}, KeyOverrideTime},                                              // 9
      {"PICCoupleTime", {}, KeyPicCoupleTime},                                            // 10
      {"SyscScalarIn = True", {}, KeySyscScalarIn},                                       // 11
      {"SyscScalarOut = True", {}, KeySyscScalarOut},                                     // 12
      {"SyscVectorIn = True", {}, KeySyscVectorIn},                                       // 13
      {"SyscVectorOut = True", {}, KeySyscVectorOut},                                     // 14
      {"Sizes", {}, KeySizes},                                                            // 15
      {"Output", {}, KeyOutput},                                                          // 16
      {"FluidStep", {}, KeyFluidStep},                                                    // 17
      {"FluidOut", {}, KeyFluidOut},                                                      // 18
      {"FluidTrackConserved = True", {}, KeyFluidTrackConserved},                         // 19
      {"Fluid Cycles = True", {}, KeyFluidCycles},                                        // 20
      {"Fluid Cycles = Coupled", {}, KeyCoupledFluidCycles},                              // 21
      {"Stabilize Momentum Transfer = True", {}, KeyStabilizeMomentumTransfer},           // 22
      {"Strict Cycles = True", {}, SetSwitch<&FluidSettings::strictCycles, true>},        // 23
      {"Fluid Cycle Time", {}, ReadValue<&FluidSettings::fluidCycleTime, 4>},             // 24
      {"Fluid_Max_Iterations", {}, ReadValue<&FluidSettings::fluidMaxIterations, 2>},     // 25
      {"Fluid Stabilized = True", {}, SetSwitch<&FluidSettings::fluidStabilized, true>},  // 26
      {"Fluid Stabilized = Moderate", {}, KeyFluidStabilizedModerate},                    // 27
      {"Coarse-Grained Chemkin = True", {}, KeyCoarseGrainedChemkin},                     // 28
      {"PressureGrad = True", {}, KeyPressureGrad},                                       // 29
      {"Compressible = True", {}, KeyCompressible},                                       // 30
      {"NewtonIterations = True",
       {},
       SetSwitch<&FluidSettings::fluidVelocityResolve, false>},                         // 31
      {"Nonlinear Iterations", {}, ReadValue<&FluidSettings::nonlinearIterations, 3>},  // 32
      {"Nonlinear Tolerance", {}, ReadValue<&FluidSettings::nonlinearTolerance, 3>},    // 33
      {"Import Fluid Rates", {}, KeyImportFluidRates},                                  // 34
      {"Joule Heating = True", {}, KeyJouleHeating},                                    // 35
      {"Rate Preprocess = True", {}, KeyRatePreprocess},                                // 36
      {"Polynomial", {}, KeyPolynomial},                                                // 37
      {"MaxIter", {}, KeyMaxIter},                                                      // 38
      {"Tolerance", {}, KeyTolerance},                                                  // 39
      {"Lumped = False", {}, SetSwitch<&RunSettings::lumpedMass, false>},               // 40
      {"MinVol = True", {}, SetSwitch<&MeshSettings::minVolumeFilter, true>},           // 41
      {"MinVolVal", {}, KeyMinVolVal},                                                  // 42
      {"Precondition", {}, KeyPrecondition},                                            // 43
      {"AdaptMesh = True", {}, KeyAdaptMesh},                                           // 44
      {"AdaptLimit", {}, KeyAdaptLimit},                                                // 45
      {"Conductive Scaling = True", {}, KeyConductiveScaling},                          // 46
      {"Conductive Steps", {}, KeyConductiveSteps},                                     // 47
      {"Coupled", {}, KeyCoupled},                                                      // 48
      {"ParticlePIC", {}, KeyParticlePic},                                              // 49
      {"PIC_Source", {"PIC_Source_Hist"}, KeyPicSource},                                // 50
      {"PIC_Conductivity", {}, KeyPicConductivity},                                     // 51
      {"Fluid_Source", {}, KeyFluidSource},                                             // 52
      {"Fluid_Conductivity", {}, KeyFluidConductivity},                                 // 53
      {"PIC_Nonlinear", {}, KeyPicNonlinear},                                           // 54
      {"RF_Nonlinear", {}, KeyRfNonlinear},                                             // 55
      {"PIC_Barometric", {}, KeyPicBarometric},                                         // 56
      {"Evaluate Flux", {}, KeyEvaluateFlux},                                           // 57
      {"NIEL Model = ScreenedCoulomb", {}, KeyNielModel},                               // 58
      {"Barometric_Hist", {}, KeyBarometricHist},                                       // 59
      {"Nonlinear_Hist", {}, KeyNonlinearHist},                                         // 60
      {"PIC_Source_Hist", {}, KeyPicSourceHist},                                        // 61
      {"PIC_dV_Limit", {}, KeyPicDvLimit},                                              // 62
      {"SharedSurfaceMatrix = False", {}, KeySharedSurfaceMatrixFalse},                 // 63
      {"Flux Resolution", {}, KeyFluxResolution},                                       // 64
      {"Flux Energy Bins", {}, KeyFluxEnergyBins},                                      // 65
      {"NodeBased", {}, KeyNodeBased},                                                  // 66
      {"Analytic", {}, KeyAnalytic},                                                    // 67
      {"XVel", {}, KeyXVel},                                                            // 68
      {"YVel", {}, KeyYVel},                                                            // 69
      {"ZVel", {}, KeyZVel},                                                            // 70
      {"Body", {"PIC_Body", "Fluid_Body"}, KeyBody},                                    // 71
      {"PIC_Body", {}, KeyPicBody},                                                     // 72
      {"Fluid_Body", {}, KeyFluidBody},                                                 // 73
      {"Fluid_Particle_Mass", {}, KeyFluidParticleMass},                                // 74
      {"Fluid_Particle_Charge", {}, KeyFluidParticleCharge},                            // 75
      {"InitTemp", {}, KeyInitTemp},                                                    // 76
      {"InitDens", {}, KeyInitDens},                                                    // 77
      {"InitVx", {}, KeyInitVx},                                                        // 78
      {"InitVy", {}, KeyInitVy},                                                        // 79
      {"InitVz", {}, KeyInitVz},                                                        // 80
      {"Heat", {"Heating"}, KeyHeat},                                                   // 81
      {"EMWAVE", {}, KeyEmWave},                                                        // 82
      {"Fluid_Null", {}, KeyFluidNull},                                                 // 83
      {"Boundary",
       {"Vector", "Velocity", "SEY Boundary", "SYC Boundary", "Field Import"},
       KeyBoundary},                                                                       // 84
      {"SEY Boundary", {}, KeySeyBoundary},                                                // 85
      {"SYC Boundary", {}, KeySycBoundary},                                                // 86
      {"Field Import", {}, KeyFieldImport},                                                // 87
      {"Chemkin Surface", {}, KeyChemkinSurface},                                          // 88
      {"Temperature", {}, KeyTemperature},                                                 // 89
      {"Density", {"PIC_Density_Surface", "Sheath_Density_Surface"}, KeyDensity},          // 90
      {"Vector Boundary X", {}, KeyVectorBoundaryX},                                       // 91
      {"Vector Boundary Y", {}, KeyVectorBoundaryY},                                       // 92
      {"Vector Boundary Z", {}, KeyVectorBoundaryZ},                                       // 93
      {"Velocity Boundary X", {}, KeyVelocityBoundaryX},                                   // 94
      {"Velocity Boundary Y", {}, KeyVelocityBoundaryY},                                   // 95
      {"Velocity Boundary Z", {}, KeyVelocityBoundaryZ},                                   // 96
      {"Material", {"Fluid Material"}, KeyMaterial},                                       // 97
      {"Fluid Material", {}, KeyFluidMaterial},                                            // 98
      {"PIC_Background FEM = True", {}, SetSwitch<&PicSettings::picBackgroundFem, true>},  // 99
      {"PIC_Background Ex", {}, KeyPicBackgroundEx},                                       // 100
      {"PIC_Background Ey", {}, KeyPicBackgroundEy},                                       // 101
      {"PIC_Background Ez", {}, KeyPicBackgroundEz},                                       // 102
      {"PIC_Background Bx", {}, KeyPicBackgroundBx},                                       // 103
      {"PIC_Background By", {}, KeyPicBackgroundBy},                                       // 104
      {"PIC_Background Bz", {}, KeyPicBackgroundBz},                                       // 105
      // Tail group: every key the line holds applies.
      {"Mapped BFields", {}, KeyMappedBFields},                                              // 106
      {"Sheath_Thermionic_Surface", {}, KeySheathThermionicSurface},                         // 107
      {"Sheath_FieldEmission_Surface", {}, KeySheathFieldEmissionSurface},                   // 108
      {"Sheath_Density_Surface", {}, KeySheathDensitySurface},                               // 109
      {"Bulk Sheath Model = True", {}, SetSwitch<&PicSettings::bulkSheathModel, true>},      // 110
      {"PIC_Max_Iterations", {}, KeyPicMaxIterations},                                       // 111
      {"PIC_Injection_Number", {}, KeyPicInjectionNumber},                                   // 112
      {"PIC_Recombination = Linear", {}, SetSwitch<&PicSettings::picRecombination, false>},  // 113
      {"PIC_Elem_Write = Max", {}, KeyPicElemWriteMax},                                      // 114
      {"PIC_Elem_Write = Min", {}, KeyPicElemWriteMin},                                      // 115
      {"PIC_Particle_Scatter = False",
       {},
       SetSwitch<&PicSettings::picParticleScatter, false>},                                // 116
      {"FEMChargeTracking = True", {}, SetSwitch<&PicSettings::femChargeTracking, true>},  // 117
      {"PIC_Isotropy", {}, KeyPicIsotropy},                                                // 118
      {"PIC_Fixed_DT", {"PIC_Fixed_DT = False"}, KeyPicFixedDt},                           // 119
      {"SLPIC_Fixed_Vel", {"SLPIC_Fixed_Vel = False"}, KeySlpicFixedVel},                  // 120
      {"PIC_Low_Res = False", {}, KeyPicLowResFalse},                                      // 121
      {"PIC_Smoothing = True", {}, KeyPicSmoothing},                                       // 122
      {"Deterministic = True", {}, KeyDeterministic},                                      // 123
      {"PIC_Plasma Model = ECSim", {}, KeyPicPlasmaModelEcsim},                            // 124
      {"PIC_Renormalize = False", {}, KeyPicRenormalizeFalse},                             // 125
      {"PIC_Loss_Surface", {}, KeyPicLossSurface},                                         // 126
      {"SLPIC = True", {}, KeySlpic},                                                      // 127
      {"PIC_Track_Out = True", {}, KeyPicTrackOut},                                        // 128
      {"PIC_Flux = True", {}, KeyPicFlux},                                                 // 129
      {"PIC_FEM_SEY = True", {}, SetSwitch<&SetupSwitches::picFemSey, true>},              // 130
      {"PIC_Hybrid = True", {}, SetSwitch<&PicSettings::picHybrid, true>},                 // 131
      {"PIC_Temp_Width", {}, KeyPicTempWidth},                                             // 132
      {"EEDF_Plot", {}, KeyEedfPlot},                                                      // 133
      {"PIC Sheath Model", {}, KeyPicSheathModel},                                         // 134
      {"Simple_SEY", {}, KeySimpleSey},                                                    // 135
      {"Implicit Upper Scale", {}, KeyImplicitUpperScale},                                 // 136
      {"DC_Bias", {}, KeyDcBias},                                                          // 137
      {"Convective Bias", {}, KeyConvectiveBias},                                          // 138
      {"Fluid File Write = Iterations",
       {},
       SetSwitch<&FluidSettings::fluidFileWriteIterations, true>},  // 139
      {"Minimal File Writing = True",
       {},
       SetSwitch<&OutputDeckSettings::minimalFileWriting, true>},                           // 140
      {"Fixed Debye", {}, KeyFixedDebye},                                                   // 141
      {"Asymptotic Initial Potentials = True", {}, KeyAsymptoticInitialPotentials},         // 142
      {"Fluid Static = True", {}, KeyFluidStatic},                                          // 143
      {"RoughSurface", {}, KeyRoughSurface},                                                // 144
      {"HDF5 =", {}, KeyHdf5},                                                              // 145
      {"HDF5Parallel =", {}, KeyHdf5Parallel},                                              // 146
      {"ArcReset", {}, SetSwitch<&OutputDeckSettings::arcReset, true>},                     // 147
      {"ReverseBoundaries = True", {}, SetSwitch<&MeshSettings::reverseBoundaries, true>},  // 148
      {"MeshDeformation = True", {}, KeyMeshDeformation},                                   // 149
      {"Mesh_Motion", {}, KeyMeshMotion},                                                   // 150
  };
  // Returned by reference: a caller that copied the table and kept addresses into the copy would
  // lose them with it.
  return table;
}

// Decides a single row without regard to the others; the priority between rows is settled in
// KeysForLine.
bool LineHoldsKey(const CallKey& key, std::string_view line) {
  // A plain substring search: case and inner blanks must agree, and there are no word boundaries.
  // "Lumped=False" does not hold "Lumped = False", while "PIC_MDensity_Surface" does hold
  // "Density". A new short key can therefore catch lines meant for longer ones.
  if (line.find(key.key) == std::string_view::npos) return false;
  // One excluded text anywhere on the line is enough to reject the row, even if the key also
  // stands there on its own. "Fluid_Body" contains "Body", but the exclusion turns row 71 down and
  // the search goes on to row 73. With an empty list the key alone decides.
  for (auto excluded : key.exclusions) {
    if (line.find(excluded) != std::string_view::npos) return false;
  }
  return true;
}

// The result is empty, or exactly one first-group row, or one or more tail rows. A first-group hit
// hides the tail completely, so the two groups are never mixed in one answer. The pointers refer
// to the static table and are not owned by the caller.
std::vector<const CallKey*> KeysForLine(std::string_view line) {
  std::vector<const CallKey*> keys;
  // A '#' at any position silences the whole line, not only the text after it: "MaxIter = 500 #
  // coarse" yields no key. ReadOutsideMainPass applies the same test, and the two must stay in
  // step, or commented lines would look like unknown keys.
  if (line.find('#') != std::string_view::npos) return keys;
  const auto& table = CallKeyTable();
  // The second bound keeps the index inside the table if firstGroupKeyCount is ever larger than
  // the number of rows.
  for (std::size_t k = 0; k < firstGroupKeyCount && k < table.size(); ++k) {
    if (LineHoldsKey(table[k], line)) {
      keys.push_back(&table[k]);
      // Stops at the first hit. For "Nonlinear Tolerance = 1e-6" row 33 matches and is returned;
      // going on would also add row 39, "Tolerance", and the same line would set two different
      // values.
      return keys;
    }
  }
  // Reached only when no first-group key took the line, so a tail key that contains a first-group
  // key needs an exclusion on that row. "Sheath_Density_Surface" (109) gets here only because
  // "Density" (90) excludes it. Matches are collected in table order, not in the order written:
  // "PIC_Hybrid = True PIC_Flux = True" gives row 129 and then row 131.
  for (std::size_t k = firstGroupKeyCount; k < table.size(); ++k) {
    if (LineHoldsKey(table[k], line)) keys.push_back(&table[k]);
  }
  return keys;
}

// Keys that are looked for elsewhere than in the main pass. KeysForLine does not consult this
// list, so being named here does not keep a line from the table: "Deterministic = True" is also
// row 123 and is matched there as well.
std::span<const std::string_view> OtherPassKeys() {
  // Static storage is required, since the returned span only points at the array and would dangle
  // if the array were local to the call.
  static constexpr std::string_view keys[] = {
      // the pre-scan
      "FullWave", "FieldsOff = True", "PIC_Temp_Replacement = True", "FluidComps",
      "Deterministic = True",
      // the volume-mesh context
      "Timestep Controls A", "Timestep Controls B", "ArcStep Size"};
  return keys;
}

// Tells whether a line without a match is still a legitimate one. It also returns true for lines
// the main pass does take, because those contain a table key too, so the answer means something
// only after KeysForLine came back empty. A misspelling such as "Maxiter 500" passes none of the
// tests and gives false.
bool ReadOutsideMainPass(std::string_view line) {
  if (line.find('#') != std::string_view::npos) return true;
  // An empty line counts as blank too. The '\r' matters for decks with Windows line endings, where
  // an otherwise blank line still holds that character.
  if (line.find_first_not_of(" \t\r\v\f") == std::string_view::npos) return true;
  for (const std::string_view key : OtherPassKeys()) {
    if (line.find(key) != std::string_view::npos) return true;
  }
  // A key in a form that its exclusions make the main pass skip ("PIC_Fixed_DT = False") is a
  // setting written to be ignored, not a misspelling.
  const auto& table = CallKeyTable();
  // Compares the bare key text instead of calling LineHoldsKey, which would apply the exclusions
  // and answer false for just these lines. "Joule Heating = False" is another case: it is not row
  // 35, and "Heating" bars it from "Heat" (81), yet it contains "Heat" and so counts as known.
  return std::any_of(table.begin(), table.end(), [line](const CallKey& key) {
    return line.find(key.key) != std::string_view::npos;
  });
}

namespace {
// Shared by all value readers, which lets a reader deep inside a handler report a bad word without
// passing it back through its return value. It holds at most one entry and does not know which
// line the entry came from.
std::optional<BadCallValue> pendingBadValue;
}  // namespace

// The first note wins and later ones are dropped until TakeBadCallValue empties the slot, so a
// line with two bad words is reported by the earlier one read. The token is copied into a string
// because the view may refer to a word that is gone by the time the note is taken.
void NoteBadCallValue(std::string_view token, NumberCheck check) {
  if (!pendingBadValue) pendingBadValue = BadCallValue{std::string(token), check};
}

// Reading and clearing are one step. If a note were left in place, it would be blamed on a later
// line and would also block that line's own note.
std::optional<BadCallValue> TakeBadCallValue() {
  return std::exchange(pendingBadValue, std::nullopt);
}

// Places the stream just before the first value. Words are counted from the start of the line, not
// from where the key was found, and only whitespace separates them. With 3 discarded words,
// "Nonlinear Iterations = 20" leaves "20" to be read, but "Nonlinear Iterations=20" has only two
// words and leaves nothing.
CallValues::CallValues(const std::string& line, int discardedWords) : stream_(line) {
  std::string word;
  // If the line runs out of words, the extraction fails and the stream stays in its failed state,
  // so later reads from it fail as well instead of returning a wrong word.
  for (int i = 0; i < discardedWords; ++i) stream_ >> word;
}

// Returning Continue lets the pass go on to the following lines. A row with this handler still
// counts as a match in KeysForLine, so its line is recognised although no setting changes.
CallOutcome TakeLine(ReadNew&, const CallLine&) { return CallOutcome::Continue; }
