// Marks a hot pixel loop function for full loop vectorisation, with an extra AVX2 variant that the
// program picks at start-up on processors that have it (GCC on x86-64; elsewhere nothing).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define VL_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define VL_VECTOR_CLONES
#endif
