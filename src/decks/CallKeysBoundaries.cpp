// charge.call keys of the electric boundary conditions, the SEY and System Coupling boundaries and
// the vector-potential boundaries of the full-wave solver.

#include <string>

#include "core/FemSettings.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {
constexpr auto kContinue = CallOutcome::Continue;

// Vector Boundary X b = value word
CallOutcome ReadVectorBoundary(ReadNew& r, const CallLine& line, std::vector<DeckCondition>& list,
                               std::vector<TimeTable>& tables,
                               std::unordered_map<int, int>& index) {
  const auto words = LineWords(line.text);
  TimeTable& table = tables.emplace_back();
  index[words.size() > 3 ? WordInt(words[3]) : 0] = static_cast<int>(tables.size());
  if (words.size() < 6) {
    ReportIncompleteLine(r, line);
    list.push_back({"Regular", 0.0});
  } else if (words[5].find("Null") != std::string::npos) {
    list.push_back({"Null", 0.0});
  } else {
    list.push_back(ValueOrFile(r, DataFileUse::Boundary, words[5], "Regular", "BoundFile", table));
  }
  return kContinue;
}
}  // namespace

// label b = type [Power P]: the k-th line is boundary k whatever number it carries.
CallOutcome KeyBoundary(ReadNew& r, const CallLine& line) {
  TimeTable& table = r.femSettings.boundaryTables.emplace_back();
  const auto words = LineWords(line.text);
  if (line.Holds("Power")) {
    // Only the power is kept at the written number; otherwise the number is not read.
    int number = 0;
    CallValues(line.text, 1).Read(number);
    double power = 0.0;
    CallValues values(line.text, 5);
    values.Read(power);
    if (number > 0) r.femSettings.boundaryPowers[number - 1] = power;
  }

  if (words.size() < 4) {
    ReportIncompleteLine(r, line);
    r.femSettings.boundaryConditions.push_back({"Regular", 0.0});
    return kContinue;
  }
  const std::string& type = words[3];
  const auto holds = [&type](const char* text) { return type.find(text) != std::string::npos; };
  DeckCondition condition;
  if (holds("SurfCharge")) {
    r.femSettings.surfChargePresent = true;
    condition = {"SurfCharge", 0.0};
  } else if (holds("Surf_I_Charge")) {
    r.surfIChargePresent = true;
    condition = {"Surf_I_Charge", 0.0};
  } else if (holds("Conductive")) {
    // A conductive wall belongs to the full-wave solver; the electrostatic solver grounds it.
    condition =
        r.femSettings.fullWave ? DeckCondition{"Conductive", 0.0} : DeckCondition{"Regular", 0.0};
  } else if (holds("OpenCurrent")) {
    double value = -1.0;
    CallValues values(line.text, 4);
    values.Read(value);
    condition = {"OpenCurrent", value < 0.0 ? 1e-4 : value};
  } else if (holds("Null")) {
    condition = {"Null", 0.0};
  } else {
    condition = ValueOrFile(r, DataFileUse::Boundary, type, "Regular", "BoundFile", table);
  }
  r.femSettings.boundaryConditions.push_back(std::move(condition));
  return kContinue;
}

// SEY Boundary b = n (or Null)
CallOutcome KeySeyBoundary(ReadNew& r, const CallLine& line) {
  int number = -1;
  if (!line.Holds("Null")) CallValues(line.text, 4).Read(number);
  r.femSettings.seyBoundaries.push_back(number >= 1 ? number : -1);
  return kContinue;
}

// SYC Boundary b
CallOutcome KeySycBoundary(ReadNew& r, const CallLine& line) {
  int number = -1;
  CallValues values(line.text, 2);
  values.Read(number);
  if (number > 0) r.femSettings.sycBoundaries.insert(number - 1);
  return kContinue;
}

CallOutcome KeyVectorBoundaryX(ReadNew& r, const CallLine& line) {
  return ReadVectorBoundary(r, line, r.femSettings.vectorBoundaryX,
                            r.femSettings.vectorBoundaryTablesX,
                            r.femSettings.vectorBoundaryIndexX);
}

CallOutcome KeyVectorBoundaryY(ReadNew& r, const CallLine& line) {
  return ReadVectorBoundary(r, line, r.femSettings.vectorBoundaryY,
                            r.femSettings.vectorBoundaryTablesY,
                            r.femSettings.vectorBoundaryIndexY);
}

CallOutcome KeyVectorBoundaryZ(ReadNew& r, const CallLine& line) {
  return ReadVectorBoundary(r, line, r.femSettings.vectorBoundaryZ,
                            r.femSettings.vectorBoundaryTablesZ,
                            r.femSettings.vectorBoundaryIndexZ);
}
