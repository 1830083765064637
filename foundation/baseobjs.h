// Base of every parametric model object: process-wide ids, parent link,
// change notification with nested update brackets, subscriptions, the chain
// along which formula texts are evaluated, and the versioned stream form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/speech.h"
#include "foundation/reflists.h"
#include "foundation/sysutils.h"

namespace kv {

class TCustomIniFile;  // the INI-file interface the objects read and write settings through
class TChangingObject;
class TItemBase;  // the machining items' base class, named for the cast below
class TUpdateObj;

KV_DECLARE_EXCEPTION(EIntOverflow, Exception);

// Formula text in, result text out (a number in the user's local notation);
// the empty text means the formula could not be evaluated.
using TEvaluateEvent = std::function<std::string(const std::string& text)>;

// The panel-size routine a root object falls back on for GetMax: the default
// panel length, width or thickness for axis 1, 2 or 3, 0 for any other axis.
// The settings module installs it at start-up; empty means 0.
using TValueCallback = std::function<Extended(int axis)>;
inline TValueCallback g_ValueCallback;

// Subscription hooks of the display length unit: the length-unit module installs
// them at start-up so TUnitUpdateObj can join and leave its subscriber list.
using TUnitSubscriberHook = std::function<void(TUpdateObj* subscription)>;
inline TUnitSubscriberHook g_LengUnitSubscribe;
inline TUnitSubscriberHook g_LengUnitUnsubscribe;

class TBaseObject : public TPersistent {
    KV_PERSISTENT_CLASS(TBaseObject)
public:
    explicit TBaseObject(TBaseObject* parent = nullptr);
    ~TBaseObject() override;
    TBaseObject(const TBaseObject&) = delete;
    TBaseObject& operator=(const TBaseObject&) = delete;

    // Virtual constructor: a new object of this object's class under `parent`.
    virtual TBaseObject* CreateNew(TBaseObject* parent) const { return new TBaseObject(parent); }

    uint32_t Id() const { return id_; }
    // The object answers to the id (replacing whatever the id named); the
    // counter is not moved and steps over it. A script's Id goes through
    // ChangeItemId, which keeps ids unique.
    void SetId(uint32_t id);
    TBaseObject* Parent() const { return GetParent(); }
    // None once the parent went: a changing object clears the link of the
    // changing objects it holds as dependants as it goes; every other link
    // follows the parent's life.
    virtual TBaseObject* GetParent() const { return parentLife_ && !parentLife_->alive ? nullptr : parent_; }
    // Whether the object was given a parent that has gone since (and none after it).
    bool ParentGone() const { return parentGone_ || (parentLife_ && !parentLife_->alive); }
    // "its parent is gone", or "a parent above it is gone", when the parents
    // end in one that went: an object a script holds is then read, not worked on.
    const char* GoneLink() const noexcept override;
    // The object as a TChangingObject, or none: what a dynamic_cast gives, for
    // the paths that walk up the parents for every coordinate drawn.
    virtual TChangingObject* AsChangingObject() { return nullptr; }
    // The same for the machining items, which display primitives look up by id on every paint.
    virtual TItemBase* AsItemBase() { return nullptr; }
    virtual void SetParent(TBaseObject* parent);

    TNotifyEvent OnChange;

    void BeginUpdate();
    void EndUpdate();
    void Changed();
    int32_t UpdateCount() const { return updateCount_; }
    bool ChangePending() const { return changePending_; }
    virtual void DoChange();
    virtual void ChildChanged(TBaseObject* child) { Changed(); }

    // Versioned stream form: int32 version, then InternalStore's fields.
    void Load(TStream& s);  // "incompatible_file_version" for a version above Version()
    void Store(TStream& s);
    int32_t Version() const { return version_; }
    int32_t LoadVersion() const { return loadVersion_; }
    int32_t StoreVersion() const { return storeVersion_; }

    // Copies through the stream form unless a class overrides AssignTo.
    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;

protected:
    // For a changing object: a changing parent tells it when it goes (it is
    // that parent's dependant), any other parent is followed by its life.
    struct TToldByChangingParent {};
    TBaseObject(TBaseObject* parent, TToldByChangingParent);
    // The parent `p` stopped telling the object it goes: its life is followed.
    void WatchParent(const TBaseObject* p);
    // The parent `p` is going: the object keeps no parent and knows it went.
    void ParentWent(const TBaseObject* p);

    virtual void DoGetVersionStore(int32_t& version) { version = version_; }
    virtual void InternalLoad(TStream& s) {}
    virtual void InternalStore(TStream& s) {}

    int32_t version_ = 0;  // set by each class's constructor
    int32_t loadVersion_ = 0;
    int32_t storeVersion_ = 0;

private:
    void SetBaseParent(TBaseObject* parent);
    void FollowParent(TBaseObject* parent, bool selfChanging);
    uint32_t id_ = 0;
    TBaseObject* parent_ = nullptr;
    std::shared_ptr<ScriptLiveCell> parentLife_;  // the parent's life, where the parent does not tell
    bool parentGone_ = false;                     // the parent told it went
    int32_t updateCount_ = 0;
    bool changePending_ = false;
};

// Declares the class name and virtual constructor of a TBaseObject class
// (needs a constructor taking the parent). Use instead of KV_PERSISTENT_CLASS.
#define KV_BASEOBJECT_CLASS(Name)                                                              \
    KV_PERSISTENT_CLASS(Name)                                                                  \
public:                                                                                        \
    ::kv::TBaseObject* CreateNew(::kv::TBaseObject* parent) const override { return new Name(parent); } \
                                                                                               \
private:

// Opens an update bracket on one or two objects for the scope and closes it on
// every way out, as try..finally would: a notification that raises at the
// close propagates, unless the scope is already left by another exception.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TBaseObject* a, TBaseObject* b = nullptr);
    ~TUpdateBracket() noexcept(false);
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TBaseObject* a_;
    TBaseObject* b_;
    int unwinding_;  // exceptions in flight when the bracket opened
};

// Id counter and id map, process-wide; used from one thread at a time.
inline uint32_t LastObjectId = 0;
TBaseObject* FindBaseObjectById(uint32_t id);
// Every object alive (each holds its own id in the map), in no order; for checks.
void ForEachBaseObject(const std::function<void(TBaseObject*)>& visit);
// An id named besides its holder (an undo record names its item by it): while
// any names it, the counter hands it to no new object. Counted: each Name
// needs its Unname.
void NameObjectId(uint32_t id);
void UnnameObjectId(uint32_t id);
bool ObjectIdNamed(uint32_t id);

class TChangingObject : public TBaseObject {
    KV_BASEOBJECT_CLASS(TChangingObject)
public:
    explicit TChangingObject(TBaseObject* parent = nullptr);
    ~TChangingObject() override;

    TEvaluateEvent Evaluator;

    void SetParent(TBaseObject* parent) override;
    void DoChange() override;
    TChangingObject* AsChangingObject() final { return this; }

    virtual void SwapWith(TChangingObject* other) {}
    virtual void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {}
    virtual void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {}

    // Subscriptions are owned: freeing the object frees them after their OnDestroy.
    virtual void AddUpdate(TUpdateObj* subscription);
    virtual void ClearUpdates();
    TRefList& Updates() { return updates_; }

    virtual void EvaluateAll();
    virtual std::string Evaluate(const std::string& text);
    std::string DoEvaluate(const std::string& text) { return Evaluate(text); }
    // The extent of the space the object's coordinates are measured in (axis 1..3).
    virtual Extended GetMin(int axis);
    virtual Extended GetMax(int axis);
    // Links a child for notification and evaluation without making it a dependant.
    virtual void SetChild(TChangingObject* child);
    void AddEvaluateAll(TChangingObject* o);
    void RemoveEvaluateAll(TChangingObject* o);
    const std::vector<TChangingObject*>& Dependants() const;

private:
    void LinkToParent(TBaseObject* parent);
    void UnlinkFromParent();
    void RemoveDependant(TChangingObject* o, bool staysChild);
    // The object whose Dependants hold this one: the parent given to SetParent,
    // which a class overriding GetParent may not report any more.
    TChangingObject* dependantOf_ = nullptr;
    TRefList updates_;
    // Dependants in the order they came, with holes (nullptr) where one left,
    // so that freeing many children does not shift the list each time. Each
    // dependant knows its place (slotIn_, slot_); a list that receives an
    // object already placed in a list is searched instead ("irregular").
    void Compact() const;
    mutable std::vector<TChangingObject*> dependants_;
    mutable size_t holes_ = 0;
    bool irregular_ = false;
    TChangingObject* slotIn_ = nullptr;
    size_t slot_ = 0;
};

// A subscription to an object's changes; lives in that object's Updates list.
// It is told in the speech current where it was made, as every listener is
// (Spoken): a window's subscription follows the window's language.
class TUpdateObj : public TRefNode {
    KV_REFNODE_CLASS(TUpdateObj)
public:
    TUpdateObj() : speech_(CurrentSpeech()) {}
    ~TUpdateObj() override;  // DoDestroy, then leaves its list
    TNotifyEvent OnDestroy;
    TNotifyEvent OnUpdate;
    void SetOnDestroy(TNotifyEvent h) { OnDestroy = std::move(h); }
    void SetOnUpdate(TNotifyEvent h) { OnUpdate = std::move(h); }
    virtual void DoDestroy();
    virtual void Update(TObject* sender);
    // How the objects it subscribes to call Update.
    void Tell(TObject* sender) {
        InSpeech(speech_, [&] { Update(sender); });
    }

private:
    TSpeech speech_;
};

// A subscription that also follows the display length unit.
class TUnitUpdateObj : public TUpdateObj {
    KV_REFNODE_CLASS(TUnitUpdateObj)
public:
    TUnitUpdateObj();
    ~TUnitUpdateObj() override;
};

// Long strings: int32 length of the bytes, then the bytes: Windows-1252, or
// for a text beyond it the UTF-8 byte-order mark and UTF-8 (TTextKind::PanelString).
void StreamWriteString(TStream& s, const std::string& text);
std::string StreamReadString(TStream& s);  // a length of 0 or less reads as empty
void StreamWriteStringS(TStream& s, const TStringList& list);
void StreamReadStringS(TStream& s, TStringList& list);

}  // namespace kv
