// charge.call keys of the volume materials, the fluid transport coefficients, the imported
// time-harmonic fields, the background fields of the particle model and the mapped B field.

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {
constexpr auto kContinue = CallOutcome::Continue;
constexpr double kVacuumPermittivity = 8.8541878128e-12;  // [F/m]
constexpr double kVacuumPermeability = 1.25663706212e-6;  // [H/m]
constexpr double kUnread = -1e30;

// A relative value above 0.001 is scaled by its vacuum constant; smaller values are taken to be
// absolute already.
double ScaledAbove(double value, double constant) {
  return value > 0.001 ? value * constant : value;
}

// PIC_Background Ex = value (or data file)
CallOutcome ReadBackground(ReadNew& r, const CallLine& line, double& constant, TimeTable& table) {
  r.picSettings.picBackgroundOn = true;
  const auto words = LineWords(line.text);
  if (words.size() < 4) return kContinue;  // the constant keeps its value
  if (NamesDataFile(words[3])) {
    LoadDataFile(r, DataFileUse::Background, words[3], table);
  } else {
    constant = WordNumber(words[3]);
  }
  return kContinue;
}
}  // namespace

// Field Import = N word file axis
CallOutcome KeyFieldImport(ReadNew& r, const CallLine& line) {
  int number = -1;
  std::string word;
  std::string file;
  int axis = -1;
  CallValues values(line.text, 3);
  values.Read(number);
  values.Read(word);
  values.Read(file);
  values.Read(axis);
  if (axis < 1 || axis > 3) {
    return EndPassOnFormat(r, "Incorrect Component for Field Import:" + std::to_string(axis));
  }
  if (number > 0) {
    r.femSettings.fieldImportOn = true;
    r.femSettings.fieldImportNumbers.insert(number - 1);
    r.femSettings.fieldImportFiles[number - 1] = file;
    r.femSettings.fieldImportAxes[number - 1] = axis - 1;
  }
  return kContinue;
}

// Material n = eps sigma breakdown coefficient exponent [mu channel post-arc]: the k-th line is
// material k whatever number it carries.
CallOutcome KeyMaterial(ReadNew& r, const CallLine& line) {
  std::array<double, 8> values{0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               kVacuumPermeability,
                               r.esdChannelConductivity,
                               r.esdPostArcConductivity};
  CallValues reader(line.text, 3);
  std::size_t read = 0;
  while (read < values.size() && reader.Read(values[read])) ++read;
  // Values 1 to 5 have no default: a line without them is reported (a refused value by the pass)
  // and keeps 0 for the missing ones so that the later material numbers stay in place.
  if (read < 5 && !reader.Refused()) ReportIncompleteLine(r, line);
  // The field equation divides by the permittivity: 0 or below gives no field, or a wrong one.
  if (read >= 1 && !(values[0] > 0.0)) {
    RefuseCallLine(r, line, "relative permittivity " + NumberText(values[0]) + " must be above 0");
  }
  // A conductivity below 0 makes a charge grow where it should decay.
  if (read >= 2 && values[1] < 0.0) {
    RefuseCallLine(
        r, line,
        "conductivity " + NumberText(values[1]) + " S/m must be 0 or more (0 for an insulator)");
  }
  values[0] = ScaledAbove(values[0], kVacuumPermittivity);
  values[5] = ScaledAbove(values[5], kVacuumPermeability);
  r.femSettings.materials.push_back(values);
  return kContinue;
}

// c Fluid Material n = kinematic thermal
CallOutcome KeyFluidMaterial(ReadNew& r, const CallLine& line) {
  const int component = LeadingComponent(line.text);
  if (component < 1 || component > r.fluidSettings.fluidComponentCount) {
    return EndPassOnFormat(r, "Incorrect Format: Fluid Material (charge.call)");
  }
  FluidMaterial material;
  CallValues(line.text, 5).ReadEach(material.kinematic, material.thermal);
  r.fluidSettings.fluidMaterials[static_cast<std::size_t>(component - 1)].push_back(material);
  return kContinue;
}

CallOutcome KeyPicBackgroundEx(ReadNew& r, const CallLine& line) {
  return ReadBackground(r, line, r.picSettings.externalE[0], r.picSettings.externalETable[0]);
}

CallOutcome KeyPicBackgroundEy(ReadNew& r, const CallLine& line) {
  return ReadBackground(r, line, r.picSettings.externalE[1], r.picSettings.externalETable[1]);
}

CallOutcome KeyPicBackgroundEz(ReadNew& r, const CallLine& line) {
  return ReadBackground(r, line, r.picSettings.externalE[2], r.picSettings.externalETable[2]);
}

CallOutcome KeyPicBackgroundBx(ReadNew& r, const CallLine& line) {
  return ReadBackground(r, line, r.picSettings.externalB[0], r.picSettings.externalBTable[0]);
}

CallOutcome KeyPicBackgroundBy(ReadNew& r, const CallLine& line) {
  return ReadBackground(r, line, r.picSettings.externalB[1], r.picSettings.externalBTable[1]);
}

CallOutcome KeyPicBackgroundBz(ReadNew& r, const CallLine& line) {
  return ReadBackground(r, line, r.picSettings.externalB[2], r.picSettings.externalBTable[2]);
}

// Mapped BFields = file: a header line, then x y z Bx By Bz per node in node order.
CallOutcome KeyMappedBFields(ReadNew& r, const CallLine& line) {
  std::string name;
  CallValues values(line.text, 3);
  values.Read(name);
  InputFile file = OpenInputFile(name);
  if (!file) {
    // The run goes on without the mapped field.
    WriteBlockB(*logStream, "Error opening source ", "data file: ", name);
    r.femSettings.mappedBField = false;
    return kContinue;
  }
  r.femSettings.mappedBField = true;
  r.femSettings.mappedBFieldValues.clear();
  std::string text;
  std::getline(file, text);
  for (int number = 2; std::getline(file, text); ++number) {
    std::array<double, 6> row{kUnread, kUnread, kUnread, kUnread, kUnread, kUnread};
    const NumberRow read = ReadNumberRow(text, row);
    if (read.kind == NumberRow::Kind::refused) {
      WriteBlockB(*logStream, name, " line ", number, ": ", read.problem);
      r.deckError = true;
      break;
    }
    if (read.kind == NumberRow::Kind::row && row[3] > kUnread && row[4] > kUnread &&
        row[5] > kUnread) {
      r.femSettings.mappedBFieldValues.push_back({row[3], row[4], row[5]});
    }
  }
  return kContinue;
}

void BuildFieldImports(ReadNew& r, void (*readFile)(FieldImport&)) {
  if (!r.femSettings.fieldImportOn) return;
  std::ostream& log = *logStream;
  log << '\n' << logFrame << '\n' << "Field Import is On" << '\n' << logFrame << '\n';
  for (int index : r.femSettings.fieldImportNumbers) {
    FieldImport& record = r.femSettings.fieldImports[index];
    record = FieldImport{};
    record.axis = r.femSettings.fieldImportAxes[index];
    const auto file = r.femSettings.fieldImportFiles.find(index);
    if (file != r.femSettings.fieldImportFiles.end()) record.name = file->second;
    readFile(record);
    if (record.status != 1) r.deckError = true;
  }
}
