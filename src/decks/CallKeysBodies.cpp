// charge.call keys of the bodies: sources and material of each volume, particle rules, fluid
// initial values and the fluid particle properties.

#include <cmath>
#include <ostream>
#include <string>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {
constexpr auto kContinue = CallOutcome::Continue;

bool ValidComponent(const ReadNew& r, int component) {
  return component >= 1 && component <= r.fluidSettings.fluidComponentCount;
}

// The framed format error of the fluid body keys; the pass ends.
CallOutcome EndPassOnFluidFormat(ReadNew& r, const char* first, const char* second = "") {
  WriteBlockB(*logStream, first, second);
  NoteFormatError(std::string(first) + second + ": the line starts with a component number, 1 to " +
                  std::to_string(r.fluidSettings.fluidComponentCount) + " (FluidComps)");
  r.deckError = true;
  return CallOutcome::EndPass;
}

// A source or material number indexes its list from 1: 0 or below would name the entry before the
// first, so the deck is refused.
CallOutcome RefuseBodyNumber(ReadNew& r, const CallLine& line, const char* what, int number) {
  WriteBlockB(*logStream, "Incorrect Format: Body (charge.call)\n", what,
              " numbers start at 1: ", number, " on line ", line.number, ": ", line.text);
  NoteFormatError(std::string(what) + " number " + std::to_string(number) +
                  " is below 1: give the number of a " + what + " line (they count from 1)");
  r.deckError = true;
  return CallOutcome::EndPass;
}

// c Fluid_Particle_Mass = value (or Fluid_Particle_Charge).
CallOutcome ReadComponentValue(ReadNew& r, const CallLine& line, std::vector<double>& values,
                               const char* secondMessagePart) {
  const int component = LeadingComponent(line.text);
  if (!ValidComponent(r, component)) {
    return EndPassOnFluidFormat(r, "Incorrect Format: Fluid_", secondMessagePart);
  }
  CallValues in(line.text, 3);
  if (!in.Read(values[static_cast<std::size_t>(component - 1)]) &&
      LineWords(line.text).size() < 4) {
    ReportIncompleteLine(r, line);
  }
  return kContinue;
}

// word word word value: appended; its entry number is its position among the lines of its key.
// `nonNegative` names a quantity that cannot be below 0 (a temperature, a density).
CallOutcome AppendInitialValue(ReadNew& r, const CallLine& line, std::size_t list,
                               const char* nonNegative = nullptr) {
  double value = 0.0;
  CallValues values(line.text, 3);
  if (!values.Read(value) && LineWords(line.text).size() < 4) ReportIncompleteLine(r, line);
  if (nonNegative != nullptr && value < 0.0) {
    RefuseCallLine(r, line,
                   std::string(nonNegative) + " " + NumberText(value) + " must be 0 or more");
  }
  r.fluidSettings.fluidInitialValues[list].push_back(value);
  return kContinue;
}
}  // namespace

// Body n = source material further-sources...
CallOutcome KeyBody(ReadNew& r, const CallLine& line) {
  int source = 1;
  int material = 1;
  CallValues values(line.text, 3);
  values.Read(source);
  values.Read(material);
  const std::vector<int> further = values.ReadList<int>();
  if (source < 1) return RefuseBodyNumber(r, line, "Source", source);
  if (material < 1) return RefuseBodyNumber(r, line, "Material", material);
  for (int s : further) {
    if (s < 1) return RefuseBodyNumber(r, line, "Source", s);
  }

  std::vector<int>& body = r.femSettings.bodies.emplace_back(std::vector<int>{source, material});
  const int volume = static_cast<int>(r.femSettings.bodies.size());
  const auto noteCurrentAxis = [&](int s) {
    const auto found = r.femSettings.currentAxisBySource.find(s);
    if (found != r.femSettings.currentAxisBySource.end())
      r.femSettings.volumeCurrentAxis[volume] = found->second;
  };
  noteCurrentAxis(source);
  for (int s : further) {
    body.push_back(s);
    noteCurrentAxis(s);
  }
  return kContinue;
}

// PIC_Body n = option code... probability...
CallOutcome KeyPicBody(ReadNew& r, const CallLine& line) {
  const auto words = LineWords(line.text);
  const std::string option = words.size() > 3 ? words[3] : std::string();
  int replace = 0;
  int discarded = 4;
  if (option.find("Replace") != std::string::npos) {
    replace = 1;
  } else if (option.find("Reflect") == std::string::npos) {
    WriteBlockB(*logStream, "No Replace or Reflect Option ", "Found for PIC_Body ",
                r.picSettings.picBodyReplace.size() + 1);
    discarded = 3;  // the word is the first number
  }
  r.picSettings.picBodyReplace.push_back(replace);

  CallValues values(line.text, discarded);
  const std::vector<double> numbers = values.ReadList<double>();
  const std::size_t n = numbers.size() / 2;
  auto& probabilities = r.picSettings.picBodyProbabilities.emplace_back();
  auto& codes = r.picSettings.picBodyCodes.emplace_back();
  auto& flags = r.picSettings.picBodyFlags.emplace_back();
  for (std::size_t i = 0; i < n; ++i) {
    probabilities.push_back(numbers[n + i]);
    flags.push_back(numbers[i] == -2.0 ? 1 : 0);
    // Truncated toward zero: 1 or more keeps the environment, -2 or less drops the particle.
    const double code = std::trunc(numbers[i]);
    const int environment = static_cast<int>(i) + 1;
    codes.push_back(code >= 1.0 ? environment : code <= -2.0 ? -9999 : -environment);
  }
  return kContinue;
}

// c Fluid_Body n = temp dens vx vy vz heat
CallOutcome KeyFluidBody(ReadNew& r, const CallLine& line) {
  const int component = LeadingComponent(line.text);
  if (!ValidComponent(r, component)) {
    return EndPassOnFluidFormat(r, "Incorrect Format: Fluid_Body (charge.call)");
  }
  CallValues in(line.text, 4);
  FluidBody body{1, 1, 1, 1, 1, -1};
  for (int& entry : body) {
    if (!in.Read(entry)) break;
  }
  // The five initial-value entries index their lists from 1.
  for (std::size_t k = 0; k < 5; ++k) {
    if (body[k] < 1) {
      WriteBlockB(*logStream, "Incorrect Format: Fluid_Body (charge.call)\n",
                  "Initial value entries start at 1: ", body[k], " on line ", line.number, ": ",
                  line.text);
      NoteFormatError("initial value entry " + std::to_string(body[k]) +
                      " is below 1: give the position of an InitTemp, InitDens, InitVx, InitVy "
                      "or InitVz line of the component (they count from 1)");
      r.deckError = true;
      return CallOutcome::EndPass;
    }
  }
  r.fluidSettings.fluidBodies[static_cast<std::size_t>(component - 1)].push_back(body);
  return kContinue;
}

CallOutcome KeyFluidParticleMass(ReadNew& r, const CallLine& line) {
  const CallOutcome outcome =
      ReadComponentValue(r, line, r.fluidSettings.fluidParticleMass, "Particle_Mass (charge.call)");
  if (outcome == CallOutcome::EndPass) return outcome;
  // Every density of the component is divided by its mass.
  for (const double mass : r.fluidSettings.fluidParticleMass) {
    if (mass > 0.0 && std::isfinite(mass)) continue;
    WriteBlockB(*logStream, "Incorrect Format: Fluid_Particle_Mass (charge.call)\n",
                "Fluid particle masses must be above 0 kg: ", mass, " on line ", line.number, ": ",
                line.text);
    NoteFormatError("the fluid particle mass " + NumberText(mass) + " kg is not above 0");
    r.deckError = true;
    return CallOutcome::EndPass;
  }
  return outcome;
}

CallOutcome KeyFluidParticleCharge(ReadNew& r, const CallLine& line) {
  return ReadComponentValue(r, line, r.fluidSettings.fluidParticleCharge,
                            "Particle_Charge (charge.call)");
}

CallOutcome KeyInitTemp(ReadNew& r, const CallLine& line) {
  return AppendInitialValue(r, line, 0, "initial temperature");
}
CallOutcome KeyInitDens(ReadNew& r, const CallLine& line) {
  return AppendInitialValue(r, line, 1, "initial density");
}
CallOutcome KeyInitVx(ReadNew& r, const CallLine& line) { return AppendInitialValue(r, line, 2); }
CallOutcome KeyInitVy(ReadNew& r, const CallLine& line) { return AppendInitialValue(r, line, 3); }
CallOutcome KeyInitVz(ReadNew& r, const CallLine& line) { return AppendInitialValue(r, line, 4); }
