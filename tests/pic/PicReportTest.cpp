// The particle model's end-of-update reports on one and several processes: the density and
// temperature plots, the electron energy distribution, the flux record and its reset, the surface
// hits gathered for surface charging, the cycle averages, the conservation report, the energy
// tracking and the track snapshots.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/OutputDeckSettings.h"
#include "core/OutputFormat.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/SurfaceTables.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"
#include "pic/picChargeSetup.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<double> Numbers(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

PlasmaEnvironment Species(int kind) {
  PlasmaEnvironment e;
  e.species = kind;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

// Every process a compute process, or (with three processes or more) world rank 1 off the main
// host, so that compute indices differ from world ranks; a shared working directory; the
// 48-tetrahedron unit cube with element e on process e modulo the process count; a field solver
// with zero fields; a model with an electron and an ion environment and every report option off.
class PicReport : public testing::TestWithParam<bool> {
protected:
  ProcessLayoutScope layout{GetParam() ? ProcessLayoutScope::Hosts::rankOneElsewhere
                                       : ProcessLayoutScope::Hosts::one};
  LogCapture log;
  ScratchDirectory dir{ScratchDirectory::Scope::job, "plexa_pic_report_"};
  std::unique_ptr<picCharge> pic;
  MPI_Comm savedComm = sim.problemComm;
  int savedParts = sim.partCount;

  void SetUp() override {
    if (!layout.Compute()) return;
    LoadGlobalBox(TetBox(2));
    sim.problemComm = computeComm;
    sim.partCount = computeCount;
    const std::size_t P = sim.nodes.size(), E = sim.elements.size();
    sim.fem = std::make_unique<femCharge>();
    sim.fem->currentTime = 0.0;
    sim.fem->potential.assign(P, 0.0);
    sim.fem->eField.assign(4, std::vector<double>(P, 0.0));
    sim.ownedNodes.assign(static_cast<std::size_t>(computeCount), {});
    for (std::size_t i = 0; i < P; ++i) {
      sim.ownedNodes[i % static_cast<std::size_t>(computeCount)].push_back(static_cast<int>(i));
    }
    for (auto* rows :
         {&sim.elementMoments.elementDensity, &sim.elementMoments.elementTemperature,
          &sim.picArrays.elementEnergy, &sim.elementMoments.elementMomentumX,
          &sim.elementMoments.elementMomentumY, &sim.elementMoments.elementMomentumZ}) {
      rows->assign(3, std::vector<double>(E, 0.0));
    }
    sim.elementMoments.picElementCharge.assign(E, 0.0);
    sim.electronEnvironment = 0;
    sim.elmerOutput = false;
    sim.picSettings.picFluxOn = false;
    sim.surfaceChargingOn = false;
    sim.picSettings.eedfPlot = false;
    sim.fluidSettings.fluidCycles = false;
    sim.fluidOn = false;
    sim.setupSwitches.picSheathModel = false;
    sim.picSettings.ecsimDiagnostic = false;
    sim.picSettings.picTrackOut = false;
    pic = std::make_unique<picCharge>();
    pic->environments = {Species(1), Species(2)};
    pic->liveCount = {0.0, 0.0};
    pic->ResizeSlots(64);
  }
  void TearDown() override {
    pic.reset();
    sim.problemComm = savedComm;
    sim.partCount = savedParts;
  }

  int Me() const { return static_cast<int>(ComputeIndex()); }
  int Processes() const { return computeCount; }
  bool Root() const { return worldRank == rootRank; }

  std::size_t Add(int environment, int element, const Point3& v, double weight, double charge) {
    const std::size_t i = pic->particleCount++;
    pic->environmentIndex[i] = environment;
    pic->element[i] = element;
    pic->alive[i] = 1;
    pic->mass[i] = environment == 0 ? electronMass : protonMass;
    pic->weight[i] = weight;
    pic->charge[i] = charge;
    pic->inverseGamma[i] = 1.0;
    pic->velocityX[i] = v[0];
    pic->velocityY[i] = v[1];
    pic->velocityZ[i] = v[2];
    return i;
  }

  // The root's file, read after every process has written its part.
  std::string RootFile(const std::string& name) {
    MPI_Barrier(computeComm);
    return Root() ? ReadFile(name) : std::string();
  }
};

TEST_P(PicReport, PlotLinesHoldTimeAndExtremesAndMeanOverTheWholeMesh) {
  if (!layout.Compute()) return;
  // Only the even elements are particle elements, dealt round the processes; the mean still
  // divides by all 48 elements of the mesh.
  const int E = static_cast<int>(sim.elements.size());
  sim.picProcessElements.assign(static_cast<std::size_t>(Processes()), {});
  for (int e = 0; e < E; e += 2) {
    sim.picProcessElements[static_cast<std::size_t>((e / 2) % Processes())].push_back(e);
  }
  double evenSum = 0.0;
  for (int e = 0; e < E; ++e) {
    // Electrons at e + 1 eV and 1e6 (e + 1) m^-3; ions at 0.5 eV and 2e6 m^-3.
    sim.elementMoments.elementTemperature[1][e] = (e + 1) / 6.242e18;
    sim.elementMoments.elementDensity[1][e] = 1e6 * (e + 1);
    sim.elementMoments.elementTemperature[2][e] = 0.5 / 6.242e18;
    sim.elementMoments.elementDensity[2][e] = 2e6;
    if (e % 2 == 0) evenSum += e + 1;
  }
  sim.fem->currentTime = 1e-6;
  pic->WriteSimplePlots();
  sim.fem->currentTime = 2e-6;
  pic->WriteSimplePlots();
  EXPECT_NEAR(pic->meanElectronTemperature, evenSum / E, 1e-9);

  const std::string temp = RootFile("simple_plot_pic_temp.dat");
  const std::string dens = RootFile("simple_plot_pic_dens.dat");
  if (!Root()) return;
  const auto tempLines = Lines(temp);
  ASSERT_EQ(tempLines.size(), 2u) << temp;
  EXPECT_EQ(tempLines[1], "2.0000e-06 1.0000e+00 4.7000e+01 " + FormatScientific(evenSum / E, 4) +
                              " 5.0000e-01 5.0000e-01 " + FormatScientific(0.5 * 24 / E, 4));
  const auto densLines = Lines(dens);
  ASSERT_EQ(densLines.size(), 2u);
  for (const std::string& line : densLines) EXPECT_EQ(Numbers(line).size(), 1u + 3u * 2u) << line;
  EXPECT_EQ(Numbers(densLines[0])[1], 1e6);
  EXPECT_EQ(Numbers(densLines[0])[2], 4.7e7);
  EXPECT_EQ(Numbers(densLines[0])[4], 2e6);
}

TEST_P(PicReport, EnergyDistributionBinsLiveParticlesInTheMeshOnTheRoot) {
  if (!layout.Compute()) return;
  sim.picSettings.eedfPlot = true;
  sim.picSettings.eedfBins = 4;
  sim.picSettings.eedfSteps = {2};
  const double c = speedOfLight;
  // The speed of an electron of kinetic energy E eV.
  const auto speed = [c](double eV) {
    const double gamma = 1.0 + eV / 6.242e18 / (electronMass * c * c);
    return c * std::sqrt(1.0 - 1.0 / (gamma * gamma));
  };
  struct Case {
    double eV;
    double weight;
    int element;
    int alive;
  };
  // Bins of 2.5 eV from 0: at rest in bin 0, 3 eV in bin 1, 9.9 eV in bin 3; 10.5 eV, a removed
  // slot and a particle outside the mesh are not counted.
  const std::vector<Case> cases = {{0.0, 1.0, 0, 1},  {3.0, 2.0, 1, 1},  {9.9, 4.0, 2, 1},
                                   {10.5, 8.0, 3, 1}, {3.0, 16.0, 4, 0}, {3.0, 32.0, -1, 1}};
  for (const Case& k : cases) {
    const std::size_t i = Add(0, k.element, {speed(k.eV), 0.0, 0.0}, k.weight, -elementaryCharge);
    pic->alive[i] = k.alive;
  }
  sim.picSettings.eedfMinEnergy = 0.0;
  sim.picSettings.eedfMaxEnergy = 10.0;
  pic->updateCount = 1;
  pic->ReportUpdate();  // not an EEDF update
  pic->updateCount = 2;
  sim.fem->currentTime = 3e-9;
  pic->ReportUpdate();
  const double P = Processes();
  std::string text = RootFile("simple_plot_eedf.dat");
  if (Root()) {
    EXPECT_EQ(text,
              "\n******************************\n***** Simulation Update ******\n"
              "******************************\n\nCurrent time: 3.000000000000e-09\n"
              "0.000000000000e+00 " +
                  FormatScientific(1.0 * P, 12) + "\n" + "2.500000000000e+00 " +
                  FormatScientific(2.0 * P, 12) + "\n" + "5.000000000000e+00 0.000000000000e+00\n" +
                  "7.500000000000e+00 " + FormatScientific(4.0 * P, 12) + "\n\n");
  }
  // A particle at rest sits exactly on an upper edge at 0 eV: it goes into the last bin.
  MPI_Barrier(computeComm);
  if (Root()) std::filesystem::remove("simple_plot_eedf.dat");
  sim.picSettings.eedfMinEnergy = -1.0;
  sim.picSettings.eedfMaxEnergy = 0.0;
  pic->ReportUpdate();
  text = RootFile("simple_plot_eedf.dat");
  if (Root()) {
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 11u) << text;
    EXPECT_EQ(lines[9], "-2.500000000000e-01 " + FormatScientific(1.0 * P, 12));
  }
}

TEST_P(PicReport, FluxRecordsSumEveryProcessAndHoldOnlyTheirOwnUpdate) {
  if (!layout.Compute()) return;
  sim.picSettings.picFluxOn = true;
  pic->fluxInterval = 3;
  pic->fluxTally.assign(3, std::vector<double>(sim.nodes.size(), 0.0));
  pic->OpenResultFiles();
  for (int update = 1; update <= 6; ++update) {
    pic->updateCount = update;
    pic->subStepCount = 2.0;
    // Every process books a hit on node 0 by an electron and, on process 0 only, one on node 1
    // by an ion.
    pic->fluxTally[0][0] += 1.0;
    pic->fluxTally[1][0] += 1.0;
    if (Me() == 0) {
      pic->fluxTally[0][1] += 4.0;
      pic->fluxTally[2][1] += 4.0;
    }
    sim.fem->currentTime = update * 1e-9;
    pic->ReportUpdate();
    for (const auto& row : pic->fluxTally) {
      for (const double v : row) ASSERT_EQ(v, 0.0) << "update " << update;
    }
  }
  pic->CloseResultFiles();
  const std::string text = RootFile("picFLUX_results.dat");
  if (!Root()) return;
  EXPECT_EQ(Count(text, "Simulation Update"), 2u);
  EXPECT_NE(text.find("Current time: 3.000000000e-09"), std::string::npos);
  EXPECT_NE(text.find("Current time: 6.000000000e-09"), std::string::npos);
  const std::string half = FormatScientific(0.5 * Processes(), 6);
  for (const std::string& line : Lines(text)) {
    const auto v = Numbers(line);
    if (v.size() != 7) continue;
    if (v[0] == 0.0) {
      EXPECT_EQ(line.substr(55), half + std::string(15 - half.size(), ' ') + half +
                                     std::string(15 - half.size(), ' ') + "0.000000e+00   ");
    }
    if (v[0] == 1.0) {
      EXPECT_EQ(v[4], 2.0);
      EXPECT_EQ(v[5], 0.0);
      EXPECT_EQ(v[6], 2.0);
    }
  }
}

TEST_P(PicReport, SurfaceHitsOfEveryProcessFollowEachOtherInProcessOrder) {
  if (!layout.Compute()) return;
  sim.surfaceChargingOn = true;
  sim.surfaceTables.surfaceTriangles.assign(3, {1, 2, 3});
  // Row 0 has no hits; on row 1 process p books p + 1 hits; row 2 only the last process.
  pic->surfaceHitBookedCharge.assign(3, {});
  pic->surfaceHitBookedEnergy.assign(3, {});
  const int me = Me();
  for (int k = 0; k <= me; ++k) {
    pic->surfaceHitBookedCharge[1].push_back(-(10.0 * me + k));
    pic->surfaceHitBookedEnergy[1].push_back(10.0 * me + k);
  }
  if (me == Processes() - 1) {
    pic->surfaceHitBookedCharge[2] = {7.0, 8.0};
    pic->surfaceHitBookedEnergy[2] = {0.0, 1.5};
  }
  pic->updateCount = 1;
  pic->ReportUpdate();
  std::vector<double> charges, energies;
  for (int p = 0; p < Processes(); ++p) {
    for (int k = 0; k <= p; ++k) {
      charges.push_back(-(10.0 * p + k));
      energies.push_back(10.0 * p + k);
    }
  }
  ASSERT_EQ(pic->surfaceHitCharge.size(), 3u);
  EXPECT_TRUE(pic->surfaceHitCharge[0].empty());
  EXPECT_TRUE(pic->surfaceHitEnergy[0].empty());
  EXPECT_EQ(pic->surfaceHitCharge[1], charges);
  EXPECT_EQ(pic->surfaceHitEnergy[1], energies);
  EXPECT_EQ(pic->surfaceHitCharge[2], (std::vector<double>{7.0, 8.0}));
  EXPECT_EQ(pic->surfaceHitEnergy[2], (std::vector<double>{0.0, 1.5}));
}

TEST_P(PicReport, CyclesEndOnWholeMultiplesOfTheCycleTime) {
  if (!layout.Compute()) return;
  sim.fluidSettings.fluidCycles = true;
  sim.fluidSettings.fluidCycleTime = 1e-6;
  pic->OpenResultFiles();
  const std::vector<double> clocks = {4e-7, 8e-7, 1.2e-6, 1.6e-6, 2.0e-6};
  std::vector<double> records;
  for (std::size_t u = 0; u < clocks.size(); ++u) {
    sim.fem->currentTime = clocks[u];
    sim.fem->potential.assign(sim.nodes.size(), static_cast<double>(u + 1));
    pic->updateCount = static_cast<int>(u + 1);
    pic->ReportUpdate();
    records.push_back(pic->cycleCount);
  }
  EXPECT_EQ(records, (std::vector<double>{0, 0, 1, 1, 2}));
  const std::string text = RootFile("cycle0CHARGE_results.dat");
  if (!Root()) return;
  // The first window averages the potentials 1, 2 and 3; the second 4 and 5.
  std::vector<double> potentials;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("0         ", 0) == 0) potentials.push_back(Numbers(line)[4]);
  }
  EXPECT_EQ(potentials, (std::vector<double>{2.0, 4.5}));
  EXPECT_EQ(Count(text, "Current time: 1.200000000000e-06"), 1u);
}

// The "By Particles" numbers of the conservation report in this process's log.
std::vector<double> ByParticles(const std::string& logText) {
  std::vector<double> values;
  for (const std::string& line : Lines(logText)) {
    if (line.rfind("By Particles: ", 0) == 0) values = Numbers(line.substr(14));
  }
  return values;
}

TEST_P(PicReport, ClosedBoxKeepsItsParticleCountWhenParticlesChangeProcess) {
  if (!layout.Compute()) return;
  // Every process puts a particle of weight 2 into every element; most belong to another process
  // and move there. Nothing leaves the box and nothing collides.
  const int E = static_cast<int>(sim.elements.size());
  pic->ResizeSlots(static_cast<std::size_t>(3 * E));
  for (int e = 0; e < E; ++e) {
    Add(e % 2, (e + Me()) % E, {1e5, -2e5, 0.0}, 2.0, (e % 2 == 0 ? -2.0 : 2.0) * elementaryCharge);
  }
  pic->ReportConservation();
  const std::vector<double> before = ByParticles(log.str());
  log.Clear();
  pic->MigrateParticles();
  pic->ReportConservation();
  const std::vector<double> after = ByParticles(log.str());
  ASSERT_EQ(before.size(), 6u) << log.str();
  ASSERT_EQ(after.size(), 6u) << log.str();
  const double P = Processes();
  // energy, px, py, pz, then the number of real particles, then the charge.
  EXPECT_EQ(before[4], 2.0 * E * P);
  EXPECT_EQ(after[4], before[4]);
  // Sums in another order round differently; the count of whole particles does not.
  const double e = elementaryCharge;
  EXPECT_NEAR(before[5], 0.0, 1e-12 * e);
  EXPECT_NEAR(after[5], 0.0, 1e-12 * e);
  const double mass = E / 2 * 2.0 * (electronMass + protonMass) * P;
  EXPECT_NEAR(before[1], 1e5 * mass, 1e-3 * 1e5 * mass);
  EXPECT_NEAR(before[2], -2e5 * mass, 1e-3 * 2e5 * mass);
  EXPECT_NEAR(after[1], before[1], 1e-12 * before[1]);
  EXPECT_NEAR(after[0], before[0], 1e-12 * before[0]);
  EXPECT_TRUE(log.HasLine("Fluid Rates: 0.0000e+00 0.0000e+00"));
}

TEST_P(PicReport, ConservationReportPrintsTheNumberBeforeTheCharge) {
  if (!layout.Compute()) return;
  // One electron of weight 3 at rest, counted once however many processes there are.
  if (Me() == 0) Add(0, 0, {0.0, 0.0, 0.0}, 3.0, -3.0 * elementaryCharge);
  const double V = sim.GetElementVolume(5);
  sim.elementMoments.elementDensity[1][5] = 7.0 / V;
  sim.picArrays.elementEnergy[1][5] = 1.5e-19;
  sim.elementMoments.picElementCharge[5] = -4.0 / V;
  pic->ReportConservation();
  const auto lines = log.Lines();
  std::vector<double> elements, particles = ByParticles(log.str());
  for (const std::string& line : lines) {
    if (line.rfind("By Elements: ", 0) == 0) elements = Numbers(line.substr(13));
  }
  ASSERT_EQ(elements.size(), 6u);
  EXPECT_NEAR(elements[0], 1.5e-19, 1e-23);
  EXPECT_NEAR(elements[4], 7.0, 1e-3);
  EXPECT_NEAR(elements[5], -4.0, 1e-3);
  ASSERT_EQ(particles.size(), 6u);
  EXPECT_EQ(particles[0], 0.0);
  EXPECT_EQ(particles[4], 3.0);
  EXPECT_NEAR(particles[5], -3.0 * elementaryCharge, 1e-4 * elementaryCharge);
  EXPECT_TRUE(log.HasLine("Conservation: Energy, Momentum (x,y,z), Number, Charge"));
}

TEST_P(PicReport, EnergyTrackingHasItsHeadThenOneLinePerUpdate) {
  if (!layout.Compute()) return;
  sim.picSettings.ecsimDiagnostic = true;
  // A uniform field of 100 V/m in the unit cube holds 0.5 eps0 E^2 joules.
  sim.fem->eField[0].assign(sim.nodes.size(), 100.0);
  if (Me() == 0) Add(0, 0, {1e6, 0.0, 0.0}, 1.0, -elementaryCharge);
  const double q = 1.60142445e-19;
  const double field = 0.5 * vacuumPermittivity * 1e4;
  const double kinetic = 0.5 * electronMass * 1e12;
  pic->WriteEnergyTracking();
  sim.fem->currentTime = 1e-9;
  pic->velocityX[0] = 2e6;  // only on process 0, which holds the particle
  pic->WriteEnergyTracking();
  const std::string text = RootFile("energy_tracking.dat");
  if (!Root()) return;
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "Time Energy(minus externals) Delta-Source Delta-Rates Delta-Loss %-Change");
  const auto first = Numbers(lines[1]);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_NEAR(first[6], field / q, 1e-5 * field / q);
  EXPECT_NEAR(first[7], kinetic / q, 1e-5 * kinetic / q);
  EXPECT_NEAR(first[1], first[6] + first[7], 1e-5 * first[1]);
  EXPECT_EQ(first[5], 0.0);
  const auto second = Numbers(lines[2]);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(second[0], 1e-9);
  EXPECT_NEAR(second[5], 3.0 * kinetic * 100.0 / (field + kinetic), 1e-4 * second[5]);
  // The log keeps the number format the previous writer left: here the default one.
  EXPECT_TRUE(log.HasLine("Mass Total 9.10938e-31")) << log.str();
}

TEST_P(PicReport, AUniformFieldHoldsItsEnergyOnEveryElementShape) {
  if (!layout.Compute()) return;
  sim.picSettings.ecsimDiagnostic = true;
  // A box of unit volume, cells of unequal sides, a uniform field of (60, -80, 0) V/m: it holds
  // 0.5 eps0 E^2 joules whatever the shape of its elements, each node weighing the volume its
  // shape function integrates to (an eighth of each hexahedron around it, not a quarter).
  const double q = 1.60142445e-19;
  const double field = 0.5 * vacuumPermittivity * 1e4;
  for (const BoxElementKind kind : {BoxElementKind::tetrahedra, BoxElementKind::hexahedra,
                                    BoxElementKind::prisms, BoxElementKind::mixed}) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    BoxMeshSpec spec;
    spec.cells = {3, 2, 2};
    spec.size = {2.0, 0.5, 1.0};
    spec.kind = kind;
    LoadGlobalBox(spec);
    const std::size_t P = sim.nodes.size();
    sim.ownedNodes.assign(static_cast<std::size_t>(computeCount), {});
    for (std::size_t i = 0; i < P; ++i) {
      sim.ownedNodes[i % static_cast<std::size_t>(computeCount)].push_back(static_cast<int>(i));
    }
    sim.fem->eField.assign(4, std::vector<double>(P, 0.0));
    sim.fem->eField[0].assign(P, 60.0);
    sim.fem->eField[1].assign(P, -80.0);
    pic->WriteEnergyTracking();
    const std::string text = RootFile("energy_tracking.dat");
    if (!Root()) continue;
    const auto lines = Lines(text);
    ASSERT_FALSE(lines.empty());
    const auto last = Numbers(lines.back());
    ASSERT_EQ(last.size(), 8u) << text;
    EXPECT_NEAR(last[6], field / q, 1e-5 * field / q);
  }
}

TEST_P(PicReport, TrackSnapshotsNameTheirUpdateAndLabelTheSpecies) {
  if (!layout.Compute()) return;
  sim.picSettings.picTrackOut = true;
  sim.picSettings.picTrackOutPeriod = 2;
  sim.picSettings.picTrackOutCount = 2;
  for (int k = 0; k < 3; ++k) {
    const std::size_t i = Add(1 - k % 2, 0, {0.0, 0.0, 0.0}, 1.0, 0.0);
    pic->previousPositionX[i] = 0.25 * k;
    pic->positionX[i] = 1.0 / 3.0;
    pic->positionZ[i] = -1e-7;
  }
  pic->alive[0] = 0;  // a removed slot is still written
  for (int update = 1; update <= 4; ++update) {
    pic->updateCount = update;
    pic->WriteEnergyTracking();
  }
  const std::string second = RootFile("PIC_track_2_.dat");
  const std::string fourth = RootFile("PIC_track_4_.dat");
  if (!Root()) {
    EXPECT_FALSE(std::filesystem::exists("PIC_track_1_.dat"));
    return;
  }
  EXPECT_FALSE(std::filesystem::exists("PIC_track_1_.dat"));
  EXPECT_FALSE(std::filesystem::exists("PIC_track_3_.dat"));
  EXPECT_EQ(second, "proton 0 0 0 0.333333 0 -1e-07\ne- 0.25 0 0 0.333333 0 -1e-07\n");
  EXPECT_EQ(fourth, second);
}

TEST_P(PicReport, APlotFileThatCannotBeOpenedIsReportedOnceAndTheOtherIsWritten) {
  if (!layout.Compute()) return;
  ResetOutputFailureReports();
  if (Root()) std::filesystem::create_directory("simple_plot_pic_temp.dat");
  MPI_Barrier(computeComm);
  pic->WriteSimplePlots();
  pic->WriteSimplePlots();
  const std::string dens = RootFile("simple_plot_pic_dens.dat");
  if (Root()) {
    EXPECT_EQ(Count(log.str(), "simple_plot_pic_temp.dat"), 1u) << log.str();
    EXPECT_EQ(Lines(dens).size(), 2u);
    EXPECT_TRUE(RunFailureNoted());
  }
  ClearRunFailure();
  ResetOutputFailureReports();
}

TEST_P(PicReport, SheathRecordsFollowTheSetUpHeaderUntilMinimalWritingStopsThem) {
  if (!layout.Compute()) return;
  const std::size_t P = sim.nodes.size();
  sim.setupSwitches.picSheathModel = true;
  sim.elmerOutput = true;
  sim.outputDeckSettings.minimalFileWriting = false;
  sim.scheduleSettings.fluidIntervals = {3, 4};
  sim.picArrays.sheathNodes = {2};
  for (auto* v : {&sim.picArrays.sheathNodePotential, &sim.picArrays.sheathNodeDebyeLength,
                  &sim.picArrays.sheathNodeProbeDistance, &sim.picArrays.sheathNodeEdgeVelocity,
                  &sim.picArrays.sheathNodeEdgePotential}) {
    v->assign(P, 0.0);
  }
  for (auto& v : sim.picArrays.sheathNodeMomentum) v.assign(P, 0.0);
  // Node 3 holds a value but is no sheath node: it is written as zero.
  sim.picArrays.sheathNodePotential[2] = -4.0;
  sim.picArrays.sheathNodePotential[3] = 9.0;
  sim.picArrays.sheathNodeProbeDistance[2] = 1e-3;
  sim.pic = std::make_unique<picCharge>();
  sim.pic->OpenResultFiles();
  for (const double t : {1e-9, 2e-9}) {
    sim.fem->currentTime = t;
    WriteSheathSurfaceResults();
  }
  sim.outputDeckSettings.minimalFileWriting = true;
  WriteSheathSurfaceResults();
  sim.outputDeckSettings.minimalFileWriting = false;
  sim.pic = std::make_unique<picCharge>();  // closes the stream
  const std::string text = RootFile("sheathSURFACE_results.dat");
  sim.setupSwitches.picSheathModel = false;
  sim.picArrays.sheathNodes.clear();
  if (!Root()) return;
  const auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  // Seven fluid steps announced, eleven values per node.
  EXPECT_EQ(lines[0].rfind("   " + std::to_string(P) + "   0   11   7 scalar: plasmav0 ", 0), 0u)
      << lines[0];
  std::vector<std::size_t> records;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind("#time", 0) == 0) records.push_back(k);
  }
  ASSERT_EQ(records.size(), 2u) << text;
  EXPECT_EQ(lines[records[1]], "#time      2     2  2.000000000e-09");
  const auto node2 = Numbers(lines[records[1] + 3]);
  ASSERT_EQ(node2.size(), 11u);
  EXPECT_EQ(node2[0], -4.0);
  EXPECT_EQ(node2[10], 1e-3);
  EXPECT_EQ(Numbers(lines[records[1] + 4])[0], 0.0);
  EXPECT_EQ(lines.size(), records[1] + 1 + P);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PicReport, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("OneOffHost") : "AllOnHost";
                         });

}  // namespace
