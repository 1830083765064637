#include "foundation/baseobjs.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>

#include "foundation/codepage.h"
#include "foundation/localfmt.h"
#include "foundation/scopeexit.h"

namespace kv {

namespace {

// Id -> object. Every object made registers here, display primitives and
// temporaries included, so this sits on the path of every display list built,
// where a table slot missing the cache costs more than the rest of making the
// object. Ids are handed out one after another, so the table holds runs of
// eight consecutive ids, each run one cache line of pointers. Sixteen
// consecutive runs share a home block, placed by Fibonacci hashing, and lie
// side by side in it, so that objects made one after another fill neighbouring
// lines instead of one cold line per run; linear probing, and a run whose
// last object goes is erased by shifting the runs behind it back (no tombstones).
// Never freed, so objects freed at exit by static destructors still find it.
class TIdTable {
public:
    TBaseObject* Find(uint32_t id) const {
        const size_t b = FindRun(id >> kRunBits);
        return b == kNone ? nullptr : objs_[b].at[id & kRunMask];
    }

    // Enters the object under the id, replacing whatever held it.
    void Set(uint32_t id, TBaseObject* o) {
        const uint32_t run = id >> kRunBits;
        size_t b = FindRun(run);
        if (b == kNone) {
            if ((used_ + 1) * 2 > size_) Grow();
            for (b = Home(run); count_[b]; b = (b + 1) & mask_) {}
            runs_[b] = run;
            ++used_;
        }
        TBaseObject*& slot = objs_[b].at[id & kRunMask];
        if (!slot) ++count_[b];
        slot = o;
    }

    // Erases the entry only while it names `o`: after SetId handed the id to
    // another object, freeing this one must not make the other unfindable.
    void Erase(uint32_t id, const TBaseObject* o) {
        const size_t b = FindRun(id >> kRunBits);
        if (b == kNone) return;
        TBaseObject*& slot = objs_[b].at[id & kRunMask];
        if (slot != o) return;
        slot = nullptr;
        if (--count_[b] == 0) EraseRun(b);
    }

    template <class F>
    void ForEach(F&& visit) const {
        for (size_t b = 0; b < size_; ++b)
            if (count_[b])
                for (TBaseObject* o : objs_[b].at)
                    if (o) visit(o);
    }

private:
    static constexpr int kRunBits = 3;
    static constexpr uint32_t kRunMask = (1u << kRunBits) - 1;
    static constexpr size_t kNone = ~size_t{0};
    static constexpr int kBlockBits = 4;
    static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;
    struct alignas(64) TRun {
        TBaseObject* at[1u << kRunBits];
    };

    size_t Home(uint32_t run) const {
        const uint32_t block = run >> kBlockBits;
        return ((static_cast<uint32_t>(block * 0x9E3779B9u) >> shift_) + (run & kBlockMask)) & mask_;
    }

    size_t FindRun(uint32_t run) const {
        if (used_ == 0) return kNone;
        for (size_t b = Home(run);; b = (b + 1) & mask_) {
            if (!count_[b]) return kNone;
            if (runs_[b] == run) return b;
        }
    }

    // Closes the gap: a run further on moves back unless its home lies
    // cyclically in (gap, run].
    void EraseRun(size_t i) {
        --used_;
        for (size_t j = i;;) {
            j = (j + 1) & mask_;
            if (!count_[j]) break;
            const size_t k = Home(runs_[j]);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (stays) continue;
            runs_[i] = runs_[j];
            count_[i] = count_[j];
            objs_[i] = objs_[j];
            i = j;
        }
        count_[i] = 0;
        objs_[i] = TRun{};
    }

    void Grow() {
        uint32_t* oldRuns = runs_;
        uint8_t* oldCount = count_;
        TRun* oldObjs = objs_;
        const size_t oldSize = size_;
        size_ = oldSize ? oldSize * 2 : 256;
        mask_ = size_ - 1;
        shift_ = 32 - std::countr_zero(size_);
        runs_ = new uint32_t[size_]();
        count_ = new uint8_t[size_]();
        objs_ = new TRun[size_]();
        for (size_t i = 0; i < oldSize; ++i) {
            if (!oldCount[i]) continue;
            size_t b = Home(oldRuns[i]);
            while (count_[b]) b = (b + 1) & mask_;
            runs_[b] = oldRuns[i];
            count_[b] = oldCount[i];
            objs_[b] = oldObjs[i];
        }
        delete[] oldRuns;
        delete[] oldCount;
        delete[] oldObjs;
    }

    uint32_t* runs_ = nullptr;  // the run (id / 8) each bucket holds
    uint8_t* count_ = nullptr;  // objects in the bucket; 0: the bucket is free
    TRun* objs_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
    size_t mask_ = 0;
    int shift_ = 32;
};

constinit TIdTable gIdTable;

TIdTable& IdMap() { return gIdTable; }

// Ids named besides their holders (by undo records), each with how many name it.
std::unordered_map<uint32_t, uint32_t>& NamedIds() {
    static auto* named = new std::unordered_map<uint32_t, uint32_t>;  // never freed: records may go at exit
    return *named;
}

// Set once an id above the counter was given (SetId) or the counter has gone
// past its top: from then on the counter steps over ids still in use or
// named, so it never hands out an id an object holds or a record names. Until
// then every id at or below the counter was handed out once and every id
// above it is free.
bool gStepOverIdsInUse = false;

uint32_t NextObjectId() {
    uint32_t id = ++LastObjectId;
    if (id == 0 || gStepOverIdsInUse) {
        gStepOverIdsInUse = true;
        while (id == 0 || IdMap().Find(id) || ObjectIdNamed(id)) id = ++LastObjectId;
    }
    return id;
}

}  // namespace

TUpdateBracket::TUpdateBracket(TBaseObject* a, TBaseObject* b)
    : a_(a), b_(b), unwinding_(std::uncaught_exceptions()) {
    a_->BeginUpdate();
    if (b_) {
        try {
            b_->BeginUpdate();
        } catch (...) {
            a_->EndUpdate();
            throw;
        }
    }
}

TUpdateBracket::~TUpdateBracket() noexcept(false) {
    // Both brackets close even when the first close raises; the first error wins.
    RunScopeClose(
        [this] {
            std::exception_ptr error;
            for (TBaseObject* o : {b_, a_}) {
                if (!o) continue;
                try {
                    o->EndUpdate();
                } catch (...) {
                    if (!error) error = std::current_exception();
                }
            }
            if (error) std::rethrow_exception(error);
        },
        unwinding_);
}

TBaseObject* FindBaseObjectById(uint32_t id) { return IdMap().Find(id); }

void ForEachBaseObject(const std::function<void(TBaseObject*)>& visit) { IdMap().ForEach(visit); }

void NameObjectId(uint32_t id) {
    if (id) ++NamedIds()[id];
}

void UnnameObjectId(uint32_t id) {
    auto it = NamedIds().find(id);
    if (it != NamedIds().end() && --it->second == 0) NamedIds().erase(it);
}

bool ObjectIdNamed(uint32_t id) { return NamedIds().count(id) != 0; }

// --- TBaseObject -------------------------------------------------------------------

namespace {
// The handler that passes an object's changes on to its parent. The sender is
// nearly always the object itself, which needs no cast. A parent that is no
// changing object does not unlink its children as it goes: `life` tells.
TNotifyEvent ChangeForwarder(TBaseObject* parent, TBaseObject* self, std::shared_ptr<ScriptLiveCell> life = nullptr) {
    if (life)
        return [parent, self, life](TObject* sender) {
            if (life->alive) parent->ChildChanged(sender == self ? self : dynamic_cast<TBaseObject*>(sender));
        };
    return [parent, self](TObject* sender) {
        parent->ChildChanged(sender == self ? self : dynamic_cast<TBaseObject*>(sender));
    };
}
}  // namespace

// A changing parent tells the changing objects it holds as dependants that it
// goes; every other link (a plain object under any parent, any object under a
// plain parent) follows the parent's life, so no walk up the parents meets a
// freed object, whatever order the objects go in.
void TBaseObject::FollowParent(TBaseObject* parent, bool selfChanging) {
    parentGone_ = false;
    if (parent && !(selfChanging && parent->AsChangingObject()))
        parentLife_ = parent->LiveCell();
    else
        parentLife_.reset();
}

TBaseObject::TBaseObject(TBaseObject* parent) : parent_(parent) {
    // as SetBaseParent, whose GetParent is this class's own while constructing
    FollowParent(parent, false);
    if (parent) OnChange = ChangeForwarder(parent, this, parentLife_);
    id_ = NextObjectId();
    IdMap().Set(id_, this);
}

TBaseObject::TBaseObject(TBaseObject* parent, TToldByChangingParent) : parent_(parent) {
    FollowParent(parent, true);
    if (parent) OnChange = ChangeForwarder(parent, this, parentLife_);
    id_ = NextObjectId();
    IdMap().Set(id_, this);
}

void TBaseObject::WatchParent(const TBaseObject* p) {
    if (!p || parent_ != p || parentLife_) return;
    parentLife_ = p->LiveCell();
    // the change handler the parent gave goes quiet with it
    if (OnChange)
        OnChange = [life = parentLife_, f = std::move(OnChange)](TObject* sender) {
            if (life->alive) f(sender);
        };
}

void TBaseObject::ParentWent(const TBaseObject* p) {
    if (!p || parent_ != p) return;
    SetBaseParent(nullptr);
    parentGone_ = true;
}

const char* TBaseObject::GoneLink() const noexcept {
    for (const TBaseObject* o = this; o;) {
        const TBaseObject* p = o->GetParent();
        if (!p && o->ParentGone()) return o == this ? "its parent is gone" : "a parent above it is gone";
        o = p;
    }
    return nullptr;
}

TBaseObject::~TBaseObject() { IdMap().Erase(id_, this); }

void TBaseObject::SetId(uint32_t id) {
    if (id == id_) return;
    IdMap().Erase(id_, this);
    id_ = id;
    IdMap().Set(id_, this);
    // the counter stays where it is (moved to the top it would wrap and hand
    // out ids that are still named), and steps over this one when it gets there
    if (LastObjectId < id) gStepOverIdsInUse = true;
}

void TBaseObject::SetBaseParent(TBaseObject* parent) {
    OnChange = nullptr;
    parent_ = parent;
    FollowParent(parent, AsChangingObject() != nullptr);
    if (TBaseObject* p = GetParent()) OnChange = ChangeForwarder(p, this, p == parent ? parentLife_ : nullptr);
}

void TBaseObject::SetParent(TBaseObject* parent) { SetBaseParent(parent); }

void TBaseObject::BeginUpdate() {
    if (updateCount_ == std::numeric_limits<int32_t>::max()) throw EIntOverflow("Integer overflow");
    ++updateCount_;
}

void TBaseObject::EndUpdate() {
    if (updateCount_ == std::numeric_limits<int32_t>::min()) throw EIntOverflow("Integer overflow");
    --updateCount_;
    if (updateCount_ == 0 && changePending_) Changed();
}

void TBaseObject::Changed() {
    if (updateCount_ == 0) DoChange();
    else changePending_ = true;
}

void TBaseObject::DoChange() {
    if (OnChange) OnChange(this);
    changePending_ = false;
}

void TBaseObject::Store(TStream& s) {
    storeVersion_ = 0;
    DoGetVersionStore(storeVersion_);
    s.WriteInt32(storeVersion_);
    InternalStore(s);
}

void TBaseObject::Load(TStream& s) {
    TUpdateBracket g(this);
    int32_t v = s.ReadInt32();
    loadVersion_ = v;
    if (v > version_) throw Exception("incompatible_file_version");
    InternalLoad(s);
}

void TBaseObject::Assign(TPersistent* source) {
    if (!source) return TPersistent::Assign(source);  // the assignment error
    TUpdateBracket g(this);
    source->AssignTo(this);
    Changed();
}

void TBaseObject::AssignTo(TPersistent* dest) {
    if (!dest || !IsClassOf(dest)) return TPersistent::AssignTo(dest);
    auto* d = static_cast<TBaseObject*>(dest);
    TMemoryStream m;
    Store(m);
    m.SetPosition(0);
    d->Load(m);
}

// --- TChangingObject ---------------------------------------------------------------

TChangingObject::TChangingObject(TBaseObject* parent) : TBaseObject(parent, TToldByChangingParent{}) {
    LinkToParent(parent);
}

TChangingObject::~TChangingObject() {
    Evaluator = nullptr;
    if (dependantOf_) dependantOf_->RemoveDependant(this, false);
    // Dependants still alive must not call back into this object.
    for (TChangingObject* d : dependants_) {
        if (!d) continue;
        if (d->slotIn_ == this) d->slotIn_ = nullptr;
        if (d->dependantOf_ != this) continue;
        d->dependantOf_ = nullptr;
        d->Evaluator = nullptr;
        if (d->OnChange && d->GetParent() == this) d->OnChange = nullptr;
        d->ParentWent(this);
    }
    dependants_.clear();
    updates_.Clear();
}

void TChangingObject::LinkToParent(TBaseObject* parent) {
    if (TChangingObject* p = parent ? parent->AsChangingObject() : nullptr) {
        p->AddEvaluateAll(this);
        dependantOf_ = p;
        Evaluator = [p](const std::string& text) { return p->DoEvaluate(text); };
    }
}

void TChangingObject::UnlinkFromParent() {
    if (!dependantOf_) return;
    dependantOf_->RemoveDependant(this, false);
    dependantOf_ = nullptr;
    Evaluator = nullptr;
}

void TChangingObject::SetParent(TBaseObject* parent) {
    UnlinkFromParent();
    TBaseObject::SetParent(parent);
    LinkToParent(parent);
}

void TChangingObject::DoChange() {
    TBaseObject::DoChange();
    // by position, so a handler that drops its own subscription cannot derail the walk
    for (int i = 1;; ++i) {
        auto* u = static_cast<TUpdateObj*>(updates_.Nth(i));
        if (!u) break;
        u->Tell(this);
    }
}

void TChangingObject::AddUpdate(TUpdateObj* subscription) {
    if (!subscription) return;
    updates_.Append(subscription);
    subscription->Tell(this);
}

void TChangingObject::ClearUpdates() { updates_.Clear(); }

void TChangingObject::EvaluateAll() {
    std::vector<TChangingObject*> list = dependants_;
    for (TChangingObject* d : list)
        if (d) d->EvaluateAll();
}

std::string TChangingObject::Evaluate(const std::string& text) { return Evaluator ? Evaluator(text) : text; }

namespace {
TChangingObject* ChangingParent(const TBaseObject* o) {
    TBaseObject* p = o->Parent();
    return p ? p->AsChangingObject() : nullptr;
}
}  // namespace

Extended TChangingObject::GetMin(int axis) {
    if (TChangingObject* p = ChangingParent(this)) return p->GetMin(axis);
    return 0;
}

Extended TChangingObject::GetMax(int axis) {
    if (TChangingObject* p = ChangingParent(this)) return p->GetMax(axis);
    const char* name = axis == 1 ? "DX" : axis == 2 ? "DY" : axis == 3 ? "DZ" : "";
    Extended v = 0;
    if (TryLocalStrToFloat(Evaluate(name), v)) return v;
    return g_ValueCallback ? g_ValueCallback(axis) : 0;
}

void TChangingObject::SetChild(TChangingObject* child) {
    if (!child) return;
    child->OnChange = ChangeForwarder(this, child);
    child->Evaluator = [this](const std::string& text) { return DoEvaluate(text); };
}

void TChangingObject::AddEvaluateAll(TChangingObject* o) {
    if (!o) return;
    if (holes_ > 16 && holes_ * 2 > dependants_.size()) Compact();
    if (o->slotIn_) {
        irregular_ = true;
    } else {
        o->slotIn_ = this;
        o->slot_ = dependants_.size();
    }
    dependants_.push_back(o);
}

void TChangingObject::RemoveEvaluateAll(TChangingObject* o) { RemoveDependant(o, true); }

// Removes the first entry of o; o stays this object's dependant only while
// another entry of it remains. A child that stays this object's child follows
// its life from then on; one that is leaving it or going itself need not.
void TChangingObject::RemoveDependant(TChangingObject* o, bool staysChild) {
    if (!o) return;
    size_t at = dependants_.size();
    if (o->slotIn_ == this && (!irregular_ || std::find(dependants_.begin(), dependants_.begin() + o->slot_, o) ==
                                                  dependants_.begin() + o->slot_))
        at = o->slot_;
    else if (irregular_)
        at = std::find(dependants_.begin(), dependants_.end(), o) - dependants_.begin();
    if (at < dependants_.size()) {
        dependants_[at] = nullptr;
        ++holes_;
        if (o->slotIn_ == this && o->slot_ == at) o->slotIn_ = nullptr;
    }
    const bool more = irregular_ && std::find(dependants_.begin(), dependants_.end(), o) != dependants_.end();
    if (o->dependantOf_ == this && !more) {
        o->dependantOf_ = nullptr;
        if (staysChild) {  // no longer told when this object goes: its links follow this one's life
            o->WatchParent(this);
            if (o->Evaluator)
                o->Evaluator = [life = LiveCell(), f = std::move(o->Evaluator)](const std::string& text) {
                    return life->alive ? f(text) : text;
                };
        }
    }
    if (holes_ == dependants_.size()) {
        dependants_.clear();
        holes_ = 0;
    }
}

const std::vector<TChangingObject*>& TChangingObject::Dependants() const {
    if (holes_) Compact();
    return dependants_;
}

void TChangingObject::Compact() const {
    size_t to = 0;
    for (size_t from = 0; from < dependants_.size(); ++from) {
        TChangingObject* d = dependants_[from];
        if (!d) continue;
        if (d->slotIn_ == this && d->slot_ == from) d->slot_ = to;
        dependants_[to++] = d;
    }
    dependants_.resize(to);
    holes_ = 0;
}

// --- subscriptions -----------------------------------------------------------------

TUpdateObj::~TUpdateObj() { DoDestroy(); }

void TUpdateObj::DoDestroy() {
    if (OnDestroy) OnDestroy(this);
}

void TUpdateObj::Update(TObject* sender) {
    if (OnUpdate) OnUpdate(sender);
}

TUnitUpdateObj::TUnitUpdateObj() {
    if (g_LengUnitSubscribe) g_LengUnitSubscribe(this);
}

TUnitUpdateObj::~TUnitUpdateObj() {
    if (g_LengUnitUnsubscribe) g_LengUnitUnsubscribe(this);
}

// --- string streams ----------------------------------------------------------------

void StreamWriteString(TStream& s, const std::string& text) {
    // Windows-1252 as every older version wrote it; a text beyond it in
    // UTF-8 behind the byte-order mark, which no older string starts with
    const std::string b = TTextCoding(TTextKind::PanelString).EncodeField(text, {});
    if (b.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Stream write error");
    s.WriteInt32(static_cast<int32_t>(b.size()));
    if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

std::string StreamReadString(TStream& s) {
    int32_t n = s.ReadInt32();
    if (n <= 0) return std::string();
    s.CheckAvailable(n);
    std::string b(static_cast<size_t>(n), '\0');
    s.ReadBuffer(b.data(), n);
    return TTextCoding(TTextKind::PanelString).DecodeField(b);
}

void StreamWriteStringS(TStream& s, const TStringList& list) {
    s.WriteInt32(list.Count());
    for (int i = 0; i < list.Count(); ++i) StreamWriteString(s, list[i]);
}

void StreamReadStringS(TStream& s, TStringList& list) {
    list.Clear();
    int32_t n = s.ReadInt32();
    if (n <= 0) return;
    s.CheckAvailable(int64_t(n) * 4);  // every string has at least its length word
    for (int32_t i = 0; i < n; ++i) list.Add(StreamReadString(s));
}

}  // namespace kv
