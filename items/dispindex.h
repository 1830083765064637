// The pick index of a display list: a grid of the boxes outside which a
// primitive cannot be near a point, so a pick asks only the primitives near
// it; primitives whose distance has no bound are asked at every pick.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TDispBase;
struct TVektor;

// A bound below which no distance of the primitive to the point can lie
// (worked out in double precision, with a margin); -1 when the primitive has
// to answer for itself, a huge value when it is never picked.
double PickLowerBound(TDispBase* d, const TVektor& p);

class TDispIndex {
public:
    // Indexes the primitives as they are now; `stamp` and `epoch` say which
    // state of the list and of the primitives' geometry that was.
    void Build(const std::vector<std::unique_ptr<TDispBase>>& items, uint64_t stamp, uint64_t epoch);
    bool Fresh(uint64_t stamp, uint64_t epoch) const;
    // The positions of the primitives a pick within `reach` of (x, y) has to
    // ask, last first; false when the point or reach is no number to index by
    // (then every primitive has to be asked).
    bool Candidates(double x, double y, double reach, std::vector<int32_t>& out);

private:
    struct TCellRange {
        int32_t x0, y0, x1, y1;
    };
    TCellRange Cells(double x0, double y0, double x1, double y1) const;

    uint64_t stamp_ = 0, epoch_ = 0;
    bool transparent_ = false;
    bool built_ = false;
    double left_ = 0, bottom_ = 0, right_ = 0, top_ = 0;  // the boxes' extent
    double invCell_ = 0;
    int32_t nx_ = 0, ny_ = 0;
    std::vector<int32_t> cellStart_;  // per cell, where its primitives begin in cellItems_
    std::vector<int32_t> cellItems_;  // ascending per cell
    std::vector<int32_t> always_;     // unbounded, far-reaching or out of range: asked at every pick
    std::vector<uint32_t> seen_;      // per primitive, the query that last took it
    uint32_t query_ = 0;
};

}  // namespace kv
