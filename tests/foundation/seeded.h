// The seeded numbers of the sweep tests: the same cases on every run and
// machine (a 64-bit linear congruential generator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/sysutils.h"

namespace kv::test {

struct TSeededUniform {
    uint64_t seed;
    // The next number in [0, 1).
    Extended operator()() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<Extended>(seed >> 11) / static_cast<Extended>(1ULL << 53);
    }
    // One of the values, each as likely.
    Extended Pick(std::initializer_list<Extended> values) {
        return *(values.begin() + static_cast<size_t>((*this)() * values.size()));
    }
};

}  // namespace kv::test
