#pragma once
// PLEXA_WIDEST_LANES before a function definition compiles the function for AVX-512, for AVX2 and
// for the baseline, and picks the widest the processor has when the program loads. It is for short
// element-wise loops whose work is mostly divisions, which run several lanes per instruction at
// about the cost of one. Each lane rounds as the scalar operation does, so every version gives the
// same bits, provided the loop has no product added to a value: those targets do not include fused
// multiply-add (which would round once where the scalar code rounds twice), and such a loop gives
// the compiler nothing to fuse either way.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define PLEXA_WIDEST_LANES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define PLEXA_WIDEST_LANES
#endif
