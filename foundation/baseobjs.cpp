#include "foundation/baseobjs.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>
#include <memory>
#include <new>

#include "foundation/localfmt.h"

namespace kv {

namespace {

// Id -> object, open addressing with linear probing; an erase shifts the
// entries behind it back, so a lookup never meets a tombstone. Every object
// made registers here, display primitives and temporaries included, so this
// sits on the path of every display list built, where a slot missing the cache
// costs more than the rest of making the object. Ids are handed out one after
// another, so runs of eight keep their order in one place of the table (two
// cache lines) and only the runs are spread by Fibonacci hashing.
// Never freed, so objects freed by static destructors at exit still find it.
class TIdTable {
public:
    TBaseObject* Find(uint32_t id) const {
        if (count_ == 0) return nullptr;
        for (size_t i = Home(id);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.obj) return nullptr;
            if (s.id == id) return s.obj;
        }
    }

    // Enters the object under the id, replacing whatever held it.
    void Set(uint32_t id, TBaseObject* o) {
        if ((count_ + 1) * 2 > size_) Grow();
        size_t i = Home(id);
        for (; slots_[i].obj; i = (i + 1) & mask_) {
            if (slots_[i].id == id) {
                slots_[i].obj = o;
                return;
            }
        }
        slots_[i] = Slot{id, o};
        ++count_;
    }

    // Erases the entry only while it names `o`: after SetId handed the id to
    // another object, freeing this one must not make the other unfindable.
    void Erase(uint32_t id, const TBaseObject* o) {
        if (count_ == 0) return;
        size_t i = Home(id);
        for (;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.obj) return;
            if (s.id == id) break;
        }
        if (slots_[i].obj != o) return;
        --count_;
        // close the gap: an entry further on moves back unless its home lies
        // cyclically in (gap, entry]
        for (size_t j = i;;) {
            j = (j + 1) & mask_;
            if (!slots_[j].obj) break;
            const size_t k = Home(slots_[j].id);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{};
    }

private:
    struct Slot {
        uint32_t id;
        TBaseObject* obj;  // none: the slot is free
    };
    static constexpr int kRunBits = 3;  // runs of 8 ids
    static constexpr std::align_val_t kAlign{128};

    size_t Home(uint32_t id) const {
        const size_t run = static_cast<uint32_t>((id >> kRunBits) * 0x9E3779B9u) >> shift_;
        return ((run << kRunBits) | (id & ((1u << kRunBits) - 1))) & mask_;
    }

    void Grow() {
        Slot* old = slots_;
        const size_t oldSize = size_;
        size_ = oldSize ? oldSize * 2 : 1024;
        slots_ = static_cast<Slot*>(::operator new(size_ * sizeof(Slot), kAlign));
        std::fill_n(slots_, size_, Slot{0, nullptr});
        mask_ = size_ - 1;
        shift_ = 32 - (std::countr_zero(size_) - kRunBits);
        count_ = 0;
        for (size_t i = 0; i < oldSize; ++i)
            if (old[i].obj) Set(old[i].id, old[i].obj);
        if (old) ::operator delete(old, kAlign);
    }

    Slot* slots_ = nullptr;
    size_t size_ = 0;
    size_t count_ = 0;
    size_t mask_ = 0;
    int shift_ = 32;
};

constinit TIdTable gIdTable;

TIdTable& IdMap() { return gIdTable; }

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
    std::exception_ptr error;
    for (TBaseObject* o : {b_, a_}) {
        if (!o) continue;
        try {
            o->EndUpdate();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error && std::uncaught_exceptions() <= unwinding_) std::rethrow_exception(error);
}

TBaseObject* FindBaseObjectById(uint32_t id) { return IdMap().Find(id); }

// --- TBaseObject -------------------------------------------------------------------

namespace {
// The handler that passes an object's changes on to its parent. The sender is
// nearly always the object itself, which needs no cast.
TNotifyEvent ChangeForwarder(TBaseObject* parent, TBaseObject* self) {
    return [parent, self](TObject* sender) {
        parent->ChildChanged(sender == self ? self : dynamic_cast<TBaseObject*>(sender));
    };
}
}  // namespace

TBaseObject::TBaseObject(TBaseObject* parent) : parent_(parent) {
    // as SetBaseParent, whose GetParent is this class's own while constructing
    if (parent) OnChange = ChangeForwarder(parent, this);
    id_ = ++LastObjectId;
    IdMap().Set(id_, this);
}

TBaseObject::~TBaseObject() { IdMap().Erase(id_, this); }

void TBaseObject::SetId(uint32_t id) {
    if (id == id_) return;
    IdMap().Erase(id_, this);
    id_ = id;
    IdMap().Set(id_, this);
    // the counter must never hand out an id a stream has taken
    if (LastObjectId < id) LastObjectId = id;
}

void TBaseObject::SetBaseParent(TBaseObject* parent) {
    OnChange = nullptr;
    parent_ = parent;
    if (TBaseObject* p = GetParent()) OnChange = ChangeForwarder(p, this);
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

TChangingObject::TChangingObject(TBaseObject* parent) : TBaseObject(parent) { LinkToParent(parent); }

TChangingObject::~TChangingObject() {
    Evaluator = nullptr;
    if (dependantOf_) dependantOf_->RemoveEvaluateAll(this);
    // Dependants still alive must not call back into this object.
    for (TChangingObject* d : dependants_) {
        if (d->dependantOf_ != this) continue;
        d->dependantOf_ = nullptr;
        d->Evaluator = nullptr;
        if (d->OnChange && d->GetParent() == this) d->OnChange = nullptr;
        if (d->TBaseObject::GetParent() == this) d->TBaseObject::SetParent(nullptr);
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
    dependantOf_->RemoveEvaluateAll(this);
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
        u->Update(this);
    }
}

void TChangingObject::AddUpdate(TUpdateObj* subscription) {
    if (!subscription) return;
    updates_.Append(subscription);
    subscription->Update(this);
}

void TChangingObject::ClearUpdates() { updates_.Clear(); }

void TChangingObject::EvaluateAll() {
    std::vector<TChangingObject*> list = dependants_;
    for (TChangingObject* d : list) d->EvaluateAll();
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
    if (o) dependants_.push_back(o);
}

void TChangingObject::RemoveEvaluateAll(TChangingObject* o) {
    if (!o) return;
    auto it = std::find(dependants_.begin(), dependants_.end(), o);
    if (it != dependants_.end()) dependants_.erase(it);
    if (o->dependantOf_ == this && std::find(dependants_.begin(), dependants_.end(), o) == dependants_.end())
        o->dependantOf_ = nullptr;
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
    std::string b = Utf8ToCp1252(text);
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
    return Cp1252ToUtf8(b);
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
