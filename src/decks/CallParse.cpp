// The main pass over charge.call.

#include <fstream>
#include <string>
#include <vector>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "decks/CallKeyHandlers.h"
#include "decks/CallKeys.h"

void ReadNew::ParseCall() {
  std::vector<std::string> lines;
  InputFile file = OpenInputFile("charge.call");
  if (!file) {
    *logStream << "Error opening charge.call" << '\n';
    deckError = true;
  } else {
    for (std::string line; std::getline(file, line);) lines.push_back(line);
  }
  ParseCallLines(lines);
}

namespace {
// A value the line's handlers refused is reported with the line; the pass goes on.
void ReportBadCallValue(ReadNew& r, const CallLine& line) {
  if (const auto bad = TakeBadCallValue()) {
    RefuseCallLine(r, line, BadNumberText(bad->token, bad->check));
  }
}
}  // namespace

bool ReadNew::ParseCallLines(const std::vector<std::string>& lines) {
  PrepareCallLists();
  TakeBadCallValue();
  scheduleSettings.callPassEndLine = 0;
  int number = 0;
  for (const std::string& text : lines) {
    ++number;
    const CallLine line{text, number};
    for (const CallKey* key : KeysForLine(text)) {
      scheduleSettings.callKeyLines.insert_or_assign(std::string(key->key), number);
      const CallOutcome outcome = key->handler(*this, line);
      ReportBadCallValue(*this, line);
      if (outcome == CallOutcome::EndPass) {
        scheduleSettings.callPassEndLine = number;
        return false;
      }
    }
  }
  FinishCall();
  return true;
}

void ReadNew::PrepareCallLists() { SizeFluidCallLists(*this); }
