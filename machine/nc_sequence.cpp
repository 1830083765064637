// The generation pipeline of the NC workpiece program: preparation, multi-tool
// expansion, tool choice with the tool-change minimiser, and sequencing with
// the point-order optimiser.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/ncglobal.h"
#include "machine/cfgtypes.h"
#include "machine/minimizer.h"
#include "machine/multitool.h"
#include "machine/nearstart.h"
#include "machine/nc_base.h"
#include "machine/optimize.h"

namespace kv {

namespace {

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
            const int32_t h = machine.Tools().PlaceHeadNumber(p);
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
    // A pair with the run's start has no operation on one side: it costs the
    // plain distance.
    if (i < 1 || j < 1) return;
    const TNC_Obj* a = slots.Get(first + i - 1);
    const TNC_Obj* b = slots.Get(first + j - 1);
    if (!a || !b) return;
    cost = machine.MoveTime(cost);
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

namespace {

// Sequencing of one program: the operations sorted into slots, then each run
// of one key (and, for kinds grouped by place, one place) appended in the
// order that costs the least travel and tool changes.
class TSequencer {
public:
    TSequencer(TNC_WP& wp, TMachine& machine) : wp_(wp), machine_(machine) {}

    void Run() {
        const int n = wp_.Operations.Size();
        if (n == 0) return;
        TakeSorted(n);
        for (int s = 1; s <= n && !wp_.Cancelled();) {
            int e = RunEnd(s, n);
            e = FitToLoadedTools(s, e);
            const int k = e - s;
            const bool placed = k >= kMinOptimisedRun && k <= kMaxOptimisedRun ? AppendOptimised(s, e)
                                                                              : AppendNearestStarts(s, e);
            if (!placed) break;
            s = e;
        }
        LeaveOutUnplaced(n);
    }

private:
    // Every operation out of the list into slots 1 to n, sorted by key, place
    // and end depth.
    void TakeSorted(int n) {
        slots_.SetCount(n + 1);
        for (int i = 1; TNC_Obj* op = wp_.FirstOp(); ++i) {
            wp_.Operations.Remove(op);
            slots_.Put(i, op);
        }
        slots_.Sort();
        taken_.assign(n + 1, 0);
        current_ = machine_.Panel().GetPanelOrigin();
    }

    // The end of the run from s: same key and, for kinds grouped by place,
    // the same place.
    int RunEnd(int s, int n) const {
        const TNC_Obj* first = slots_.Get(s);
        const bool byPlace = machine_.GroupsByPlace(first->Kind);
        int e = s + 1;
        while (e <= n && slots_.Get(e)->Key == first->Key &&
               (!byPlace || slots_.Get(e)->ToolPlace() == first->ToolPlace()))
            ++e;
        return e;
    }

    // With a tool set loaded, the run stops before the first operation that
    // cannot switch to it, and a run on a loaded head loads its own set;
    // otherwise the run's first operation loads its set.
    int FitToLoadedTools(int s, int e) {
        TNC_Obj* first = slots_.Get(s);
        if (!machine_.GroupsByPlace(first->Kind) || !places_.any() || !heads_.any()) {
            currentPlace_ = first->ToolPlace();
            Load(first->PlaceSet());
            return e;
        }
        if (!InSet(places_, first->ToolPlace())) {
            int k = s;
            while (k < e && (slots_.Get(k)->SwitchToPlace(One(currentPlace_)) || slots_.Get(k)->SwitchToHead(heads_)))
                ++k;
            if (k > s) e = k;
        }
        if (!InSet(places_, first->ToolPlace()) && InSet(heads_, first->ToolHead())) {
            int k = s;
            while (k < e && slots_.Get(k)->SwitchToHead(heads_)) ++k;
            if (k > s) e = k;
            Load(first->PlaceSet());
        }
        return e;
    }

    void Load(const TPlaceSet& places) {
        places_ = places;
        heads_ = HeadsOf(machine_, places_);
    }

    // A run of 3 to 49: the point-order optimiser, nearest neighbour and,
    // below the job's MaxOptBranch, branch and bound. False when cancelled.
    bool AppendOptimised(int s, int e) {
        const int k = e - s;
        TPointArr points;
        points.SetStart(current_);
        for (int i = 1; i <= k; ++i)
            points.AddPoint(slots_.Get(s + i - 1)->EntryPoint(), slots_.Get(s + i - 1)->ExitPoint());
        points.OnCost = [&](int i, int j, Extended& cost) { wp_.TransitionCost(i, j, slots_, s, machine_, cost); };
        points.ComputeCosts();
        TPointOrder order{};
        Extended best = 0;
        TNextPoint nearest(&points, best, order);
        nearest.Initialize();
        nearest.Run();
        if (wp_.Cancelled()) return false;
        if (k < NcSettings().MaxOptBranch) {
            TBranchBound exact(&points, best, order);
            exact.Budget = machine_.OptimParam;
            exact.Run();
            if (wp_.Cancelled()) return false;
        }
        for (int i = 1; i <= k; ++i) {
            const int slot = s + order[i] - 1;
            if (slot >= s && slot < e && !taken_[slot]) Append(slot);
        }
        return true;
    }

    // Shorter and longer runs: each time the nearest entry point in space.
    // False when cancelled.
    bool AppendNearestStarts(int s, int e) {
        std::vector<TVektor> entries;
        entries.reserve(e - s);
        for (int slot = s; slot < e; ++slot) entries.push_back(slots_.Get(slot)->EntryPoint());
        TNearestStart nearest(std::move(entries));
        for (int i; (i = nearest.Take(current_)) >= 0;) {
            if (taken_[s + i]) continue;
            Append(s + i);
            if (wp_.Cancelled()) return false;
        }
        return true;
    }

    void Append(int slot) {
        taken_[slot] = 1;
        TNC_Obj* op = slots_.Get(slot);
        wp_.Operations.Append(op);
        current_ = op->ExitPoint();
    }

    // Operations not reached before a cancel are dropped; without a cancel
    // none may be, and the output's end reports any that is.
    void LeaveOutUnplaced(int n) {
        for (int i = 1; i <= n; ++i)
            if (!taken_[i]) wp_.LeftOut.Append(slots_.Get(i));
    }

    TNC_WP& wp_;
    TMachine& machine_;
    TNC_Obj_Arr slots_;
    std::vector<char> taken_;
    TVektor current_;
    int currentPlace_ = 0;
    TPlaceSet places_, heads_;  // the loaded tool set and its heads
};

}  // namespace

void TNC_WP::Sequence(TMachine& machine) { TSequencer(*this, machine).Run(); }

bool TNC_WP::Generate(const std::string& name, TMachine& machine) {
    if (!machine.Def()) return false;
    SetName(name);
    PrepareOps();
    machine.Panel().BindWorkpiece(Workpiece(0));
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
