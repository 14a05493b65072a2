// charge.call keys of the fluid solver's and the writers' options, roughness, the mesh reader
// and adaptive meshing switches, and mesh motion with its data file.

#include <fstream>
#include <string>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "decks/CallKeyHandlers.h"

namespace {

// Log block: empty line, frame, message, frame.
void WriteBlockD(std::ostream& log, std::string_view message) {
  log << '\n' << logFrame << '\n' << message << '\n' << logFrame << '\n';
}

constexpr int lowestDeflate = 0;
constexpr int highestDeflate = 9;

// "word, word, level": the HDF5 deflate level. HDF5 accepts 0 to 9; another level is refused
// with a message and makes the deck checks stop the run, before any file is written with it.
void ReadDeflateLevel(ReadNew& r, const CallLine& line) {
  int level = r.outputDeckSettings.hdf5Deflate;
  CallValues(line.text, 2).Read(level);
  if (level < lowestDeflate || level > highestDeflate) {
    WriteBlockB(*logStream, "HDF5 deflate level ", level, " is outside 0 to 9 (charge.call line ",
                line.number, ")");
    r.deckError = true;
    return;
  }
  r.outputDeckSettings.hdf5Deflate = level;
}

}  // namespace

CallOutcome KeyConvectiveBias(ReadNew& r, const CallLine& line) {
  r.fluidSettings.convectiveBiasOn = true;
  CallValues(line.text, 3).Read(r.fluidSettings.convectiveBias);
  WriteBlockA(*logStream, "Fluid Solver: Convective Bias ", r.fluidSettings.convectiveBias);
  return CallOutcome::Continue;
}

CallOutcome KeyFixedDebye(ReadNew& r, const CallLine& line) {
  r.femSettings.fixedDebyeOn = true;
  CallValues(line.text, 3).Read(r.femSettings.fixedDebyeLength);
  return CallOutcome::Continue;
}

CallOutcome KeyAsymptoticInitialPotentials(ReadNew& r, const CallLine&) {
  r.femSettings.asymptoticInitialPotentials = false;
  WriteBlockD(*logStream, "Asymptotic Initial Potentials");
  return CallOutcome::Continue;
}

CallOutcome KeyFluidStatic(ReadNew& r, const CallLine&) {
  r.fluidSettings.fluidStatic = true;
  WriteBlockD(*logStream, "Fluid Static is True");
  return CallOutcome::Continue;
}

CallOutcome KeyRoughSurface(ReadNew& r, const CallLine& line) {
  CallValues in(line.text, 0);
  std::string word;
  int boundary = 0;
  double factor = 0.0;
  double second = 0.0;
  if (!in.ReadEach(word, boundary) || boundary <= 0) return CallOutcome::Continue;
  // Without its factor the line cannot say how rough the surface is: it is reported rather than
  // read as a factor of 0.
  if (!in.ReadEach(word, factor)) {
    if (!in.Refused()) ReportIncompleteLine(r, line);
    return CallOutcome::Continue;
  }
  in.Read(second);
  r.femSettings.roughSurfacesOn = true;
  r.femSettings.roughSurfaceBoundaries.push_back(boundary - 1);
  r.femSettings.roughSurfaceFactors.push_back(factor);
  if (second > 0.0) {
    r.femSettings.roughSurfaceSecondFactorsOn = true;
    r.femSettings.roughSurfaceSecondFactors.push_back(second);
    WriteBlockA(*logStream, "Roughing Surface ", boundary, " ", factor, " ", second);
  } else {
    WriteBlockA(*logStream, "Roughing Surface ", boundary, " ", factor);
  }
  return CallOutcome::Continue;
}

CallOutcome KeyHdf5(ReadNew& r, const CallLine& line) {
  r.setupSwitches.hdf5Output = true;
  ReadDeflateLevel(r, line);
  return CallOutcome::Continue;
}

CallOutcome KeyHdf5Parallel(ReadNew& r, const CallLine& line) {
  r.setupSwitches.hdf5Parallel = true;
  ReadDeflateLevel(r, line);
  return CallOutcome::Continue;
}

CallOutcome KeyMeshDeformation(ReadNew& r, const CallLine&) {
  r.meshSettings.meshDeformation = true;
  WriteBlockD(*logStream, "Mesh Deformation is True");
  return CallOutcome::Continue;
}

CallOutcome KeyMeshMotion(ReadNew& r, const CallLine& line) {
  CallValues in(line.text, 0);
  std::string word;
  std::string fileName;
  in.ReadEach(word, word, fileName);
  for (int volume : in.ReadList<int>()) {
    r.meshSettings.movingVolumes.push_back(volume - 1);
    r.meshSettings.movingVolumeSet.insert(volume - 1);
  }
  InputFile file = OpenInputFile(fileName);
  if (!file) {
    WriteBlockA(*logStream, "Error opening ", fileName);
    return CallOutcome::Continue;
  }
  int number = 0;
  for (std::string text; std::getline(file, text);) {
    ++number;
    // A row needs its time and all three factors: a missing factor would otherwise scale the
    // moving nodes by 0.
    double row[4] = {-10.0, 0.0, 0.0, 0.0};
    const NumberRow read = ReadNumberRow(text, row);
    if (read.kind == NumberRow::Kind::refused) {
      WriteBlockB(*logStream, fileName, " line ", number, ": ", read.problem);
      r.deckError = true;
      break;
    }
    if (read.kind == NumberRow::Kind::row && row[0] > 0.0) {
      r.setupSwitches.meshMotionSteps.push_back({row[0], row[1], row[2], row[3]});
    }
  }
  if (!r.setupSwitches.meshMotionSteps.empty()) {
    r.setupSwitches.meshMotion = true;
    WriteBlockA(*logStream, "Mesh Motion is Turned On");
  }
  return CallOutcome::Continue;
}
