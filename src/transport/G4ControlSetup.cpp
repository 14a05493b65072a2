// The radiation-transport run control: toolkit set-up, run blocks, the averaging of the tallies
// over the processes and the accessors the field solver and the writers read.

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "G4GDMLParser.hh"
#include "G4LogicalVolume.hh"
#include "G4LogicalVolumeStore.hh"
#include "G4RunManager.hh"
#include "G4RunManagerKernel.hh"
#include "G4Threading.hh"
#include "G4UIcommandStatus.hh"
#include "G4UImanager.hh"
#include "G4ios.hh"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceTables.h"
#include "core/TransportSettings.h"
#include "fem/femCharge.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "platform/MpiRuntime.h"
#include "transport/G4Control.h"
#include "transport/PhysicsList.h"
#include "transport/PlumeSource.h"
#include "transport/PlumeState.h"
#include "transport/QuenActionInitialization.h"
#include "transport/QuenBoundaryBuilder.h"
#include "transport/QuenDetectorConstruction.h"
#include "transport/QuenRunAction.h"
#include "transport/SourceDeck.h"

namespace {
constexpr const char* modelFileName = "G4_model.gdml";
constexpr const char* masterMacroFileName = "mast_plexa_int.in";

// Applied at set-up and before every run block when the toolkit is to stay quiet.
constexpr const char* quietCommands[] = {"/control/verbose 0",
                                         "/run/verbose 0",
                                         "/event/verbose 0",
                                         "/tracking/verbose 0",
                                         "/geometry/navigator/verbose 0",
                                         "/geometry/test/verbosity 0",
                                         "/geometry/test/tolerance 1.0e-6 m"};

std::ostream& Log() { return *logStream; }

// A set-up step's name, with "VERBOSE=1".
void Label(const char* text) {
  if (sim.verbose > 0) Log() << text << '\n';
}

// The whitespace-separated tokens of a file, each with its line number.
struct Token {
  std::string text;
  int line = 0;
};

std::vector<Token> FileTokens(InputFile& in) {
  std::vector<Token> tokens;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::istringstream words(line);
    for (std::string word; words >> word;) tokens.push_back({word, number});
  }
  return tokens;
}

// Token `k` as a switch written 0 or 1; a missing token keeps the value. False (and a run
// failure naming the file and line) for any other text.
bool ReadSwitch(const char* file, const std::vector<Token>& tokens, std::size_t k, bool& value) {
  if (k >= tokens.size()) return true;
  int parsed = 0;
  const NumberCheck check = ParseNumber(tokens[k].text, parsed);
  if (check == NumberCheck::ok && (parsed == 0 || parsed == 1)) {
    value = parsed == 1;
    return true;
  }
  std::ostringstream message;
  message << file << " line " << tokens[k].line << ": \"" << tokens[k].text
          << "\" is not a switch (0 or 1)";
  NoteRunFailure(message.str(), FailureScope::shared);
  return false;
}

bool ReadInt(const char* file, const std::vector<Token>& tokens, std::size_t k, int& value) {
  if (k >= tokens.size()) return true;
  const NumberCheck check = ParseNumber(tokens[k].text, value);
  if (check == NumberCheck::ok) return true;
  NoteRunFailure(BadNumberMessage(file, tokens[k].line, tokens[k].text, check),
                 FailureScope::shared);
  return false;
}

// The radiation or plume tally of the surface elements, averaged over every world process.
void AverageSurfaceTally(double SurfaceElement::*tally) {
  const std::size_t count =
      std::min(sim.surfaceTables.surfaceTriangles.size(), sim.surfaceTables.surfaceElements.size());
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = sim.surfaceTables.surfaceElements[i].*tally;
  G4Control::AverageOverRanks(values);
  for (std::size_t i = 0; i < count; ++i) sim.surfaceTables.surfaceElements[i].*tally = values[i];
}

double ValueAt(const std::vector<double>& list, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[index] : 0.0;
}

// The root's copy of a peer's list, of exactly `n` values; a list of another length is a fault of
// the program that no average can mend, so the job ends naming it.
void ReceiveList(int peer, std::vector<double>& buffer) {
  MPI_Status status;
  MPI_Probe(peer, 0, MPI_COMM_WORLD, &status);
  int count = 0;
  MPI_Get_count(&status, MPI_DOUBLE, &count);
  if (static_cast<std::size_t>(count) != buffer.size()) {
    std::ostringstream message;
    message << "G4Control::AverageOverRanks: process " << peer << " sent " << count
            << " values where " << buffer.size() << " were expected (" << __FILE__ << " line "
            << __LINE__ << ")";
    Log() << message.str() << std::endl;
    std::cerr << message.str() << std::endl;
    plexa_platform::AbortJob(1);
  }
  MPI_Recv(buffer.data(), count, MPI_DOUBLE, peer, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}
// A malformed event file would end the program inside the first run block, its message on
// standard error only. It is read at the end of the set-up instead: the run stops there with the
// file, the line and the fault in the log, whatever the process count. Every process takes part;
// the first that found a fault tells it to the others.
void CheckReplaySource([[maybe_unused]] G4RunManager& runManager) {
#ifdef PLEXA_GEANT4_STANDIN
  std::string message = runManager.GetReplaySource().error;
  int first = message.empty() ? worldSize : worldRank;
  MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (first >= worldSize) return;
  int length = static_cast<int>(message.size());
  MPI_Bcast(&length, 1, MPI_INT, first, MPI_COMM_WORLD);
  message.resize(static_cast<std::size_t>(length));
  MPI_Bcast(message.data(), length, MPI_CHAR, first, MPI_COMM_WORLD);
  NoteRunFailure(message + "; the run stops", FailureScope::shared);
#endif
}

// Where the transport tallies come from, said in the log once the first run block has read the
// event file: the file's events and those the block replayed (a block of fewer events than the
// file holds replays only the first ones; one of more repeats them). The toolkit stand-in
// transports nothing: it replays recorded events, and without any every transport tally of the
// run is zero, which the log says plainly. Every process takes part (its counts are summed over
// them).
void ReportReplaySource([[maybe_unused]] G4RunManager& runManager) {
#ifdef PLEXA_GEANT4_STANDIN
  const G4RunManager::ReplaySource source = runManager.GetReplaySource();
  unsigned long long counts[2] = {source.processEvents, source.replayedEvents};
  unsigned long long totals[2] = {0, 0};
  MPI_Allreduce(counts, totals, 2, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  if (worldRank != rootRank) return;
  const std::string file = source.file.string();
  if (!source.found) {
    WriteFramed(Log(),
                {"WARNING: no event file " + file + ": the radiation transport replays no",
                 "events, so every transport tally of this run (charge, dose, fluence) is 0"});
  } else if (totals[0] == 0) {
    WriteFramed(Log(), {"WARNING: the event file " + file + " holds no event for these processes:",
                        "every transport tally of this run (charge, dose, fluence) is 0"});
  } else {
    Log() << "Transport tallies come from the replayed events of " << file << ": "
          << source.fileEvents << " in the file, " << totals[1]
          << " replayed by the first run block over the " << worldSize
          << " process(es) (no particle is transported)\n";
  }
#endif
}

// "geo_plexa_int.in line N: the command "..." was refused (status S); ...": the last refused
// command of the deck's execution, its line found in the executed copy, whose lines are those of
// the user's deck.
std::string RefusedDeckCommandMessage(std::span<const G4AppliedCommand> applied) {
  std::string command;
  G4int status = 0;
  for (auto entry = applied.rbegin(); entry != applied.rend(); ++entry) {
    if (entry->status == fCommandSucceeded || entry->command.rfind("/control/execute", 0) == 0)
      continue;
    command = entry->command;
    status = entry->status;
    break;
  }
  std::ostringstream message;
  message << sourceDeckName;
  int number = 0;
  InputFile deck = OpenInputFile(runDeckName);
  for (std::string line; !command.empty() && std::getline(deck, line);) {
    ++number;
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos && line.substr(first, last - first + 1) == command) {
      message << " line " << number;
      break;
    }
  }
  if (command.empty()) {
    message << ": the deck could not be executed";
  } else {
    message << ": the command \"" << command << "\" was refused (status " << status << ")";
  }
  message << "; the rest of the deck would not run, and the run stops";
  return message.str();
}

}  // namespace

struct G4Control::Toolkit {
  ~Toolkit() {
    // The run manager deletes the user initializations it was given.
    actionInitialization = nullptr;
    pendingActions.reset();
    runManager.reset();
  }
  std::unique_ptr<G4RunManager> runManager;
  // Held here until the run manager takes it, then only observed.
  std::unique_ptr<QuenActionInitialization> pendingActions;
  QuenActionInitialization* actionInitialization = nullptr;
  InputFile masterMacro;
};

QuenRunAction* G4Control::RunAction() const {
  return toolkit && toolkit->actionInitialization ? toolkit->actionInitialization->runAction
                                                  : nullptr;
}

G4RunManager* G4Control::RunManager() const {
  return toolkit ? toolkit->runManager.get() : nullptr;
}

void G4Control::ReadTuningFiles() {
  if (InputFile in = OpenInputFile("navigator_verbosity.in"); in) {
    const std::vector<Token> t = FileTokens(in);
    ReadSwitch("navigator_verbosity.in", t, 0, sim.transportSettings.trackWarningsOff);
    Log() << "Turn off track warning: " << sim.transportSettings.trackWarningsOff << '\n';
  }
  if (InputFile in = OpenInputFile("energy_verbosity.in"); in) {
    const std::vector<Token> t = FileTokens(in);
    ReadSwitch("energy_verbosity.in", t, 0, sim.transportSettings.trackEnergyOn);
    ReadInt("energy_verbosity.in", t, 1, sim.transportSettings.chargeValue);
    Log() << "Track energy: " << sim.transportSettings.trackEnergyOn << '\n';
    Log() << "Charge value: " << sim.transportSettings.chargeValue << '\n';
  }
  if (InputFile in = OpenInputFile("track_verbosity.in"); in) {
    const std::vector<Token> t = FileTokens(in);
    ReadSwitch("track_verbosity.in", t, 0, sim.transportSettings.trackInfoOn);
    Log() << "Track Info: " << sim.transportSettings.trackInfoOn << '\n';
  }
  if (InputFile in = OpenInputFile("linear_spectrum_interp.in"); in) {
    const std::vector<Token> t = FileTokens(in);
    ReadSwitch("linear_spectrum_interp.in", t, 0, sim.transportSettings.spectrumInterpolation);
    Log() << "Spectrum Interpolation: " << sim.transportSettings.spectrumInterpolation << '\n';
  }
}

void G4Control::ScanSourceDeck() {
  InputFile deck = OpenInputFile(sourceDeckName);
  if (!deck) return;
  int number = 0;
  for (std::string line; std::getline(deck, line);) {
    ++number;
    // A commented-out request still counts: the physics list has always read it so.
    if (line.find("addPhysics FTFP_BERT") != std::string::npos) ftfpBertRequested = true;
    if (line.find("G4Cut") == std::string::npos) continue;
    std::istringstream words(line);
    std::string skipped, token;
    words >> skipped >> token;
    double cut = 0.0;
    NumberCheck check = ParseNumber(token, cut);
    if (check == NumberCheck::ok && cut < 0.0) check = NumberCheck::outOfRange;
    if (check != NumberCheck::ok) {
      NoteRunFailure(BadNumberMessage(sourceDeckName, number, token, check) +
                         " (the production cut of \"G4Cut\")",
                     FailureScope::shared);
      continue;
    }
    g4CutValue = cut;
    Log() << '\n' << "G4 Cut Manually Set: " << g4CutValue << '\n' << '\n';
  }
}

void G4Control::ApplyQuietSettings() {
  G4UImanager* ui = G4UImanager::GetUIpointer();
  for (const char* command : quietCommands) ui->ApplyCommand(command);
}

void G4Control::Initialize() {
  // Every run block is scaled by an entry of B; a list that cannot serve every block is refused
  // before the toolkit is set up.
  const VolumetricsContext& context = *sim.volumetrics;
  if (context.timestepControlsB.empty() ||
      context.timestepControlsB.size() < context.timestepControlsA.size()) {
    std::ostringstream message;
    message << "Timestep Controls B holds " << context.timestepControlsB.size()
            << " value(s) for the " << context.timestepControlsA.size()
            << " entries of Timestep Controls A: it needs at least one value and no fewer than A";
    NoteRunFailure(message.str(), FailureScope::shared);
    return;
  }

  G4GDMLParser parser;
  if (G4Threading::IsMasterThread()) {
    parser.Read(modelFileName, false);
    parser.ImportRegions();
  }

  Label("ReadNew::G4Control::G4RunManager");
  ReleaseRunManager();  // one run manager at a time
  toolkit = std::make_shared<Toolkit>();
  toolkit->runManager = std::make_unique<G4RunManager>();
  G4RunManager* runManager = toolkit->runManager.get();

  ReadTuningFiles();

  Label("ReadNew::G4Control::UserInitialization");
  runManager->SetUserInitialization(new QuenDetectorConstruction(parser.GetWorldVolume("Default")));

  // The physics list reads both requests when it is made.
  ScanSourceDeck();

  Label("ReadNew::G4Control::UserInitialization-2");
  runManager->SetUserInitialization(new PhysicsList);

  Label("ReadNew::G4Control::UserInitialization-2");
  sim.transportSettings.transportRank = worldRank;
  toolkit->pendingActions = std::make_unique<QuenActionInitialization>();
  toolkit->pendingActions->volumetrics = sim.volumetrics.get();
  toolkit->pendingActions->elementTree = sim.octree.get();

  Label("ReadNew::G4Control::UserInitialization-3");
  toolkit->actionInitialization = toolkit->pendingActions.get();
  runManager->SetUserInitialization(toolkit->pendingActions.release());

  QuenRunAction& run = *RunAction();
  run.trackWarningsOff = sim.transportSettings.trackWarningsOff;
  run.spectrumInterpolation = sim.transportSettings.spectrumInterpolation;
  run.trackEnergyOn = sim.transportSettings.trackEnergyOn;
  run.chargeValue = sim.transportSettings.chargeValue;
  run.fluxSourceOn = sim.fluxSourceOn;
  run.backgroundFieldOn = sim.backgroundFieldOn;
  run.kminEps = sim.kminEps;
  run.kmaxEps = sim.kmaxEps;
  run.trackInfoOn = sim.transportSettings.trackInfoOn;
  run.particleFlux = sim.transportSettings.particleFlux;
  run.PrepareRun();

  Label("ReadNew::G4Control::Initialize()");
  runManager->Initialize();

  Label("ReadNew::G4Control::G4UImanager");
  G4UImanager* ui = G4UImanager::GetUIpointer();
  if (sim.transportSettings.trackWarningsOff) {
    G4cout.rdbuf(nullptr);
    runManager->SetVerboseLevel(0);
    runManager->GetRunManagerKernel()->SetVerboseLevel(0);
    ApplyQuietSettings();
  }

  Log() << '\n';
  Label("ReadNew::G4Control::LogicalVolumeStore");
  {
    // Its "/quenbound/" commands exist while it does: the source deck may use them, the run blocks
    // cannot.
    QuenBoundaryBuilder boundary(Log());
    for (G4LogicalVolume* volume : *G4LogicalVolumeStore::GetInstance()) {
      const G4GDMLAuxListType auxiliaries = parser.GetVolumeAuxiliaryInformation(volume);
      if (auxiliaries.empty()) continue;
      Log() << "Auxiliary Information is found for Logical Volume :  " << volume->GetName() << '\n';
      PrintAuxiliaryInfo(auxiliaries, "|", Log());
    }
    Log() << '\n' << "Global auxiliary info:" << '\n' << '\n';
    if (const G4GDMLAuxListType* global = parser.GetAuxList()) {
      PrintAuxiliaryInfo(*global, "|", Log());
    }
    Log() << '\n';

    Log() << "Running standard simulation" << '\n';
    // The commands applied before the deck (the quiet settings) stay in the toolkit's record; the
    // deck's own are those after this mark.
    const std::size_t beforeDeck = ui->GetAppliedCommands().size();
    // A deck that could not be read or normalised has no run copy; its reader has logged why, the
    // toolkit reports the failed execute, and the run goes on without sources.
    const bool deckWritten = std::filesystem::exists(runDeckName);
    if (ui->ApplyCommand(std::string("/control/execute ") + runDeckName) != fCommandSucceeded &&
        deckWritten) {
      // The toolkit stops a macro at its first refused command: the sources after it would be
      // missing from every run.
      const std::vector<G4AppliedCommand>& applied = ui->GetAppliedCommands();
      NoteRunFailure(RefusedDeckCommandMessage(std::span<const G4AppliedCommand>(applied).subspan(
                         std::min(beforeDeck, applied.size()))),
                     FailureScope::shared);
      return;
    }
    BuildBoundaryOrEndRun(boundary);
  }

  toolkit->masterMacro = OpenInputFile(masterMacroFileName);
  if (!toolkit->masterMacro.is_open()) Log() << "unable to open " << masterMacroFileName << '\n';
  CheckReplaySource(*runManager);
}

void G4Control::PrintAuxiliaryInfo(const std::vector<G4GDMLAuxStructType>& list,
                                   const std::string& prefix, std::ostream& log) {
  for (const G4GDMLAuxStructType& entry : list) {
    log << prefix << entry.type << " : " << entry.value << " " << entry.unit << '\n';
    if (entry.auxList) PrintAuxiliaryInfo(*entry.auxList, prefix + "|", log);
  }
}

void G4Control::SetBackgroundField() {
  QuenRunAction* run = RunAction();
  if (!run) return;
  const femCharge& fem = *sim.fem;
  const std::size_t nodes = sim.nodes.size();
  std::vector<double>* copies[] = {&run->nodeEx, &run->nodeEy, &run->nodeEz};
  for (std::size_t k = 0; k < 3; ++k) {
    *copies[k] = k < fem.eField.size() ? fem.eField[k] : std::vector<double>();
    copies[k]->resize(nodes, 0.0);
  }
  run->nodePotential = fem.potential;
  run->nodePotential.resize(nodes, 0.0);
}

void G4Control::ReadNextRunBlock() {
  if (!RunManager()) return;
  InputFile& masterMacro = toolkit->masterMacro;
  runBlockLines.clear();
  for (std::string line; std::getline(masterMacro, line);) {
    runBlockLines.push_back(line);
    if (line.find("/run/beamOn") == std::string::npos) continue;
    for (int k = 0; k < 2 && std::getline(masterMacro, line); ++k) runBlockLines.push_back(line);
    break;
  }
  if (runBlockLines.empty()) Log() << "ERROR processing next run info" << '\n';
}

void G4Control::RunNextBlock() {
  QuenRunAction* run = RunAction();
  if (!RunManager() || !run) return;
  ++runCount;
  if (sim.transportSettings.trackWarningsOff) ApplyQuietSettings();
  G4UImanager* ui = G4UImanager::GetUIpointer();
  for (const std::string& line : runBlockLines) ui->ApplyCommand(line);

  if (firstBlock) {
    if (sim.plumeSimulation && run->plumeSource) run->plumeSource->AddSources();
    ReportReplaySource(*RunManager());
    firstBlock = false;
  }

  MPI_Barrier(MPI_COMM_WORLD);
  if (sim.fluxSourceOn) AverageSurfaceTally(&SurfaceElement::geant4Flux);
  MPI_Barrier(MPI_COMM_WORLD);
  if (sim.plumeSimulation && run->plumeSource) {
    // The plume beam is a run of its own: its start zeroes the volume tallies, so the block's
    // volume results are the plume run's. Its start also zeroes the plume's surface tally, which
    // it then fills: that tally is averaged after the beam, so that surface charging reads the
    // block's plume flux of every process rather than this process's share of it.
    run->SilenceSources();
    plumeRunActive = true;
    run->plumeSource->BeamOn();
    plumeRunActive = false;
    run->RestoreSourceIntensities();
    AverageSurfaceTally(&SurfaceElement::plumeFlux);
  }

  sim.nodeFluence = run->nodeFluence;
  sim.chargeDensitySum = run->chargeDensitySum;
  sim.elementChargeDensity = run->elementChargeDensity;
  sim.elementDose = run->elementDose;
  sim.nodeIonizingDose = run->nodeIonizingDose;
  sim.nodeNonIonizingDose = run->nodeNonIonizingDose;
  sim.nodeLinearEnergyTransfer = run->nodeLinearEnergyTransfer;

  for (std::vector<double>* list :
       {&sim.elementChargeDensity, &sim.elementDose, &sim.nodeIonizingDose,
        &sim.nodeNonIonizingDose, &sim.nodeLinearEnergyTransfer}) {
    AverageOverRanks(*list);
  }
  if (sim.transportSettings.particleFlux) {
    for (auto& group : sim.nodeFluence) {
      for (auto& bin : group) AverageOverRanks(bin);
    }
  }

  // A fresh copy every block: the scale never compounds.
  const VolumetricsContext& context = *sim.volumetrics;
  const double scale = ChargeScale(context.timestepControlsA, context.timestepControlsB, runCount);
  AverageOverRanks(sim.chargeDensitySum);
  for (double& value : sim.chargeDensitySum) value *= scale;
}

double G4Control::ChargeScale(const std::vector<int>& a, const std::vector<double>& b, int block) {
  if (b.empty()) return 1.0;
  std::size_t j = a.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] >= block) {
      j = i;
      break;
    }
  }
  return b[std::min(j, b.size() - 1)];
}

void G4Control::AverageOverRanks(std::vector<double>& values) {
  std::vector<double> buffer = values;
  MPI_Barrier(MPI_COMM_WORLD);
  const int n = static_cast<int>(values.size());
  if (worldRank != rootRank) {
    MPI_Send(buffer.data(), n, MPI_DOUBLE, rootRank, 0, MPI_COMM_WORLD);
  } else {
    // In rank order, so that every run adds the same numbers in the same order.
    for (int peer = 1; peer < worldSize; ++peer) {
      ReceiveList(peer, buffer);
      for (int i = 0; i < n; ++i) values[i] += buffer[i];
    }
    for (double& value : values) value /= worldSize;
  }
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Bcast(values.data(), n, MPI_DOUBLE, rootRank, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
}

void G4Control::WriteChargeSum() {
  if (worldRank != rootRank) return;
  std::ofstream out("chargeSum.dat", std::ios::trunc);
  for (double value : sim.chargeDensitySum) out << value << '\n';
  out.flush();
  if (!out) NoteRunFailure("Error writing result file chargeSum.dat", FailureScope::local);
}

void G4Control::ReleaseRunManager() { toolkit.reset(); }

double G4Control::ElementChargeDensity(int element) const {
  return ValueAt(sim.elementChargeDensity, element);
}

double G4Control::ElementDose(int element) const { return ValueAt(sim.elementDose, element); }

double G4Control::NodeIonizingDose(const int& node) const {
  return ValueAt(sim.nodeIonizingDose, node);
}

double G4Control::NodeNonIonizingDose(const int& node) const {
  return ValueAt(sim.nodeNonIonizingDose, node);
}

double G4Control::NodeLinearEnergyTransfer(const int& node) const {
  return ValueAt(sim.nodeLinearEnergyTransfer, node);
}

double G4Control::NodeFluence(int /*group*/, int /*bin*/, int node) const {
  if (!sim.transportSettings.particleFlux) return 0.0;
  double total = 0.0;
  for (const auto& group : sim.nodeFluence) {
    for (const auto& bin : group) total += ValueAt(bin, node);
  }
  return total;
}
