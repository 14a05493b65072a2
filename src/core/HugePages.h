#pragma once
// Transparent huge pages for the heap. A run on a large mesh allocates and first touches about a
// gigabyte in element lists, matrices and solver vectors; with 4 KiB pages the kernel's page
// faults and the TLB misses of the matrix walks take a third of the run. glibc backs its heap with
// huge pages only when told so by the tunable glibc.malloc.hugetlb, which it reads from the
// environment when the program starts: so the program starts itself once more with the tunable
// set, before anything else happens. A GLIBC_TUNABLES that already names the tunable is left as
// the user set it (glibc.malloc.hugetlb=0 turns huge pages off). Builds with the address
// sanitizer, whose allocator is its own, start once.

#include <optional>
#include <string>

// The GLIBC_TUNABLES value to start again with, given the current one (null when unset); none when
// the current value already names glibc.malloc.hugetlb.
std::optional<std::string> TunablesWithHugePages(const char* current);

// Starts the program again (same executable, arguments and environment, with the tunable added)
// when TunablesWithHugePages asks for it. Returns only when nothing is to be done or the new start
// failed: the run then goes on with the pages it has. Call first thing in main, before MPI starts.
void StartWithHugePages(char** argv);

// Keeps the memory the program frees for its next allocations. A step of a large run frees and
// allocates again tens of megabytes of solver vectors; glibc hands a freed block at the top of its
// heap, and every block from its mapping threshold up, back to the kernel, whose page faults and
// zeroed pages then come back with the next allocation, once per solve. Blocks up to the largest
// mapping threshold glibc accepts (32 MiB) now come from the heap, which is never trimmed. Call
// early in main: it applies to the allocations after it.
void KeepFreedMemory();
