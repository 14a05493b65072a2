#include "driver/HugePages.h"

#include <unistd.h>

#include <cstdlib>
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
  const std::optional<std::string> tunables = TunablesWithHugePages(std::getenv("GLIBC_TUNABLES"));
  if (!tunables || argv == nullptr || argv[0] == nullptr) return;
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
  // The new start finds the tunable set and goes on; a failed one leaves this start running. The
  // variable stays set either way, which only tells glibc what it already had to do here.
  execv("/proc/self/exe", argv);
}
