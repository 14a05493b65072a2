#pragma once
// Radiation-transport run control (reached as ReadNew::G4Control): owns the Geant4 run manager and
// the program's action initialization, sets the toolkit up from G4_model.gdml and the source deck,
// and in every global step runs the next block of the master source macro, then copies the run
// action's tallies into the global object, averages them over every world process and scales the
// accumulated charge.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class G4RunManager;
class QuenRunAction;
struct G4GDMLAuxStructType;

// Run blocks started so far; counted at the start of every RunNextBlock.
inline int runCount = 0;

class G4Control {
public:
  G4Control();
  ~G4Control();
  G4Control(const G4Control&) = delete;
  G4Control& operator=(const G4Control&) = delete;

  // State the run sets when surface charging runs beside the transport.
  int nodeCount = 0;
  bool surfaceFlag = false;

  // The master macro's lines of the current run block, in file order.
  std::vector<std::string> runBlockLines;
  // True from Reset until the first run block has been applied.
  bool firstBlock = false;

  void Reset();
  // The toolkit set-up: geometry, tuning files, physics list, user actions, the source deck and
  // the master macro. Collective on MPI_COMM_WORLD. A "Timestep Controls B" list that cannot scale
  // every run block is refused here (noted as a run failure).
  void Initialize();
  // Copies the field solver's node field into the run action.
  void SetBackgroundField();
  // The lines up to and including the next "/run/beamOn" line and the two after it.
  void ReadNextRunBlock();
  // Applies the block, then copies, averages and scales the tallies. Collective on
  // MPI_COMM_WORLD. Both do nothing before Initialize.
  void RunNextBlock();
  // chargeSum.dat, one value of chargeDensitySum per line; written by the root alone (the values
  // are the same everywhere after averaging).
  void WriteChargeSum();
  // Deletes the owned Geant4 run manager (which deletes the user initializations it was given)
  // and clears the members that hold it.
  void ReleaseRunManager();

  // Replaces the list, on every process, by its average over every world process: the root adds
  // the other processes' lists in rank order. Every process must pass a list of the same length.
  static void AverageOverRanks(std::vector<double>& values);
  // One log line per entry: prefix, type, " : ", value, " ", unit; a sub-list follows its entry
  // with one more "|" in the prefix.
  static void PrintAuxiliaryInfo(const std::vector<G4GDMLAuxStructType>& list,
                                 const std::string& prefix, std::ostream& log);

  // The scale of run block `block` (from 1): the entry of B at the first position whose A entry is
  // at least `block`, or at |A| when there is none; beyond B's end its last entry. B must not be
  // empty.
  static double ChargeScale(const std::vector<int>& a, const std::vector<double>& b, int block);

  // Tallies of the last run block; 0 outside the lists.
  double ElementChargeDensity(int element) const;
  double ElementDose(int element) const;
  double NodeIonizingDose(const int& node) const;
  double NodeNonIonizingDose(const int& node) const;
  double NodeLinearEnergyTransfer(const int& node) const;
  // The total fluence at the node, over every charge group and energy group; 0 without particle
  // flux. The group and bin do not select anything.
  double NodeFluence(int group, int bin, int node) const;

  // The run action, once Initialize made it (owned by the run manager).
  QuenRunAction* RunAction() const;
  G4RunManager* RunManager() const;

private:
  void ReadTuningFiles();
  void ScanSourceDeck();
  void ApplyQuietSettings();

  // The run manager, the action initialization until the run manager takes it, and the master
  // macro. Made by Initialize; held through a pointer whose deleter is fixed where it is made, so
  // that programs which only hold the global object do not link the toolkit.
  struct Toolkit;
  std::shared_ptr<Toolkit> toolkit;
};
