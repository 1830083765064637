#include "tests/foundation/hexfixture.h"
#include "tests/foundation/seeded.h"
#include "foundation/baseobjs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

// An object with one stored field, version 2, for the stream and copy paths.
class TCounter : public TChangingObject {
    KV_BASEOBJECT_CLASS(TCounter)
public:
    explicit TCounter(TBaseObject* parent = nullptr) : TChangingObject(parent) { version_ = 2; }
    int32_t value = 0;
    int32_t extra = 0;  // written from version 2 on
    int changes = 0;
    void DoChange() override {
        ++changes;
        TChangingObject::DoChange();
    }

protected:
    void DoGetVersionStore(int32_t& v) override { v = extra ? 2 : 1; }
    void InternalLoad(TStream& s) override {
        value = s.ReadInt32();
        if (loadVersion_ >= 2) extra = s.ReadInt32();
    }
    void InternalStore(TStream& s) override {
        s.WriteInt32(value);
        if (storeVersion_ >= 2) s.WriteInt32(extra);
    }
};

class TOther : public TChangingObject {
    KV_BASEOBJECT_CLASS(TOther)
public:
    using TChangingObject::TChangingObject;
};

}  // namespace

TEST(BaseObjs, BracketsFoldChangesIntoOne) {
    TCounter o;
    o.BeginUpdate();
    o.BeginUpdate();
    o.Changed();
    o.Changed();
    o.EndUpdate();
    EXPECT_EQ(o.changes, 0);
    o.EndUpdate();
    EXPECT_EQ(o.changes, 1);
    o.BeginUpdate();
    o.EndUpdate();
    EXPECT_EQ(o.changes, 1);  // nothing changed, nothing fired
    o.Changed();
    EXPECT_EQ(o.changes, 2);

    // more EndUpdate than BeginUpdate: changes wait until the count is back at 0
    o.EndUpdate();
    o.Changed();
    EXPECT_EQ(o.changes, 2);
    o.BeginUpdate();
    EXPECT_EQ(o.changes, 2);
}

TEST(BaseObjs, ChangesClimbThroughTheParentsBrackets) {
    TCounter grand;
    auto* parent = new TCounter(&grand);
    auto* child = new TCounter(parent);
    parent->BeginUpdate();
    child->Changed();
    EXPECT_EQ(child->changes, 1);
    EXPECT_EQ(parent->changes, 0);
    EXPECT_EQ(grand.changes, 0);
    parent->EndUpdate();
    EXPECT_EQ(parent->changes, 1);
    EXPECT_EQ(grand.changes, 1);
    delete child;
    delete parent;
    EXPECT_TRUE(grand.Dependants().empty());
}

TEST(BaseObjs, OwnHandlerFiresBeforeSubscriptionsInListOrder) {
    TChangingObject o;
    std::vector<std::string> log;
    o.OnChange = [&](TObject*) { log.push_back("OnChange"); };
    for (const char* name : {"first", "second"}) {
        auto* u = new TUpdateObj;
        u->SetOnUpdate([&log, name](TObject* sender) { log.push_back(name); });
        u->SetOnDestroy([&log, name](TObject*) { log.push_back(std::string("bye ") + name); });
        o.AddUpdate(u);  // called once at once
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    log.clear();
    o.Changed();
    EXPECT_EQ(log, (std::vector<std::string>{"OnChange", "first", "second"}));
    log.clear();
    o.ClearUpdates();
    EXPECT_EQ(log, (std::vector<std::string>{"bye second", "bye first"}));
    EXPECT_EQ(o.Updates().Size(), 0);

    // a subscription that is freed leaves the list; the object frees the rest
    auto* u = new TUpdateObj;
    o.AddUpdate(u);
    delete u;
    EXPECT_EQ(o.Updates().Size(), 0);
}

TEST(BaseObjs, SetParentReplacesTheChangeHandler) {
    TCounter a, b;
    TCounter c;
    int own = 0;
    c.OnChange = [&](TObject*) { ++own; };
    c.SetParent(&a);
    c.Changed();
    EXPECT_EQ(own, 0);
    EXPECT_EQ(a.changes, 1);
    ASSERT_EQ(a.Dependants().size(), 1u);
    c.SetParent(&b);
    EXPECT_TRUE(a.Dependants().empty());
    EXPECT_EQ(b.Dependants().size(), 1u);
    c.Changed();
    EXPECT_EQ(b.changes, 1);
    c.SetParent(nullptr);
    EXPECT_TRUE(b.Dependants().empty());
    EXPECT_FALSE(c.Evaluator);
}

TEST(BaseObjs, IdsAndTheIdMap) {
    auto a = std::make_unique<TChangingObject>();
    auto b = std::make_unique<TChangingObject>();
    EXPECT_EQ(b->Id(), a->Id() + 1);
    EXPECT_EQ(FindBaseObjectById(a->Id()), a.get());

    // an id the counter has not reached yet: the counter stays, and steps
    // over it when it gets there
    const uint32_t before = LastObjectId;
    uint32_t future = LastObjectId + 5;
    a->SetId(future);
    EXPECT_EQ(FindBaseObjectById(future), a.get());
    EXPECT_EQ(LastObjectId, before);
    std::vector<std::unique_ptr<TChangingObject>> more;
    for (int i = 0; i < 6; ++i) {
        more.push_back(std::make_unique<TChangingObject>());
        EXPECT_NE(more.back()->Id(), future);  // the counter never hands out an id in use
    }
    more.clear();
    auto c = std::make_unique<TChangingObject>();

    // two objects made to share an id: the map names the last, and freeing the
    // other one leaves it findable
    b->SetId(future);
    EXPECT_EQ(FindBaseObjectById(future), b.get());
    a.reset();
    EXPECT_EQ(FindBaseObjectById(future), b.get());
    b.reset();
    EXPECT_EQ(FindBaseObjectById(future), nullptr);
    uint32_t cid = c->Id();
    c.reset();
    EXPECT_EQ(FindBaseObjectById(cid), nullptr);
}

// Many objects under ids of every spread (consecutive, far apart, the ends of
// the range), freed in a scrambled order: every object alive stays findable
// under its id, every freed one reads as none, also while the table grows and
// entries behind a freed one move up.
TEST(BaseObjs, IdMapUnderManyObjectsFreedInAnyOrder) {
    constexpr int kCount = 5000;
    const uint32_t before = LastObjectId;
    std::vector<std::unique_ptr<TChangingObject>> objs;
    std::vector<uint32_t> ids;
    uint32_t spread = LastObjectId + 1000000;
    for (int i = 0; i < kCount; ++i) {
        objs.push_back(std::make_unique<TChangingObject>());
        if (i % 3 == 1) objs.back()->SetId(spread += 1024u * (1 + i % 7));  // ids a table size apart
        if (i == 10) objs.back()->SetId(0xFFFFFFF0u);
        ids.push_back(objs.back()->Id());
    }
    auto checkAll = [&] {
        for (int i = 0; i < kCount; ++i) {
            TBaseObject* want = objs[static_cast<size_t>(i)].get();
            ASSERT_EQ(FindBaseObjectById(ids[static_cast<size_t>(i)]), want) << "object " << i;
        }
    };
    checkAll();
    uint32_t r = 12345;
    for (int n = 0; n < kCount; ++n) {
        r = r * 1103515245u + 12345u;
        size_t i = (r >> 8) % kCount;
        while (!objs[i]) i = (i + 1) % kCount;
        objs[i].reset();
        if (n % 97 == 0) checkAll();
    }
    for (uint32_t id : ids) EXPECT_EQ(FindBaseObjectById(id), nullptr);
    LastObjectId = before + kCount;  // every id this test took is free again; the counter must not wrap
}

// The extent climbs through parents that are changing objects and stops at
// one that is not, as at the root.
TEST(BaseObjs, ExtentClimbsThroughChangingParentsOnly) {
    struct TBox : TChangingObject {
        Extended GetMin(int axis) override { return -axis; }
        Extended GetMax(int axis) override { return 100 * axis; }
    };
    TBox box;
    TChangingObject mid(&box);
    TChangingObject leaf(&mid);
    EXPECT_EQ(leaf.GetMin(2), -2);
    EXPECT_EQ(leaf.GetMax(3), 300);

    TBaseObject plain;
    TChangingObject under(&plain);
    under.Evaluator = [](const std::string&) { return std::string("7"); };
    EXPECT_EQ(under.GetMin(1), 0);
    EXPECT_EQ(under.GetMax(1), 7);
}

// An id up to the top of the range may be given; the counter stays where it
// is, and when it wraps it steps over 0 and every id still in use.
TEST(BaseObjs, TheCounterStepsOverIdsInUseOnceItWraps) {
    const uint32_t before = LastObjectId;
    auto a = std::make_unique<TChangingObject>();
    auto top = std::make_unique<TChangingObject>();
    const uint32_t counter = LastObjectId;
    top->SetId(0xFFFFFFFFu);
    EXPECT_EQ(LastObjectId, counter);
    LastObjectId = 0xFFFFFFFEu;  // the counter at its top, as after four thousand million objects
    auto b = std::make_unique<TChangingObject>();  // past the top
    EXPECT_NE(b->Id(), 0u);
    EXPECT_NE(b->Id(), 0xFFFFFFFFu);
    LastObjectId = a->Id() - 1;  // the next id would be a's
    auto c = std::make_unique<TChangingObject>();
    EXPECT_NE(c->Id(), a->Id());
    EXPECT_EQ(FindBaseObjectById(a->Id()), a.get());
    EXPECT_EQ(FindBaseObjectById(c->Id()), c.get());
    LastObjectId = std::max({before, a->Id(), b->Id(), c->Id()});
}

TEST(BaseObjs, VersionedStream) {
    TCounter o;
    o.value = 7;
    TMemoryStream s;
    o.Store(s);
    EXPECT_EQ(Hex(s.Bytes()), "01 00 00 00 07 00 00 00");  // lowest version that holds the data
    o.extra = 3;
    s.Clear();
    o.Store(s);
    EXPECT_EQ(Hex(s.Bytes()), "02 00 00 00 07 00 00 00 03 00 00 00");

    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"version 0", std::string("\x00\x00\x00\x00\x05\x00\x00\x00", 8), true, 5},
        {"negative version", std::string("\xff\xff\xff\xff\x06\x00\x00\x00", 8), true, 6},
        {"newer version", std::string("\x03\x00\x00\x00\x09\x00\x00\x00", 8), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCounter t;
        TMemoryStream m(c.bytes);
        int before = t.changes;
        if (c.ok) {
            t.Load(m);
            EXPECT_EQ(t.value, c.value);
        } else {
            try {
                t.Load(m);
                FAIL();
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "incompatible_file_version");
            }
            EXPECT_EQ(t.value, 0);
            EXPECT_EQ(m.Position(), 4);
        }
        EXPECT_EQ(t.UpdateCount(), 0);
        EXPECT_EQ(t.changes, before);
    }
    TCounter t;
    TMemoryStream cut(std::string("\x00\x00\x00\x00\x05\x00", 6));
    EXPECT_THROW(t.Load(cut), EReadError);
    EXPECT_EQ(t.UpdateCount(), 0);
}

TEST(BaseObjs, AssignCopiesThroughTheStream) {
    TCounter src, dst;
    src.value = 11;
    src.extra = 4;
    dst.Assign(&src);
    EXPECT_EQ(dst.value, 11);
    EXPECT_EQ(dst.extra, 4);
    EXPECT_EQ(dst.changes, 1);
    EXPECT_NE(dst.Id(), src.Id());

    TOther other;
    EXPECT_THROW(dst.Assign(&other), EConvertError);
    EXPECT_THROW(dst.Assign(nullptr), EConvertError);
    EXPECT_EQ(dst.value, 11);
    EXPECT_EQ(dst.UpdateCount(), 0);
    // a derived destination passes the class check; it reads the base's stream
    TChangingObject base;
    EXPECT_THROW(dst.Assign(&base), EReadError);
    EXPECT_EQ(dst.UpdateCount(), 0);
}

TEST(BaseObjs, FormulasClimbToTheFirstEvaluator) {
    TChangingObject root;
    std::vector<std::string> seen;
    root.Evaluator = [&](const std::string& t) {
        seen.push_back(t);
        return t == "DX" ? std::string("600") : t == "bad" ? std::string() : std::string("42");
    };
    auto* mid = new TChangingObject(&root);
    auto* leaf = new TChangingObject(mid);
    EXPECT_EQ(leaf->Evaluate("L/2"), "42");
    EXPECT_EQ(leaf->Evaluate("bad"), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"L/2", "bad"}));
    EXPECT_EQ(leaf->GetMax(1), 600);
    EXPECT_EQ(leaf->GetMin(1), 0);

    TChangingObject lone;
    EXPECT_EQ(lone.Evaluate("L/2"), "L/2");  // no evaluator: the text itself

    // SetChild links notification and evaluation only
    TCounter holder;
    holder.Evaluator = [](const std::string&) { return std::string("1"); };
    TChangingObject child;
    holder.SetChild(&child);
    EXPECT_EQ(child.Evaluate("x"), "1");
    child.Changed();
    EXPECT_EQ(holder.changes, 1);
    EXPECT_EQ(child.Parent(), nullptr);
    EXPECT_TRUE(holder.Dependants().empty());
    delete leaf;
    delete mid;
}

TEST(BaseObjs, GetMaxOfARootFallsBackOnThePanelSize) {
    struct Case {
        const char* what;
        const char* result;
        bool callback;
        Extended expect;
    };
    const Case cases[] = {
        {"number", " 600 ", true, 600},
        {"empty reads as 0", "", true, 0},
        {"no number, routine installed", "DX", true, 2800},
        {"no number, no routine", "DX", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TChangingObject root;
        std::string r = c.result;
        root.Evaluator = [r](const std::string&) { return r; };
        if (c.callback) g_ValueCallback = [](int axis) -> Extended { return axis == 1 ? 2800 : 0; };
        EXPECT_EQ(root.GetMax(1), c.expect);
        g_ValueCallback = nullptr;
    }
}

TEST(BaseObjs, DestroyingAParentFirstDetachesItsDependants) {
    auto parent = std::make_unique<TCounter>();
    parent->Evaluator = [](const std::string&) { return std::string("5"); };
    TCounter child(parent.get());
    parent.reset();
    EXPECT_EQ(child.Parent(), nullptr);
    EXPECT_EQ(child.Evaluate("x"), "x");
    child.Changed();  // reaches nothing freed
}

// Every parent is followed, whatever order the objects go in: a changing
// parent tells the changing objects it holds as dependants, every other link
// (a plain object under a changing parent, a child taken off its parent's
// list, anything under a plain parent) follows the parent's life. Once the
// parent went the object reads no parent, knows it went, and its changes
// reach nothing freed; a parent given anew makes it whole again.
TEST(BaseObjs, EveryParentIsFollowedWhateverOrderTheyGoIn) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TBaseObject>(TBaseObject* parent)> make;
        bool changingParent;
        bool offTheList;  // the parent's dependants list drops the child first
    };
    const auto plain = [](TBaseObject* p) { return std::make_unique<TBaseObject>(p); };
    const auto changing = [](TBaseObject* p) -> std::unique_ptr<TBaseObject> { return std::make_unique<TCounter>(p); };
    const Case cases[] = {
        {"a plain object under a changing parent", plain, true, false},
        {"a changing object under a changing parent", changing, true, false},
        {"a changing object taken off its parent's list", changing, true, true},
        {"a plain object under a plain parent", plain, false, false},
        {"a changing object under a plain parent", changing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TBaseObject> parent = c.changingParent
                                                  ? std::unique_ptr<TBaseObject>(std::make_unique<TCounter>())
                                                  : std::make_unique<TBaseObject>();
        if (TChangingObject* p = parent->AsChangingObject()) p->Evaluator = [](const std::string&) { return "5"; };
        std::unique_ptr<TBaseObject> child = c.make(parent.get());
        auto grandchild = std::make_unique<TCounter>(child.get());
        TChangingObject* evaluates = c.changingParent ? child->AsChangingObject() : nullptr;
        if (evaluates) {
            EXPECT_EQ(evaluates->Evaluate("x"), "5");
        }
        if (c.offTheList) parent->AsChangingObject()->RemoveEvaluateAll(child->AsChangingObject());
        EXPECT_EQ(child->GetParent(), parent.get());
        EXPECT_EQ(child->GoneLink(), nullptr);
        EXPECT_EQ(grandchild->GoneLink(), nullptr);
        parent.reset();
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_TRUE(child->ParentGone());
        EXPECT_STREQ(child->GoneLink(), "its parent is gone");
        EXPECT_EQ(grandchild->GetParent(), child.get());
        EXPECT_STREQ(grandchild->GoneLink(), "a parent above it is gone");
        child->Changed();  // reaches nothing freed
        grandchild->Changed();
        if (evaluates) {
            EXPECT_EQ(evaluates->Evaluate("x"), "x");
        }
        EXPECT_EQ(grandchild->GetMax(3), 0);  // the walk up ends at the child
        TCounter other;
        child->SetParent(&other);
        EXPECT_FALSE(child->ParentGone());
        EXPECT_EQ(grandchild->GoneLink(), nullptr);
        child->SetParent(nullptr);
        EXPECT_FALSE(child->ParentGone()) << "no parent is not a parent gone";
    }
}

// While something names an id besides its holder (an undo record), the
// counter hands it to no new object, also once the holder went: the id
// given above the counter and the ids after the counter wrapped alike.
TEST(BaseObjs, TheCounterHandsOutNoIdARecordNames) {
    const uint32_t before = LastObjectId;
    auto held = std::make_unique<TChangingObject>();
    const uint32_t above = LastObjectId + 5;
    held->SetId(above);
    NameObjectId(above);
    NameObjectId(above);  // named twice: one unname leaves it named
    held.reset();
    EXPECT_EQ(FindBaseObjectById(above), nullptr);
    std::vector<std::unique_ptr<TChangingObject>> made;
    while (LastObjectId <= above) {
        made.push_back(std::make_unique<TChangingObject>());
        ASSERT_NE(made.back()->Id(), above);
    }
    UnnameObjectId(above);
    EXPECT_TRUE(ObjectIdNamed(above));
    UnnameObjectId(above);
    EXPECT_FALSE(ObjectIdNamed(above));
    // past the top the counter comes round to ids handed out long ago
    const uint32_t reached = LastObjectId;
    const uint32_t old = made.front()->Id();
    made.erase(made.begin());
    NameObjectId(old);
    LastObjectId = old - 1;
    auto next = std::make_unique<TChangingObject>();
    EXPECT_NE(next->Id(), old);
    UnnameObjectId(old);
    LastObjectId = std::max(before, reached);
}

TEST(BaseObjs, LongStrings) {
    TMemoryStream s;
    StreamWriteString(s, "");
    EXPECT_EQ(Hex(s.Bytes()), "00 00 00 00");
    s.Clear();
    StreamWriteString(s, "Maß");
    EXPECT_EQ(Hex(s.Bytes()), "03 00 00 00 4d 61 df");
    s.SetPosition(0);
    EXPECT_EQ(StreamReadString(s), "Maß");

    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        const char* text;
        int64_t consumed;
    };
    const Case cases[] = {
        {"zero length", std::string("\x00\x00\x00\x00xy", 6), true, "", 4},
        {"negative length", std::string("\xfe\xff\xff\xffxy", 6), true, "", 4},
        {"huge length", std::string("\xff\xff\xff\x7fxy", 6), false, "", 0},
        {"cut short", std::string("\x05\x00\x00\x00xy", 6), false, "", 0},
        {"no length", std::string("\x05\x00", 2), false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream m(c.bytes);
        if (c.ok) {
            EXPECT_EQ(StreamReadString(m), c.text);
            EXPECT_EQ(m.Position(), c.consumed);
        } else {
            EXPECT_THROW(StreamReadString(m), EReadError);
        }
    }

    TStringList l;
    l.Add("a");
    l.Add("");
    l.Add("ccc");
    TMemoryStream m;
    StreamWriteStringS(m, l);
    EXPECT_EQ(Hex(m.Bytes()), "03 00 00 00 01 00 00 00 61 00 00 00 00 03 00 00 00 63 63 63");
    m.SetPosition(0);
    TStringList back;
    back.Add("old");
    StreamReadStringS(m, back);
    EXPECT_EQ(back.Text(), "a\r\n\r\nccc\r\n");
    TMemoryStream hostile(std::string("\xff\xff\xff\x0f\x00\x00\x00\x00", 8));
    EXPECT_THROW(StreamReadStringS(hostile, back), EReadError);
}

TEST(BaseObjs, AHandlerThatRaisesWhenABracketClosesPropagates) {
    // The bracket around Assign closes like try..finally: the
    // handler's error reaches the caller and the count is back at 0.
    struct Case {
        const char* what;
        std::function<void(TCounter&)> run;
    };
    const Case cases[] = {
        {"Assign",
         [](TCounter& o) {
             TCounter src;
             src.value = 3;
             o.Assign(&src);
         }},
        {"bracket on two objects",
         [](TCounter& o) {
             TCounter other;
             TUpdateBracket b(&o, &other);
             o.Changed();
             other.Changed();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCounter o;
        o.OnChange = [](TObject*) { throw Exception("handler failed"); };
        EXPECT_THROW(c.run(o), Exception);
        EXPECT_EQ(o.UpdateCount(), 0);
    }

    // A scope left by an error keeps that error; the handler's is dropped.
    TCounter o;
    o.OnChange = [](TObject*) { throw Exception("handler failed"); };
    try {
        TUpdateBracket b(&o);
        o.Changed();
        throw EReadError("Stream read error");
    } catch (const EReadError&) {
    }
    EXPECT_EQ(o.UpdateCount(), 0);
}

namespace {
// Reports another object as its parent, as list items report the list's owner.
class TListed : public TChangingObject {
    KV_BASEOBJECT_CLASS(TListed)
public:
    using TChangingObject::TChangingObject;
    TBaseObject* reported = nullptr;
    TBaseObject* GetParent() const override { return reported ? reported : TChangingObject::GetParent(); }
};
}  // namespace

TEST(BaseObjs, DependantsFollowTheParentGivenNotTheOneReported) {
    TCounter given, owner, next;
    auto* o = new TListed(&given);
    o->reported = &owner;
    ASSERT_EQ(given.Dependants().size(), 1u);
    o->SetParent(&next);  // leaves the list it joined, not the reported owner's
    EXPECT_TRUE(given.Dependants().empty());
    EXPECT_EQ(next.Dependants().size(), 1u);
    delete o;
    EXPECT_TRUE(next.Dependants().empty());
    next.EvaluateAll();  // reaches nothing freed
}

// The dependants keep the order and the first-entry removal of a plain list
// however objects come and go: children linked, relinked, unlinked and freed
// in any order, entries added twice or to a second list, a parent freed first.
TEST(BaseObjs, DependantsBehaveAsAPlainList) {
    for (uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        TSeededUniform r{seed};
        std::unique_ptr<TChangingObject> parents[2] = {std::make_unique<TChangingObject>(),
                                                       std::make_unique<TChangingObject>()};
        std::vector<std::unique_ptr<TChangingObject>> kids;
        for (int i = 0; i < 60; ++i) kids.push_back(std::make_unique<TChangingObject>());
        // The plain lists, and which one each child is a dependant of.
        std::vector<TChangingObject*> model[2];
        std::vector<int> of(kids.size(), -1);
        auto dropFirst = [&](int p, TChangingObject* o) {
            const auto it = std::find(model[p].begin(), model[p].end(), o);
            if (it != model[p].end()) model[p].erase(it);
        };
        auto holds = [&](int p, TChangingObject* o) {
            return std::find(model[p].begin(), model[p].end(), o) != model[p].end();
        };
        for (int step = 0; step < 3000; ++step) {
            const int p = r() < 0.8 ? 0 : 1;
            const size_t k = static_cast<size_t>(r() * kids.size());
            TChangingObject* kid = kids[k].get();
            const Extended what = r();
            if (what < 0.35) {  // linked to a parent, leaving the one before
                kid->SetParent(parents[p].get());
                if (of[k] >= 0) dropFirst(of[k], kid);
                model[p].push_back(kid);
                of[k] = p;
            } else if (what < 0.45) {
                kid->SetParent(nullptr);
                if (of[k] >= 0) dropFirst(of[k], kid);
                of[k] = -1;
            } else if (what < 0.6) {
                parents[p]->RemoveEvaluateAll(kid);
                dropFirst(p, kid);
                if (of[k] == p && !holds(p, kid)) of[k] = -1;
            } else if (what < 0.68) {  // an entry more, as a script could make
                parents[p]->AddEvaluateAll(kid);
                model[p].push_back(kid);
            } else if (what < 0.8) {  // freed, once no list holds it
                for (int q = 0; q < 2; ++q)
                    while (holds(q, kid)) {
                        parents[q]->RemoveEvaluateAll(kid);
                        dropFirst(q, kid);
                    }
                kids[k] = std::make_unique<TChangingObject>();
                of[k] = -1;
            } else if (what < 0.81) {  // the parent freed before its children
                parents[p] = std::make_unique<TChangingObject>();
                model[p].clear();
                for (int& o : of)
                    if (o == p) o = -1;
            }
            // Not every step: looking compacts the list, and holes should stay a while.
            if (step % 37 == 0 || step == 2999) {
                for (int q = 0; q < 2; ++q) {
                    ASSERT_EQ(parents[q]->Dependants(), model[q]) << "step " << step;
                }
            }
        }
        // Every entry dropped, then the children freed: the lists are empty.
        for (int q = 0; q < 2; ++q)
            for (auto& kid : kids)
                while (holds(q, kid.get())) {
                    parents[q]->RemoveEvaluateAll(kid.get());
                    dropFirst(q, kid.get());
                }
        for (auto& kid : kids) kid.reset();
        for (int q = 0; q < 2; ++q) EXPECT_TRUE(parents[q]->Dependants().empty());
    }
}
