// The generation pipeline of the NC workpiece program: preparation, multi-tool
// expansion, tool choice with the tool-change minimiser, and sequencing with
// the point-order optimiser.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/global.h"
#include "machine/cfgtypes.h"
#include "machine/minimizer.h"
#include "machine/multitool.h"
#include "machine/nc_base.h"
#include "machine/optimize.h"

namespace kv {

namespace {

// The greedy order starts its search below the unset value.
constexpr Extended kFarAway = 999999.9L;
// Runs this long and longer are ordered greedily; shorter than 3 too.
constexpr int kMaxOptimisedRun = 49;
constexpr int kMinOptimisedRun = 3;
// A change done while moving: the larger of the two, plus this part of the move.
constexpr Extended kOverlappedMove = 0.01L;

bool InSet(const TPlaceSet& set, int64_t n) { return n >= 0 && n < static_cast<int64_t>(set.size()) && set.test(n); }

TPlaceSet HeadsOf(const TMachine& machine, const TPlaceSet& places) {
    TPlaceSet heads;
    for (int p = 1; p < 256; ++p)
        if (places.test(p)) {
            const int32_t h = machine.PlaceHeadNumber(p);
            if (h >= 0 && h < 256) heads.set(h);
        }
    return heads;
}

TPlaceSet One(int n) {
    TPlaceSet s;
    if (n >= 0 && n < 256) s.set(n);
    return s;
}

}  // namespace

void TNC_WP::PrepareOps() {
    // Contours may place leftover elements in new contours after themselves;
    // the walk reaches them.
    for (TNC_Obj* op = FirstOp(); op && !Cancelled(); op = op->Next()) op->Prepare(LooseElements);
    for (TNC_Obj* op = FirstOp(); op;) {
        TNC_Obj* next = op->Next();
        if (op->Discard) Operations.Delete(op);
        op = next;
    }
    for (TNC_Obj* op = FirstOp(); op && !Cancelled(); op = op->Next()) op->AfterPrepare(*this);
}

void TNC_WP::ExpandMultiTools() {
    // The tool numbers each copy's chain has expanded already.
    std::map<const TNC_Obj*, std::set<int32_t>> chains;
    std::set<std::pair<int32_t, int32_t>> reported;
    for (TNC_Obj* op = FirstOp(); op && !Cancelled();) {
        std::unique_ptr<TMultiToolList> recipe = GetMultiTools(op->ToolNumber);
        if (!recipe) {
            op = op->Next();
            continue;
        }
        std::set<int32_t> chain = chains[op];
        if (chain.count(op->ToolNumber)) {
            if (reported.emplace(op->ItemRef, op->ItemSubIndex).second)
                ReportError(op->ItemRef, op->ItemSubIndex, kFailCyclicRecipe);
            op = op->Next();
            continue;
        }
        chain.insert(op->ToolNumber);
        for (const TMultiTool& entry : *recipe) {
            auto* copy = static_cast<TNC_Obj*>(op->CreateNew());
            copy->Assign(op);
            copy->ApplyMultiTool(entry);
            chains[copy] = chain;
            AddOp(copy);
        }
        TNC_Obj* next = op->Next();
        chains.erase(op);
        Operations.Delete(op);
        op = next;
    }
}

void TNC_WP::MinimizeToolChanges(TMachine& machine) {
    {
        TRealMinimizer minimizer(&machine);
        // Every drilling's positions go to the minimiser, also when cancelled.
        for (TNC_Obj* op = FirstOp(); op; op = op->Next()) {
            if (op->IsDrillingOp(machine)) {
                for (TToolPos* p = op->FirstToolPos(); p; p = p->Next()) minimizer.Add(p);
            } else if (TToolPos* first = op->FirstToolPos()) {
                TNC_Obj* current = op;
                first->Merge(current);
            }
        }
        minimizer.Run();
    }
    // Kept aside, not freed: the output's end checks that each was reported
    // or drilled with the stroke that left it out.
    for (TNC_Obj* op = FirstOp(); op && !Cancelled();) {
        TNC_Obj* next = op->Next();
        if (!op->HasTool()) {
            Operations.Remove(op);
            LeftOut.Append(op);
        }
        op = next;
    }
}

void TNC_WP::TransitionCost(int i, int j, const TNC_Obj_Arr& slots, int first, const TMachine& machine,
                            Extended& cost) const {
    // From the run's start too the move costs its time: a distance beside
    // times would make the first move outweigh the whole run.
    cost = machine.MoveTime(cost);
    if (i < 1 || j < 1) return;
    const TNC_Obj* a = slots.Get(first + i - 1);
    const TNC_Obj* b = slots.Get(first + j - 1);
    if (!a || !b) return;
    bool change = false;
    Extended x = 0;
    if (a->ToolHead() == b->ToolHead()) {
        if (a->PlaceSet() == b->PlaceSet()) return;
        if (const TMaschDef* def = machine.Def())
            if (const TPlaceDef* place = def->PlaceByNr(a->ToolPlace()))
                if (const THeadDef* head = def->HeadByNr(place->HeadNr)) {
                    if (head->HeadType == 0) {
                        x = machine.ToolChangeTime();
                        change = true;
                    } else if (head->HeadType == 1) {
                        x = machine.DrillChangeTime();
                        change = true;
                    }
                }
    } else {
        x = machine.HeadChangeTime();
        change = true;
    }
    if (!change) return;
    if (x >= 0)
        cost += x;
    else if (-x > cost)
        cost = -x + cost * kOverlappedMove;
}

void TNC_WP::Sequence(TMachine& machine) {
    const int n = Operations.Size();
    if (n == 0) return;
    TNC_Obj_Arr slots;
    slots.SetCount(n + 1);
    for (int i = 1; TNC_Obj* op = FirstOp(); ++i) {
        Operations.Remove(op);
        slots.Put(i, op);
    }
    slots.Sort();
    std::vector<char> taken(n + 1, 0);
    TVektor current = machine.GetPanelOrigin();
    int currentPlace = 0;
    TPlaceSet places, heads;
    auto append = [&](int slot) {
        taken[slot] = 1;
        TNC_Obj* op = slots.Get(slot);
        Operations.Append(op);
        current = op->ExitPoint();
    };

    bool stopped = false;
    for (int s = 1; s <= n && !stopped && !Cancelled();) {
        TNC_Obj* first = slots.Get(s);
        const bool byPlace = machine.GroupsByPlace(first->Kind);
        int e = s + 1;
        while (e <= n && slots.Get(e)->Key == first->Key &&
               (!byPlace || slots.Get(e)->ToolPlace() == first->ToolPlace()))
            ++e;
        if (byPlace && places.any() && heads.any()) {
            if (!InSet(places, first->ToolPlace())) {
                int k = s;
                while (k < e && (slots.Get(k)->SwitchToPlace(One(currentPlace)) || slots.Get(k)->SwitchToHead(heads)))
                    ++k;
                if (k > s) e = k;
            }
            if (!InSet(places, first->ToolPlace()) && InSet(heads, first->ToolHead())) {
                int k = s;
                while (k < e && slots.Get(k)->SwitchToHead(heads)) ++k;
                if (k > s) e = k;
                places = first->PlaceSet();
                heads = HeadsOf(machine, places);
            }
        } else {
            currentPlace = first->ToolPlace();
            places = first->PlaceSet();
            heads = HeadsOf(machine, places);
        }
        const int k = e - s;
        if (k >= kMinOptimisedRun && k <= kMaxOptimisedRun) {
            TPointArr points;
            points.SetStart(current);
            for (int i = 1; i <= k; ++i)
                points.AddPoint(slots.Get(s + i - 1)->EntryPoint(), slots.Get(s + i - 1)->ExitPoint());
            points.OnCost = [&](int i, int j, Extended& cost) { TransitionCost(i, j, slots, s, machine, cost); };
            points.ComputeCosts();
            TPointOrder order{};
            Extended best = 0;
            TNextPoint nearest(&points, best, order);
            nearest.Initialize();
            nearest.Run();
            if (Cancelled()) break;
            if (k < MaxOptBranch) {
                TBranchBound exact(&points, best, order);
                exact.Budget = machine.OptimParam;
                exact.Run();
                if (Cancelled()) break;
            }
            for (int i = 1; i <= k; ++i) {
                const int slot = s + order[i] - 1;
                if (slot >= s && slot < e && !taken[slot]) append(slot);
            }
        } else {
            for (;;) {
                Extended best = kFarAway;
                int pick = 0;
                for (int slot = s; slot < e; ++slot) {
                    if (taken[slot]) continue;
                    const Extended d = Abstand3(slots.Get(slot)->EntryPoint(), current);
                    if (d < best) {
                        best = d;
                        pick = slot;
                    }
                }
                if (!pick) {
                    // Beyond the search's reach: the remaining ones in their order.
                    for (int slot = s; slot < e && !pick; ++slot)
                        if (!taken[slot]) pick = slot;
                }
                if (!pick) break;
                append(pick);
                if (Cancelled()) {
                    stopped = true;
                    break;
                }
            }
        }
        s = e;
    }
    // Operations not reached before a cancel are dropped; without a cancel
    // none may be, and the output's end reports any that is.
    for (int i = 1; i <= n; ++i)
        if (!taken[i]) LeftOut.Append(slots.Get(i));
}

bool TNC_WP::Generate(const std::string& name, TMachine& machine) {
    if (!machine.Def()) return false;
    SetName(name);
    PrepareOps();
    machine.BindWorkpiece(Workpiece(0));
    ExpandMultiTools();
    if (machine.CheckLeftRight) SplitOperations();
    CheckErrors(machine, -1);
    MinimizeToolChanges(machine);
    PreselectTools(&machine);
    Sequence(machine);
    Emit(machine);
    return true;
}

}  // namespace kv
