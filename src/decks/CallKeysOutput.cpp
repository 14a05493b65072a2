// charge.call keys of the fluid solver's and the writers' options, roughness, the mesh reader
// and adaptive meshing switches, and mesh motion with its data file.

#include <fstream>
#include <string>

#include "core/ReadNew.h"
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
  int level = r.hdf5Deflate;
  CallValues(line.text, 2).Read(level);
  if (level < lowestDeflate || level > highestDeflate) {
    WriteBlockB(*logStream, "HDF5 deflate level ", level, " is outside 0 to 9 (charge.call line ",
                line.number, ")");
    r.deckError = true;
    return;
  }
  r.hdf5Deflate = level;
}

}  // namespace

CallOutcome KeyConvectiveBias(ReadNew& r, const CallLine& line) {
  r.convectiveBiasOn = true;
  CallValues(line.text, 3).Read(r.convectiveBias);
  WriteBlockA(*logStream, "Fluid Solver: Convective Bias ", r.convectiveBias);
  return CallOutcome::Continue;
}

CallOutcome KeyFixedDebye(ReadNew& r, const CallLine& line) {
  r.fixedDebyeOn = true;
  CallValues(line.text, 3).Read(r.fixedDebyeLength);
  return CallOutcome::Continue;
}

CallOutcome KeyAsymptoticInitialPotentials(ReadNew& r, const CallLine&) {
  r.asymptoticInitialPotentials = false;
  WriteBlockD(*logStream, "Asymptotic Initial Potentials");
  return CallOutcome::Continue;
}

CallOutcome KeyFluidStatic(ReadNew& r, const CallLine&) {
  r.fluidStatic = true;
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
  r.roughSurfacesOn = true;
  r.roughSurfaceBoundaries.push_back(boundary - 1);
  r.roughSurfaceFactors.push_back(factor);
  if (second > 0.0) {
    r.roughSurfaceSecondFactorsOn = true;
    r.roughSurfaceSecondFactors.push_back(second);
    WriteBlockA(*logStream, "Roughing Surface ", boundary, " ", factor, " ", second);
  } else {
    WriteBlockA(*logStream, "Roughing Surface ", boundary, " ", factor);
  }
  return CallOutcome::Continue;
}

CallOutcome KeyHdf5(ReadNew& r, const CallLine& line) {
  r.hdf5Output = true;
  ReadDeflateLevel(r, line);
  return CallOutcome::Continue;
}

CallOutcome KeyHdf5Parallel(ReadNew& r, const CallLine& line) {
  r.hdf5Parallel = true;
  ReadDeflateLevel(r, line);
  return CallOutcome::Continue;
}

CallOutcome KeyMeshDeformation(ReadNew& r, const CallLine&) {
  r.meshDeformation = true;
  WriteBlockD(*logStream, "Mesh Deformation is True");
  return CallOutcome::Continue;
}

CallOutcome KeyMeshMotion(ReadNew& r, const CallLine& line) {
  CallValues in(line.text, 0);
  std::string word;
  std::string fileName;
  in.ReadEach(word, word, fileName);
  for (int volume : in.ReadList<int>()) {
    r.movingVolumes.push_back(volume - 1);
    r.movingVolumeSet.insert(volume - 1);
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
      r.meshMotionSteps.push_back({row[0], row[1], row[2], row[3]});
    }
  }
  if (!r.meshMotionSteps.empty()) {
    r.meshMotion = true;
    WriteBlockA(*logStream, "Mesh Motion is Turned On");
  }
  return CallOutcome::Continue;
}
