// The seeded numbers of the sweep and shuffle tests: the same cases on every
// run, machine and standard library (a 64-bit linear congruential generator;
// the standard distributions and std::shuffle differ between libraries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>

#include "foundation/sysutils.h"

namespace kv::test {

// A number a long run sets through the environment (seeds, steps, minutes), else the fallback.
inline int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

struct TSeededUniform {
    uint64_t seed;
    // The next 64 bits; the high ones are the good ones.
    uint64_t Bits() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed;
    }
    // The next 32 bits (the high half).
    uint32_t Bits32() { return static_cast<uint32_t>(Bits() >> 32); }
    // The next number in [0, 1).
    Extended operator()() { return static_cast<Extended>(Bits() >> 11) / static_cast<Extended>(1ULL << 53); }
    // An integer in [lo, hi].
    int64_t Int(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>((*this)() * static_cast<Extended>(hi - lo + 1));
    }
    // A number in [lo, hi).
    double Real(double lo, double hi) { return lo + static_cast<double>((*this)()) * (hi - lo); }
    // True with probability p.
    bool Chance(double p) { return (*this)() < p; }
    // One of the values, each as likely.
    Extended Pick(std::initializer_list<Extended> values) {
        return *(values.begin() + static_cast<size_t>((*this)() * values.size()));
    }
    // The elements in an order of their own (Fisher-Yates).
    template <class V>
    void Shuffle(V& v) {
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<size_t>(Int(0, int64_t(i) - 1))]);
    }
};

// `size` bytes of noise for a file that is no file of its kind: the same on
// every run and library, as std::mt19937's numbers are.
inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

}  // namespace kv::test
