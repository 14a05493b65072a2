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

// Reads charge.call into memory and hands each line to the handlers of the keys found in it.
// ParseCall goes on with an empty list when the file does not open, after setting deckError.
// ParseCallLines first prepares the lists, then runs the handlers in deck order and reports a
// refused value right after the handler that met it. FinishCall runs at the end, but not when a
// handler ends the pass early.
void ReadNew::ParseCall() {
  std::vector<std::string> lines;
  InputFile file = OpenInputFile("charge.call");
  if (!file) {
    *logStream << "Error opening charge.call" << '\n';
    NoteRefusalCause(
        "Error opening charge.call: the main deck must be in the working directory (see "
        "examples/ for decks to start from)");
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
  // The result is dropped on purpose: a refused value left by earlier reading would otherwise be
  // blamed on the first key here.
  TakeBadCallValue();
  scheduleSettings.callPassEndLine = 0;
  scheduleSettings.callLines = lines;
  IgnoredDeckLines ignored(*logStream, "charge.call");
  int number = 0;
  for (const std::string& text : lines) {
    ++number;
    const CallLine line{text, number};
    const std::vector<const CallKey*> keys = KeysForLine(text);
    if (keys.empty() && !ReadOutsideMainPass(text)) ignored.Write(number, text);
    for (const CallKey* key : keys) {
      // A key given on several lines keeps the number of its last one.
      scheduleSettings.callKeyLines.insert_or_assign(std::string(key->key), number);
      const CallOutcome outcome = key->handler(*this, line);
      ReportBadCallValue(*this, line);
      if (outcome == CallOutcome::EndPass) {
        scheduleSettings.callPassEndLine = number;
        NoteRefusalCause("charge.call line " + std::to_string(number) + ": " + TakeFormatError() +
                         ": " + EchoedLine(text));
        return false;
      }
    }
  }
  FinishCall();
  return true;
}

void ReadNew::PrepareCallLists() { SizeFluidCallLists(*this); }
