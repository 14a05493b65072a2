/*
 * Works out how much memory a process may have and tests whether a planned size fits.
 * ReadMemoryLimit starts from the host's physical memory, lowers it to the control group's limit
 * when that is smaller, and keeps the address-space limit separately. FitsMemory checks a size per
 * process against both and words the refusal through GigabytesText. A limit of 0 counts as unknown
 * or absent and refuses nothing.
 */
#include "core/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

// A limit file's value: a byte count, or 0 for "max" or anything unreadable.
std::uint64_t ReadLimitFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text)) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be digits: "max" fails at its first letter and "12k" stops short of the
  // end, so both give 0 instead of a partial number.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The lowest memory limit of this process's control group and the groups above it (version 2), or
// of its memory group (version 1); 0 when there is none.
std::uint64_t ControlGroupLimit() {
  std::ifstream groups("/proc/self/cgroup");
  std::uint64_t lowest = 0;
  const auto take = [&lowest](std::uint64_t v) {
    // Version 1 writes "no limit" as a number near 2^63.
    if (v > 0 && v < (std::uint64_t{1} << 62) && (lowest == 0 || v < lowest)) lowest = v;
  };
  for (std::string line; std::getline(groups, line);) {
    // In "0::/a/b" the colons stand at 1 and 2, so the controller list is empty, which marks a
    // version 2 line.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers(line.data() + first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (;;) {
        take(ReadLimitFile("/sys/fs/cgroup" + path + "/memory.max"));
        if (path.empty() || path == "/") break;
        // Steps to the group above: "/a/b" is followed by "/a" and then by the empty path, the
        // root, where the loop ends.
        path.erase(path.find_last_of('/'));
      }
    } else if (controllers.find("memory") != std::string_view::npos) {
      take(ReadLimitFile("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
    }
  }
  return lowest;
}

}  // namespace

MemoryLimit ReadMemoryLimit() {
  MemoryLimit limit;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) {
    limit.hostBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    limit.hostSource = "physical memory";
  }
  // Needs the physical memory first: a host size still at 0 accepts whatever group limit was
  // found.
  if (const std::uint64_t group = ControlGroupLimit();
      group > 0 && (limit.hostBytes == 0 || group < limit.hostBytes)) {
    limit.hostBytes = group;
    limit.hostSource = "the control group's limit";
  }
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    limit.processBytes = static_cast<std::uint64_t>(space.rlim_cur);
  }
  return limit;
}

std::string GigabytesText(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

bool FitsMemory(const MemoryLimit& limit, std::uint64_t bytesEach, int processes,
                std::string& problem) {
  if (limit.processBytes > 0 && bytesEach > limit.processBytes) {
    problem = GigabytesText(bytesEach) + " on each process, more than its address-space limit of " +
              GigabytesText(limit.processBytes);
    return false;
  }
  // A count of 0 or less is taken as 1, which keeps the division defined. With 64 GB for 10
  // processes the quotient is 6.4 GB, so 7 GB each is refused and 6 GB each passes.
  const auto sharing = static_cast<std::uint64_t>(processes > 0 ? processes : 1);
  // Compared as a quotient: the product of two input-sized numbers could wrap.
  if (limit.hostBytes > 0 && bytesEach > limit.hostBytes / sharing) {
    problem = GigabytesText(bytesEach) + " on each of " + std::to_string(sharing) +
              (sharing == 1 ? " process" : " processes") + " of this host";
    if (sharing > 1) {
      problem += ", " +
                 GigabytesText(static_cast<std::uint64_t>(static_cast<double>(bytesEach) *
                                                          static_cast<double>(sharing))) +
                 " in all";
    }
    problem += ", more than the " + GigabytesText(limit.hostBytes) + " of " + limit.hostSource;
    return false;
  }
  return true;
}
