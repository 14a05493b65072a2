/*
 * Table-driven tests that give deck lines for the particle keys and some related ones to the
 * reader, then check what is left in ReadNew. A case holds a name, the deck lines, a check on the
 * settings, the expected log texts and, where a key reads a data file, that file's name and
 * contents. One parameterised test serves three groups: surface keys, options with their limits,
 * and output with mesh motion. The checks see the state after the reader's closing steps, so a
 * switch can read false here while the values stored beside it remain.
 */
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CallDeckCase.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"

namespace {

using Rows = TimeTable;
using V3 = std::array<double, 3>;

// Adds nothing to the base fixture; it exists so that these cases form a suite of their own, with
// three instantiations sharing one test body.
class PicKeys : public CallDeckTest {};

// The body stays this short because the case arrives as the test parameter; new behaviour is
// covered by adding a DeckCase, not another test.
TEST_P(PicKeys, DeckLeavesSettingsAndLog) { RunCase(); }

// Mind the numbering in this group: the emission and density maps use the surface number as
// written, while the open and loss maps count from zero on both levels.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, PicKeys,
    testing::Values(
        DeckCase{"ThermionicPresets",
                 {"PIC_Thermionic_Surface 4 ="},
                 [](const ReadNew& r) {
                   // A line with nothing after the equals sign is still a request for emission, so
                   // the switch comes on.
                   EXPECT_TRUE(r.setupSwitches.picSurfaceEmission);
                   // With no numbers given, the presets are 2.0 and 1500 K, and the temperature is
                   // stored in eV: 1500 / 11604.525 is about 0.129. The third value repeats the
                   // first.
                   EXPECT_EQ(r.picSettings.picThermionicSurfaces.at(4),
                             (V3{2.0, 1500 / 11604.525, 2.0}));
                 },
                 {}},
        DeckCase{"ThermionicKelvinToEvAndLaterLineWins",
                 {"PIC_Thermionic_Surface 2 = 3 1000 0.5", "PIC_Thermionic_Surface 2 = 2.5 1800"},
                 [](const ReadNew& r) {
                   // The second line for surface 2 replaces the entry of the first; nothing is
                   // appended.
                   EXPECT_EQ(r.picSettings.picThermionicSurfaces.size(), 1u);
                   // The later line has no third number, so that slot takes its own first value,
                   // 2.5, and not the 0.5 left by the earlier line. The expected temperature is
                   // written as a division because the comparison of doubles is exact.
                   EXPECT_EQ(r.picSettings.picThermionicSurfaces.at(2),
                             (V3{2.5, 1800 / 11604.525, 2.5}));
                 },
                 {}},
        DeckCase{"FieldEmissionZeroTemperatureIsTheWorkFunction",
                 {"PIC_FieldEmission_Surface 3 = 5.1 0", "PIC_FieldEmission_Surface 1 ="},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.setupSwitches.picSurfaceEmission);
                   // A second number of 0 is replaced by the first, so 5.1 0 is stored as 5.1
                   // twice.
                   EXPECT_EQ(r.picSettings.picFieldEmissionSurfaces.at(3),
                             (std::array<double, 2>{5.1, 5.1}));
                   // The empty form has a preset too: 4.5 in both slots.
                   EXPECT_EQ(r.picSettings.picFieldEmissionSurfaces.at(1),
                             (std::array<double, 2>{4.5, 4.5}));
                 },
                 {}},
        DeckCase{
            "SheathSurfacesLeaveTheEmissionSwitch",
            {"Sheath_Thermionic_Surface 1 = 2 1500 PIC_Smoothing = True",
             "Sheath_FieldEmission_Surface 2 = 4 1"},
            [](const ReadNew& r) {
              // Sheath surfaces go into maps of their own and must not turn on the particle
              // emission switch.
              EXPECT_FALSE(r.setupSwitches.picSurfaceEmission);
              // The word after 1500 is another key, not a number, so the third value falls back to
              // the first, 2.
              EXPECT_EQ(r.picSettings.sheathThermionicSurfaces.at(1), (V3{2, 1500 / 11604.525, 2}));
              // A second number other than 0 is kept as written, here 1, without the kelvin
              // conversion of the thermionic keys.
              EXPECT_EQ(r.picSettings.sheathFieldEmissionSurfaces.at(2),
                        (std::array<double, 2>{4, 1}));
              EXPECT_TRUE(r.picSettings.picSmoothing);  // a tail line acts for every key it holds
            },
            {"PIC Smoothing is On"}},
        DeckCase{
            "DensityRecordsKeepOlderOnes",
            {"PIC_Density_Surface 2 = 1 5e10 1 2 3", "PIC_Density_Surface 2 = 1",
             "PIC_MDensity_Surface 2 = 3 rows.dat"},
            [](const ReadNew& r) {
              EXPECT_TRUE(r.picSettings.picDensitySurfacesOn);
              // Three lines for surface 2 give three tables in deck order. A plain number becomes
              // one row at time 0, a missing number gives 1e11, and the file gives its two numeric
              // rows, with the heading "t n" skipped.
              EXPECT_EQ(r.picSettings.picDensitySurfaceTables.at(2),
                        (std::vector<Rows>{{{0, 5e10}}, {{0, 1e11}}, {{0, 1}, {2, 4}}}));
              // Runs parallel to the tables: entry i belongs to table i. Lines without velocity
              // numbers get 0, 0, -1e10, so a record can't lack an entry and shift the later ones.
              EXPECT_EQ(r.picSettings.picDensitySurfaceVelocities.at(2),
                        (std::vector<V3>{{1, 2, 3}, {0, 0, -1e10}, {0, 0, -1e10}}));
              // Maps the first number of a line to its newest record. Key 1 pointed at record 0
              // after the first line and at record 1 after the second; record 0 stays in the
              // vectors, but no key leads to it any more.
              EXPECT_EQ(r.picSettings.picDensitySurfaceIndex.at(2),
                        (std::map<int, int>{{1, 1}, {3, 2}}));
              // The records given by a number are marked 1, the PIC_MDensity record read from a
              // file is marked 0.
              EXPECT_EQ(r.picSettings.picDensitySurfaceFixed.at(2),
                        (std::map<int, int>{{1, 1}, {3, 0}}));
              // This map counts surfaces from zero, so surface 2 appears as 1, unlike the density
              // maps above.
              EXPECT_EQ(r.picSettings.picDensityEnvironments, (std::map<int, bool>{{1, true}}));
            },
            {},
            {{"rows.dat", "t n\n0 1\n2 4\n"}}},
        DeckCase{"SheathDensityMissingFile",
                 {"Sheath_Density_Surface 1 = 2 gone.dat 5"},
                 [](const ReadNew& r) {
                   // A data file that can't be opened marks the deck as faulty, but the record is
                   // still made.
                   EXPECT_TRUE(r.deckError);
                   // One table without rows, not an empty list: the placeholder keeps tables,
                   // velocities and index in step.
                   EXPECT_EQ(r.picSettings.sheathDensitySurfaceTables.at(1),
                             (std::vector<Rows>{{}}));
                   // The single velocity number fills the first component; the other two stay at
                   // the sheath default of -1.1e10, which differs from the -1e10 of the particle
                   // key.
                   EXPECT_EQ(r.picSettings.sheathDensitySurfaceVelocities.at(1),
                             (std::vector<V3>{{5, -1.1e10, -1.1e10}}));
                   // Key 2 leads to record 0, so a lookup still finds the entry whose table is
                   // empty.
                   EXPECT_EQ(r.picSettings.sheathDensitySurfaceIndex.at(1).at(2), 0);
                   // The sheath key leaves the switch of the particle density surfaces alone.
                   EXPECT_FALSE(r.picSettings.picDensitySurfacesOn);
                 },
                 {"Error opening source data file: gone.dat"}},
        DeckCase{"OpenSurfaceFractionHeldAtOne",
                 {"PIC_Open_Surface 3 = 1 2.5", "PIC_Open_Surface 4 = 1 0",
                  "PIC_Open_Surface 5 = 1 -0.3", "PIC_Open_Surface 6 = 2 0.5"},
                 [](const ReadNew& r) {
                   // One accepted line is enough to turn the switch on. A deck whose sole line is
                   // refused leaves it off, as the next case shows.
                   EXPECT_TRUE(r.picSettings.picOpenSurfacesOn);
                   // Comparing the whole inner map shows what was refused as well: 2.5 is held at
                   // 1.0, while 0 and -0.3 store nothing for surfaces 4 and 5. The line for
                   // surface 6 has first number 2 and so belongs under key 1, not 0.
                   EXPECT_EQ(r.picSettings.picOpenSurfaces.at(0),
                             (std::unordered_map<int, double>{{2, 1.0}}));
                 },
                 {}},
        DeckCase{"OpenSurfaceRefusedLeavesTheSwitch",
                 {"PIC_Open_Surface 4 = 1 0"},
                 [](const ReadNew& r) { EXPECT_FALSE(r.picSettings.picOpenSurfacesOn); },
                 {}},
        DeckCase{"LossSurfaceOutOfRange",
                 {"PIC_Loss_Surface 2 = 1 1.2", "PIC_Loss_Surface 3 = 1 0.4"},
                 [](const ReadNew& r) {
                   // The valid second line turns this on; the refused first line does not stop the
                   // reading.
                   EXPECT_TRUE(r.picSettings.picLossSurfacesOn);
                   // Here a value above 1 is refused and logged, not held at 1 as for open
                   // surfaces: 1.2 is dropped, and the later 0.4 is stored under surface index 2.
                   EXPECT_EQ(r.picSettings.picLossSurfaces.at(0),
                             (std::unordered_map<int, double>{{2, 0.4}}));
                 },
                 {"Problem with PIC Loss Surface", "2 1 1.2"}}),
    DeckCaseName);

// Single-value options: limits, fallbacks, missing values and several keys on one line. The
// expected log texts show the value after limiting, not the one written in the deck.
INSTANTIATE_TEST_SUITE_P(
    Options, PicKeys,
    testing::Values(
        DeckCase{"Clamps",
                 {"PIC_Isotropy = -2", "PIC_Fixed_DT = 0", "SLPIC_Fixed_Vel = 3e5",
                  "PIC_Temp_Width = 0.95", "PIC Sheath Model 2 = 5 1234.9"},
                 [](const ReadNew& r) {
                   // The accepted range ends at 0.001 below and, in the next case, 0.999 above, so
                   // neither 0 nor 1 can be stored.
                   EXPECT_EQ(r.picSettings.picIsotropy, 0.001);
                   // The number 0 still turns the fixed step on; the word False is what leaves it
                   // off.
                   EXPECT_TRUE(r.picSettings.picFixedDtOn);
                   // The step is raised from 0 to 1e-15, so it can't become zero or vanish from
                   // the time advance.
                   EXPECT_EQ(r.picSettings.picFixedDt, 1e-15);
                   EXPECT_EQ(r.picSettings.slpicFixedVelocity, 3e5);
                   // Out of range means the fallback 0.1, not the nearest limit: 0.95 gives 0.1,
                   // while 0.9 in the next case is accepted as it is.
                   EXPECT_EQ(r.picTempWidth, 0.1);
                   // The switch itself is cleared after the pass without the particle model.
                   EXPECT_FALSE(r.setupSwitches.picSheathModel);
                   // The struct holds the two numbers in reverse deck order. From "5 1234.9", 5 is
                   // raised to 20 and 1234.9 is cut to 1234, giving {1234, 20}, while the log
                   // prints 20 1234. Surface 2 is stored under 1.
                   EXPECT_EQ(r.picSettings.picSheathModels.at(1), (PicSheathInput{1234, 20}));
                 },
                 {"PIC Isotropy Set 0.001", "Fixed TimeStep for PIC 1e-15",
                  "Fixed Velocity Limiting for PIC 300000", "PIC Sheath Model", "Surface: 2",
                  "Inputs: 20 1234"}},
        DeckCase{"UpperClamps",
                 {"PIC_Isotropy = 1", "PIC Sheath Model 1 = 5000 -7.8", "PIC_Temp_Width = 0.9"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.picSettings.picIsotropy, 0.999);
                   // The first number is capped at 1000, and the second is cut towards zero, so
                   // -7.8 becomes -7 and not -8.
                   EXPECT_EQ(r.picSettings.picSheathModels.at(0), (PicSheathInput{-7, 1000}));
                   EXPECT_EQ(r.picTempWidth, 0.9);
                 },
                 {"PIC Isotropy Set 0.999", "Inputs: 1000 -7"}},
        DeckCase{"FalseFormsSetNothing",
                 {"PIC_Fixed_DT = False", "SLPIC_Fixed_Vel = False"},
                 [](const ReadNew& r) {
                   // False must be recognised before the value is read as a number; taken as 0 it
                   // would turn the fixed step on at 1e-15.
                   EXPECT_FALSE(r.picSettings.picFixedDtOn);
                   EXPECT_FALSE(r.picSettings.slpicFixedVelocityOn);
                 },
                 {}},
        DeckCase{"MissingNumberIsReported",
                 {"PIC_Fixed_DT =", "DC_Bias ="},
                 [](const ReadNew& r) {
                   // A missing number is not treated as 0 either: the option stays off and the
                   // line is reported with its number and text.
                   EXPECT_FALSE(r.picSettings.picFixedDtOn);
                   EXPECT_EQ(r.picSettings.dcBias, 0.0);
                   // Both lines are reported, so the first missing value doesn't end the reading.
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Missing value on charge.call line 1: PIC_Fixed_DT =",
                  "Missing value on charge.call line 2: DC_Bias ="}},
        DeckCase{"SeveralTailKeysOnOneLine",
                 {"PIC_Renormalize = False PIC_Low_Res = False PIC_Hybrid = True"},
                 [](const ReadNew& r) {
                   // Three keys share one line, and each must find the word after its own equals
                   // sign, not the first or last one on the line.
                   EXPECT_FALSE(r.picSettings.picRenormalize);
                   EXPECT_FALSE(r.picLowResolutionGrid);
                   EXPECT_TRUE(r.picSettings.picHybrid);
                 },
                 {"PIC Renormalize False", "PIC Low Resolution Grid: Off"}},
        DeckCase{"Switches",
                 {"Bulk Sheath Model = True", "PIC_Recombination = Linear",
                  "PIC_Particle_Scatter = False", "FEMChargeTracking = True", "PIC_FEM_SEY = True",
                  "PIC_Max_Iterations = 40", "PIC_Injection_Number = 7", "Implicit Upper Scale = 3",
                  "PIC_Flux = True 5"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.picSettings.bulkSheathModel);
                   // The word Linear leaves this flag false.
                   EXPECT_FALSE(r.picSettings.picRecombination);
                   EXPECT_FALSE(r.picSettings.picParticleScatter);
                   EXPECT_TRUE(r.picSettings.femChargeTracking);
                   EXPECT_TRUE(r.setupSwitches.picFemSey);
                   EXPECT_EQ(r.picMaxIterations, 40);
                   EXPECT_EQ(r.picSettings.picInjectionNumber, 7);
                   EXPECT_EQ(r.picSettings.implicitUpperScale, 3u);
                   // One line carries both the switch and the period: True turns it on, and the 5
                   // after it is stored separately.
                   EXPECT_TRUE(r.picSettings.picFluxOn);
                   EXPECT_EQ(r.picFluxPeriod, 5);
                 },
                 {}},
        DeckCase{"ElementWriteModes",
                 {"PIC_Elem_Write = Max"},
                 [](const ReadNew& r) { EXPECT_EQ(r.picSettings.picElementWriteMode, 1); },
                 {"PIC: Max based element writing" + std::string(logFrame)}},
        DeckCase{"EcsimDiagnosticFirst",
                 {"PIC_Plasma Model = ECSim Diagnostic", "SLPIC = True Plasma"},
                 [](const ReadNew& r) {
                   // The diagnostic form also selects the model, which is why two ECSim texts are
                   // expected in the log.
                   EXPECT_TRUE(r.picSettings.ecsimDiagnostic);
                   // The word Plasma after True sets a second flag beside the main one.
                   EXPECT_TRUE(r.picSettings.slpicOn && r.picSettings.slpicPlasma);
                   // The closing steps turn ECSim off without the particle model.
                   EXPECT_FALSE(r.setupSwitches.ecsim);
                   EXPECT_EQ(r.femSettings.debyeRadiusFactor, 0.0);
                   EXPECT_FALSE(r.femSettings.asymptoticInitialPotentials);
                 },
                 {"ECSim Diagnostic", "ECSim PIC Model", "SLPIC True"}},
        DeckCase{"TrackOutDefaultsAndFloor",
                 {"PIC_Track_Out = True 0"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.picSettings.picTrackOut);
                   // A period of 0 is raised to 1, and the count, which the line leaves out, is
                   // 1000.
                   EXPECT_EQ(r.picSettings.picTrackOutPeriod, 1);
                   EXPECT_EQ(r.picSettings.picTrackOutCount, 1000);
                 },
                 {"PIC_Track_Out: 1 1000"}},
        DeckCase{"EedfStepsOnlyWithAUsableRange",
                 {"EEDF_Plot = Range 0 50 100 10 20 x 30"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.picSettings.eedfPlot);
                   EXPECT_EQ(r.picSettings.eedfBins, 100);
                   // After the range 0 to 50 and the 100 bins come the steps. Reading stops at the
                   // first word that is no number, so the 30 behind x is lost.
                   EXPECT_EQ(r.picSettings.eedfSteps, (std::set<int>{10, 20}));
                 },
                 {"EEDF Plot Indicated"}},
        DeckCase{"EedfEmptyRange",
                 {"EEDF_Plot = Range 50 50 100 10"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.picSettings.eedfPlot);
                   // With equal bounds the range has no width: the plot flag stays on, but step 10
                   // is not taken.
                   EXPECT_TRUE(r.picSettings.eedfSteps.empty());
                 },
                 {}},
        DeckCase{"SeyAndBias",
                 {"Simple_SEY = 0.25", "DC_Bias = -20"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.picSettings.simpleSeyCoefficient, 0.25);
                   // Negative values are allowed here and pass through without a limit.
                   EXPECT_EQ(r.picSettings.dcBias, -20.0);
                 },
                 {"Simple SEY Coefficient 0.25", "Direct Current Bias -20"}}),
    DeckCaseName);

// Output keys, rough surfaces, fluid and mesh switches, and mesh motion. Surface and volume
// numbers in this group are stored counting from zero.
INSTANTIATE_TEST_SUITE_P(
    OutputAndMotion, PicKeys,
    testing::Values(
        DeckCase{"Hdf5Levels",
                 {"HDF5 = 4"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.setupSwitches.hdf5Output);
                   // HDF5 and HDF5Parallel share a beginning, so these cases check in both
                   // directions that one key doesn't trigger the other.
                   EXPECT_FALSE(r.setupSwitches.hdf5Parallel);
                   EXPECT_EQ(r.outputDeckSettings.hdf5Deflate, 4);
                 },
                 {}},
        DeckCase{"Hdf5ParallelIsNotHdf5",
                 {"HDF5 =", "HDF5Parallel = 9"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.setupSwitches.hdf5Output && r.setupSwitches.hdf5Parallel);
                   // Both keys write the same deflate level; the plain line gives none here, so
                   // the 9 of the parallel line stands.
                   EXPECT_EQ(r.outputDeckSettings.hdf5Deflate, 9);
                 },
                 {}},
        DeckCase{"Hdf5ParallelAlone",
                 {"HDF5Parallel = 2"},
                 [](const ReadNew& r) {
                   EXPECT_FALSE(r.setupSwitches.hdf5Output);
                   EXPECT_TRUE(r.setupSwitches.hdf5Parallel);
                 },
                 {}},
        DeckCase{"Hdf5DeflateOutOfRangeRefused",
                 {"HDF5 = 3", "HDF5Parallel = 12"},
                 [](const ReadNew& r) {
                   // A level outside 0 to 9 is refused, not limited: 12 leaves the earlier 3 in
                   // place and marks the deck as faulty.
                   EXPECT_EQ(r.outputDeckSettings.hdf5Deflate, 3);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"HDF5 deflate level 12 is outside 0 to 9 (charge.call line 2)"}},
        DeckCase{"RoughSurfaces",
                 {"RoughSurface 3 = 2.5 0", "RoughSurface 4 = 2.5 1.5", "RoughSurface 0 = 9"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.femSettings.roughSurfacesOn &&
                               r.femSettings.roughSurfaceSecondFactorsOn);
                   // Surfaces 3 and 4 are stored as 2 and 3. Surface 0 adds no entry, since it
                   // would become -1.
                   EXPECT_EQ(r.femSettings.roughSurfaceBoundaries, (std::vector<int>{2, 3}));
                   EXPECT_EQ(r.femSettings.roughSurfaceFactors, (std::vector<double>{2.5, 2.5}));
                   // A second factor of 0 counts as not given, so this list has one entry against
                   // two boundaries; its positions do not match those of the boundary list.
                   EXPECT_EQ(r.femSettings.roughSurfaceSecondFactors, (std::vector<double>{1.5}));
                 },
                 {"Roughing Surface 3 2.5", "Roughing Surface 4 2.5 1.5"}},
        DeckCase{
            "SwitchesAndBlocks",
            {"Convective Bias = 2", "Fluid File Write = Iterations", "Minimal File Writing = True",
             "Fixed Debye = 1e-3", "Asymptotic Initial Potentials = True", "Fluid Static = True",
             "xArcResetx", "ReverseBoundaries = True", "MeshDeformation = True"},
            [](const ReadNew& r) {
              EXPECT_TRUE(r.fluidSettings.convectiveBiasOn);
              EXPECT_EQ(r.fluidSettings.convectiveBias, 2);
              EXPECT_TRUE(r.fluidSettings.fluidFileWriteIterations &&
                          r.outputDeckSettings.minimalFileWriting);
              EXPECT_TRUE(r.femSettings.fixedDebyeOn);
              EXPECT_EQ(r.femSettings.fixedDebyeLength, 1e-3);
              // The line is logged, yet the flag reads false at the end, so the log text alone
              // doesn't tell the final setting.
              EXPECT_FALSE(r.femSettings.asymptoticInitialPotentials);
              // The deck writes xArcResetx: the key is found inside a longer word and needs
              // neither an equals sign nor a value.
              EXPECT_TRUE(r.fluidSettings.fluidStatic && r.outputDeckSettings.arcReset &&
                          r.meshSettings.reverseBoundaries);
              EXPECT_TRUE(r.meshSettings.meshDeformation);
            },
            {"Fluid Solver: Convective Bias 2", "Asymptotic Initial Potentials",
             "Fluid Static is True", "Mesh Deformation is True"}},
        DeckCase{"MeshMotionRowsNeedAPositiveTime",
                 {"Mesh_Motion = motion.dat 2 5"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.meshSettings.movingVolumes, (std::vector<int>{1, 4}));
                   // The same volumes are held as a list and as a set, and the two must agree: 2
                   // and 5 become 1 and 4 in both.
                   EXPECT_EQ(r.meshSettings.movingVolumeSet, (std::set<int>{1, 4}));
                   EXPECT_TRUE(r.setupSwitches.meshMotion);
                   // Of the file's rows two remain. The heading, the row at time 0, the blank line
                   // and the row with two coordinates are dropped, and what is left is time, x, y,
                   // z.
                   EXPECT_EQ(r.setupSwitches.meshMotionSteps,
                             (std::vector<std::vector<double>>{{1e-6, 1, 2, 3}, {2e-6, 2, 2, 2}}));
                 },
                 {"Mesh Motion is Turned On"},
                 {{"motion.dat", "time x y z\n0 5 5 5\n1e-6 1 2 3\n\n1.5e-6 4 4\n2e-6 2 2 2\n"}}},
        DeckCase{"MeshMotionWithoutPositiveTimes",
                 {"Mesh_Motion = motion.dat 1"},
                 [](const ReadNew& r) {
                   // Times 0 and -1 leave no usable row, so motion stays off although the file was
                   // found.
                   EXPECT_FALSE(r.setupSwitches.meshMotion);
                   // The volume is recorded whether or not motion comes on, so this list can't
                   // stand in for the switch.
                   EXPECT_EQ(r.meshSettings.movingVolumes, (std::vector<int>{0}));
                 },
                 {},
                 {{"motion.dat", "0 1 1 1\n-1 2 2 2\n"}}},
        DeckCase{"MeshMotionFileMissing",
                 {"Mesh_Motion = gone.dat 1"},
                 [](const ReadNew& r) {
                   EXPECT_FALSE(r.setupSwitches.meshMotion);
                   // A missing motion file is logged without marking the deck as faulty, unlike
                   // the missing density file above.
                   EXPECT_FALSE(r.deckError);
                 },
                 {"Error opening gone.dat"}}),
    DeckCaseName);

}  // namespace
