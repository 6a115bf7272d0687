// tools/kophost/explore/explore_rng: the explorer's random numbers.
//
// xoshiro256** seeded through splitmix64, with integer-only helpers, so one
// seed gives the same lives on every compiler and C library (the standard
// distributions may differ between libraries; these do not).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kophost {

class ExploreRng {
public:
    // One stream per (seed, life): lives can be made in any order, in any process.
    ExploreRng(uint64_t seed, uint64_t life) {
        uint64_t x = seed ^ (life * 0xD1B54A32D192ED03ULL);
        for (uint64_t& s : s_)
            s = splitmix(x);
    }
    uint64_t next() {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // 0 .. n-1 (n > 0); the modulo bias is irrelevant here and portable.
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <class T, size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t splitmix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint64_t s_[4];
};

} // namespace kophost
