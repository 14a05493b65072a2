#pragma once
// Handlers of the charge.call keys, one per key or small group, defined in the topic files
// CallKeys<Topic>.cpp. Each takes the global object and the line.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DeckConditions.h"
#include "core/FieldImport.h"
#include "decks/CallKeys.h"

// The record of `r` that a key table's member belongs to: the records mixed into ReadNew are `r`
// itself, the others are held by name. The key table includes the headers of the records it names.
template <class Member>
struct MemberRecord;
template <class Record, class T>
struct MemberRecord<T Record::*> {
  using type = Record;
};

struct FluidSettings;
struct MeshSettings;
struct OutputDeckSettings;
struct PicSettings;
struct SetupSwitches;

template <class Record, class Sim>
Record& RecordOf(Sim& r) {
  if constexpr (std::is_base_of_v<Record, Sim>) {
    return r;
  } else if constexpr (std::is_same_v<Record, FluidSettings>) {
    return r.fluidSettings;
  } else if constexpr (std::is_same_v<Record, MeshSettings>) {
    return r.meshSettings;
  } else if constexpr (std::is_same_v<Record, OutputDeckSettings>) {
    return r.outputDeckSettings;
  } else if constexpr (std::is_same_v<Record, PicSettings>) {
    return r.picSettings;
  } else {
    static_assert(std::is_same_v<Record, SetupSwitches>, "a record the key table does not name");
    return r.setupSwitches;
  }
}

// Keys that only set a switch, or only read one value of their line, name the member in the key
// table itself.
template <auto Member, auto Value>
CallOutcome SetSwitch(ReadNew& r, const CallLine&) {
  RecordOf<typename MemberRecord<decltype(Member)>::type>(r).*Member = Value;
  return CallOutcome::Continue;
}

template <auto Member, int DiscardedWords>
CallOutcome ReadValue(ReadNew& r, const CallLine& line) {
  ReadOne(RecordOf<typename MemberRecord<decltype(Member)>::type>(r).*Member, line, DiscardedWords);
  return CallOutcome::Continue;
}

// A key without behaviour of its own yet: the line is taken and nothing changes.
CallOutcome TakeLine(ReadNew&, const CallLine&);

// Schedule, System Coupling switches and fluid options (CallKeysSchedule.cpp).
CallOutcome KeyIntervals(ReadNew&, const CallLine&);
CallOutcome KeyFluidInter(ReadNew&, const CallLine&);
CallOutcome KeySyscOverride(ReadNew&, const CallLine&);
CallOutcome KeyOverrideTime(ReadNew&, const CallLine&);
CallOutcome KeyPicCoupleTime(ReadNew&, const CallLine&);
CallOutcome KeySyscScalarIn(ReadNew&, const CallLine&);
CallOutcome KeySyscScalarOut(ReadNew&, const CallLine&);
CallOutcome KeySyscVectorIn(ReadNew&, const CallLine&);
CallOutcome KeySyscVectorOut(ReadNew&, const CallLine&);
CallOutcome KeySizes(ReadNew&, const CallLine&);
CallOutcome KeyOutput(ReadNew&, const CallLine&);
CallOutcome KeyFluidStep(ReadNew&, const CallLine&);
CallOutcome KeyFluidOut(ReadNew&, const CallLine&);
CallOutcome KeyFluidTrackConserved(ReadNew&, const CallLine&);
CallOutcome KeyFluidCycles(ReadNew&, const CallLine&);
CallOutcome KeyCoupledFluidCycles(ReadNew&, const CallLine&);
CallOutcome KeyStabilizeMomentumTransfer(ReadNew&, const CallLine&);
CallOutcome KeyFluidStabilizedModerate(ReadNew&, const CallLine&);
CallOutcome KeyCoarseGrainedChemkin(ReadNew&, const CallLine&);
CallOutcome KeyPressureGrad(ReadNew&, const CallLine&);
CallOutcome KeyCompressible(ReadNew&, const CallLine&);
CallOutcome KeyImportFluidRates(ReadNew&, const CallLine&);
CallOutcome KeyJouleHeating(ReadNew&, const CallLine&);
CallOutcome KeyRatePreprocess(ReadNew&, const CallLine&);

// Linear solver, mesh options and conductive scaling (CallKeysSolver.cpp).
CallOutcome KeyPolynomial(ReadNew&, const CallLine&);
CallOutcome KeyMaxIter(ReadNew&, const CallLine&);
CallOutcome KeyTolerance(ReadNew&, const CallLine&);
CallOutcome KeyMinVolVal(ReadNew&, const CallLine&);
CallOutcome KeyPrecondition(ReadNew&, const CallLine&);
CallOutcome KeyAdaptMesh(ReadNew&, const CallLine&);
CallOutcome KeyAdaptLimit(ReadNew&, const CallLine&);
CallOutcome KeyConductiveScaling(ReadNew&, const CallLine&);
CallOutcome KeyConductiveSteps(ReadNew&, const CallLine&);

// Keys shared with the pre-scan (CallPreScan.cpp).
CallOutcome KeyDeterministic(ReadNew&, const CallLine&);

// Volume sources (CallKeysSources.cpp).
CallOutcome KeyCoupled(ReadNew&, const CallLine&);
CallOutcome KeyParticlePic(ReadNew&, const CallLine&);
CallOutcome KeyPicSource(ReadNew&, const CallLine&);
CallOutcome KeyPicConductivity(ReadNew&, const CallLine&);
CallOutcome KeyFluidSource(ReadNew&, const CallLine&);
CallOutcome KeyFluidConductivity(ReadNew&, const CallLine&);
CallOutcome KeyPicNonlinear(ReadNew&, const CallLine&);
CallOutcome KeyRfNonlinear(ReadNew&, const CallLine&);
CallOutcome KeyPicBarometric(ReadNew&, const CallLine&);
CallOutcome KeyEvaluateFlux(ReadNew&, const CallLine&);
CallOutcome KeyNielModel(ReadNew&, const CallLine&);
CallOutcome KeyBarometricHist(ReadNew&, const CallLine&);
CallOutcome KeyNonlinearHist(ReadNew&, const CallLine&);
CallOutcome KeyPicSourceHist(ReadNew&, const CallLine&);
CallOutcome KeyPicDvLimit(ReadNew&, const CallLine&);
CallOutcome KeySharedSurfaceMatrixFalse(ReadNew&, const CallLine&);
CallOutcome KeyFluxResolution(ReadNew&, const CallLine&);
CallOutcome KeyFluxEnergyBins(ReadNew&, const CallLine&);
CallOutcome KeyNodeBased(ReadNew&, const CallLine&);
CallOutcome KeyAnalytic(ReadNew&, const CallLine&);
CallOutcome KeyXVel(ReadNew&, const CallLine&);
CallOutcome KeyYVel(ReadNew&, const CallLine&);
CallOutcome KeyZVel(ReadNew&, const CallLine&);
CallOutcome KeyHeat(ReadNew&, const CallLine&);
CallOutcome KeyEmWave(ReadNew&, const CallLine&);
CallOutcome KeyFluidNull(ReadNew&, const CallLine&);

// Bodies (CallKeysBodies.cpp).
CallOutcome KeyBody(ReadNew&, const CallLine&);
CallOutcome KeyPicBody(ReadNew&, const CallLine&);
CallOutcome KeyFluidBody(ReadNew&, const CallLine&);
CallOutcome KeyFluidParticleMass(ReadNew&, const CallLine&);
CallOutcome KeyFluidParticleCharge(ReadNew&, const CallLine&);
CallOutcome KeyInitTemp(ReadNew&, const CallLine&);
CallOutcome KeyInitDens(ReadNew&, const CallLine&);
CallOutcome KeyInitVx(ReadNew&, const CallLine&);
CallOutcome KeyInitVy(ReadNew&, const CallLine&);
CallOutcome KeyInitVz(ReadNew&, const CallLine&);

// Electric and vector-potential boundary conditions (CallKeysBoundaries.cpp).
CallOutcome KeyBoundary(ReadNew&, const CallLine&);
CallOutcome KeySeyBoundary(ReadNew&, const CallLine&);
CallOutcome KeySycBoundary(ReadNew&, const CallLine&);
CallOutcome KeyVectorBoundaryX(ReadNew&, const CallLine&);
CallOutcome KeyVectorBoundaryY(ReadNew&, const CallLine&);
CallOutcome KeyVectorBoundaryZ(ReadNew&, const CallLine&);

// Fluid boundary conditions (CallKeysFluidBoundaries.cpp).
CallOutcome KeyChemkinSurface(ReadNew&, const CallLine&);
CallOutcome KeyTemperature(ReadNew&, const CallLine&);
CallOutcome KeyDensity(ReadNew&, const CallLine&);
CallOutcome KeyVelocityBoundaryX(ReadNew&, const CallLine&);
CallOutcome KeyVelocityBoundaryY(ReadNew&, const CallLine&);
CallOutcome KeyVelocityBoundaryZ(ReadNew&, const CallLine&);
// Sizes the per-component fluid lists to fluidComponentCount empty entries (particle mass
// 5.1e-26 kg, charge 0 e) and empties the initial-value lists; runs before the first line.
void SizeFluidCallLists(ReadNew&);

// Materials, imported and background fields (CallKeysMaterials.cpp).
CallOutcome KeyFieldImport(ReadNew&, const CallLine&);
CallOutcome KeyMaterial(ReadNew&, const CallLine&);
CallOutcome KeyFluidMaterial(ReadNew&, const CallLine&);
CallOutcome KeyPicBackgroundEx(ReadNew&, const CallLine&);
CallOutcome KeyPicBackgroundEy(ReadNew&, const CallLine&);
CallOutcome KeyPicBackgroundEz(ReadNew&, const CallLine&);
CallOutcome KeyPicBackgroundBx(ReadNew&, const CallLine&);
CallOutcome KeyPicBackgroundBy(ReadNew&, const CallLine&);
CallOutcome KeyPicBackgroundBz(ReadNew&, const CallLine&);
CallOutcome KeyMappedBFields(ReadNew&, const CallLine&);
// After the last line, when fieldImportOn: the "Field Import is On" block, then one record per
// import number (ascending), named and oriented by its line and read by `readFile` (the field
// solver's reader, which clears the status when the file does not open); a record whose status is
// then not 1 sets deckError.
void BuildFieldImports(ReadNew&, void (*readFile)(FieldImport&));

// Particle-model surfaces, sheath surfaces and particle options (CallKeysPic.cpp).
CallOutcome KeyPicThermionicSurface(ReadNew&, const CallLine&);
CallOutcome KeyPicFieldEmissionSurface(ReadNew&, const CallLine&);
CallOutcome KeyPicDensitySurface(ReadNew&, const CallLine&);
CallOutcome KeyPicMDensitySurface(ReadNew&, const CallLine&);
CallOutcome KeyPicOpenSurface(ReadNew&, const CallLine&);
CallOutcome KeySheathThermionicSurface(ReadNew&, const CallLine&);
CallOutcome KeySheathFieldEmissionSurface(ReadNew&, const CallLine&);
CallOutcome KeySheathDensitySurface(ReadNew&, const CallLine&);
CallOutcome KeyPicMaxIterations(ReadNew&, const CallLine&);
CallOutcome KeyPicInjectionNumber(ReadNew&, const CallLine&);
CallOutcome KeyPicElemWriteMax(ReadNew&, const CallLine&);
CallOutcome KeyPicElemWriteMin(ReadNew&, const CallLine&);
CallOutcome KeyPicIsotropy(ReadNew&, const CallLine&);
CallOutcome KeyPicFixedDt(ReadNew&, const CallLine&);
CallOutcome KeySlpicFixedVel(ReadNew&, const CallLine&);
CallOutcome KeyPicLowResFalse(ReadNew&, const CallLine&);
CallOutcome KeyPicSmoothing(ReadNew&, const CallLine&);
CallOutcome KeyPicPlasmaModelEcsim(ReadNew&, const CallLine&);
CallOutcome KeyPicRenormalizeFalse(ReadNew&, const CallLine&);
CallOutcome KeyPicLossSurface(ReadNew&, const CallLine&);
CallOutcome KeySlpic(ReadNew&, const CallLine&);
CallOutcome KeyPicTrackOut(ReadNew&, const CallLine&);
CallOutcome KeyPicFlux(ReadNew&, const CallLine&);
CallOutcome KeyPicTempWidth(ReadNew&, const CallLine&);
CallOutcome KeyEedfPlot(ReadNew&, const CallLine&);
CallOutcome KeyPicSheathModel(ReadNew&, const CallLine&);
CallOutcome KeySimpleSey(ReadNew&, const CallLine&);
CallOutcome KeyImplicitUpperScale(ReadNew&, const CallLine&);
CallOutcome KeyDcBias(ReadNew&, const CallLine&);

// Output, roughness, mesh deformation and motion (CallKeysOutput.cpp).
CallOutcome KeyConvectiveBias(ReadNew&, const CallLine&);
CallOutcome KeyFixedDebye(ReadNew&, const CallLine&);
CallOutcome KeyAsymptoticInitialPotentials(ReadNew&, const CallLine&);
CallOutcome KeyFluidStatic(ReadNew&, const CallLine&);
CallOutcome KeyRoughSurface(ReadNew&, const CallLine&);
CallOutcome KeyHdf5(ReadNew&, const CallLine&);
CallOutcome KeyHdf5Parallel(ReadNew&, const CallLine&);
CallOutcome KeyMeshDeformation(ReadNew&, const CallLine&);
CallOutcome KeyMeshMotion(ReadNew&, const CallLine&);

// Tools shared by the condition keys (CallKeysDataFiles.cpp).
// The whitespace-separated words of a line.
std::vector<std::string> LineWords(const std::string& line);
// A value word names a data file when it contains ".dat" anywhere.
bool NamesDataFile(std::string_view word);
// A value word read as a double or an int. A word that is not a whole, finite number of the type
// reads as 0 and is noted as a bad value of the line (NoteBadCallValue).
double WordNumber(const std::string& word);
int WordInt(const std::string& word);
// The fluid component number that begins a line; -1 when the first word is not a whole number
// (the keys then end the pass with their format message).
int LeadingComponent(const std::string& line);
// Appends the (time, value) rows of a data file to `table`. A line whose first word is not written
// like a number (a blank line, a heading) is skipped; a row must give both numbers, whole and
// finite, and is kept when both are above -1e30. The first refused row is named in `problem`.
struct TimeTableRead {
  bool opened = false;
  std::string problem;  // "<file> line <n>: ..." of the first refused row; empty when none
};
TimeTableRead ReadTimeTable(const std::string& name, TimeTable& table);
// Which error text a data file that does not open gets.
enum class DataFileUse { Source, Boundary, Background };
// ReadTimeTable; when the file does not open the framed "Error opening <use> data file: " message
// and deckError, when a row was refused its framed message and deckError. False when the file did
// not open.
bool LoadDataFile(ReadNew&, DataFileUse, const std::string& name, TimeTable& table);
// The value-or-file rule: a number gives {valueType: number}; a data file gives {fileType: 0} with
// its rows in `table`, or {valueType: 0} after the error message when it does not open.
DeckCondition ValueOrFile(ReadNew&, DataFileUse, const std::string& word,
                          std::string_view valueType, std::string_view fileType, TimeTable& table);
// A line that ends before a value it must give: framed message naming the line, and deckError.
void ReportIncompleteLine(ReadNew&, const CallLine&);
// A value the deck cannot take: the framed "charge.call line <n>: <problem>" with the line under
// it, and deckError; the pass goes on and the deck checks stop the run.
void RefuseCallLine(ReadNew&, const CallLine&, std::string_view problem);
// An index on the line is out of range: the message followed on its line by the asterisks,
// deckError, and the pass ends.
CallOutcome EndPassOnFormat(ReadNew&, std::string_view message);
// For a handler that ends the pass on a block of its own: the one-line cause (the problem and
// what to change), named with the line on standard error.
void NoteFormatError(std::string cause);
// The message of the last EndPassOnFormat or NoteFormatError (empty when none); forgets it.
std::string TakeFormatError();
