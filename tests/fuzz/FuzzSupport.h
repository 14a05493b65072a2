#pragma once
// What every fuzz target shares: MPI started once (several readers ask for the process layout),
// a private scratch working directory (a deck may name data files, which are then looked up
// there, never in the tree), a discarding log, and the input cut into a selector and a text.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// Starts MPI, enters a fresh scratch directory and silences the log and the console. Called once
// from LLVMFuzzerInitialize (libFuzzer) or from the replay driver.
void FuzzStartOnce();
// Leaves and removes the scratch directory and ends MPI (the replay driver's exit).
void FuzzFinish();

// A stream that discards what it is given.
std::ostream& FuzzNullStream();

// The first byte picks which reader of a target sees the input; the rest is the file's text.
struct FuzzInput {
  unsigned selector = 0;
  std::string text;
};
inline FuzzInput SplitFuzzInput(const std::uint8_t* data, std::size_t size, unsigned choices) {
  FuzzInput input;
  if (size == 0) return input;
  input.selector = data[0] % choices;
  input.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  return input;
}
