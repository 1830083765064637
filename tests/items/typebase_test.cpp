// The item base: disabled state, priority and info texts, the version a stream
// is written with, the older stream forms, turning and mirroring of sides and
// points, coordinate helpers and the tree-node text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <unistd.h>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "items/itemregistry.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ItemTest;
using test::TTestItem;

// An item counts as disabled through any of three sources: its own switch, its condition, or a
// disabled parent. Each source is put back before the next is tried, so a failing expectation
// points to one of them.
TEST_F(ItemTest, DisabledFollowsSwitchConditionAndParent) {
    TItemGruppe group;
    auto* child = new TTestItem();
    group.AddElement(child);
    EXPECT_FALSE(child->GetDisabled());

    // The condition and the switch are separate values: a false condition must make GetDisabled
    // true while Enabled itself stays true.
    child->Existance()->SetValue(false);  // enabled, but the condition is false
    EXPECT_TRUE(child->Enabled);
    EXPECT_TRUE(child->GetDisabled());
    child->Existance()->SetValue(true);

    child->SetEnabled(false);
    EXPECT_TRUE(child->GetDisabled());
    child->SetEnabled(true);

    // The child's own switch and condition are both true again here, so the result can only come
    // from the parent.
    group.SetEnabled(false);  // a child of a disabled group, whatever its flags
    EXPECT_TRUE(child->GetDisabled());
}

// Both ways of changing the priority clamp: -5 becomes 0, and 2 - 3 = -1 becomes 0 as well.
TEST_F(ItemTest, PriorityNeverBelowZero) {
    TTestItem item;
    item.SetPriority(-5);
    EXPECT_EQ(item.Priority, 0);
    item.SetPriority(2);
    item.ChgPriority(-3);
    EXPECT_EQ(item.Priority, 0);
    item.SetPriority(INT32_MAX);
    // Adding 10 must stop at INT32_MAX. A plain 32-bit sum would overflow, and a wrapped negative
    // result would then be clamped to 0.
    item.ChgPriority(10);  // no overflow
    EXPECT_EQ(item.Priority, INT32_MAX);
}

// One text handed to SetInfo and the state expected afterwards. The item starts with Info "Old"
// and Priority 4, so an expected "Old" or 4 means that part was left alone.
struct InfoCase {
    const char* what;
    const char* text;
    int32_t priority;
    const char* info;
};

// The name is trimmed, and a priority is taken only when a number follows the #. "#x" therefore
// changes nothing, while "# 9" sets the priority and keeps the name. The class name as a name
// clears Info, because GetInfo shows it for an item without one; storing it would turn the
// placeholder into a real name.
const InfoCase kInfo[] = {
    {"plain name", "  Bore  ", 4, "Bore"},
    {"name and priority", "Hinge #7", 7, "Hinge"},
    {"no number after #", "#x", 4, "Old"},
    {"class name clears", "TTestItem #3", 3, ""},
    {"only a priority", "# 9", 9, "Old"},
};

TEST_F(ItemTest, SetInfoReadsNameAndPriority) {
    for (const auto& c : kInfo) {
        SCOPED_TRACE(c.what);
        TTestItem item;
        item.Info = "Old";
        item.Priority = 4;
        item.SetInfo(c.text);
        EXPECT_EQ(item.Priority, c.priority);
        EXPECT_EQ(item.Info, c.info);
    }
    // GetInfo is the reverse of SetInfo. With no name it falls back to the class name, which is
    // the text the "class name clears" case reads back as empty.
    TTestItem item;
    EXPECT_EQ(item.GetInfo(), "TTestItem #0");
    item.Info = "Hinge";
    item.Priority = 12;
    EXPECT_EQ(item.GetInfo(), "Hinge #12");
}

// Plain data is written as version 49, a layer other than 0 raises it to 50, and a switched-off
// item or a formula as condition raises it to 52. Each change is undone before the next, since a
// higher requirement would hide a lower one.
TEST_F(ItemTest, StoredVersionIsTheLowestThatHoldsTheData) {
    TTestItem item;
    EXPECT_EQ(item.GetMaxVersion(), 49);
    item.SetLayer(2);
    EXPECT_EQ(item.GetMaxVersion(), 50);
    item.SetLayer(0);
    item.SetEnabled(false);
    EXPECT_EQ(item.GetMaxVersion(), 52);
    // Without switching the item on again, the 52 expected below would already follow from the
    // switch and say nothing about the formula.
    item.SetEnabled(true);
    item.Existance()->SetExpression("DX>100");
    EXPECT_EQ(item.GetMaxVersion(), 52);

    // MinVersionStore is a lower bound for the stored version: an item with default data now
    // reports 53 instead of 49.
    MinVersionStore = 53;
    TTestItem later;
    EXPECT_EQ(later.GetMaxVersion(), 53);
}

// Fields are given values unlike each other so that two read in the wrong order would show up. The
// disabled switch is what makes this a version 52 stream.
TEST_F(ItemTest, StreamRoundTripKeepsTheSharedFields) {
    TTestItem a;
    a.Info = "Größe";
    a.Priority = 17;
    a.Side = 3;
    a.PickKenn = -4;
    a.SetEnabled(false);
    a.SetLayer(5);
    a.UseZLaser()->SetValue(true);
    a.Ref()->PosX()->SetPosRef(2, 12.5, "");
    TMemoryStream m;
    a.Store(m);
    // Storing leaves the position at the end of the stream, so it has to go back to 0 before
    // loading.
    m.SetPosition(0);
    TTestItem b;
    b.Load(m);
    // Load must consume exactly the bytes Store wrote. A field read or skipped on one side alone
    // would leave the position off the end.
    EXPECT_EQ(m.Position(), m.Size());
    EXPECT_EQ(b.LoadVersion(), 52);
    EXPECT_EQ(b.Info, "Größe");
    EXPECT_EQ(b.Priority, 17);
    EXPECT_EQ(b.Side, 3);
    EXPECT_EQ(b.PickKenn, -4);
    EXPECT_FALSE(b.Enabled);
    // The item is disabled but its condition is still true: in version 52 the two are stored and
    // loaded apart.
    EXPECT_TRUE(b.Existance()->GetValue());
    EXPECT_EQ(b.GetLayer(), 5);
    EXPECT_TRUE(b.UseZLaser()->GetValue());
    EXPECT_EQ(b.Ref()->PosX()->RefType(), 2);
    EXPECT_EQ(b.Ref()->PosX()->GetValue(), 12.5);
}

// The fields of a version-v stream written by hand: what older files hold.
std::string OldStream(int32_t v, bool existance, int32_t side) {
    // The order of the writes is the stream layout, and the version decides which parts exist:
    // condition from 40, info text from 32, laser flag from 45, layer from 50. Version 31 thus
    // holds just the version, priority, side, switch, PickKenn and reference point, while 51 holds
    // everything. A change to the order in the loader must not touch these older forms.
    TMemoryStream m;
    m.WriteInt32(v);
    if (v >= 40) {
        TExpBoolean e;
        e.SetValue(existance);
        e.Store(m);
    }
    if (v >= 32) StreamWriteString(m, "old");
    m.WriteInt32(3);     // Priority
    m.WriteInt32(side);  // Side
    // The switch byte is 1 in every stream made here, so an item that loads as disabled must have
    // got that from the condition.
    m.WriteByte(1);      // Enabled
    m.WriteInt32(0);     // PickKenn
    TPointRef r;
    r.Store(m);
    if (v >= 45) {
        TExpBoolean z;
        z.Store(m);
    }
    if (v >= 50) {
        TExpInteger l;
        l.Store(m);
    }
    return m.Bytes();
}

// In a version 51 stream a false condition means "switched off". Loading moves it to Enabled and
// leaves the condition true, although the stored switch byte says 1.
TEST_F(ItemTest, OlderStreamsKeptTheSwitchInTheCondition) {
    TMemoryStream m(OldStream(51, false, 0));
    TTestItem item;
    item.Load(m);
    EXPECT_FALSE(item.Enabled);
    EXPECT_TRUE(item.Existance()->GetValue());
    EXPECT_EQ(item.Info, "old");
    EXPECT_EQ(m.Position(), m.Size());

    // Version 31 has neither field, so the info text stays empty, and the end position shows that
    // the loader did not look for them.
    TMemoryStream m31(OldStream(31, true, 2));  // no condition, no info
    TTestItem item31;
    item31.Load(m31);
    EXPECT_EQ(item31.Side, 2);
    EXPECT_EQ(item31.Info, "");
    EXPECT_EQ(m31.Position(), m31.Size());
}

// Valid sides are 0 to 5, so -1 and 6 are the nearest values outside. The bad side sits in the
// middle of an otherwise well-formed stream.
TEST_F(ItemTest, StreamRejectsBadSidesAndNewerVersions) {
    for (int32_t side : {-1, 6, 1000}) {
        SCOPED_TRACE(side);
        TMemoryStream m(OldStream(51, true, side));
        TTestItem item;
        EXPECT_THROW(item.Load(m), EReadError);
    }
    // A version above those the loader knows must be refused outright, since its layout cannot be
    // known.
    TMemoryStream m(OldStream(54, true, 0));
    TTestItem item;
    EXPECT_THROW(item.Load(m), Exception);
    // The fixed-size fields and the text alone fill 20 bytes, so this cut always ends the stream
    // before its last field. Running out of data must raise an error instead of leaving default
    // values.
    TMemoryStream cut(OldStream(51, true, 0).substr(0, 20));
    EXPECT_THROW(item.Load(cut), EReadError);
}

// A side is refused where it is set, so that every item that can be saved
// can be loaded again; a drilling, which turns its direction with the side,
// refuses it the same way.
TEST_F(ItemTest, SetSideRefusesWhatLoadingWould) {
    // The plain item and the drilling are both run because the drilling does more when its side is
    // set; the range check must come before any of that.
    std::vector<std::unique_ptr<TItemBase>> items;
    items.push_back(std::make_unique<TTestItem>());
    items.push_back(std::make_unique<TItemVert>());
    for (auto& item : items) {
        SCOPED_TRACE(item->GetItemName());
        for (int32_t side : {-1, 6, 255, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(side);
            // A valid side other than the first is set beforehand, so that the check below can
            // tell "left unchanged" from "reset to 0".
            item->SetSide(2);
            EXPECT_THROW(item->SetSide(side), ERangeError);
            EXPECT_EQ(item->Side, 2);
        }
        for (int32_t side = 0; side <= 5; ++side) {
            SCOPED_TRACE(side);
            item->SetSide(side);
            TMemoryStream m;
            item->Store(m);
            m.SetPosition(0);
            // The new item is made through the class of the stored one, so the loader matches the
            // stream for both types.
            std::unique_ptr<TItemBase> back(item->ItemClass()->Create(nullptr));
            back->Load(m);
            EXPECT_EQ(back->Side, side);
        }
    }
}

TEST_F(ItemTest, TurnSideTable) {
    // code: sides 0..5 after the turn
    const struct {
        // to[s] is the side on which side s ends up. For code 1, side 0 goes to 4, 4 to 5, 5 to 2
        // and 2 to 0, while 1 and 3 stay. Codes 11 to 13 swap one pair of opposite sides, 21 to 23
        // swap two pairs, and an unknown code such as 7 changes nothing.
        int32_t code;
        int32_t to[6];
    } kTable[] = {
        {1, {4, 1, 0, 3, 5, 2}},   {-1, {2, 1, 5, 3, 0, 4}},  {2, {3, 0, 2, 5, 4, 1}},
        {-2, {1, 5, 2, 0, 4, 3}},  {3, {0, 2, 3, 4, 1, 5}},   {-3, {0, 4, 1, 2, 3, 5}},
        {11, {0, 1, 4, 3, 2, 5}},  {12, {0, 3, 2, 1, 4, 5}},  {13, {5, 1, 2, 3, 4, 0}},
        {21, {5, 1, 4, 3, 2, 0}},  {-21, {5, 1, 4, 3, 2, 0}}, {22, {5, 3, 2, 1, 4, 0}},
        {23, {0, 3, 4, 1, 2, 5}},  {7, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& row : kTable)
        for (int s = 0; s < 6; ++s) {
            SCOPED_TRACE(testing::Message() << "code " << row.code << " side " << s);
            EXPECT_EQ(TurnSide(row.code, s), row.to[s]);
        }
    // Turning back must undo turning, also over two steps: side 0 goes to 4 and 5 under code 1,
    // then back to 4 and 0 under code -1.
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(TurnSide(-1, TurnSide(-1, TurnSide(1, TurnSide(1, s)))), s);
        for (int c : {1, 2, 3}) EXPECT_EQ(TurnSide(-c, TurnSide(c, s)), s);
    }
    // A side outside the table is returned as it is, not used as an index.
    EXPECT_EQ(TurnSide(1, 9), 9);
}

// A point on a side, turned, lies on the turned side: the side table and the
// point steps are two descriptions of one turn.
TEST_F(ItemTest, TurnedPointStaysOnTheTurnedSide) {
    // For each side, kAxis gives the axis that crosses it and kKind the reference type that
    // measures from it: 0 for the near edge, 2 for the far one. Side 3, for example, lies at the
    // far end of axis 1.
    static const int32_t kAxis[6] = {3, 1, 2, 1, 2, 3};
    static const int32_t kKind[6] = {0, 0, 0, 2, 2, 2};
    for (int32_t code : {1, -1, 2, -2, 3, -3, 11, 12, 13, 21, 22, 23, -23}) {
        for (int32_t side = 0; side < 6; ++side) {
            SCOPED_TRACE(testing::Message() << "code " << code << " side " << side);
            // The three distances differ and none is 0, so a 0 found later can only come from the
            // coordinate that SetEdgeRef placed on the side.
            TPointRef p;
            p.PosX()->SetPosRef(0, 7, "");
            p.PosY()->SetPosRef(0, 11, "");
            p.PosZ()->SetPosRef(0, 13, "");
            SetEdgeRef(side, &p);
            TurnPoint(code, &p);
            // For code 1 and side 0, the point starts at distance 0 on axis 3 from the near edge.
            // The side becomes 4, so after the turn axis 2 must hold distance 0 from the far edge.
            const int32_t to = TurnSide(code, side);
            TPosRef* c = p.Pos(kAxis[to]);
            EXPECT_EQ(c->RefType(), kKind[to]);
            EXPECT_EQ(c->GetValue(), 0.0);
        }
    }
}

TEST_F(ItemTest, TurnPointMirrorsAndSwaps) {
    TPointRef p;
    p.PosX()->SetPosRef(0, 10, "");
    p.PosY()->SetPosRef(1, 5, "");
    p.PosZ()->SetPosRef(2, 3, "");
    // A distance from the centre keeps its reference type and changes sign, so 5 becomes -5.
    TurnPoint(11, &p);  // mirror Y: from the centre, negated
    EXPECT_EQ(p.PosY()->RefType(), 1);
    EXPECT_EQ(p.PosY()->GetValue(), -5);
    // X is 10 from the near edge and Y is -5 from the centre. The swap gives X the -5, the mirror
    // makes it 5, and Y takes over the 10 with its near-edge reference.
    TurnPoint(3, &p);  // swap X and Y, then mirror X
    EXPECT_EQ(p.PosX()->RefType(), 1);
    EXPECT_EQ(p.PosX()->GetValue(), 5);
    EXPECT_EQ(p.PosY()->RefType(), 0);
    EXPECT_EQ(p.PosY()->GetValue(), 10);
    // The axis number belongs to the place, not to the value: after a swap X must still be axis 1
    // and Y axis 2, or a later evaluation would use the wrong panel dimension.
    EXPECT_EQ(p.PosX()->Axis, 1);
    EXPECT_EQ(p.PosY()->Axis, 2);
    // a formula measured from the centre stays a formula
    p.PosX()->SetExpression("DX/4");
    // X still measures from the centre, so the mirror negates the formula. The brackets make the
    // minus apply to the whole expression, also when it is a sum.
    TurnPoint(12, &p);
    EXPECT_EQ(p.PosX()->Expression(), "-(DX/4)");
}

// Only the single mirrors exchange 1 and 2, with either sign of the code: 12 turns 1 into 2 and
// -11 turns 2 into 1. The turns 3 and 21 keep the value, and 0 stays 0 even under a mirror.
TEST_F(ItemTest, TurnCorrectExchangesLeftAndRightOnMirrors) {
    TExpInteger k;
    for (auto [code, before, after] : {std::tuple{3, 1, 1}, {12, 1, 2}, {-11, 2, 1}, {13, 0, 0}, {21, 1, 1}}) {
        k.SetValue(before);
        TurnCorrect(code, &k);
        EXPECT_EQ(k.GetValue(), after) << code;
    }
}

TEST_F(ItemTest, MirrorHelpers) {
    // The X mirror exchanges directions 0 and 2, the Y mirror 1 and 3; the directions along the
    // other axis stay.
    EXPECT_EQ(GetMirDirX(0), 2);
    EXPECT_EQ(GetMirDirX(2), 0);
    EXPECT_EQ(GetMirDirX(1), 1);
    EXPECT_EQ(GetMirDirY(1), 3);
    EXPECT_EQ(GetMirDirY(3), 1);
    EXPECT_EQ(GetMirDirY(2), 2);
    TPointRef p;
    p.PosX()->SetRefType(2);
    p.PosY()->SetRefType(1);
    // The reference types of X and Y are packed into one number, so both are set to different
    // values here.
    EXPECT_EQ(GetReferenz(&p), 5);
}

// An item without a parent takes its dimensions from the global PanelRec, which is therefore
// filled before the item is asked.
TEST_F(ItemTest, CoordinateHelpersWithoutParent) {
    PanelRec.DX = 600;
    PanelRec.DY = 400;
    PanelRec.DZ = 19;
    TTestItem item;
    // The last argument is a tolerance around the panel: with 1, x = -0.5 is still inside and -1.5
    // is not, and 601 = 600 + 1 shows that the limit itself counts as inside.
    EXPECT_TRUE(item.InPanel(-0.5, 10, 1));
    EXPECT_FALSE(item.InPanel(-1.5, 10, 1));
    EXPECT_TRUE(item.InPanel(601, 400, 1));
    // The origin follows the edge settings: X from the centre gives 600 / 2 = 300, Y from the far
    // edge gives the full 400 with a negative sign.
    AktPosEdgeX = 1;
    AktPosEdgeY = 2;
    const TVektor o = item.GetPanelOrigin();
    EXPECT_EQ(o.x, 300);
    EXPECT_EQ(o.y, -400);
    EXPECT_EQ(o.z, 19);
    EXPECT_EQ(item.GetAktEdgeNr(), PanelRec.DefEdge);
}

// The group starts at (100, 50) in a 600 x 400 panel, so the area left for its items is 500 x 350.
// The two kinds of projection differ in whether they use this area or the whole panel.
TEST_F(ItemTest, ProjectionsAndMirrorPointInAGroup) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* group = new TItemGruppe();
    root.AddElement(group);
    group->Ref0()->PosX()->SetPosRef(0, 100, "");
    group->Ref0()->PosY()->SetPosRef(0, 50, "");
    auto* item = new TTestItem();
    group->AddElement(item);
    EXPECT_EQ(item->GetX0(), 100);
    EXPECT_EQ(item->GetDX(), 500);
    const TVektor p{150, 60, 5};
    EXPECT_EQ(item->ProjToSide(3, p).x, 600);
    // Side 2 of the group lies at y = 50, while the same side of the panel, checked next, lies at
    // y = 0.
    EXPECT_EQ(item->ProjToSide(2, p).y, 50);
    EXPECT_EQ(item->ProjToPanelSide(2, p).y, 0);
    EXPECT_EQ(item->ProjToPanelSide(5, p).z, 19);
    EXPECT_EQ(item->GetMirPoint(2, p).x, 550);  // 100 + (500 - 50)
    // The point is 10 above the group's edge at 50, so its mirror image is at 50 + (350 - 10) =
    // 390.
    EXPECT_EQ(item->GetMirPoint(1, p).y, 390);
    // An unknown code leaves the point where it is.
    EXPECT_EQ(item->GetMirPoint(7, p).x, 150);
}

TEST_F(ItemTest, TreeNodeTextShowsTheError) {
    std::string shown;
    // The hook is global and holds a reference to a local string, so it must be cleared before the
    // test returns.
    TreeNodeTextHook = [&](void*, const std::string& text) { shown = text; };
    // The node serves just as a non-null handle; its address is passed on and its value is never
    // used here.
    int node = 0;
    TTestItem item;
    item.Info = "Hole";
    item.SetTreeNode(&node);
    EXPECT_EQ(shown, "Hole #0");
    // The first number is the part of the item and the second the error code. The error is kept
    // per part, so part 2 reports 4 and part 1 still reports 0.
    item.NotifyItem(2, 4);
    EXPECT_EQ(shown, "Hole #0 : diameter");
    EXPECT_EQ(item.GetSubItemError(2), 4);
    EXPECT_EQ(item.GetSubItemError(1), 0);
    EXPECT_THROW(item.SetItemError(cMaxItemError + 1), ERangeError);
    // Clearing must refresh the node at once, otherwise the tree would go on showing an error that
    // is gone.
    item.ClearErrors();
    EXPECT_EQ(shown, "Hole #0");
    TreeNodeTextHook = nullptr;
}

// Every failure code an NC generation gives shows on the item: the tool search
// (1 to 11), data that cannot be written (12), a cyclic recipe (13), and what
// the machine's settings cannot write (14 to 16), naming the missing setting
// where one is missing. The later codes have a built-in text for language
// files that lack their keys.
TEST_F(ItemTest, EveryGenerationFailureShowsItsText) {
    struct Case {
        int32_t code;
        const char* key;
        const char* builtIn;  // shown without a language file; the key itself when none
    };
    // Where key and text are equal, the code has no built-in text and the key itself is shown. The
    // escapes in code 12 are the UTF-8 bytes of the umlaut; the s that follows is no hex digit and
    // so ends the second one.
    const Case cases[] = {
        {1, "type", "type"},          {4, "diameter", "diameter"},  {5, "min_X", "min_X"},
        {10, "max_Z", "max_Z"},       {11, "useLength", "useLength"},
        {12, "bad_data", "Unzul\xC3\xA4ssige Daten"},
        {13, "cyclic_recipe", "Zyklisches Mehrfachwerkzeug"},
        {14, "no_drilling_cycle", "Kein Bohrzyklus eingestellt (BORINGVER)"},
        {15, "no_setdrills", "Kein Aufruf zur Bohrspindelwahl eingestellt (SETDRILLS)"},
        {16, "not_written", "Die Maschine schreibt diese Bearbeitung nicht"},
    };
    std::string shown;
    TreeNodeTextHook = [&](void*, const std::string& text) { shown = text; };
    // Setting the function returns the previous one, which is kept so that it can be restored for
    // whatever runs after this test.
    const TGetStringFunc saved = SetGetStringFunc(nullptr);
    int node = 0;
    TTestItem item;
    item.Info = "Hole";
    item.SetTreeNode(&node);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(ItemErrorKey(c.code), c.key);
        // The previous round leaves its own function installed, so it is removed again before the
        // built-in text is checked.
        SetGetStringFunc(nullptr);
        item.NotifyItem(0, c.code);
        EXPECT_EQ(shown, std::string("Hole #0 : ") + c.builtIn);
        item.ClearErrors();
        // A language file that knows the key wins over the built-in text.
        SetGetStringFunc([](std::string_view key) { return "<" + std::string(key) + ">"; });
        item.NotifyItem(0, c.code);
        EXPECT_EQ(shown, std::string("Hole #0 : <") + c.key + ">");
        item.ClearErrors();
        // An empty text in the language file counts as missing where there is a built-in text.
        if (std::string_view(c.builtIn) != c.key) {
            SetGetStringFunc([](std::string_view) { return std::string(); });
            item.NotifyItem(0, c.code);
            EXPECT_EQ(shown, std::string("Hole #0 : ") + c.builtIn);
            item.ClearErrors();
        }
    }
    SetGetStringFunc(saved);
    // Outside the known codes the key lookup answers with a null pointer, while asking for the
    // text throws; callers of the key must test for null.
    EXPECT_EQ(ItemErrorKey(-1), nullptr);
    EXPECT_EQ(ItemErrorKey(cMaxItemError + 1), nullptr);
    EXPECT_THROW(ItemErrorText(cMaxItemError + 1), ERangeError);
    TreeNodeTextHook = nullptr;
}

// The handler sits on the root and the item two levels below. It must receive the item that
// changed, not the group that passed the call on, and its answer must come back to the caller.
TEST_F(ItemTest, ItemChangedClimbsToTheHandler) {
    TItemPlatte root;
    auto* group = new TItemGruppe();
    root.AddElement(group);
    auto* item = new TTestItem();
    group->AddElement(item);
    TItemBase* heard = nullptr;
    root.OnItemChanged = [&](TItemBase* i) {
        heard = i;
        return erRefresh;
    };
    EXPECT_EQ(item->ItemChanged(), erRefresh);
    EXPECT_EQ(heard, item);
    // a layer change tells the handler too
    heard = nullptr;
    item->SetSelectedLayer(3);
    EXPECT_EQ(heard, item);
}

TEST_F(ItemTest, FormulasGoToTheRootsEvaluator) {
    TItemPlatte root;
    // The evaluator answers one formula only and gives its result as text, so a value of 21 proves
    // that the formula reached the root unchanged and was converted to a number.
    root.Evaluator = [](const std::string& t) { return t == "Breite/2" ? std::string("21") : std::string(); };
    auto* group = new TItemGruppe();
    root.AddElement(group);
    auto* item = new TTestItem();
    group->AddElement(item);
    item->Ref()->PosX()->SetExpression("Breite/2");
    EXPECT_EQ(item->Ref()->PosX()->GetValue(), 21);
}

// When both keys are present the one named "Fields" decides, so files that carry only the older
// name can still be read. The values come from the section named after the class.
TEST_F(ItemTest, IniDefaultsReadTheGermanKeyFirst) {
    TMemIniFile ini("");
    ini.WriteString("TItemPanel", "Felder", "AB");
    ini.WriteString("TItemPanel", "Fields", "CD");
    ini.WriteString("TItemPanel", "Side", "3");
    ini.WriteString("TItemPanel", "Priority", "8");
    ini.WriteString("TItemPanel", "SafetyDist2Val", "12.5");
    TItemPanel panel;
    panel.LoadFromIni(ini, "");
    EXPECT_EQ(panel.Felder()->GetValue(), "CD");
    EXPECT_EQ(panel.Side, 3);
    EXPECT_EQ(panel.Priority, 8);
    EXPECT_EQ(panel.GetSafetyDist(2)->GetValue(), 12.5);

    // Saving writes the newer key alone and leaves the priority out, so a saved default never
    // brings a priority back.
    TMemIniFile out("");
    panel.SaveToIni(out, "X");
    EXPECT_EQ(out.ReadString("X", "FieldsVal", ""), "CD");
    EXPECT_FALSE(out.ValueExists("X", "FelderVal"));
    EXPECT_FALSE(out.ValueExists("X", "Priority"));
    EXPECT_EQ(out.ReadString("X", "Side", ""), "3");

    // A side outside 0 to 5 is ignored on loading, and the new item stays on side 0.
    TMemIniFile bad("");
    bad.WriteString("TItemPanel", "Side", "9");
    TItemPanel p2;
    p2.LoadFromIni(bad, "");
    EXPECT_EQ(p2.Side, 0);
}

// A palette default with a side the panel does not have is refused and
// written to the error log; the item keeps its side and takes the rest.
TEST_F(ItemTest, IniSideOutsideThePanelIsRefusedAndLogged) {
    namespace fs = std::filesystem;
    // The process number in the directory name keeps test runs at the same time from reading each
    // other's log.
    const fs::path dir = fs::temp_directory_path() / ("kv_items_side_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The error log is written beside the program, so moving the program name moves the log into
    // this directory.
    SetExeFileName((dir / "korvane").string());
    for (const char* value : {"6", "-1", "255"}) {
        SCOPED_TRACE(value);
        TMemIniFile ini("PALETTE.PAL");
        ini.WriteString("TTestItem", "Side", value);
        ini.WriteString("TTestItem", "Priority", "8");
        TTestItem item;
        // Side 2 differs from a new item's side 0, so the check shows that the side was kept and
        // not reset.
        item.SetSide(2);
        item.LoadFromIni(ini, "");
        EXPECT_EQ(item.Side, 2);
        EXPECT_EQ(item.Priority, 8);
        std::ifstream in(dir / "EXCEPT.TXT", std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The log is searched for the message, not compared as a whole, so entries from earlier
        // rounds do no harm. The message must name the file, the section and the refused value.
        EXPECT_NE(log.find("\"PALETTE.PAL\" [TTestItem]: Invalid side " + std::string(value) + " in TTestItem"),
                  std::string::npos)
            << log;
    }
    // The program name is changed before the directory goes, so later log entries are not sent to
    // a removed place. The error code variant of remove_all keeps a failed cleanup from throwing.
    SetExeFileName("");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(ItemTest, SaveAndRestoreParams) {
    TTestItem item;
    item.Priority = 3;
    item.Info = "A";
    // Values changed after the snapshot must be dropped on restoring, the name as well as the
    // priority.
    item.SaveParams();
    item.Priority = 9;
    item.Info = "B";
    item.RestoreParams();
    EXPECT_EQ(item.Priority, 3);
    EXPECT_EQ(item.Info, "A");
}

// Visit hands the visitor back to the item, which then picks the most specific interface the
// visitor has. This one offers nothing beyond the base interface, so a group also arrives in
// VisitItemBase.
class Recorder : public IItemBaseVisitor, public IItemVisitor {
public:
    std::vector<std::string> seen;
    void VisitItemBase(TItemBase* item) override { seen.push_back("base:" + item->GetItemName()); }
    void Visit(TItemBase* item) override { item->AcceptItemVisitor(this); }
};

// Declaring a Visit for groups hides the inherited overload, so the using line is needed to keep
// Visit for plain items callable on this class.
class GroupRecorder : public Recorder, public IItemGruppeVisitor {
public:
    using Recorder::Visit;
    void Visit(TItemGruppe* g) override { seen.push_back("group"); }
};

TEST_F(ItemTest, VisitorsTakeTheMostSpecificInterface) {
    TItemPlatte root;
    root.AddElement(new TTestItem());
    root.AddElement(new TItemGruppe());
    Recorder r;
    root.VisitChildren(&r);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"base:TTestItem", "base:TItemGruppe"}));
    GroupRecorder g;
    // VisitChildren passes over the root itself, so the first "group" comes from the child and the
    // second from the explicit call for the root.
    root.VisitChildren(&g);
    root.AcceptItemVisitor(&g);  // the root is a group to a visitor without the root's interface
    EXPECT_EQ(g.seen, (std::vector<std::string>{"base:TTestItem", "group", "group"}));
}

// It can take errors but has no Visit, so each child must end up in HandleError instead of being
// skipped silently.
class ErrorOnly : public IItemVisitorError {
public:
    std::vector<std::string> errors;
    void HandleError(const std::string& cls, const Exception& e) override { errors.push_back(cls + ":" + e.Message()); }
};

// Fails on the first visit alone. The visit is counted before the throw, so two visits with one
// error prove that the loop went on after the failure.
class Throwing : public IItemVisitor, public IItemVisitorError {
public:
    int errors = 0, visits = 0;
    void Visit(TItemBase* item) override {
        ++visits;
        if (visits == 1) throw Exception("first fails");
    }
    void HandleError(const std::string&, const Exception&) override { ++errors; }
};

TEST_F(ItemTest, VisitChildrenReportsAndGoesOn) {
    TItemGruppe g;
    g.AddElement(new TTestItem());
    g.AddElement(new TItemGruppe());
    ErrorOnly e;
    g.VisitChildren(&e);
    // each item named as the operator knows it, not by its class
    EXPECT_EQ(e.errors, (std::vector<std::string>{"Bearbeitung (Seite oben):no ItemVisitor",
                                                  "Gruppe (Seite oben):no ItemVisitor"}));
    Throwing t;
    g.VisitChildren(&t);
    EXPECT_EQ(t.visits, 2);
    EXPECT_EQ(t.errors, 1);
}

}  // namespace
}  // namespace kv
