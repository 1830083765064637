/*
 * Puts expression values through their paces: numbers, Booleans, texts, reference positions,
 * points, vectors and attachments that hold either a plain value or a formula. Most hang under a
 * root object whose Evaluator looks formula texts up in a map, so a test changes a formula's
 * result by editing that map and reads off the root how many change notices arrived. The same
 * objects then go through binary streams, INI keys, copying and swapping, and their bytes, texts
 * and formulas are compared. Cases that depend on the decimal sign set a process-wide override,
 * which a scope object resets.
 */
#include "tests/foundation/hexfixture.h"
#include "foundation/expvalues.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "foundation/fastini.h"

#include <QLocale>

using namespace kv;
using namespace kv::test;

namespace {

// The root of a little object tree: answers the variables it knows, echoes
// numbers, and fails (empty text) on anything else, as the document does.
class TRoot : public TChangingObject {
    KV_BASEOBJECT_CLASS(TRoot)
public:
    // The Evaluator returns numeric text unchanged and looks the rest up: "12.5" gives "12.5",
    // "L/2" gives "300", "nonsense" gives "". Blank text is kept out of the echo and ends in the
    // map lookup too. The lambda captures this, so it must not be called once the root is gone.
    explicit TRoot(TBaseObject* parent = nullptr) : TChangingObject(parent) {
        vars = {{"DX", "600"}, {"DY", "400"}, {"DZ", "19"}, {"L/2", "300"}, {"2*3", "6"}};
        Evaluator = [this](const std::string& t) {
            ++calls;
            Extended v;
            if (TryLocalStrToFloat(t, v) && !Trim(t).empty()) return t;
            auto it = vars.find(t);
            return it == vars.end() ? std::string() : it->second;
        };
    }
    void DoChange() override {
        ++changes;
        TChangingObject::DoChange();
    }
    std::map<std::string, std::string> vars;
    int calls = 0;
    // Raised by DoChange before the base class handles the notice. Tests compare it with a count
    // taken just before the step, so notices from building the objects don't matter.
    int changes = 0;
};

// Owns the objects a test hangs under its root; declared after the root so
// they go first (a parent does not own its dependants).
struct Keep {
    std::vector<std::unique_ptr<TBaseObject>> objects;
    template <class T>
    T* operator()(T* o) {
        // Takes ownership at once and hands the same pointer back, so a new expression can be
        // wrapped where it stands. Deletion goes through TBaseObject, from which T must derive.
        objects.emplace_back(o);
        return o;
    }
};

// Switches the local notation for one test and back.
struct LocalDecimal {
    // These can't be nested: the destructor resets to 0 instead of restoring a saved sign, so an
    // inner object would end the outer one's override as well.
    explicit LocalDecimal(char c) { OverrideLocalDecimalSeparator(c); }
    ~LocalDecimal() { OverrideLocalDecimalSeparator(0); }  // back to the system locale's
};

}  // namespace

TEST(ExpValues, LocalNotationConversions) {
    // Drops an override another test may have left, so that the system locale's own sign shows.
    OverrideLocalDecimalSeparator(0);
    QString sys = QLocale::system().decimalPoint();
    // LocalDecimalSeparator is compared as a single char, so the check is made just where the
    // system's sign is one ASCII character.
    if (sys.size() == 1 && sys[0].unicode() < 0x80) {
        EXPECT_EQ(LocalDecimalSeparator(), sys[0].toLatin1());
    }
    struct Case {
        const char* what;
        char decimal;
        const char* local;
        const char* native;
    };
    const Case cases[] = {
        {"point locale is the identity", '.', "max(1.5,2)", "max(1.5,2)"},
        {"comma locale", ',', "max(1,5;2)", "max(1.5,2)"},
        {"blanks trimmed", ',', "  a;b ", "a,b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalDecimal loc(c.decimal);
        // With a comma as the decimal sign the list separator has to give way to a semicolon, or
        // "max(1,5;2)" could not be told from a call with three arguments.
        EXPECT_EQ(LocalListSeparator(), c.decimal == ',' ? ';' : ',');
        EXPECT_EQ(MakeNativeString(c.local), c.native);
        // The way back can't restore outer blanks that MakeNativeString dropped: "  a;b " becomes
        // "a,b" and returns as "a;b". Hence the comparison with the trimmed text.
        EXPECT_EQ(MakeInternationalString(c.native), Trim(c.local));
    }
}

TEST(ExpValues, ReadingNumbersAsTheUserWritesThem) {
    struct Case {
        const char* what;
        char decimal;
        const char* text;
        bool ok;
        double v;
    };
    // The rules are not symmetric: a point is accepted under a comma locale, but a comma is
    // refused under a point locale. A trailing separator is accepted, and blank text reads as 0.
    const Case cases[] = {
        {"point", '.', " 12.5 ", true, 12.5},     {"trailing separator", '.', "5.", true, 5},
        {"empty is 0", '.', "  ", true, 0},       {"comma in point locale", '.', "1,5", false, 0},
        {"local comma", ',', "1,5", true, 1.5},   {"point in comma locale", ',', "1.5", true, 1.5},
        {"comma at the end", ',', "7,", true, 7}, {"word", '.', "L", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalDecimal loc(c.decimal);
        // No case expects -1, so a read that reports success without setting v fails the
        // comparison below.
        double v = -1;
        EXPECT_EQ(TExpDouble::ReadsAs(c.text, v), c.ok);
        if (c.ok) { EXPECT_DOUBLE_EQ(v, c.v); }
    }
    int32_t i;
    EXPECT_FALSE(TExpInteger::ReadsAs("1.5", i));
    EXPECT_TRUE(TExpInteger::ReadsAs("42", i));
    EXPECT_EQ(i, 42);
    // Unlike reals, integers do not take empty text for 0.
    EXPECT_FALSE(TExpInteger::ReadsAs("", i));
    struct BoolCase {
        const char* text;
        bool ok, v;
    };
    // Besides the two words, whole numbers are accepted: zero is false and -3 is true. "0.5" is
    // refused, not rounded.
    for (auto c : {BoolCase{"True", true, true}, BoolCase{" false ", true, false}, BoolCase{"0", true, false},
                   BoolCase{"-3", true, true}, BoolCase{"yes", false, false}, BoolCase{"0.5", false, false}}) {
        SCOPED_TRACE(c.text);
        // Starts with the opposite of the expected value, so a result that was never written shows
        // up.
        bool b = !c.v;
        EXPECT_EQ(TExpBoolean::ReadsAs(c.text, b), c.ok);
        if (c.ok) { EXPECT_EQ(b, c.v); }
    }
}

TEST(ExpValues, FormulasAndValues) {
    TRoot root;
    Keep keep;
    auto* d = keep(new TExpDouble(&root));

    d->SetExpression("12.5");  // a number becomes the value
    EXPECT_EQ(d->GetValue(), 12.5);
    EXPECT_FALSE(d->HasExpression());
    EXPECT_EQ(d->Expression(), "");

    d->SetExpression("L/2");
    EXPECT_TRUE(d->HasExpression());
    EXPECT_EQ(d->GetValue(), 300);
    // Changing the map does not notify d. The next read gives 310 because the formula is evaluated
    // again then, not when it was set.
    root.vars["L/2"] = "310";
    EXPECT_EQ(d->GetValue(), 310);  // evaluated on every read
    EXPECT_EQ(d->GetValueText(), "310");

    int before = root.changes;
    d->SetValue(310);  // equal to the cache, still drops the formula
    EXPECT_FALSE(d->HasExpression());
    EXPECT_EQ(root.changes, before + 1);  // one change for the owner
    d->SetValue(310);
    EXPECT_EQ(root.changes, before + 1);  // nothing changed

    d->SetExpression("nonsense");  // yields nothing: dropped, value kept
    EXPECT_FALSE(d->HasExpression());
    EXPECT_EQ(d->GetValue(), 310);

    // a formula that stops evaluating: reals read the empty result as 0,
    // integers keep the cached value
    auto* n = keep(new TExpInteger(&root));
    // d held the plain value 310 at this point and n was new. Both now get the same formula, to
    // set their reactions apart once it fails.
    d->SetExpression("L/2");
    n->SetExpression("L/2");
    EXPECT_EQ(n->GetValue(), 310);
    root.vars.erase("L/2");
    EXPECT_EQ(d->GetValue(), 0);
    EXPECT_EQ(n->GetValue(), 310);

    // Boolean formula results may read "True"/"False"
    auto* b = keep(new TExpBoolean(&root));
    root.vars["Flag"] = "True";
    b->SetExpression("Flag");
    EXPECT_TRUE(b->GetValue());
    root.vars["Flag"] = "False";
    EXPECT_FALSE(b->GetValue());
    root.vars["Flag"] = "1";
    EXPECT_TRUE(b->GetValue());

    // freezing
    auto* e = keep(new TExpExtended(&root));
    e->SetExpression("2*3");
    EXPECT_TRUE(e->HasExpression());
    // Freezing works from the root downwards: each formula among its dependants is replaced by its
    // result, so "2*3" leaves the plain value 6.
    root.EvaluateAll();
    EXPECT_FALSE(e->HasExpression());
    EXPECT_EQ(e->GetValue(), 6);
    // The formula of d lost its result when "L/2" was erased, yet freezing removes it all the
    // same.
    EXPECT_FALSE(d->HasExpression());

    // a text formula is frozen to its result, which is not evaluated again
    auto* t = keep(new TExpString(&root));
    root.vars["Name"] = "Panel 1";
    t->SetExpression("Name");
    ASSERT_TRUE(t->HasExpression());
    // "Panel 1" is not in the map. Evaluating it as a formula would give empty text, so the frozen
    // result has to be held as plain text.
    root.EvaluateAll();
    EXPECT_FALSE(t->HasExpression());
    EXPECT_EQ(t->GetValue(), "Panel 1");
}

TEST(ExpValues, ReferencePositions) {
    TRoot root;  // 600 x 400 x 19
    Keep keep;
    auto* p = keep(new TPosRef(&root, 2, 10, ""));
    p->Axis = 1;
    // Type 2 measures inwards from the high edge: 600 - 10 = 590.
    EXPECT_EQ(p->GetRefPos(0, 600), 590);
    // Changes the type but keeps the place: type 1 measures from the middle, so 590 - 300 gives
    // the offset 290.
    p->ChangeRefType(1, 0, 600);
    EXPECT_EQ(p->RefType(), 1);
    EXPECT_EQ(p->Offset(), 290);
    EXPECT_EQ(p->GetRefPos(0, 600), 590);
    // Here the place moves and the type stays: 100 - 300 = -200.
    p->SetRel(100);
    EXPECT_EQ(p->Offset(), -200);
    EXPECT_EQ(p->RefType(), 1);
    // The offset -200 is kept as it stands and counted from 50, which gives -150.
    p->SetRefType(7);  // any other type measures from the low edge
    EXPECT_EQ(p->GetRefPos(50, 600), -150);

    TPointRef pt(&root);
    pt.SetRef(TVektor{100, 50, 19});
    // The absolute point stays put while the offsets are worked out anew: X 100 - 300 = -200, Y
    // 400 - 50 = 350, Z 19 - 19 = 0.
    pt.ChangeRefAll(1, 2, 2);
    EXPECT_EQ(pt.PosX()->Offset(), -200);
    EXPECT_EQ(pt.PosY()->Offset(), 350);
    EXPECT_EQ(pt.PosZ()->Offset(), 0);
    // Sets absolute coordinates and keeps the three types. Y is now stored as 400 - 100 = 300 from
    // the high edge, and GetRef turns it back into 100.
    pt.SetRelPos(TVektor{300, 100, 10});
    EXPECT_EQ(pt.PosY()->RefType(), 2);
    TVektor r = pt.GetRef();
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.z, 10);
    // Positions are counted from 1, so 2 is Y and 4 is already out of range.
    EXPECT_EQ(pt.Pos(2), pt.PosY());
    try {
        pt.Pos(4);
        FAIL();
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "Index out of range");
    }

    // The old record counts the Y type the other way round, as 2 - type: 2 becomes 0, while the
    // offset 300 is copied unchanged. SetOld mirrors it back.
    TPointRefOld old = pt.GetOld();
    EXPECT_EQ(old.X.RefType, 1);
    EXPECT_EQ(old.Y.RefType, 0);  // mirrored
    EXPECT_EQ(old.Y.Value, 300);
    TPointRef back(&root);
    back.SetOld(old);
    EXPECT_TRUE(EqualPoint(&pt, &back));
    // The comparison allows for rounding noise, so a difference of 1e-13 still counts as equal.
    back.PosZ()->SetValue(back.PosZ()->GetValue() + 1e-13);
    EXPECT_TRUE(EqualPoint(&pt, &back));
    // The offset stays as it was; another reference type alone makes the points differ.
    back.PosZ()->SetRefType(0);
    EXPECT_FALSE(EqualPoint(&pt, &back));

    // Old records come from files: a reference kind outside 0..2 is refused
    // (2 - kind would overflow) and the point keeps its value.
    const TPointRefOld kept = back.GetOld();
    for (int32_t kind : {-1, 3, INT32_MIN}) {
        TPointRefOld bad = old;
        bad.Y.RefType = kind;
        EXPECT_THROW(back.SetOld(bad), ERangeError) << kind;
        TPosRef single(&root);
        EXPECT_THROW(single.SetOld(bad.Y), ERangeError) << kind;
    }
    EXPECT_EQ(back.GetOld().Y.RefType, kept.Y.RefType);
    EXPECT_EQ(back.GetOld().Y.Value, kept.Y.Value);
}

TEST(ExpValues, FeedReadsTheOlderOneDigitForm) {
    TExpFeed f;
    EXPECT_EQ(f.GetValue(), 100);
    struct Case {
        int32_t stored, read;
    };
    // A stored digit is a tenth of the feed, so 5 reads as 50. Zero stands for the full 100, and
    // 60 is already in the present form.
    for (auto c : {Case{5, 50}, Case{0, 100}, Case{60, 60}}) {
        SCOPED_TRACE(c.stored);
        TMemoryStream s;
        // The record is a zero Int32, the value and the length of the formula text, here 0.
        // Writing leaves the position at the end, so it is set back before Load.
        s.WriteInt32(0);
        s.WriteInt32(c.stored);
        s.WriteInt32(0);
        s.SetPosition(0);
        TExpFeed g;
        g.Load(s);
        EXPECT_EQ(g.GetValue(), c.read);
    }
    f.SetValue(70);
    // The old form holds one digit: 70 goes out as 7, and since 100 has no digit of its own, it is
    // written as 0.
    EXPECT_EQ(f.GetOldValue(), 7);
    f.SetOldValue(0);
    EXPECT_EQ(f.GetValue(), 100);
}

TEST(ExpValues, FeedConvertsOnlyTheOneDigitForm) {
    // Only 0..9 are the older form; anything else is kept and stays the same
    // over any number of saves and loads (a negative value once grew tenfold
    // per load until it overflowed).
    for (int32_t stored : {9, 10, -1, -5, -300000000, INT32_MIN}) {
        SCOPED_TRACE(stored);
        const int32_t expected = stored == 9 ? 90 : stored;
        TMemoryStream s;
        s.WriteInt32(0);
        s.WriteInt32(stored);
        s.WriteInt32(0);
        // The first load turns 9 into 90. The later rounds read back what Store wrote and must not
        // multiply it again.
        for (int round = 0; round < 3; ++round) {
            s.SetPosition(0);
            TExpFeed g;
            g.Load(s);
            EXPECT_EQ(g.GetValue(), expected);
            s.Clear();
            g.Store(s);
        }
        TMemIniFile ini("");
        // A key without a suffix is the older INI form, and the same one-digit rule applies to it.
        ini.WriteString("S", "Feed", IntToStr(stored));
        TExpFeed f;
        f.ReadIni(ini, "S", "Feed");
        EXPECT_EQ(f.GetValue(), expected);
    }
}

TEST(ExpValues, PointStreamMatchesFixture) {
    TRoot root;
    Keep keep;
    TPointRef pt(&root);
    pt.PosX()->SetPosRef(0, 10, "");
    pt.PosY()->SetPosRef(2, 20, "L/2");
    pt.PosZ()->SetPosRef(1, 0, "");
    // Without a root that knows "L/2" the formula would be dropped, and the stream would no longer
    // match the fixture.
    ASSERT_TRUE(pt.PosY()->HasExpression());
    TMemoryStream s;
    pt.Store(s);
    std::string fixture = ReadHexFixture("pointref.hex");
    EXPECT_EQ(Hex(s.Bytes()), Hex(fixture));

    TMemoryStream in(fixture);
    TPointRef back(&root);
    back.Load(in);
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(back.PosY()->Expression(), "L/2");
    EXPECT_EQ(back.PosY()->RefType(), 2);
    EXPECT_EQ(back.PosX()->Offset(), 10);
    EXPECT_EQ(back.PosZ()->RefType(), 1);
    EXPECT_EQ(back.PosY()->Axis, 2);

    // every cut of the stream is a read error, never a crash
    for (size_t n = 0; n < fixture.size(); ++n) {
        TMemoryStream cut(fixture.substr(0, n));
        TPointRef p;
        EXPECT_THROW(p.Load(cut), EReadError) << n;
    }
}

TEST(ExpValues, ValueStreamsOfEveryKind) {
    TExpExtended e;
    e.SetValue(1.5L);
    TExpInteger i;
    i.SetValue(-2);
    TExpBoolean b;
    b.SetValue(true);
    TExpString t;
    t.SetValue("ab");
    TAttach a;
    a.Typ()->SetValue(3);
    a.Distance()->SetValue(0.5);
    a.Flying()->SetValue(true);
    TExpVektor v;
    v.SetVektor(TVektor{1, 2, 3});
    struct Case {
        const char* what;
        TBaseObject* o;
        const char* hex;
    };
    const Case cases[] = {
        {"extended", &e, "00 00 00 00 00 00 00 00 00 00 00 c0 ff 3f 00 00 00 00"},
        {"integer", &i, "00 00 00 00 fe ff ff ff 00 00 00 00"},
        {"boolean", &b, "00 00 00 00 01 00 00 00 00"},
        {"string", &t, "00 00 00 00 02 00 00 00 61 62"},
        {"attach", &a,
         "00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 e0 3f 00 00 00 00 "
         "00 00 00 00 01 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream s;
        c.o->Store(s);
        EXPECT_EQ(Hex(s.Bytes()), c.hex);
        s.SetPosition(0);
        // CreateNew makes an empty object of the same class, so the loop needs no knowledge of the
        // kinds. Storing the copy again compares the loaded parts without a getter for each.
        std::unique_ptr<TBaseObject> copy(c.o->CreateNew(nullptr));
        copy->Load(s);
        TMemoryStream again;
        copy->Store(again);
        EXPECT_EQ(Hex(again.Bytes()), c.hex);
    }
    TMemoryStream s;
    v.Store(s);
    s.SetPosition(0);
    TExpVektor w;
    w.Load(s);
    EXPECT_EQ(w.GetVektor().z, 3);

    // a hostile formula length is a read error before anything is allocated
    TMemoryStream bad(std::string("\x00\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\x7f", 12));
    TExpInteger victim;
    EXPECT_THROW(victim.Load(bad), EReadError);
}

TEST(ExpValues, CommaLocaleFormulasAndPlainText) {
    LocalDecimal loc(',');
    TRoot root;
    Keep keep;
    // The key is in local notation because that is how the formula reaches the Evaluator.
    root.vars["max(1,5;2)"] = "2";
    auto* d = keep(new TExpDouble(&root));
    d->SetExpression("max(1,5;2)");
    ASSERT_TRUE(d->HasExpression());
    TMemoryStream s;
    d->Store(s);
    // Streams hold the point notation: the text becomes "max(1.5,2)", 10 bytes long, hence 0a. The
    // number stored beside it is still 0, although the formula yields 2.
    EXPECT_EQ(Hex(s.Bytes()), "00 00 00 00 00 00 00 00 00 00 00 00 0a 00 00 00 6d 61 78 28 31 2e 35 2c 32 29");
    s.SetPosition(0);
    TExpDouble back(&root);
    back.Load(s);
    EXPECT_EQ(back.Expression(), "max(1,5;2)");

    // text values are stored as they stand
    TExpString t;
    // The text contains both a point and a comma, so a conversion meant for formulas would garble
    // it.
    t.SetValue("Nr. 5, oben");
    TMemoryStream ts;
    t.Store(ts);
    ts.SetPosition(0);
    TExpString tb;
    tb.Load(ts);
    EXPECT_EQ(tb.GetValue(), "Nr. 5, oben");
    EXPECT_FALSE(tb.HasExpression());
}

TEST(ExpValues, CopyAndSwap) {
    TRoot root;
    Keep keep;
    auto* a = keep(new TPosRef(&root, 2, 10, "L/2"));
    auto* b = keep(new TPosRef(&root, 1, 5, ""));
    b->Axis = 3;
    int before = root.changes;
    // Type, value and formula all change, yet the owner hears of it once.
    b->Assign(a);
    EXPECT_EQ(root.changes, before + 1);
    EXPECT_EQ(b->RefType(), 2);
    EXPECT_EQ(b->Expression(), "L/2");
    EXPECT_EQ(b->Axis, 3);  // not copied

    auto* c = keep(new TPosRef(&root, 0, 7, ""));
    // Objects of the same kind trade everything: type, value and formula.
    a->SwapWith(c);
    EXPECT_EQ(a->RefType(), 0);
    EXPECT_EQ(a->GetValue(), 7);
    EXPECT_FALSE(a->HasExpression());
    EXPECT_EQ(c->RefType(), 2);
    EXPECT_EQ(c->Expression(), "L/2");

    // different kinds exchange only their formulas; a non-expression is refused
    auto* i = keep(new TExpInteger(&root));
    i->SetValue(4);
    a->SetExpression("L/2");
    i->SwapWith(a);
    EXPECT_EQ(i->Expression(), "L/2");
    EXPECT_FALSE(a->HasExpression());
    try {
        i->SwapWith(&root);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "invalid class");
    }
    // Checked after the refusal: a swap that throws must not leave an update open on either side,
    // or later changes would be held back.
    EXPECT_EQ(i->UpdateCount(), 0);
    EXPECT_EQ(root.UpdateCount(), 0);

    TPointRef p(&root), q(&root);
    p.PosX()->SetValue(1);
    q.PosX()->SetValue(2);
    q.Assign(&p);
    EXPECT_EQ(q.PosX()->GetValue(), 1);
    q.PosX()->SetValue(3);
    p.SwapWith(&q);
    EXPECT_EQ(p.PosX()->GetValue(), 3);
    EXPECT_EQ(q.PosX()->GetValue(), 1);
    // Assign refuses a source of another kind by raising; it does not copy what might fit.
    EXPECT_THROW(p.Assign(i), EConvertError);

    // vectors and attachments copy and swap every part
    TExpVektor u(&root), w(&root);
    u.SetVektor(TVektor{1, 2, 3});
    w.Assign(&u);
    EXPECT_EQ(w.GetVektor().y, 2);
    EXPECT_EQ(w.GetVektor().z, 3);
    w.SetVektor(TVektor{4, 5, 6});
    u.SwapWith(&w);
    EXPECT_EQ(u.GetVektor().z, 6);
    EXPECT_EQ(w.GetVektor().x, 1);
    TAttach at1(&root), at2(&root);
    at1.Typ()->SetValue(2);
    at1.Distance()->SetValue(1.5);
    at1.Flying()->SetValue(true);
    at2.Assign(&at1);
    EXPECT_EQ(at2.Distance()->GetValue(), 1.5);
    EXPECT_TRUE(at2.Flying()->GetValue());
    at2.Typ()->SetValue(7);
    at1.SwapWith(&at2);
    EXPECT_EQ(at1.Typ()->GetValue(), 7);
    EXPECT_EQ(at2.Typ()->GetValue(), 2);
}

TEST(ExpValues, IniForms) {
    TMemIniFile ini("");
    TRoot root;
    Keep keep;
    TPointRef p(&root);
    p.PosX()->SetPosRef(1, 12.5, "");
    p.PosY()->SetPosRef(2, 0, "L/2");
    // Key names are built from the prefix, the axis letter and a suffix, as in "P" + "X" + "Val".
    p.WriteIni(ini, "Item", "P");
    EXPECT_EQ(ini.ReadString("Item", "PXExp", "?"), "");
    EXPECT_EQ(ini.ReadString("Item", "PXVal", "?"), "12.5");
    EXPECT_EQ(ini.ReadString("Item", "PXRef", "?"), "1");
    EXPECT_EQ(ini.ReadString("Item", "PYExp", "?"), "L/2");
    EXPECT_EQ(ini.ReadString("Item", "PYRef", "?"), "2");

    TPointRef q(&root);
    q.ReadIni(ini, "Item", "P");
    EXPECT_TRUE(EqualPos(p.PosX(), q.PosX()));
    EXPECT_EQ(q.PosY()->Expression(), "L/2");
    EXPECT_EQ(q.PosY()->RefType(), 2);

    // the older key without suffix is read first; a formula in the file wins
    TMemIniFile old("");
    old.WriteString("S", "Feed", "5");
    old.WriteString("S", "Depth", "3");
    old.WriteString("S", "DepthExp", "L/2");
    old.WriteString("S", "On", "True");
    // The older Feed key also goes through the one-digit rule, so "5" reads as 50. For Depth both
    // forms are present, and the formula gives 300, not 3.
    TExpFeed f(&root);
    f.ReadIni(old, "S", "Feed");
    EXPECT_EQ(f.GetValue(), 50);
    TExpDouble depth(&root);
    depth.ReadIni(old, "S", "Depth");
    EXPECT_EQ(depth.Expression(), "L/2");
    EXPECT_EQ(depth.GetValue(), 300);

    TAttach a(&root);
    a.Flying()->SetValue(true);
    a.Typ()->SetValue(2);
    // With an empty prefix the part names alone make the keys.
    a.WriteIni(ini, "A", "");
    EXPECT_EQ(ini.ReadString("A", "FlyingVal", "?"), "1");
    EXPECT_EQ(ini.ReadString("A", "TypVal", "?"), "2");
    EXPECT_EQ(ini.ReadString("A", "DistanceVal", "?"), "0");

    TExpString s(&root);
    s.SetValue("Nr. 5");
    s.WriteIni(ini, "T", "Name");
    TExpString s2(&root);
    s2.ReadIni(ini, "T", "Name");
    EXPECT_EQ(s2.GetValue(), "Nr. 5");
}
