// Greedy nearest start over a grid of entry points.
#include "machine/nearstart.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

bool Finite(const TVektor& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The better of two candidates as the scan in index order decides: the
// smaller distance, of equal ones the lower index.
void Consider(int i, Extended d, Extended& best, int& pick) {
    if (d < best || (d == best && pick >= 0 && i < pick)) {
        best = d;
        pick = i;
    }
}

}  // namespace

TNearestStart::TNearestStart(std::vector<TVektor> entries)
    : points_(std::move(entries)), taken_(points_.size(), 0), livePos_(points_.size()) {
    live_.reserve(points_.size());
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        livePos_[i] = i;
        live_.push_back(i);
    }
    if (Left() >= kGridFrom) Build();
}

// Cells of about one entry each, over the untaken entries whose coordinates
// are finite (the others are never within reach).
void TNearestStart::Build() {
    std::vector<int> inside;
    inside.reserve(live_.size());
    Extended x1 = 0, y1 = 0;
    for (int i : live_) {
        if (!Finite(points_[i])) continue;
        const TVektor& p = points_[i];
        if (inside.empty()) {
            x0_ = x1 = p.x;
            y0_ = y1 = p.y;
        } else {
            x0_ = std::min(x0_, p.x), x1 = std::max(x1, p.x);
            y0_ = std::min(y0_, p.y), y1 = std::max(y1, p.y);
        }
        inside.push_back(i);
    }
    std::sort(inside.begin(), inside.end());
    const int n = static_cast<int>(inside.size());
    grid_ = n > 0;
    gridded_ = builtWith_ = n;
    if (!grid_) return;
    const Extended w = x1 - x0_, h = y1 - y0_;
    // At most n + 1 cells a side, so a thin layout does not explode the grid.
    cell_ = std::max(std::sqrt(w * h / n), std::max(w, h) / n);
    if (!(cell_ > 0) || !std::isfinite(cell_)) cell_ = 1;
    nx_ = static_cast<int>(std::min<Extended>(w / cell_, n)) + 1;
    ny_ = static_cast<int>(std::min<Extended>(h / cell_, n)) + 1;
    // The rounding of a cell's bounds, far above any error of the arithmetic.
    slack_ = 1e-9L * (std::fabs(x0_) + std::fabs(y0_) + w + h + cell_);
    const size_t cells = static_cast<size_t>(nx_) * ny_;
    start_.assign(cells + 1, 0);
    cellLive_.assign(cells, 0);
    cellOf_.assign(points_.size(), -1);
    for (int i : inside) {
        const Extended x = (points_[i].x - x0_) / cell_, y = (points_[i].y - y0_) / cell_;
        const int cx = std::clamp(static_cast<int>(std::min<Extended>(x, nx_ - 1)), 0, nx_ - 1);
        const int cy = std::clamp(static_cast<int>(std::min<Extended>(y, ny_ - 1)), 0, ny_ - 1);
        cellOf_[i] = cy * nx_ + cx;
        ++cellLive_[cellOf_[i]];
    }
    for (size_t c = 0; c < cells; ++c) start_[c + 1] = start_[c] + cellLive_[c];
    items_.assign(n, 0);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (int i : inside) items_[fill[cellOf_[i]]++] = i;  // ascending within each cell
}

void TNearestStart::Remove(int i) {
    taken_[i] = 1;
    const int at = livePos_[i];
    live_[at] = live_.back();
    livePos_[live_[at]] = at;
    live_.pop_back();
    if (grid_ && cellOf_[i] >= 0) {
        --cellLive_[cellOf_[i]];
        --gridded_;
    }
}

int TNearestStart::LowestLeft() {
    while (lowest_ < static_cast<int>(taken_.size()) && taken_[lowest_]) ++lowest_;
    return lowest_ < static_cast<int>(taken_.size()) ? lowest_ : -1;
}

// Every untaken entry measured.
int TNearestStart::Scan(const TVektor& from) const {
    Extended best = kReach;
    int pick = -1;
    for (int i : live_) Consider(i, Abstand3(points_[i], from), best, pick);
    return pick;
}

// Rings of cells around the cell of `from`, until the next ring lies beyond
// the best distance found (a lower bound from the ring's distance in the
// plane, less the slack, so equal distances are still measured).
int TNearestStart::Search(const TVektor& from) const {
    const Extended fx = (from.x - x0_) / cell_, fy = (from.y - y0_) / cell_;
    const int cx = static_cast<int>(std::clamp<Extended>(fx, 0, nx_ - 1));
    const int cy = static_cast<int>(std::clamp<Extended>(fy, 0, ny_ - 1));
    const int last = std::max(std::max(cx, nx_ - 1 - cx), std::max(cy, ny_ - 1 - cy));
    const Extended slack = slack_ + 1e-9L * (std::fabs(from.x) + std::fabs(from.y));
    Extended best = kReach;
    int pick = -1;
    long visited = 0;
    auto cell = [&](int x, int y) {
        const int c = y * nx_ + x;
        ++visited;
        if (!cellLive_[c]) return;
        for (int k = start_[c]; k < start_[c + 1]; ++k) {
            const int i = items_[k];
            if (!taken_[i]) Consider(i, Abstand3(points_[i], from), best, pick);
        }
    };
    for (int r = 0; r <= last; ++r) {
        if (r >= 2 && (r - 1) * cell_ - slack > best) break;
        // Empty cells cost more than measuring what is left: measure that.
        if (visited > static_cast<long>(live_.size()) + 64) return Scan(from);
        for (int y = std::max(cy - r, 0); y <= std::min(cy + r, ny_ - 1); ++y) {
            if (y == cy - r || y == cy + r) {
                for (int x = std::max(cx - r, 0); x <= std::min(cx + r, nx_ - 1); ++x) cell(x, y);
            } else {
                if (cx - r >= 0) cell(cx - r, y);
                if (cx + r <= nx_ - 1) cell(cx + r, y);
            }
        }
    }
    return pick;
}

int TNearestStart::Take(const TVektor& from) {
    if (live_.empty()) return -1;
    int pick = -1;
    if (Finite(from)) {
        // Entries off the grid (not finite) are never within reach.
        if (grid_ && gridded_ * 4 < builtWith_ && Left() >= kGridFrom) Build();
        pick = grid_ && Left() >= kGridFrom ? Search(from) : Scan(from);
    }
    if (pick < 0) pick = LowestLeft();  // none within reach: the lowest in order
    Remove(pick);
    return pick;
}

}  // namespace kv
