// Who frees what a script creates, object references as parameters, record
// fields through accessors and the listing of a registry's entries.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/script/engine.h"
#include "platform/script/scriptbind.h"

using namespace kv;

namespace {

class TBox;

class TItem : public ScriptTracked {
public:
    ~TItem() override;
    void PutInto(TBox* b);
    TBox* box = nullptr;
};

// Owns its items; freeing the box frees them.
class TBox : public ScriptTracked {
public:
    ~TBox() override {
        auto all = std::move(items);
        for (TItem* i : all) delete i;
    }
    void Take(TItem* i) { items.push_back(i), i->box = this; }
    // Frees the item, whether or not anyone said the box owns it.
    void Drop(TItem* i) {
        std::erase(items, i);
        delete i;
    }
    int Count(const TBox& other) const { return static_cast<int>(items.size() * 10 + other.items.size()); }
    std::vector<TItem*> items;
};

TItem::~TItem() {
    if (box) std::erase(box->items, this);
}
void TItem::PutInto(TBox* b) { b->Take(this); }

// Two slots that own what they hold: writing one frees the object it held.
class TShelf : public ScriptTracked {
public:
    ~TShelf() override {
        delete lid;
        delete slot;
    }
    static void Put(TItem*& into, TItem* i) {
        if (into != i) delete into;
        into = i;
    }
    TItem* lid = nullptr;
    TItem* slot = nullptr;
};

#pragma pack(push, 1)
struct TPacked {
    int32_t kind;
    double value;
};
#pragma pack(pop)

struct TDefaults {
    int32_t count = 5;
    std::string name = "x";
};

struct ScriptOwnership : ::testing::Test {
    ScriptRegistry reg;
    std::unique_ptr<ScriptEngine> eng;
    TBox programBox;

    void SetUp() override {
        ScriptBinder b(reg);
        b.Class<TBox>("TBox")
            .Constructor<>("Create")
            .Method("Take", &TBox::Take).Adopts(0)
            .Method("TakeQuietly", &TBox::Take)
            .Method("Drop", &TBox::Drop)
            .Method("Count", &TBox::Count, capRead)
            .Method("Twin", [](TBox&) { return new TBox; }).ReturnsNew()
            .Property("Size", [](TBox& x) { return static_cast<int>(x.items.size()); });
        b.Class<TItem>("TItem").Constructor<>("Create").Method("PutInto", &TItem::PutInto).Adopts(kAdoptSelf);
        b.Record<TPacked>("TPacked")
            .Field("Kind", [](const TPacked& p) { return p.kind; }, [](TPacked& p, int32_t v) { p.kind = v; })
            .Field("Offset", [](const TPacked& p) { return p.value; }, [](TPacked& p, double v) { p.value = v; });
        b.Record<TDefaults>("TDefaults")
            .Field("Count", &TDefaults::count)
            .Field("Name", &TDefaults::name)
            .Zero([] { return TDefaults{0, ""}; });
        b.ReadOnlyVariable("Prog", [this] { return &programBox; });
        eng = std::make_unique<ScriptEngine>(reg);
    }
    Variant Run(const std::string& body) {
        eng->SetScript("var A, B, R;\nbegin\n" + body + "\nend.");
        eng->Run();
        return eng->Evaluate("R");
    }
};

TEST_F(ScriptOwnership, AnEntryCanHandTheObjectItIsCalledOnToTheProgram) {
    Run("A := TItem.Create; A.PutInto(Prog);");
    ASSERT_EQ(programBox.items.size(), 1u);
    eng->Reset();  // the run-time no longer owns it
    EXPECT_EQ(programBox.items.size(), 1u);
}

// A property that keeps the object written to it takes it over, by each way
// of writing it: the run-time no longer frees it, the script cannot, and an
// object that already has an owner cannot be written.
TEST_F(ScriptOwnership, APropertyThatKeepsItsObjectTakesItOver) {
    TShelf programShelf;
    std::weak_ptr<ScriptLiveCell> kept;
    {
        ScriptBinder b(reg);
        b.Class<TShelf>("TShelf")
            .Constructor<>("Create")
            .Property("Lid", [](TShelf& s) { return s.lid; }, [](TShelf& s, TItem* i) { TShelf::Put(s.lid, i); })
            .Adopts(kAdoptValue)
            .IndexedProperty("Slot", [](TShelf& s, int) { return s.slot; },
                             [](TShelf& s, int, TItem* i) { TShelf::Put(s.slot, i); }, true)
            .Adopts(kAdoptValue);
        b.ReadOnlyVariable("Shelf", [&] { return &programShelf; });
        b.ReadOnlyVariable("Held", [this] { return programBox.items.front(); });
        b.Routine("Spy", [&](TItem* i) { kept = i->LiveCell(); });
    }
    programBox.Take(new TItem);
    const char* writes[] = {".Lid := B;", ".Slot[0] := B;", "[0] := B;"};
    for (const char* w : writes) {
        SCOPED_TRACE(w);
        EXPECT_EQ(Run(std::string("B := TItem.Create; Spy(B); Shelf") + w + " try B.Free; except R := 1; end;")
                      .AsInteger(),
                  1);
        eng->Reset();
        auto cell = kept.lock();
        EXPECT_TRUE(cell && cell->alive) << "the program's shelf holds it";
        // A script's own shelf frees it with itself, and the run-time does not again.
        EXPECT_EQ(Run(std::string("A := TShelf.Create; B := TItem.Create; A") + w +
                      " A.Free; try B.Free; except R := 2; end;")
                      .AsInteger(),
                  2);
        EXPECT_NO_THROW(eng->Reset());
        std::string error;
        try {
            Run(std::string("B := Held; A := TShelf.Create; A") + w);
        } catch (EScriptError& e) {
            error = e.Text();
        }
        EXPECT_NE(error.find("belongs to the program"), std::string::npos) << error;
        eng->Reset();
    }
    EXPECT_EQ(programBox.items.size(), 1u);
    EXPECT_EQ(Run("Shelf.Lid := nil; Shelf[0] := nil; if (Shelf.Lid = nil) and (Shelf.Slot[0] = nil) then R := 3;")
                  .AsInteger(),
              3);
    EXPECT_EQ(programShelf.lid, nullptr);
    EXPECT_EQ(programShelf.slot, nullptr);
}

// An entry that keeps an object (as its argument, the object it is called on,
// or a value written) takes it only while the script owns it: an object with
// another owner (the program, a structure it was handed to), or one object
// handed over twice in one call, is a script error naming the entry and the
// object's class, and the call is not made. A structure may move what it holds
// already; an entry that takes an object out of one gives it to the script.
TEST_F(ScriptOwnership, AnEntryTakesOverOnlyWhatTheScriptOwnsAtTheCall) {
    TShelf programShelf;
    {
        ScriptBinder b(reg);
        b.Class<TBox>("TBox")
            .Method("TakeBoth", [](TBox& x, TItem* a, TItem* c) { x.Take(a), x.Take(c); }).Adopts(0).Adopts(1)
            .Method("Again", [](TBox& x, TItem* i) {
                if (i->box != &x) x.Take(i);
            }).Adopts<TItem>(0, [](TBox& x, TItem& i) { return i.box == &x; })
            .Method("Give", [](TBox& x, TItem* i) {
                if (i->box != &x) ScriptRaise("Give: not in this box");
                std::erase(x.items, i);
                i->box = nullptr;
            }).Releases(0);
        b.Class<TShelf>("TShelf")
            .Constructor<>("Create")
            .Property("Lid", [](TShelf& x) { return x.lid; }, [](TShelf& x, TItem* i) { TShelf::Put(x.lid, i); })
            .Adopts(kAdoptValue);
        b.ReadOnlyVariable("Held", [this] { return programBox.items.front(); });
    }
    programBox.Take(new TItem);
    const struct {
        const char* what;
        const char* body;
        const char* error;
    } refused[] = {
        {"the program's object as an argument", "A := TBox.Create; A.Take(Held);",
         "TBox.Take: the TItem object belongs to the program or to another owner"},
        {"the program's object as the one called on", "A := TBox.Create; Held.PutInto(A);",
         "TItem.PutInto: the TItem object belongs to the program or to another owner"},
        {"the program's object as a value", "A := TShelf.Create; A.Lid := Held;",
         "TShelf.Lid: the TItem object belongs to the program or to another owner"},
        {"an object the script handed over already", "A := TBox.Create; B := TItem.Create; A.Take(B); A.Take(B);",
         "TBox.Take: the TItem object belongs to the program or to another owner"},
        {"an object another structure took", "A := TBox.Create; B := TItem.Create; B.PutInto(A); TShelf.Create.Lid := B;",
         "TShelf.Lid: the TItem object belongs to the program or to another owner"},
        {"one object twice in a call", "A := TBox.Create; B := TItem.Create; A.TakeBoth(B, B);",
         "TBox.TakeBoth: the TItem object is handed over twice"},
        {"another box's object to move", "A := TBox.Create; B := TItem.Create; A.Take(B); TBox.Create.Again(B);",
         "TBox.Again: the TItem object belongs to the program or to another owner"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        std::string error;
        try {
            Run(r.body);
        } catch (EScriptError& e) {
            error = e.Text();
        }
        EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
        EXPECT_NO_THROW(eng->Reset());  // each object is freed once
    }
    ASSERT_EQ(programBox.items.size(), 1u);
    EXPECT_EQ(programBox.items.front()->box, &programBox);
    // What a structure holds it moves within itself; what it gives out is the script's.
    EXPECT_EQ(Run("A := TBox.Create; B := TItem.Create; A.Take(B); A.Again(B); try B.Free; except R := 1; end;")
                  .AsInteger(),
              1);
    EXPECT_NO_THROW(eng->Reset());
    EXPECT_EQ(Run("A := TBox.Create; B := TItem.Create; A.Take(B); A.Give(B); B.Free; R := A.Size;").AsInteger(), 0);
    std::weak_ptr<ScriptLiveCell> given;
    ScriptBinder(reg).Routine("Spy", [&](TItem* i) { given = i->LiveCell(); });
    Run("A := TBox.Create; B := TItem.Create; A.Take(B); A.Give(B); A.Free; Spy(B);");
    ASSERT_TRUE(given.lock() && given.lock()->alive) << "the box no longer holds it";
    eng->Reset();
    EXPECT_TRUE(given.expired() || !given.lock()->alive) << "the run-time freed it";
}

// The program frees a script-made object without the entry saying it took
// it over: the run-time must not free it a second time when it ends.
TEST_F(ScriptOwnership, ObjectsTheProgramFreedAreNotFreedAgain) {
    Run("A := TBox.Create; B := TItem.Create; A.Drop(B);");
    EXPECT_NO_THROW(eng->Reset());
    Run("A := TBox.Create; B := TItem.Create; B.PutInto(A); A.Free;");
    EXPECT_NO_THROW(eng->Reset());
    // the run-time ends: a box it frees frees the items it took; their entries are stale then
    for (int i = 0; i < 20; ++i)
        Run("A := TBox.Create; B := TItem.Create; A.TakeQuietly(B); A.TakeQuietly(TItem.Create); R := A.Size;");
    EXPECT_NO_THROW(eng->Reset());
}

// A new object may get the address of one the program freed: the run-time
// owns the new one, and a handle to the old one raises.
TEST_F(ScriptOwnership, AddressesOfFreedObjectsAreReused) {
    EXPECT_EQ(Run("A := TBox.Create; for R := 1 to 50 do begin B := TItem.Create; A.Drop(B); "
                  "B := TItem.Create; B.Free; end;").AsInteger(), 50);
    try {
        Run("A := TBox.Create; B := TItem.Create; A.Drop(B); B.Free;");
        ADD_FAILURE();
    } catch (EScriptError& e) {
        EXPECT_EQ(e.Text(), "object no longer exists");
    }
}

TEST_F(ScriptOwnership, ANewObjectAMethodReturnsBelongsToTheScript) {
    std::weak_ptr<ScriptLiveCell> twin;
    ScriptBinder(reg).Routine("Spy", [&](TBox* b) { twin = b->LiveCell(); });
    Run("A := Prog.Twin; Spy(A);");
    ASSERT_TRUE(twin.lock()->alive);
    eng->Reset();
    auto cell = twin.lock();
    EXPECT_TRUE(!cell || !cell->alive);
    EXPECT_NO_THROW(Run("A := Prog.Twin; A.Free;"));
}

TEST_F(ScriptOwnership, ObjectReferenceParameters) {
    programBox.Take(new TItem);
    EXPECT_EQ(Run("A := TBox.Create; R := Prog.Count(A);").AsInteger(), 10);
    try {
        Run("R := Prog.Count(nil);");
        ADD_FAILURE();
    } catch (EScriptError& e) {
        EXPECT_EQ(e.Text(), "Object reference is nil");
    }
}

TEST_F(ScriptOwnership, RecordFieldsThroughAccessors) {
    EXPECT_EQ(Run("A := TPacked; A.Kind := 2; A.Offset := 1.5; R := A.Kind * 10 + A.Offset;").AsDouble(), 21.5);
    EXPECT_EQ(Run("A := TPacked; R := A.Kind + A.Offset;").AsDouble(), 0);
    // a creation routine gives zeros and empty strings, whatever C++ initialises members to
    EXPECT_EQ(Run("A := TDefaults; R := IntToStr(A.Count) + '[' + A.Name + ']';").AsString(), "0[]");
}

TEST_F(ScriptOwnership, RegistryListsItsEntries) {
    std::vector<std::string> classes;
    for (auto* c : reg.Classes()) classes.push_back(c->Name());
    EXPECT_EQ(classes, (std::vector<std::string>{"TObject", "Exception", "TBox", "TItem"}));
    std::vector<std::string> members;
    for (auto* e : reg.FindClass("TBox")->Members()) members.push_back(e->name);
    EXPECT_EQ(members, (std::vector<std::string>{"Count", "Create", "Drop", "Size", "Take", "TakeQuietly", "Twin"}));
    ASSERT_EQ(reg.Records().size(), 2u);
    EXPECT_EQ(reg.Records()[1]->Name(), "TPacked");
    EXPECT_EQ(reg.Records()[1]->Fields().size(), 2u);
    EXPECT_EQ(reg.Records()[1]->Fields()[1].name, "Offset");
}

}  // namespace
