// Point-order optimiser.
#include "machine/optimize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/sysutils.h"

namespace kv {

// ---------------------------------------------------------------- TPointArr

void TPointArr::SetStart(const TVektor& p) {
    points_[0] = {p, p};
    startSet_ = true;
}

// Slot 0 belongs to the start, so the first added entry lands in slot 1 and the fiftieth in slot
// 50. The cost matrix does not follow: ComputeCosts must run after the last point is added or
// changed.
void TPointArr::AddPoint(const TVektor& entry, const TVektor& exit) {
    if (count_ >= kMaxPoints) throw ERangeError(kRangeCheckError);
    ++count_;
    points_[count_] = {entry, exit};
}

TVektor TPointArr::GetPoint(int entry, int which) const {
    RangeCheck(entry, 0, kMaxPoints);
    RangeCheck(which, 0, 1);
    return points_[entry][which];
}

void TPointArr::SetPoint(int entry, int which, const TVektor& p) {
    RangeCheck(entry, 0, kMaxPoints);
    RangeCheck(which, 0, 1);
    points_[entry][which] = p;
}

void TPointArr::ComputeCosts() {
    for (auto& row : costs_) row.fill(0);
    for (int i = 0; i <= count_; ++i)
        for (int j = 0; j <= count_; ++j) {
            if (i == j) continue;
            // Both directions of a pair are computed, since an operation that ends away from where
            // it begins makes the two moves differ.
            const TVektor& a = points_[i][1];
            const TVektor& b = points_[j][0];
            Extended d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
            if (OnCost) OnCost(i, j, d);
            costs_[i][j] = d;
        }
}

Extended TPointArr::Cost(int from, int to) const {
    if (from < 0 || from > count_ || to < 0 || to > count_) return 0;
    return costs_[from][to];
}

// ---------------------------------------------------------------- TOptimizer

TOptimizer::TOptimizer(const TPointArr* points, Extended& bestCost, TPointOrder& result)
    : points_(points), best_(bestCost), result_(result) {}

// Takes positions in the order, not entry numbers. With Current 0, 3, 1, 2, EdgeCost(1, 2) is the
// cost from entry 3 to entry 1.
Extended TOptimizer::EdgeCost(int i, int j) const {
    if (!points_ || i < 0 || j < 0 || i > TPointArr::kMaxPoints || j > TPointArr::kMaxPoints) return 0;
    return points_->Cost(Current[i], Current[j]);
}

Extended TOptimizer::PathCost(int a, int b) const {
    Extended c = 0;
    for (int k = a + 1; k <= b; ++k) c += EdgeCost(k - 1, k);
    return c;
}

void TOptimizer::Reset() {
    const int n = Count();
    if (n <= 0) return;
    Current.fill(0);
    for (int i = 0; i <= n; ++i) Current[i] = i;
    CurrentCost = PathCost(0, n);
}

void TOptimizer::Initialize() {
    Reset();
    SaveBest();
}

void TOptimizer::SaveBest() {
    best_ = CurrentCost;
    result_ = Current;
}

bool TOptimizer::CheckBest() {
    if (CurrentCost < best_) {
        SaveBest();
        return true;
    }
    return false;
}

// Counts down before it compares: a budget of 3 answers false twice, then true, and the default 0
// is used up at the first call.
bool TOptimizer::Step() { return --Budget <= 0; }

void TOptimizer::Swap(int i, int j) { std::swap(Current[i], Current[j]); }

// ---------------------------------------------------------------- TNextPoint

Extended TNextPoint::NearestNext(int c) {
    const int n = Count();
    Extended best = EdgeCost(c, c + 1);
    for (int b = c + 2; b <= n; ++b) {
        const Extended e = EdgeCost(c, b);
        if (e < best) {  // ties keep the entry that stands earlier
            // Position c + 1 holds the cheapest entry so far, and the one it displaces moves to b,
            // so the order stays a permutation.
            Swap(c + 1, b);
            best = e;
        }
    }
    return best;
}

void TNextPoint::Run() {
    const int n = Count();
    if (n < 1) return;
    for (int f = 1; f <= n; ++f) {
        // Each round starts from the plain order again, so that Swap(1, f) puts exactly entry f
        // first.
        Reset();
        Swap(1, f);
        CurrentCost = EdgeCost(0, 1);
        for (int c = 1; c <= n - 1; ++c) CurrentCost += NearestNext(c);
        // The first tour is saved unconditionally, so the caller's best cost needs no starting
        // value.
        if (f == 1)
            SaveBest();
        else
            CheckBest();
    }
}

// ---------------------------------------------------------------- TBruteForce

void TBruteForce::Run() {
    const int n = Count();
    // Starts from the caller's order without saving it, so the best cost passed in must already
    // belong to that order, as after TNextPoint::Run or Initialize.
    Current = result_;
    CurrentCost = PathCost(0, n);
    for (int c = 1; c <= n; ++c) {
        if (Step()) break;
        Recurse(1, c, 0);
    }
}

void TBruteForce::Recurse(int depth, int index, Extended costSoFar) {
    const int n = Count();
    Swap(depth, index);
    costSoFar += EdgeCost(depth - 1, depth);
    if (Accept(depth, costSoFar)) {
        // The tour is completed with the rest as it stands, so even a search cut short by the
        // budget has compared whole tours.
        CurrentCost = costSoFar + PathCost(depth, n);
        CheckBest();
        for (int c = depth + 1; c <= n; ++c) {
            if (Step()) break;
            Recurse(depth + 1, c, costSoFar);
        }
    }
    // Undoes the swap on the way out, also when the budget has ended, because the caller's loop
    // counts on finding its order unchanged.
    Swap(depth, index);
}

bool TBruteForceCheck::Accept(int, Extended costSoFar) { return costSoFar < best_; }

bool TBranchBound::Accept(int depth, Extended costSoFar) { return costSoFar + LowerBound(depth) < best_; }

Extended TBranchBound::LowerBound(int depth) {
    const int n = Count();
    const int m = n - depth;
    if (m <= 0) return 0;
    // The sum of the m smallest forward costs between the remaining positions.
    Extended buf[TPointArr::kMaxPoints * (TPointArr::kMaxPoints + 1) / 2];
    int k = 0;
    for (int i = depth; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) buf[k++] = EdgeCost(i, j);
    // With m moves left there are m * (m + 1) / 2 pairs, never fewer than m: for n = 5 and depth
    // 3, two of three costs are summed.
    const int take = std::min(m, k);
    std::nth_element(buf, buf + take - 1, buf + k);
    Extended s = 0;
    for (int i = 0; i < take; ++i) s += buf[i];
    return s;
}

}  // namespace kv
