// A test build of plexa on a host whose memory runs out: operator new refuses, with
// std::bad_alloc as it does when the system has no memory to give, every request for
// PLEXA_NEW_LIMIT_BYTES bytes or more. With PLEXA_NEW_LIMIT_RANK set, only the process of that
// world rank (as the launcher numbers it in PMI_RANK) is short of memory. Smaller requests, and
// every request elsewhere, go to the operator new the program would have called otherwise (the
// sanitizer's or the C++ library's), found with dlsym(RTLD_NEXT). The sanitizer's own operator new
// never throws, so without this build a run could not show what becomes of a refused allocation.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::size_t LimitBytes() {
  static const std::size_t limit = [] {
    const char* bytes = std::getenv("PLEXA_NEW_LIMIT_BYTES");
    if (bytes == nullptr || *bytes == '\0') return SIZE_MAX;
    const char* rank = std::getenv("PLEXA_NEW_LIMIT_RANK");
    const char* mine = std::getenv("PMI_RANK");
    if (rank != nullptr && *rank != '\0' && (mine == nullptr || std::strcmp(rank, mine) != 0)) {
      return SIZE_MAX;
    }
    return static_cast<std::size_t>(std::strtoull(bytes, nullptr, 10));
  }();
  return limit;
}

using NewFunction = void* (*)(std::size_t);

NewFunction Next(const char* symbol) {
  auto* next = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, symbol));
  if (next == nullptr) std::abort();
  return next;
}

}  // namespace

void* operator new(std::size_t size) {
  static const NewFunction next = Next("_Znwm");
  if (size >= LimitBytes()) throw std::bad_alloc();
  return next(size);
}

void* operator new[](std::size_t size) {
  static const NewFunction next = Next("_Znam");
  if (size >= LimitBytes()) throw std::bad_alloc();
  return next(size);
}
