// The point-order optimiser of sequencing: a small travelling-salesman problem
// with a fixed start (a run of operations, each with an entry and an exit
// point, and a cost matrix), solved by nearest neighbour from every first
// point and improved by a bounded exhaustive search.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "foundation/geobase.h"

namespace kv {

// Replaces the plane distance of the move from entry i to entry j by a cost.
using TPointCostEvent = std::function<void(int i, int j, Extended& cost)>;

// Up to 50 entries after the start (entry 0), with their cost matrix.
class TPointArr {
public:
    static constexpr int kMaxPoints = 50;

    void SetStart(const TVektor& p);
    // ERangeError beyond kMaxPoints entries.
    void AddPoint(const TVektor& entry, const TVektor& exit);
    // which 0 is the entry point, 1 the exit point.
    TVektor GetPoint(int entry, int which) const;
    void SetPoint(int entry, int which, const TVektor& p);
    // The plane distance from the exit of i to the entry of j, through the cost event.
    void ComputeCosts();
    // 0 for entries outside 0 to Count.
    Extended Cost(int from, int to) const;
    int Count() const { return count_; }

    TPointCostEvent OnCost;

private:
    int count_ = 0;
    bool startSet_ = false;
    std::array<std::array<TVektor, 2>, kMaxPoints + 1> points_{};
    std::array<std::array<Extended, kMaxPoints + 1>, kMaxPoints + 1> costs_{};
};

// An order of the entries: position 0 holds the start, 1 to Count a permutation.
using TPointOrder = std::array<int32_t, TPointArr::kMaxPoints + 1>;

// The base of the optimisers: works on the caller's array, best cost and order.
class TOptimizer {
public:
    TOptimizer(const TPointArr* points, Extended& bestCost, TPointOrder& result);
    virtual ~TOptimizer() = default;
    virtual void Run() {}

    int Count() const { return points_ ? points_->Count() : 0; }
    Extended EdgeCost(int i, int j) const;
    Extended PathCost(int a, int b) const;
    void Reset();
    void Initialize();
    void SaveBest();
    bool CheckBest();
    // One step of the budget; true when it is used up.
    bool Step();
    void Swap(int i, int j);

    int32_t Budget = 0;
    TPointOrder Current{};
    Extended CurrentCost = 0;

protected:
    const TPointArr* points_;
    Extended& best_;
    TPointOrder& result_;
};

// Nearest neighbour, tried from every first entry; only a strictly cheaper tour replaces the best.
class TNextPoint : public TOptimizer {
public:
    using TOptimizer::TOptimizer;
    void Run() override;

private:
    Extended NearestNext(int c);
};

// Every order from the result order on, as long as the budget lasts.
class TBruteForce : public TOptimizer {
public:
    using TOptimizer::TOptimizer;
    void Run() override;
    virtual bool Accept(int depth, Extended costSoFar) { return true; }

private:
    void Recurse(int depth, int index, Extended costSoFar);
};

// Cuts branches that already cost as much as the best tour.
class TBruteForceCheck : public TBruteForce {
public:
    using TBruteForce::TBruteForce;
    bool Accept(int depth, Extended costSoFar) override;
};

// Cuts branches whose cost plus a lower bound of the rest reaches the best tour.
class TBranchBound : public TBruteForceCheck {
public:
    using TBruteForceCheck::TBruteForceCheck;
    bool Accept(int depth, Extended costSoFar) override;
    // The sum of the smallest forward costs between the positions from depth on,
    // as many as moves remain.
    virtual Extended LowerBound(int depth);
};

}  // namespace kv
