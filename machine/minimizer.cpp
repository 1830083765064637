// Tool-change minimiser.
#include "machine/minimizer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "foundation/ncglobal.h"

namespace kv {

namespace {

TToolPosProxy* FirstProxy(const TRefList& l) { return static_cast<TToolPosProxy*>(l.Head()); }
TToolPosProxy* NextProxy(const TToolPosProxy* p) { return static_cast<TToolPosProxy*>(p->Next()); }

}  // namespace

namespace minimizer {

// ---------------------------------------------------------------- TBaseStep

void TBaseStep::SetActive(bool active) {
    if (active == Active()) return;
    active_ = active ? 1 : 0;
    ActiveChanged();
}

void TBaseStep::ActiveChanged() {
    for (TRefNode* c = Children.Head(); c; c = c->Next()) static_cast<TBaseStep*>(c)->SetActive(Active());
}

namespace {

// Walks steps from `from` in ascending order of Compare: adds the position to
// an equal step and answers true, else sets `at` to the first higher step (none
// at the end). A step outside the run (inRun false) counts as higher.
template <class InRun>
bool AddToEqualStep(TRefNode* from, TToolPos* position, InRun inRun, TBaseStep*& at) {
    at = nullptr;
    for (TRefNode* n = from; n; n = n->Next()) {
        auto* c = static_cast<TBaseStep*>(n);
        const int r = inRun(*c) ? c->Compare(c->Key, position) : 1;
        if (r < 0) continue;
        if (r == 0) {
            c->Add(position);
            return true;
        }
        at = c;
        return false;
    }
    return false;
}

}  // namespace

// Children stay in ascending order of Compare.
void TBaseStep::Add(TToolPos* position) {
    TBaseStep* at;
    if (!AddToEqualStep(Children.Head(), position, [](const TBaseStep&) { return true; }, at)) Insert(position, at);
}

TBaseStep* TBaseStep::Insert(TToolPos* position, TBaseStep* before) {
    TBaseStep* n = NewChild(position);
    if (!n) RaiseAssertion(__FILE__, __LINE__, "error in Minimizer");
    n->Minimizer = Minimizer;
    n->SetActive(Active());
    if (before)
        Children.PlaceBefore(n, before);
    else
        Children.Append(n);
    return n;
}

// ---------------------------------------------------------------- TStep

void TStep::ActiveChanged() {
    for (TToolPosProxy* p = FirstProxy(Proxies); p; p = NextProxy(p)) p->SetActive(Active());
}

int TStep::Compare(const TToolPos* key, const TToolPos* position) const {
    int r = 0;
    if (CompareVektor(key->Entry, position->Entry, r)) return r;
    // The places of two heads never drill in one stroke.
    if (CompareInt(key->Head, position->Head, r)) return r;
    if (!Minimizer) RaiseAssertion(__FILE__, __LINE__, "error in Minimizer");
    if (key->Op == position->Op ||
        (Minimizer->SharesStrokes(key->Place) && Minimizer->SharesStrokes(position->Place)))
        return 0;
    // A head that changes one tool drills one hole a stroke.
    CompareInt(Minimizer->Ordinal(key->Op), Minimizer->Ordinal(position->Op), r);
    return r;
}

void TStep::Add(TToolPos* position) {
    auto* proxy = new TToolPosProxy(position);
    TToolPosProxy* p = static_cast<TToolPosProxy*>(Proxies.Tail());
    while (p && p->Representative && p->Representative->Place > position->Place)
        p = static_cast<TToolPosProxy*>(p->Prev());
    if (p)
        Proxies.PlaceAfter(proxy, p);
    else
        Proxies.Insert(proxy);
    if (Active()) proxy->SetActive(true);
}

namespace {

// The positions of other operations that `at` drills with in one stroke.
void NoteCompanions(TToolPos* at, const std::vector<TToolPos*>& drilled) {
    for (const TToolPos* p : drilled)
        if (p->Op != at->Op) at->Companions.push_back({p->Op, p->Place});
}

}  // namespace

void TStep::Run(const TMinimizerResult& result) {
    TToolPosProxy* stroke = nullptr;
    std::vector<TToolPos*> drilled;
    while (TToolPosProxy* q = FirstProxy(Proxies)) {
        TToolPos* pos = q->Representative;
        if (!pos) {
            delete q;
            continue;
        }
        if (!stroke)
            stroke = new TToolPosProxy(pos);
        else
            stroke->Add(pos);
        drilled.push_back(pos);
        const bool bound = pos->Proxy == q;
        // The operation is drilled now: its proxies leave every other step.
        if (TNC_Obj* op = pos->Op)
            for (TToolPos* t = op->FirstToolPos(); t; t = t->Next())
                if (t->Proxy) delete t->Proxy;
        if (!bound) delete q;
    }
    if (!stroke) return;
    NoteCompanions(stroke->Representative, drilled);
    const TNC_Obj* op = stroke->Representative->Op;
    for (TRefNode* n = Equivalents.Head(); n; n = n->Next()) {
        auto* e = static_cast<TStep*>(n);
        TPlaceSet places;
        TToolPos* alt = nullptr;
        std::vector<TToolPos*> same;
        for (TToolPosProxy* p = FirstProxy(e->Proxies); p; p = NextProxy(p)) {
            if (!p->Representative) continue;
            places |= p->Places;
            same.push_back(p->Representative);
            if (p->Representative->Op == op) alt = p->Representative;
        }
        if (!alt) RaiseAssertion(__FILE__, __LINE__, "equivalent step without the stroke's operation");
        alt->PlaceSet = places;
        alt->Used = 1;
        NoteCompanions(alt, same);
    }
    result(stroke);
}

// ---------------------------------------------------------------- TGroup

int TGroup::Compare(const TToolPos* a, const TToolPos* b) const {
    int r = 0;
    if (CompareInt(a->Key, b->Key, r)) return r;
    if (CompareInt(a->FeedCode, b->FeedCode, r)) return r;
    if (CompareFloat(a->Depth, b->Depth, r)) return r;
    if (a->Op && b->Op) return a->Op->Compare(b->Op);
    return 0;
}

TBaseStep* TGroup::NewChild(TToolPos* position) { return Create<TStep>(position, Minimizer); }

bool TGroup::Admit(const TToolPos* p) {
    const Extended margin = 4 * std::fabs(NcEps);
    if (!std::isfinite(margin)) return false;
    const Extended v[3] = {p->Entry.x, p->Entry.y, p->Entry.z};
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(v[a])) return false;
        std::set<Extended>& s = coords_[a];
        const auto next = s.lower_bound(v[a]);
        if (next != s.end() && *next == v[a]) continue;
        if (next != s.end() && *next - v[a] <= margin) return false;
        if (next != s.begin() && v[a] - *std::prev(next) <= margin) return false;
        s.insert(next, v[a]);
    }
    return true;
}

void TGroup::Add(TToolPos* position) {
    if (!walk_ && !Admit(position)) {
        walk_ = true;
        firstOf_.clear();
        for (std::set<Extended>& s : coords_) s.clear();
    }
    if (walk_) return TBaseStep::Add(position);
    const TStepKey k{position->Entry.x, position->Entry.y, position->Entry.z, position->Head};
    const auto it = firstOf_.lower_bound(k);
    if (it == firstOf_.end() || it->first != k) {
        // Every step before is lower, the next one higher: a new step there.
        TBaseStep* at = it == firstOf_.end() ? nullptr : it->second;
        firstOf_.emplace_hint(it, k, Insert(position, at));
        return;
    }
    // The steps of this head position, walked as the whole list would be.
    const auto sameKey = [&k](const TBaseStep& c) {
        return TStepKey{c.Key->Entry.x, c.Key->Entry.y, c.Key->Entry.z, c.Key->Head} == k;
    };
    TBaseStep* at;
    if (AddToEqualStep(it->second, position, sameKey, at)) return;
    TBaseStep* n = Insert(position, at);
    if (at == it->second) it->second = n;
}

namespace {

// True when every operation the chosen step drills has a position in s.
bool DrillsTheSame(const TStep& chosen, const TStep& s) {
    if (chosen.Proxies.Size() != s.Proxies.Size()) return false;
    for (const TToolPosProxy* p = FirstProxy(chosen.Proxies); p; p = NextProxy(p)) {
        const TNC_Obj* op = p->Representative ? p->Representative->Op : nullptr;
        bool found = false;
        for (const TToolPosProxy* q = FirstProxy(s.Proxies); q && !found; q = NextProxy(q))
            found = q->Representative && q->Representative->Op == op;
        if (!found) return false;
    }
    return true;
}

}  // namespace

namespace {

// The group's steps by their proxy count, each count's steps in the group's
// order, so that the step with the most proxies, the first of equal ones, is
// found without walking the group. Counts only fall while the group runs.
class TStepsBySize {
public:
    explicit TStepsBySize(const TRefList& children) {
        for (TRefNode* n = children.Head(); n; n = n->Next()) {
            auto* s = static_cast<TStep*>(n);
            ordinal_[&s->Proxies] = static_cast<int>(steps_.size());
            steps_.push_back(s);
            size_.push_back(s->Proxies.Size());
        }
        for (int i = 0; i < static_cast<int>(steps_.size()); ++i) Bucket(size_[i]).insert(i);
    }

    // The first step of the largest count, -1 when none is left.
    int Largest() {
        while (top_ >= 0 && (top_ >= static_cast<int>(buckets_.size()) || buckets_[top_].empty())) --top_;
        return top_ < 0 ? -1 : *buckets_[top_].begin();
    }
    TStep* Step(int i) const { return steps_[i]; }
    bool Has(int i) const { return size_[i] >= 0; }
    // The step whose proxy list holds the proxy, -1 when none of the group's.
    int Holding(const TToolPosProxy* p) const {
        const auto it = ordinal_.find(p->Parent());
        return it == ordinal_.end() ? -1 : it->second;
    }
    // The steps of the count, in the group's order.
    const std::set<int>& OfSize(int n) { return Bucket(n); }
    void Drop(int i) {
        Bucket(size_[i]).erase(i);
        size_[i] = -1;
    }
    void Recount(int i) {
        if (!Has(i) || size_[i] == steps_[i]->Proxies.Size()) return;
        Bucket(size_[i]).erase(i);
        size_[i] = steps_[i]->Proxies.Size();
        Bucket(size_[i]).insert(i);
    }

private:
    std::set<int>& Bucket(int n) {
        if (n >= static_cast<int>(buckets_.size())) buckets_.resize(n + 1);
        top_ = std::max(top_, n);
        return buckets_[n];
    }

    std::vector<TStep*> steps_;
    std::vector<int> size_;  // -1: run or taken as an equivalent
    std::vector<std::set<int>> buckets_;
    std::unordered_map<const TRefList*, int> ordinal_;
    int top_ = -1;
};

// The steps that hold a proxy of an operation the chosen step drills, in
// the group's order: those whose counts its run lowers.
std::vector<int> StepsSharing(TStepsBySize& steps, const TStep& chosen, bool firstOnly) {
    std::set<int> found;
    for (const TToolPosProxy* p = FirstProxy(chosen.Proxies); p; p = NextProxy(p)) {
        if (const TNC_Obj* op = p->Representative ? p->Representative->Op : nullptr)
            for (const TToolPos* t = op->FirstToolPos(); t; t = t->Next())
                if (t->Proxy) {
                    const int i = steps.Holding(t->Proxy);
                    if (i >= 0 && steps.Has(i) && steps.Step(i) != &chosen) found.insert(i);
                }
        if (firstOnly) break;
    }
    return {found.begin(), found.end()};
}

}  // namespace

void TGroup::Run(const TMinimizerResult& result) {
    // Running frees the steps: later positions go by the walk.
    walk_ = true;
    firstOf_.clear();
    SetActive(true);
    try {
        TStepsBySize steps(Children);
        while (Children.Head()) {
            const int c = steps.Largest();
            if (c < 0) RaiseAssertion(__FILE__, __LINE__, "error in Minimizer");
            TStep* chosen = steps.Step(c);
            const int size = chosen->Proxies.Size();
            // An equivalent drills every operation the chosen step drills, the
            // first one too; a step without proxies equals every empty one.
            // Without an operation to go by, every step of the count is tried.
            const TToolPosProxy* first = FirstProxy(chosen->Proxies);
            std::vector<int> candidates;
            if (first && first->Representative && first->Representative->Op)
                candidates = StepsSharing(steps, *chosen, true);
            else
                for (int i : steps.OfSize(size))
                    if (i != c) candidates.push_back(i);
            steps.Drop(c);
            for (int i : candidates) {
                TStep* s = steps.Step(i);
                if (!steps.Has(i) || !DrillsTheSame(*chosen, *s)) continue;
                steps.Drop(i);
                s->RemoveIt();
                s->SetActive(false);
                chosen->Equivalents.Append(s);
            }
            const std::vector<int> touched = StepsSharing(steps, *chosen, false);
            chosen->Run(result);
            delete chosen;
            for (int i : touched) steps.Recount(i);
        }
    } catch (...) {
        SetActive(false);
        throw;
    }
    SetActive(false);
}

// ---------------------------------------------------------------- root and minimiser

TBaseStep* TInternalMinimizer::NewChild(TToolPos* position) { return Create<TGroup>(position, Minimizer); }

void TInternalMinimizer::Run(const TMinimizerResult& result) {
    for (TRefNode* n = Children.Head(); n; n = n->Next()) static_cast<TBaseStep*>(n)->Run(result);
}

}  // namespace minimizer

TRealMinimizer::TRealMinimizer(TMachine* machine) : TMinimizer(machine), Root(new minimizer::TInternalMinimizer) {
    Root->Minimizer = this;
}

TRealMinimizer::~TRealMinimizer() {
    Results.Clear();
    Root.reset();
}

void TRealMinimizer::Add(TToolPos* position) {
    if (!position) return;
    ordinals_.emplace(position->Op, static_cast<int>(ordinals_.size()));
    Root->Add(position);
}

bool TRealMinimizer::SharesStrokes(int place) const { return Machine && Machine->DrillsPlaceSet(place); }

int TRealMinimizer::Ordinal(const TNC_Obj* op) const {
    const auto it = ordinals_.find(op);
    return it == ordinals_.end() ? -1 : it->second;
}

void TRealMinimizer::Run() {
    Root->Run([this](TToolPosProxy* p) { Results.Append(p); });
    for (TRefNode* n = Results.Head(); n; n = n->Next()) static_cast<TToolPosProxy*>(n)->Apply();
}

}  // namespace kv
