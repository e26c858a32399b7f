// splitmix64: fixed arithmetic, so a seed gives the same numbers on every
// platform (the standard distributions are not specified bit for bit). The
// generated files of the benchmark and the generated tracks of the tests
// depend on it staying as it is.

#pragma once

#include <cstdint>

struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % uint64_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
};
