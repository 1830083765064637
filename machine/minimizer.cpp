// Tool-change minimiser.
#include "machine/minimizer.h"

#include <vector>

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

// Children stay in ascending order of Compare.
void TBaseStep::Add(TToolPos* position) {
    TBaseStep* at = nullptr;
    for (TRefNode* n = Children.Head(); n; n = n->Next()) {
        auto* c = static_cast<TBaseStep*>(n);
        const int r = c->Compare(c->Key, position);
        if (r < 0) continue;
        if (r == 0) {
            c->Add(position);
            return;
        }
        at = c;
        break;
    }
    TBaseStep* n = NewChild(position);
    if (!n) RaiseAssertion(__FILE__, __LINE__, "error in Minimizer");
    n->Minimizer = Minimizer;
    n->SetActive(Active());
    if (at)
        Children.PlaceBefore(n, at);
    else
        Children.Append(n);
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

void TGroup::Run(const TMinimizerResult& result) {
    SetActive(true);
    try {
        while (Children.Head()) {
            TStep* chosen = nullptr;
            for (TRefNode* n = Children.Head(); n; n = n->Next()) {
                auto* s = static_cast<TStep*>(n);
                if (!chosen || s->Proxies.Size() > chosen->Proxies.Size()) chosen = s;
            }
            for (TRefNode* n = Children.Head(); n;) {
                auto* s = static_cast<TStep*>(n);
                n = n->Next();
                if (s == chosen || !DrillsTheSame(*chosen, *s)) continue;
                s->RemoveIt();
                s->SetActive(false);
                chosen->Equivalents.Append(s);
            }
            chosen->Run(result);
            delete chosen;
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
