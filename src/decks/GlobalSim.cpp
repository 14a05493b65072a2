#include "decks/GlobalSim.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"

namespace {
// The match is case-sensitive and finds the part anywhere in the text, so "fem=TRUE" counts as
// TRUE while "True" does not.
bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

void BlankBlock(std::ostream& log, const std::string& message) {
  log << logFrame << '\n' << message << '\n' << logFrame << '\n' << '\n';
}

// The tokens of one line (or, for the FEMSOLVER values, of the file itself) in order: words are
// taken as they are; a number is taken only when its token is a whole, finite number of the type.
// Reading stops at the first missing or refused token; a refused one is named with its line and
// fails the file.
class Tokens {
public:
  Tokens(std::istream& in, int line, bool& refused) : in_(in), line_(line), refused_(refused) {}

  // The type of the target picks the rule at compile time: a string takes the token unchecked, any
  // other type goes through ParseNumber. Once stopped_ is set, the rest of a chain such as a >> b
  // >> c does nothing, so a short line leaves the later targets at the values they had before.
  template <typename T>
  Tokens& operator>>(T& target) {
    std::string token;
    // Running out of tokens stops the chain without setting refused_, because trailing values may
    // be left out; only a token that is present and bad fails the file.
    if (stopped_ || !(in_ >> token)) {
      stopped_ = true;
      return *this;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      target = std::move(token);
    } else {
      const NumberCheck check = ParseNumber(token, target);
      if (check != NumberCheck::ok) {
        *logStream << BadNumberMessage("globalSim.dat", line_, token, check) << '\n';
        refused_ = true;
        stopped_ = true;
      }
    }
    return *this;
  }

private:
  std::istream& in_;
  int line_;
  bool& refused_;
  bool stopped_ = false;
};

// A fresh stream over one line.
struct LineTokens {
  LineTokens(const std::string& line, int number, bool& refused)
      : stream(line), tokens(stream, number, refused) {}
  // The stream must stay declared before the tokens: members are built in declaration order, and
  // Tokens keeps a reference to the stream.
  std::istringstream stream;
  Tokens tokens;
};

// The first three switches may stand anywhere in the line, but femCharge is decided by the second
// word alone, so a TRUE further along does not turn it on.
void ReadLine1(ReadNew& r, const std::string& line, std::ostream& log) {
  std::istringstream in(line);
  std::string label;
  std::string word2;
  in >> label >> word2;
  if (Holds(line, "VERBOSE=1")) r.verbose = 1;
  if (Holds(line, "ELMER_OUT")) r.elmerOutput = true;
  if (Holds(line, "SOLN_BIN")) {
    r.solutionBinary = true;
    WriteFramed(log, {"SOLN_BIN File Writing"});
  }
  if (Holds(word2, "TRUE")) {
    r.femChargeOn = true;
    r.femActive = true;
    BlankBlock(log, "femCharge is True");
  }
}

void ReadLine2(ReadNew& r, const std::string& line, std::ostream& log, bool& refused) {
  LineTokens in(line, 2, refused);
  std::string label;
  std::string word2;
  // Starting from the current period keeps the preset when the line gives none. Anything below 1
  // is raised to 1, so 0 or -5 both mean writing out at every step.
  int period = r.writeOutPeriod;
  in.tokens >> label >> word2 >> period;
  r.writeOutPeriod = period < 1 ? 1 : period;
  if (Holds(word2, "TRUE")) {
    r.surfaceChargingOn = true;
    BlankBlock(log, "Surface Charging is True");
  }
}

void ReadLine3(ReadNew& r, const std::string& line, std::ostream& log, bool& refused) {
  LineTokens in(line, 3, refused);
  std::string label;
  std::string word2;
  in.tokens >> label >> word2 >> r.kminEps >> r.kmaxEps >> r.kDeltaOneStep;
  // Only an explicit FALSE switches the background field off. A missing or different second word
  // leaves the switch as it was and writes the block below.
  if (Holds(word2, "FALSE")) {
    r.backgroundFieldOn = false;
    return;
  }
  log << logFrame << '\n' << "Background Field is On" << '\n';
  if (r.kminEps > 0) log << "kminEps = " << r.kminEps << '\n';
  if (r.kmaxEps > 0) {
    // Keeps the upper bound above the lower one when both are positive: kminEps 2 with kmaxEps 1.5
    // gives a kmaxEps of 2.2. A kmaxEps of 0 or less is left alone and not logged.
    if (r.kminEps > 0 && r.kminEps >= r.kmaxEps) r.kmaxEps = 1.1 * r.kminEps;
    log << "kmaxEps = " << r.kmaxEps << '\n';
  }
  if (r.kDeltaOneStep > 0) log << "kDeltaOneStep = " << r.kDeltaOneStep << '\n';
  log << logFrame << '\n' << '\n';
}

void ReadLine4(ReadNew& r, const std::string& line) {
  std::istringstream in(line);
  std::string word1;
  std::string word2;
  std::string word3;
  in >> word1 >> word2 >> word3;
  if (Holds(word3, "TRUE")) r.fluxSourceOn = true;
}

void ReadLine5(ReadNew& r, const std::string& line, bool& refused) {
  LineTokens in(line, 5, refused);
  std::string label;
  in.tokens >> label >> r.energyThreshold;
}

// The two words work in opposite directions: the second must say TRUE to turn the plume simulation
// on, the third must say FALSE to turn the hit potential correction off. A missing word changes
// neither.
void ReadLine6(ReadNew& r, const std::string& line) {
  std::istringstream in(line);
  std::string word1;
  std::string word2;
  std::string word3;
  in >> word1 >> word2 >> word3;
  if (Holds(word2, "TRUE")) r.plumeSimulation = true;
  if (Holds(word3, "FALSE")) r.hitPotentialCorrection = false;
}

// Line 7. With FEMSOLVER the three label-value pairs follow as tokens of the file itself, so the
// next line read starts right after the layer count.
void ReadLine7(ReadNew& r, const std::string& line, std::istream& file, std::ostream& log,
               bool& refused) {
  // Values written after FEMSOLVER on its own line would be taken as the nearest-neighbour order
  // (their digits) while the values themselves were read from the next line.
  if (Holds(line, "FEMSOLVER")) {
    if (Holds(line, "Ground") || Holds(line, "Vacuum") || Holds(line, "Layers")) {
      WriteRefusal(log, "globalSim.dat line 7: \"" + line +
                            "\": the values of FEMSOLVER go on line 8, the line after it: "
                            "\"Ground G Vacuum V Layers L\" (G and V the volume "
                            "numbers of the craft's structure and of the space around it, L the "
                            "layer count)");
      refused = true;
      return;
    }
  }
  // The digits are looked for in the whole line and tried in rising order, so the highest one
  // present wins: a line holding both 1 and 3 gives order 3. With none of them, nearest-neighbour
  // mode stays as it was.
  for (const char* digit : {"1", "2", "3"}) {
    if (Holds(line, digit)) {
      r.nearestNeighborOrder = digit[0] - '0';
      r.nearestNeighborOn = true;
    }
  }
  if (Holds(line, "DEBUG")) r.surfaceDebug = true;
  if (!Holds(line, "FEMSOLVER")) return;
  r.femSolverSurface = true;
  std::string label;
  int layers = 0;
  // Each label is read into the same string and thrown away, so only the order of the three pairs
  // counts, not their wording.
  Tokens(file, 8, refused) >> label >> r.femSolverGround >> label >> r.femSolverVacuum >> label >>
      layers;
  // A layer count that is missing, zero or negative becomes 2.
  r.femSolverLayers = layers > 0 ? layers : 2;
  log << logFrame << '\n' << "Surface Charging FEM" << '\n';
  // Logged before the conversion to zero-based numbers below, so the log shows the volumes as the
  // user wrote them: "Ground 3 Vacuum 4" is logged as 3 and 4 and stored as 2 and 3.
  log << "Ground and Vacuum: " << r.femSolverGround << " " << r.femSolverVacuum << '\n';
  log << "Layers: " << r.femSolverLayers << '\n' << logFrame << '\n' << '\n';
  // Volume numbers are written from 1. Wrapping (not overflowing) on the lowest int keeps a
  // nonsense number harmless.
  const auto zeroBased = [](int number) {
    return static_cast<int>(static_cast<std::int64_t>(number) - 1);
  };
  r.femSolverGround = zeroBased(r.femSolverGround);
  r.femSolverVacuum = zeroBased(r.femSolverVacuum);
}

void WriteSurfaceMode(const ReadNew& r, std::ostream& log) {
  if (!r.surfaceChargingOn) return;
  log << logFrame << '\n';
  if (r.nearestNeighborOn) {
    log << "Nearest Neighbor Order " << r.nearestNeighborOrder << '\n';
  } else {
    log << "Full Matrix Surface Charging" << '\n';
  }
  log << logFrame << '\n' << '\n';
}

// The four numbers are read and stored even when the model is off; the second word decides only
// whether it is turned on and reported.
void ReadLine8(ReadNew& r, const std::string& line, std::ostream& log, bool& refused) {
  LineTokens in(line, 8, refused);
  std::string label;
  std::string word2;
  in.tokens >> label >> word2 >> r.esdFieldEnhancement >> r.esdChannelConductivity >> r.esdDelay >>
      r.esdPostArcConductivity;
  if (Holds(word2, "TRUE")) r.esdOn = true;
  if (!r.esdOn) return;
  log << logFrame << '\n' << "Electrostatic Discharge Model is On" << '\n';
  log << "E-field enhancement factor: " << r.esdFieldEnhancement << '\n';
  // The log keeps scientific notation from here on.
  log << std::scientific;
  log << "Channel Conductivity: " << r.esdChannelConductivity << '\n';
  log << "Post Arc Conductivity: " << r.esdPostArcConductivity << '\n';
  log << "Delay(s): " << r.esdDelay << '\n' << logFrame << '\n' << '\n';
}

// The phrases must match with exactly one space between the words. Chemkin and Legacy are looked
// at only on a line that also holds "fluid TRUE", so neither can be set without the fluid model.
void ReadLine9(ReadNew& r, const std::string& line) {
  if (Holds(line, "OBJECT CAST")) r.objectCast = true;
  if (Holds(line, "PIC TRUE")) r.picOn = true;
  if (Holds(line, "fluid TRUE")) {
    r.fluidOn = true;
    if (Holds(line, "Chemkin")) r.chemkinOn = true;
    if (Holds(line, "Legacy")) r.fluidLegacy = true;
  }
}

// Line 10: N1 only decides whether the compute-process messages are written; the compute list
// is always every main-host process.
void ReadLine10(const ReadNew& r, const std::string& line, int mainHostCount, std::ostream& log,
                bool& refused) {
  LineTokens in(line, 10, refused);
  // The start value -1 lies outside both ranges tested below, so a missing number acts like one
  // out of range and changes nothing.
  int n1 = -1;
  int n2 = -1;
  in.tokens >> n1 >> n2;
  if (n1 >= 1 && n1 < mainHostCount) {
    if (r.picOn || r.fluidOn || sysCouplingOn) {
      BlankBlock(log,
                 "Processes for PIC, Fluid and System Coupling Simulations set by "
                 "MPI_COMM_WORLD");
    }
    if (worldSize > 1) {
      BlankBlock(log, "Processes for FEM/Surface Charging/PIC Calculations: " +
                          std::to_string(computeCount));
    }
  }
  if (n2 > 0 && n2 < worldSize) {
    // Caps the inversion processes at the surface process count. With 16 processes in all and 8 on
    // the main host, an N2 of 4 gives 4 and an N2 of 12 gives 8; an N2 of 16 fails the test above
    // and leaves the preset 8.
    matrixInversionCount = n2 < surfaceProcessCount ? n2 : surfaceProcessCount;
    if (worldSize > 1 && !r.nearestNeighborOn) {
      BlankBlock(log, "Processes for Matrix Inversion: " + std::to_string(matrixInversionCount));
    }
  }
}
}  // namespace

// The calling order matters here. A refused value must not cause an early return, since the other
// processes would then wait in the collective creation of the communicators; the flag is handed
// back only at the end.
bool ReadGlobalSim(std::istream& file, ReadNew& r, int mainHostCount,
                   const std::function<void()>& createCommunicators) {
  std::ostream& log = *logStream;
  bool refused = false;
  std::string line;
  // Lines 1 to 5 are always read; a missing one reads as empty.
  const auto required = [&file, &line]() {
    if (!std::getline(file, line)) line.clear();
    return line;
  };
  ReadLine1(r, required(), log);
  ReadLine2(r, required(), log, refused);
  ReadLine3(r, required(), log, refused);
  ReadLine4(r, required());
  ReadLine5(r, required(), refused);
  // Lines 6 to 10: the first one missing ends the optional part.
  bool present = static_cast<bool>(std::getline(file, line));
  if (present) ReadLine6(r, line);
  // The test of present comes first, so after one missing line no further read is tried and the
  // remaining readers are skipped.
  present = present && std::getline(file, line);
  if (present) ReadLine7(r, line, file, log, refused);
  WriteSurfaceMode(r, log);
  present = present && std::getline(file, line);
  if (present) ReadLine8(r, line, log, refused);
  present = present && std::getline(file, line);
  if (present) ReadLine9(r, line);

  computeCount = surfaceProcessCount = matrixInversionCount = mainHostCount;
  present = present && std::getline(file, line);
  if (present) ReadLine10(r, line, mainHostCount, log, refused);
  if (!r.surfaceChargingOn) r.femSolverSurface = false;
  if (r.nearestNeighborOn) {
    matrixInversionCount = 1;
    BlankBlock(log, "Processes for Matrix Inversion: 1");
  }
  createCommunicators();

  if (r.picOn) BlankBlock(log, "Particle-in-Cell Model is On");
  if (r.fluidOn) {
    BlankBlock(log, "Fluid Model is On");
    if (r.picOn && r.chemkinOn) BlankBlock(log, "Fluid/Chemkin/PIC Model is On");
  }
  if (r.surfaceChargingOn) {
    if (r.fluxSourceOn) {
      log << "Flux Source is On" << '\n' << "Energy Threshold is " << r.energyThreshold << '\n';
    }
    if (r.plumeSimulation) {
      log << "Plume Simulation is On" << '\n'
          << "Energy Threshold is " << r.energyThreshold << '\n';
    }
    log << logFrame << '\n' << "Surface Charging: BEM Model" << '\n';
    log << "Write Out Every " << r.writeOutPeriod << " TimeSteps" << '\n';
    log << logFrame << '\n' << '\n';
  } else {
    r.fluxSourceOn = false;
    r.plumeSimulation = false;
  }
  log.flush();
  return !refused;
}

// A missing file returns before any communicator is created, whereas a refused one returns after.
// Callers must tell the two apart.
GlobalSimRead ReadGlobalSimFile(ReadNew& r) {
  InputFile file = OpenInputFile("globalSim.dat");
  if (!file) return GlobalSimRead::missing;
  return ReadGlobalSim(file, r, static_cast<int>(mainHostRanks.size()), CreateCommunicators)
             ? GlobalSimRead::read
             : GlobalSimRead::refused;
}

void ReportMissingGlobalSim() {
  for (std::ostream* out : {logStream, consoleStream}) {
    *out << "Error opening globalSim.dat" << '\n'
         << "globalSim.dat is required"
         << " to run Plexa" << '\n'
         << "Exiting..." << std::endl;
    // When the log is the console, one pass is enough; a second would print the message twice.
    if (logStream == consoleStream) break;
  }
  // The error_code form keeps current_path from throwing on a file system error; the message then
  // simply omits the directory.
  std::error_code error;
  const auto here = std::filesystem::current_path(error);
  NoteRefusalCause("Error opening globalSim.dat" +
                   (error ? std::string() : " in " + here.string()) +
                   ": run plexa in a case directory that holds globalSim.dat and the decks it "
                   "names (examples/ holds cases to start from)");
  WriteRefusalCause("Error opening globalSim.dat");
}

namespace {
// The first integer of an optional one-value file; false when the file or the number is missing,
// or when the value is refused (named on the log, and `refused` set).
bool ReadTuningValue(const char* path, int& value, bool& refused) {
  InputFile file = OpenInputFile(path);
  std::string token;
  if (!file || !(file >> token)) return false;
  const NumberCheck check = ParseNumber(token, value);
  if (check == NumberCheck::ok) return true;
  *logStream << BadNumberMessage(path, 1, token, check) << '\n';
  refused = true;
  return false;
}
}  // namespace

bool ReadTuningFiles(ReadNew& r) {
  std::ostream& log = *logStream;
  // One variable serves all three files, so it may be used only after ReadTuningValue returned
  // true; the && in each test keeps a number left from an earlier file from being taken.
  int value = 0;
  bool refused = false;
  if (ReadTuningValue("SurfaceMeshTolerance.in", value, refused) && value >= 1 && value <= 11) {
    // The value counts decimal digits: 6 gives a tolerance of 1e-6. Numbers outside 1 to 11 are
    // passed over without a message and keep the present tolerance.
    r.surfaceMeshTolerance = std::pow(10.0, -value);
    log << '\n'
        << logFrame << '\n'
        << "Surface Mesh Tolerance: " << value << " digits, or " << r.surfaceMeshTolerance
        << " tolerance" << '\n'
        << logFrame << '\n'
        << '\n';
  }
  if (ReadTuningValue("SurfaceSimAccuracy.in", value, refused) && value == 1) {
    log << '\n';
    BlankBlock(log, "Surface Sim Accuracy is ON");
  }
  if (ReadTuningValue("SurfaceMeshStable.in", value, refused) && value == 1) {
    r.surfaceMeshStable = true;
    log << '\n';
    BlankBlock(log, "Surface Mesh Stability is ON");
  }
  log.flush();
  // A refused value in one file does not stop the others from being read, so a single run names
  // every bad one.
  return !refused;
}
