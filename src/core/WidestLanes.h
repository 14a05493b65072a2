#pragma once
// PLEXA_WIDEST_LANES before a function definition compiles the function for AVX-512, for AVX2 and
// for the baseline, and picks the widest the processor has when the program loads. It is for short
// element-wise loops whose work is mostly divisions, which run several lanes per instruction at
// about the cost of one. Each lane rounds as the scalar operation does, so every version gives the
// same bits, provided the loop adds no product to a value: AVX-512 has fused multiply-add, and the
// compiler may fuse such a pair in that version (one rounding where the scalar code rounds
// twice). A loop of quotients and products alone gives it nothing to fuse.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define PLEXA_WIDEST_LANES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define PLEXA_WIDEST_LANES
#endif
