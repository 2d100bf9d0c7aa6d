#pragma once

// Marks a hot function to be compiled twice, for baseline x86-64 and for
// x86-64-v3 (AVX2), the copy chosen when the library loads by what the processor
// has. Both copies do the same IEEE operations (no contraction into FMA, no
// fast-math), so the output bits do not depend on the choice. Only where the
// loader resolves indirect functions (GCC on Linux); elsewhere the baseline alone.
// Not under ThreadSanitizer, whose runtime is not set up yet when the loader runs
// the resolvers.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) \
    && !defined(KIRVANE_NO_PER_CPU) && !defined(__SANITIZE_THREAD__)
#define KIRVANE_PER_CPU __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KIRVANE_PER_CPU
#endif
