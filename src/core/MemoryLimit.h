#pragma once
// The memory a process can have, so that a size read from input is refused before it is allocated
// rather than ending the run in an allocation failure (or in the system's out-of-memory killer,
// which leaves no message at all).

#include <cstdint>
#include <string>

struct MemoryLimit {
  std::uint64_t hostBytes = 0;     // shared by the processes of one host: the physical memory,
                                   // or the control group's limit when that is lower
  std::string hostSource;          // "physical memory" or "the control group's limit"
  std::uint64_t processBytes = 0;  // one process's address space (RLIMIT_AS); 0 when unlimited
};

// The limits of this process; a limit that cannot be read is left at 0 (unknown).
MemoryLimit ReadMemoryLimit();

// Whether `processes` processes of one host, each holding `bytesEach`, fit within `limit`; when
// not, `problem` says which limit and by how much, sizes in GB.
bool FitsMemory(const MemoryLimit& limit, std::uint64_t bytesEach, int processes,
                std::string& problem);

// A size in bytes for a message: "41.5 GB".
std::string GigabytesText(std::uint64_t bytes);
