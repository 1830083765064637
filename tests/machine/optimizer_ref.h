// The point-order optimiser's references for its tests and benchmark: the
// nearest-neighbour order, and the exact optimum by Held-Karp.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "machine/optimize.h"

namespace kv::test {

// Nearest neighbour from every first entry, into the order; answers its cost.
inline Extended Nearest(const TPointArr& a, TPointOrder& order) {
    Extended best = 0;
    TNextPoint np(&a, best, order);
    np.Initialize();
    np.Run();
    return best;
}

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
