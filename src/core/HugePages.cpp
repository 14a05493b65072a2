#include "core/HugePages.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string_view>

namespace {
constexpr std::string_view hugePagesTunable = "glibc.malloc.hugetlb";
}

std::optional<std::string> TunablesWithHugePages(const char* current) {
  const std::string_view tunables = current == nullptr ? std::string_view{} : current;
  // Entries are name=value pairs separated by colons; a name is matched whole.
  std::size_t begin = 0;
  while (begin < tunables.size()) {
    std::size_t end = tunables.find(':', begin);
    if (end == std::string_view::npos) end = tunables.size();
    const std::string_view entry = tunables.substr(begin, end - begin);
    if (entry.substr(0, entry.find('=')) == hugePagesTunable) return std::nullopt;
    begin = end + 1;
  }
  std::string value(tunables);
  if (!value.empty() && value.back() != ':') value += ':';
  value += hugePagesTunable;
  value += "=1";
  return value;
}

void StartWithHugePages(char** argv) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's allocator does not use glibc's heap, so the tunable would change
  // nothing, and a second start would pay the sanitizer's own start-up again.
  (void)argv;
  return;
#endif
  const std::optional<std::string> tunables = TunablesWithHugePages(std::getenv("GLIBC_TUNABLES"));
  if (!tunables || argv == nullptr || argv[0] == nullptr) return;
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
  // The new start finds the tunable set and goes on; a failed one leaves this start running. The
  // variable stays set either way, which only tells glibc what it already had to do here.
  execv("/proc/self/exe", argv);
}

void KeepFreedMemory() {
  constexpr int largestHeapBlock = 32 << 20;  // glibc's ceiling for the mapping threshold
  mallopt(M_MMAP_THRESHOLD, largestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  // Grow the heap in steps of this much, so a run of allocations does not move its top each time.
  mallopt(M_TOP_PAD, 64 << 20);
}
