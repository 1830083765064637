// The tool-change minimiser of drillings: tool positions are grouped by what
// may share a stroke (sort key, feed, depth) and by the head position they
// need, and the head positions that drill the most holes at once are chosen
// greedily; the places that drill together become one place set. Only a head
// whose output drills the whole place set (TMachine::DrillsPlaceSet) shares a
// stroke between holes; on any other head every hole is a stroke of its own.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "machine/nc_base.h"

namespace kv {

class TMachine;
class TRealMinimizer;

class TMinimizer {
public:
    explicit TMinimizer(TMachine* machine) : Machine(machine) {}
    virtual ~TMinimizer() = default;
    virtual void Add(TToolPos* position) {}
    virtual void Run() {}
    TMachine* Machine;
};

// Receives each stroke as a proxy: its representative and its place set.
using TMinimizerResult = std::function<void(TToolPosProxy* result)>;

// The grouping tree's nodes have a namespace of their own: the editor's group
// form is a TGroup too.
namespace minimizer {

// A node of the grouping tree: the root, a group of interchangeable drillings
// or a step (one head position).
class TBaseStep : public TRefNode {
    KV_REFNODE_CLASS(TBaseStep)
public:
    TBaseStep() = default;
    void SetActive(bool active);
    bool Active() const { return active_ != 0; }

    virtual void ActiveChanged();
    virtual int Compare(const TToolPos* key, const TToolPos* position) const { return 0; }
    virtual TBaseStep* NewChild(TToolPos* position) { return nullptr; }
    virtual void Add(TToolPos* position);
    virtual void Run(const TMinimizerResult& result) {}

    TRefList Children;  // owned
    TToolPos* Key = nullptr;
    TRealMinimizer* Minimizer = nullptr;

protected:
    // The node NewChild makes for the position, placed before `before` (at
    // the end without one).
    TBaseStep* Insert(TToolPos* position, TBaseStep* before);
    // A new node for the position: its key and minimiser, then the position
    // added to it.
    template <class T>
    static T* Create(TToolPos* position, TRealMinimizer* minimizer) {
        auto* n = new T;
        n->Key = position;
        n->Minimizer = minimizer;
        n->Add(position);
        return n;
    }

private:
    uint8_t active_ = 0;
};

// One head position of one head: the tool positions that need it, lowest
// place first. On a head that does not drill place sets, one operation's.
class TStep : public TBaseStep {
    KV_REFNODE_CLASS(TStep)
public:
    void ActiveChanged() override;
    int Compare(const TToolPos* key, const TToolPos* position) const override;
    void Add(TToolPos* position) override;
    void Run(const TMinimizerResult& result) override;

    TRefList Equivalents;  // owned steps that drill exactly the same operations
    TToolPosProxyList Proxies;
};

// Drillings that may share strokes: same sort key, feed code and depth.
class TGroup : public TBaseStep {
    KV_REFNODE_CLASS(TGroup)
public:
    int Compare(const TToolPos* key, const TToolPos* position) const override;
    TBaseStep* NewChild(TToolPos* position) override;
    // Finds the step as the walk over the steps would, through an index of
    // the steps by head position while that is certain to agree with it.
    void Add(TToolPos* position) override;
    void Run(const TMinimizerResult& result) override;

private:
    // The steps stay in ascending order of entry point and head, so the first
    // step of each (entry, head) is where the walk meets it. The index holds
    // only while every two coordinates of the group's positions are equal or
    // clearly further apart than the tolerance (then the tolerant comparison
    // is the exact one); after that the steps are walked.
    struct TStepKey {
        Extended x, y, z;
        int32_t head;
        auto operator<=>(const TStepKey&) const = default;
    };
    bool Admit(const TToolPos* position);
    std::map<TStepKey, TBaseStep*> firstOf_;
    std::set<Extended> coords_[3];
    bool walk_ = false;
};

class TInternalMinimizer : public TBaseStep {
    KV_REFNODE_CLASS(TInternalMinimizer)
public:
    TBaseStep* NewChild(TToolPos* position) override;
    void Run(const TMinimizerResult& result) override;
};

}  // namespace minimizer

class TRealMinimizer : public TMinimizer {
public:
    explicit TRealMinimizer(TMachine* machine);
    ~TRealMinimizer() override;
    void Add(TToolPos* position) override;
    // Chooses the strokes and makes each one's representative the chosen
    // position of its operation, with the stroke's place set.
    void Run() override;
    // True when holes under the place may share a stroke.
    bool SharesStrokes(int place) const;
    // The operation's number in the order its positions came in.
    int Ordinal(const TNC_Obj* op) const;

    std::unique_ptr<minimizer::TInternalMinimizer> Root;
    TRefList Results;  // owned proxies, in the order they were produced

private:
    std::unordered_map<const TNC_Obj*, int> ordinals_;
};

}  // namespace kv
