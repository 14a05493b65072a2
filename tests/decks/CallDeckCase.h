#pragma once
// Table tests of charge.call keys: a deck (with its data files), the settings it must leave and the
// log lines it must write.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeckTestSupport.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/ReadNew.h"

struct DeckCase {
  const char* name;
  std::vector<std::string> lines;
  std::function<void(const ReadNew&)> check;
  // Lines the log must hold; none means the log stays empty.
  std::vector<std::string> logLines;
  // Data files of the working directory: name, content.
  std::vector<std::pair<std::string, std::string>> files = {};
  int fluidComponents = 0;
  bool fullWave = false;
  // False when a format error must end the pass.
  bool completes = true;
};

inline std::string DeckCaseName(const testing::TestParamInfo<DeckCase>& info) {
  return info.param.name;
}

class CallDeckTest : public testing::TestWithParam<DeckCase> {
protected:
  void RunCase() {
    const DeckCase& deck = GetParam();
    ScratchDirectory dir;
    for (const auto& [name, text] : deck.files) ScratchDirectory::Write(name, text);
    ReadNew r;
    r.ResetCallDefaults();
    r.fluidSettings.fluidComponentCount = deck.fluidComponents;
    r.femSettings.fullWave = deck.fullWave;
    LogCapture log;
    EXPECT_EQ(r.ParseCallLines(deck.lines), deck.completes);
    deck.check(r);
    for (const auto& line : deck.logLines) EXPECT_TRUE(log.HasLine(line)) << line;
    if (deck.logLines.empty()) {
      EXPECT_EQ(log.str(), "");
    }
  }
};

// The log block of a data file that does not open: empty line, frame, message, frame, empty line.
inline std::string FramedBlockB(const std::string& message) {
  const std::string frame(logFrame);
  return "\n" + frame + "\n" + message + "\n" + frame + "\n\n";
}
