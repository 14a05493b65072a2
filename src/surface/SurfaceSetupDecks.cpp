/*
 * Turns the text of small tuning decks into plain structs and values, logging a value that stops a
 * reading. The time-step deck is flattened into words tagged with their line, and a cursor walks
 * them by position: labels and separators are skipped unchecked, and only the optional parts are
 * recognised by their first word. The charge-limit deck is addressed by line index instead, each
 * line changing a default of its struct. A refused deck still carries the fields read before the
 * bad value, so refused has to be tested before the rest is used.
 */
#include "surface/SurfaceSetupDecks.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

#include "core/InputText.h"
#include "core/Log.h"

namespace {

struct Word {
  std::string text;
  int line = 0;
};

std::vector<Word> Words(const std::vector<std::string>& lines) {
  std::vector<Word> words;
  int line = 0;
  for (const std::string& text : lines) {
    ++line;
    std::istringstream split(text);
    for (std::string w; split >> w;) words.push_back({w, line});
  }
  return words;
}

// The part may stand anywhere in the word and its case counts: "Intensity1" holds "Intensity",
// "intensity" does not.
bool Holds(const std::string& text, const char* part, std::size_t minimumLength) {
  return text.size() >= minimumLength && text.find(part) != std::string::npos;
}

// Reads the words of a deck in order, refusing the deck at the first value that does not parse.
class WordReader {
public:
  WordReader(std::vector<Word> words, const std::string& fileName, std::ostream& log)
      : words_(std::move(words)), fileName_(fileName), log_(log) {}

  // The test is >= because Skip can move the cursor beyond the last word.
  bool AtEnd() const { return next_ >= words_.size(); }
  // The line of the next word (the end: 0).
  int NextLine() const { return AtEnd() ? 0 : words_[next_].line; }
  // Needs a word to be left; callers test AtEnd() first.
  const std::string& Peek() const { return words_[next_].text; }
  // Has no bound of its own: a skip past the end shows up as a missing value in the next Number().
  void Skip(std::size_t count) { next_ += count; }

  // Takes the next word even when it fails to parse. A false return has already been logged, so
  // the caller only has to refuse the deck.
  template <typename T>
  bool Number(T& value, const char* what) {
    if (AtEnd()) {
      const int line = words_.empty() ? 1 : words_.back().line;
      log_ << fileName_ << " line " << line << ": " << what << " is missing\n";
      return false;
    }
    const Word& w = words_[next_++];
    const NumberCheck check = ParseNumber(w.text, value);
    if (check == NumberCheck::ok) return true;
    log_ << BadNumberMessage(fileName_, w.line, w.text, check) << " (" << what << ")\n";
    return false;
  }
  // The line and the text of the word read last.
  int LastLine() const { return next_ == 0 ? 1 : words_[next_ - 1].line; }
  // Valid only straight after Number() has taken a word: a Skip in between would make this a
  // label, or reach past the end.
  const std::string& LastText() const { return words_[next_ - 1].text; }

private:
  std::vector<Word> words_;
  std::size_t next_ = 0;
  // Held by reference, like the log: both must outlive the reader.
  const std::string& fileName_;
  std::ostream& log_;
};

// Checks the upper bound only: 10000000 passes and 10000001 is refused, while zero and negative
// counts pass and are dealt with by the caller.
bool CountInRange(int count, const std::string& fileName, const char* what, std::ostream& log) {
  if (count <= maximumScheduleSteps) return true;
  log << fileName << ": " << what << " " << count << " exceeds " << maximumScheduleSteps << '\n';
  return false;
}

}  // namespace

TimeStepDeck ReadTimeStepDeck(std::istream& in, const std::string& fileName, std::ostream& log) {
  TimeStepDeck deck;
  std::vector<std::string> lines;
  // The lines are kept whole because the unread tail is handed back as text, not as words.
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  WordReader words(Words(lines), fileName, log);
  auto refuse = [&deck] {
    deck.refused = true;
    return deck;
  };
  // A value out of its range: named with its line, and the deck refused.
  auto outOfRange = [&](int line, const std::string& what) {
    WriteRefusal(log, fileName + " line " + std::to_string(line) + ": " + what);
    return refuse();
  };
  // Returns an empty string for a good value, otherwise the message with the number as it was
  // written: "0" gives "the first time step a = 0 s must be above 0".
  auto above0 = [&](double value, const char* what) {
    return value > 0.0 ? std::string()
                       : std::string(what) + " " + words.LastText() + " s must be above 0";
  };
  // Steps over label and separator, so "a = 1e-6" is read at its third word. A label of two words
  // would shift the reading onto the separator and refuse the deck.
  words.Skip(2);
  if (!words.Number(deck.firstStep, "the first time step")) return refuse();
  if (auto what = above0(deck.firstStep, "the first time step a ="); !what.empty()) {
    return outOfRange(words.LastLine(), what);
  }
  words.Skip(2);
  if (!words.Number(deck.largestStep, "the largest time step")) return refuse();
  if (auto what = above0(deck.largestStep, "the largest time step b ="); !what.empty()) {
    return outOfRange(words.LastLine(), what);
  }
  words.Skip(2);
  if (!words.Number(deck.stepCount, "the number of time steps")) return refuse();
  if (!CountInRange(deck.stepCount, fileName, "the number of time steps", log)) return refuse();
  // Whether N below 1 matters is known only after the periods are read, so its line and text are
  // saved before the reader moves on.
  const int countLine = words.LastLine();
  const std::string countText = words.LastText();
  words.Skip(2);
  if (!words.Number(deck.duration, "the schedule duration")) return refuse();
  if (auto what = above0(deck.duration, "the schedule duration T ="); !what.empty()) {
    return outOfRange(words.LastLine(), what);
  }

  while (!words.AtEnd() && Holds(words.Peek(), "Intensity", 9)) {
    IlluminationPeriodDeck period;
    words.Skip(2);
    if (!words.Number(period.intensity, "the illumination intensity")) return refuse();
    if (period.intensity < 0.0) {
      return outOfRange(words.LastLine(), "the illumination intensity " + words.LastText() +
                                              " is below 0: 1 is the sun at 1 AU, 0 darkness");
    }
    // The word after the intensity decides what follows; when it names neither a start time nor
    // a step count it is the label of the sun vector.
    if (!words.AtEnd() && Holds(words.Peek(), "Time", 4)) {
      words.Skip(2);
      if (!words.Number(period.start, "the illumination start time")) return refuse();
      if (!words.AtEnd() && Holds(words.Peek(), "numS", 4)) {
        words.Skip(2);
        if (!words.Number(period.steps, "the illumination step count")) return refuse();
        if (!CountInRange(period.steps, fileName, "the illumination step count", log)) {
          return refuse();
        }
        // A count of 0 or -3 is stored as 0, the mark for "not given", which hands the schedule
        // back to N.
        if (period.steps < 1) period.steps = 0;
      }
    }
    words.Skip(2);
    for (double& component : period.sun) {
      if (!words.Number(component, "a sun vector component")) return refuse();
    }
    deck.periods.push_back(period);
  }
  // The reading ends at the first word that starts no illumination block: its line and the ones
  // after it are not read (a misspelled "Intensity" would turn the sun off unnoticed).
  if (!words.AtEnd()) {
    // Whole lines are kept, so when the stopping word sits mid-line, as "extra" in "sun = 0 0 1
    // extra", the part already read is listed with it.
    for (int line = words.NextLine(); line <= static_cast<int>(lines.size()); ++line) {
      const std::string& text = lines[static_cast<std::size_t>(line - 1)];
      // The '\r' makes an empty line with a Windows line end count as blank.
      if (text.find_first_not_of(" \t\r") != std::string::npos) {
        deck.ignoredLines.push_back({line, text});
      }
    }
  }
  // The periods' own step counts build the schedule when there are two or more periods and each
  // gives one; otherwise N does, and a schedule of no step would end the run at once.
  const bool periodCounts =
      deck.periods.size() >= 2 &&
      std::all_of(deck.periods.begin(), deck.periods.end(),
                  [](const IlluminationPeriodDeck& period) { return period.steps >= 1; });
  // With N = 0, two periods of 10 and 20 steps pass, but a single period of 10 steps is refused.
  if (!periodCounts && deck.stepCount < 1) {
    return outOfRange(countLine, "the number of time steps N = " + countText +
                                     " gives a schedule without a step: N must be 1 or more");
  }
  return deck;
}

ChargeLimitDeck ReadChargeLimitDeck(std::istream& in, const std::string& fileName,
                                    std::ostream& log) {
  ChargeLimitDeck deck;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // k counts from 0, and a line the deck does not have matches nothing, so a short deck keeps the
  // defaults for the rest.
  auto has = [&](std::size_t k, const char* part) {
    return lines.size() > k && lines[k].find(part) != std::string::npos;
  };
  if (!lines.empty()) {
    std::istringstream words(lines[0]);
    std::string first, second;
    words >> first >> second;
    // Only the word opposite to the default changes a limit; other text, or a missing second word,
    // leaves it as it was.
    if (first.find("FALSE") != std::string::npos) deck.fieldChargeLimit = false;
    if (second.find("TRUE") != std::string::npos) deck.photoBarrierLimit = true;
  }
  // "2" is looked for first: a line "23" means level 2.
  if (has(1, "2")) {
    deck.stabilityLevel = 2;
  } else if (has(1, "3")) {
    deck.stabilityLevel = 3;
  }
  if (has(2, "OFF")) deck.shadingOn = false;
  if (has(3, "MATRIX")) deck.analyticFormalism = false;
  if (lines.size() > 4) {
    std::istringstream words(lines[4]);
    // Fills the two fields in file order: a line holding only "0.5" sets fullFieldShare and leaves
    // fieldCoupling at -1.
    for (double* value : {&deck.fullFieldShare, &deck.fieldCoupling}) {
      std::string word;
      if (!(words >> word)) break;
      const NumberCheck check = ParseNumber(word, *value);
      if (check != NumberCheck::ok) {
        log << BadNumberMessage(fileName, 5, word, check) << '\n';
        deck.refused = true;
        return deck;
      }
    }
  }
  if (has(5, "ADAPTIVE")) deck.adaptiveTimeStepping = true;
  return deck;
}

std::vector<double> ReadStabilityValues(std::istream& in, const std::string& fileName,
                                        std::ostream& log) {
  std::vector<double> values;
  int line = 0;
  // The count is tested before the next line or word is fetched, so nothing after the sixth number
  // is parsed or reported.
  for (std::string text; values.size() < 6 && std::getline(in, text);) {
    ++line;
    std::istringstream words(text);
    for (std::string word; values.size() < 6 && words >> word;) {
      double v = 0.0;
      const NumberCheck check = ParseNumber(word, v);
      if (check != NumberCheck::ok) {
        log << BadNumberMessage(fileName, line, word, check)
            << "; the values from here on keep their defaults\n";
        // The numbers before the bad word stay valid: "1 2 x 4" returns 1 and 2.
        return values;
      }
      values.push_back(v);
    }
  }
  return values;
}

// An empty stream and a bad word both give nullopt, and neither is logged here.
std::optional<double> ReadToleranceValue(std::istream& in) {
  std::string word;
  double v = 0.0;
  if (in >> word && ParseNumber(word, v) == NumberCheck::ok) return v;
  return std::nullopt;
}
