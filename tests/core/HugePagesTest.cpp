#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/HugePages.h"

namespace {

struct Case {
  const char* current;                // GLIBC_TUNABLES at start, null when unset
  std::optional<std::string> wanted;  // the value to start again with, none to go on
};

TEST(HugePages, TunablesToStartAgainWith) {
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2:", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // The user's own setting holds, whatever its value and place; a start that has already
      // added the tunable finds it and goes on (no second start).
      {"glibc.malloc.hugetlb=0", std::nullopt},
      {"glibc.malloc.hugetlb=1", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt},
      {"glibc.malloc.hugetlb", std::nullopt},
      // Only a whole name counts.
      {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
      {"x.glibc.malloc.hugetlb=0", "x.glibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TunablesWithHugePages(c.current), c.wanted)
        << "GLIBC_TUNABLES=" << (c.current ? c.current : "(unset)");
  }
  // What a start asks for, the next start leaves alone.
  const std::optional<std::string> once = TunablesWithHugePages("glibc.malloc.arena_max=2");
  ASSERT_TRUE(once);
  EXPECT_EQ(TunablesWithHugePages(once->c_str()), std::nullopt);
}

}  // namespace
