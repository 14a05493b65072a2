// docs/charge-call.md is the users' reference of charge.call: every key the readers take has a
// row there, every row names a key some reader takes, and the example line of each row reaches
// its own key, so that the page cannot drift from the readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "decks/CallKeys.h"

namespace {

struct Row {
  int line = 0;
  std::string key;
  std::string example;  // the row's example line, empty for a switch
};

// The rows of the page's key tables: "| `key` | `example` | ...".
std::vector<Row> ReferenceRows() {
  std::ifstream page(PLEXA_DOCS_DIR "/charge-call.md");
  EXPECT_TRUE(page.is_open()) << PLEXA_DOCS_DIR "/charge-call.md";
  std::vector<Row> rows;
  int number = 0;
  for (std::string text; std::getline(page, text);) {
    ++number;
    if (text.rfind("| `", 0) != 0) continue;
    Row row{number, {}, {}};
    const auto keyEnd = text.find('`', 3);
    row.key = text.substr(3, keyEnd - 3);
    const auto cell = text.find("| ", keyEnd);
    if (cell != std::string::npos && text.compare(cell + 2, 1, "`") == 0) {
      const auto end = text.find('`', cell + 3);
      row.example = text.substr(cell + 3, end - cell - 3);
    }
    rows.push_back(row);
  }
  return rows;
}

std::set<std::string> ReaderKeys() {
  std::set<std::string> keys;
  for (const CallKey& key : CallKeyTable()) keys.emplace(key.key);
  for (const std::string_view key : OtherPassKeys()) keys.emplace(key);
  return keys;
}

TEST(DeckReference, EveryKeyOfTheReadersHasItsRow) {
  std::set<std::string> documented;
  for (const Row& row : ReferenceRows()) documented.insert(row.key);
  for (const std::string& key : ReaderKeys()) {
    EXPECT_TRUE(documented.count(key)) << "docs/charge-call.md has no row for \"" << key << "\"";
  }
}

TEST(DeckReference, EveryRowNamesAKeyAReaderTakes) {
  const auto keys = ReaderKeys();
  std::set<std::string> seen;
  for (const Row& row : ReferenceRows()) {
    EXPECT_TRUE(keys.count(row.key)) << "docs/charge-call.md line " << row.line << " names \""
                                     << row.key << "\", which no reader of charge.call takes";
    EXPECT_TRUE(seen.insert(row.key).second)
        << "docs/charge-call.md line " << row.line << ": \"" << row.key << "\" has two rows";
  }
}

TEST(DeckReference, EachExampleLineReachesItsKey) {
  const auto others = OtherPassKeys();
  for (const Row& row : ReferenceRows()) {
    const std::string line = row.example.empty() ? row.key : row.example;
    const auto main = KeysForLine(line);
    const bool byMainPass = std::any_of(main.begin(), main.end(),
                                        [&](const CallKey* key) { return key->key == row.key; });
    // The pre-scan and the volume-mesh context test their keys as substrings of any line.
    const bool byOtherPass = std::find(others.begin(), others.end(), row.key) != others.end() &&
                             line.find(row.key) != std::string::npos;
    EXPECT_TRUE(byMainPass || byOtherPass)
        << "docs/charge-call.md line " << row.line << ": the example \"" << line
        << "\" is not read as \"" << row.key << "\"";
  }
}

}  // namespace
