// The greedy nearest start of sequencing: from where the machine stands, the
// untaken operation whose entry point is nearest in space. A grid over the
// run's entry points finds it without measuring every remaining operation,
// and answers exactly what a scan in slot order answers: the smallest distance
// below the search's reach, the lowest index among equal distances, and the
// lowest untaken index when none is within reach.
#pragma once

#include <vector>

#include "foundation/geobase.h"

namespace kv {

class TNearestStart {
public:
    // Distances at or beyond this are out of the search's reach.
    static constexpr Extended kReach = 999999.9L;

    // The entry points of the run, index 0 first.
    explicit TNearestStart(std::vector<TVektor> entries);

    // Takes and answers the index of the untaken entry nearest to `from`
    // (Abstand3), -1 when every entry is taken.
    int Take(const TVektor& from);
    int Left() const { return static_cast<int>(live_.size()); }

private:
    // Short runs are scanned; the grid pays from here on.
    static constexpr int kGridFrom = 48;

    void Build();
    void Remove(int i);
    int Scan(const TVektor& from) const;
    int Search(const TVektor& from) const;
    int LowestLeft();

    std::vector<TVektor> points_;
    std::vector<char> taken_;
    std::vector<int> live_;     // untaken entries, in no order
    std::vector<int> livePos_;  // each entry's place in live_
    int lowest_ = 0;            // no untaken entry stands below it

    // The grid: cells of `cell_` by `cell_` from (x0_, y0_), nx_ by ny_; the
    // entries of cell c are items_[start_[c] .. start_[c + 1]), ascending.
    bool grid_ = false;
    Extended x0_ = 0, y0_ = 0, cell_ = 1, slack_ = 0;
    int nx_ = 0, ny_ = 0;
    int gridded_ = 0, builtWith_ = 0;  // untaken entries in the grid; when it was built
    std::vector<int> start_, items_, cellLive_, cellOf_;
};

}  // namespace kv
