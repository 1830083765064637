// The grid behind the greedy nearest start answers what the scan in slot
// order answered, on random layouts and on layouts full of equal distances.
#include "machine/nearstart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/foundation/seeded.h"

namespace kv {
namespace {

struct Layout {
    std::vector<TVektor> entries, exits;
    TVektor start;
};

// The order the scan gives: each time the smallest distance below the reach,
// strictly smaller than the best so far (so the lower slot keeps a tie); none
// within reach takes the lowest untaken slot.
std::vector<int> ScanOrder(const Layout& l) {
    const int n = static_cast<int>(l.entries.size());
    std::vector<char> taken(n, 0);
    std::vector<int> order;
    TVektor current = l.start;
    for (;;) {
        Extended best = TNearestStart::kReach;
        int pick = -1;
        for (int i = 0; i < n; ++i) {
            if (taken[i]) continue;
            const Extended d = Abstand3(l.entries[i], current);
            if (d < best) {
                best = d;
                pick = i;
            }
        }
        for (int i = 0; i < n && pick < 0; ++i)
            if (!taken[i]) pick = i;
        if (pick < 0) break;
        taken[pick] = 1;
        order.push_back(pick);
        current = l.exits[pick];
    }
    return order;
}

std::vector<int> GridOrder(const Layout& l) {
    TNearestStart near(l.entries);
    std::vector<int> order;
    TVektor current = l.start;
    for (int i; (i = near.Take(current)) >= 0;) {
        order.push_back(i);
        current = l.exits[i];
    }
    return order;
}

using Maker = Layout (*)(test::TSeededUniform&);

Layout Random(test::TSeededUniform& r) {
    Layout l{{}, {}, {r() * 2800, r() * 1200, 0}};
    for (int i = 0; i < 3000; ++i) l.entries.push_back({r() * 2800, r() * 1200, 0});
    l.exits = l.entries;
    return l;
}

// Operations that leave elsewhere than they begin (grooves, contours).
Layout RandomWithExits(test::TSeededUniform& r) {
    Layout l = Random(r);
    for (TVektor& e : l.exits) e = {e.x + (r() - 0.5L) * 400, e.y + (r() - 0.5L) * 400, 0};
    return l;
}

// Clustered holes, each cluster a fitting's pattern, some in depth.
Layout Clusters(test::TSeededUniform& r) {
    Layout l{{}, {}, {0, 0, 0}};
    for (int c = 0; c < 40; ++c) {
        const Extended cx = r() * 2800, cy = r() * 1200;
        for (int i = 0; i < 30; ++i) l.entries.push_back({cx + r() * 20, cy + r() * 20, r() < 0.3 ? -r() * 10 : 0});
    }
    l.exits = l.entries;
    return l;
}

// A 32 mm grid: four equal neighbours at every step.
Layout Grid32(test::TSeededUniform&) {
    Layout l{{}, {}, {0, 0, 0}};
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 80; ++x) l.entries.push_back({50.0L + 32 * x, 50.0L + 32 * y, 0});
    l.exits = l.entries;
    return l;
}

// The grid in a shuffled slot order, each hole three times, from the middle.
Layout GridShuffledTriples(test::TSeededUniform& r) {
    Layout l{{}, {}, {1000, 600, 0}};
    for (int i = 0; i < 900; ++i) {
        const TVektor p{std::floor(r() * 40) * 32, std::floor(r() * 25) * 32, 0};
        for (int k = 0; k < 3; ++k) l.entries.push_back(p);
    }
    l.exits = l.entries;
    return l;
}

// Points on a circle around each other at equal integer distances (3-4-5).
Layout EqualRings(test::TSeededUniform& r) {
    Layout l{{}, {}, {0, 0, 0}};
    const int d[][2] = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}, {-4, 3}, {-5, 0}, {-4, -3},
                        {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
    for (int c = 0; c < 200; ++c) {
        const Extended cx = std::floor(r() * 100) * 10, cy = std::floor(r() * 60) * 10;
        for (const auto& v : d) l.entries.push_back({cx + v[0], cy + v[1], 0});
    }
    l.exits = l.entries;
    return l;
}

// Every hole on one spot, or on a line: grids of one cell's width.
Layout OneSpot(test::TSeededUniform&) {
    Layout l{std::vector<TVektor>(500, TVektor{7, 7, 0}), {}, {7, 7, 0}};
    l.exits = l.entries;
    return l;
}

Layout OneLine(test::TSeededUniform& r) {
    Layout l{{}, {}, {-100, 5, 0}};
    for (int i = 0; i < 1000; ++i) l.entries.push_back({std::floor(r() * 300) * 0.5L, 5, 0});
    l.exits = l.entries;
    return l;
}

// Same place in the plane, different depths: only Z tells them apart.
Layout Depths(test::TSeededUniform& r) {
    Layout l{{}, {}, {0, 0, 0}};
    for (int i = 0; i < 600; ++i) l.entries.push_back({std::floor(r() * 5) * 32, 0, -std::floor(r() * 4) * 3});
    l.exits = l.entries;
    return l;
}

// Two fields further apart than the search reaches, and a start off both.
Layout BeyondReach(test::TSeededUniform& r) {
    Layout l{{}, {}, {-5e6L, 0, 0}};
    for (int i = 0; i < 400; ++i)
        l.entries.push_back({(i % 2 ? 3e6L : 0) + std::floor(r() * 20) * 10, std::floor(r() * 20) * 10, 0});
    l.exits = l.entries;
    return l;
}

// Points the arithmetic cannot place: never nearest, taken last in order.
Layout NotFinite(test::TSeededUniform& r) {
    const Extended inf = std::numeric_limits<Extended>::infinity(), nan = std::numeric_limits<Extended>::quiet_NaN();
    Layout l{{}, {}, {0, 0, 0}};
    for (int i = 0; i < 500; ++i) {
        const Extended u = r();
        l.entries.push_back(u < 0.05 ? TVektor{nan, 1, 0} : u < 0.1 ? TVektor{1, inf, 0} : u < 0.12 ? TVektor{1, 1, -inf}
                                                                                            : TVektor{r() * 100, r() * 100, 0});
    }
    l.exits = l.entries;
    l.exits[250] = {nan, nan, nan};  // from nowhere: the lowest untaken next
    return l;
}

// Far from the origin and very fine: the cells' rounding must not lose a tie.
Layout FarAndFine(test::TSeededUniform& r) {
    Layout l{{}, {}, {1e9L, 1e9L, 0}};
    for (int i = 0; i < 1500; ++i)
        l.entries.push_back({1e9L + std::floor(r() * 40) * 1e-4L, 1e9L + std::floor(r() * 40) * 1e-4L, 0});
    l.exits = l.entries;
    return l;
}

struct Case {
    const char* name;
    Maker make;
};

const Case kCases[] = {{"Random", Random},           {"RandomWithExits", RandomWithExits},
                       {"Clusters", Clusters},       {"Grid32", Grid32},
                       {"GridShuffledTriples", GridShuffledTriples}, {"EqualRings", EqualRings},
                       {"OneSpot", OneSpot},         {"OneLine", OneLine},
                       {"Depths", Depths},           {"BeyondReach", BeyondReach},
                       {"NotFinite", NotFinite},     {"FarAndFine", FarAndFine}};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NearestStartOrder : public testing::TestWithParam<Case> {};

TEST_P(NearestStartOrder, IsTheScansOrder) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        test::TSeededUniform r{seed};
        const Layout l = GetParam().make(r);
        const std::vector<int> scan = ScanOrder(l);
        ASSERT_EQ(scan.size(), l.entries.size());
        EXPECT_EQ(GridOrder(l), scan) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NearestStartOrder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Short runs and the end of long ones go without the grid; both ends agree.
TEST(NearestStart, ShortRunsAndEmpty) {
    EXPECT_EQ(TNearestStart({}).Take({0, 0, 0}), -1);
    TNearestStart two({{10, 0, 0}, {-10, 0, 0}});
    EXPECT_EQ(two.Take({0, 0, 0}), 0);  // equal distances: the lower slot
    EXPECT_EQ(two.Take({0, 0, 0}), 1);
    EXPECT_EQ(two.Take({0, 0, 0}), -1);
}

}  // namespace
}  // namespace kv
