// The exact optimum of the point-order problem by Held-Karp, the reference the
// optimiser's tests and benchmark measure its travel against.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "machine/optimize.h"

namespace kv::test {

// The cheapest open path from the start (entry 0) through every entry.
inline Extended HeldKarp(const TPointArr& a) {
    const int n = a.Count();
    const int full = 1 << n;
    constexpr Extended kNone = std::numeric_limits<Extended>::infinity();
    std::vector<Extended> d(static_cast<size_t>(full) * n, kNone);
    for (int j = 0; j < n; ++j) d[(1 << j) * n + j] = a.Cost(0, j + 1);
    for (int s = 1; s < full; ++s)
        for (int j = 0; j < n; ++j) {
            const Extended c = d[static_cast<size_t>(s) * n + j];
            if (!(s & (1 << j)) || c == kNone) continue;
            for (int k = 0; k < n; ++k)
                if (!(s & (1 << k))) {
                    Extended& t = d[static_cast<size_t>(s | (1 << k)) * n + k];
                    t = std::min(t, c + a.Cost(j + 1, k + 1));
                }
        }
    Extended best = kNone;
    for (int j = 0; j < n; ++j) best = std::min(best, d[static_cast<size_t>(full - 1) * n + j]);
    return best;
}

}  // namespace kv::test
