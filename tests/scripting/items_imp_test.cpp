// The item classes and display primitives as scripts see them: parameters are
// objects changed through their value, layer positions grow on demand up to a
// cap, an arc's definition is replaced when its kind changes, primitives given
// Null points are not made, and the geometric query errors are catchable.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "items/displist.h"
#include "items/typedisp.h"
#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

// Adds nothing to the base; it only gives the tests their own suite name.
class ItemScripts : public kvtest::BindTest {};

// Depth and Slope are objects that stay in place while a script changes the Value inside them.
// CollisionDistance can be assigned, but it takes over the value only: B goes from 7 to 9 and the
// item still shows 7. Since the item does not keep B, the script has to free A and B separately.
TEST_F(ItemScripts, ParametersAreObjectsChangedThroughTheirValue) {
    const kvtest::ScriptCase cases[] = {
        {"a pocket's depth", "A := TItemKT.Create(nil); A.Depth.Value := 12.5; R := A.Depth.Value; A.Free;", "12.5"},
        {"a groove's slope and flag", "A := TItemNut.Create(nil); A.Slope.Value := 8; A.SlopeInvert := True; "
                                      "R := FloatToStr(A.Slope.Value) + VarToStr(A.SlopeInvert); A.Free;",
         "8True"},
        {"a field-backed direction", "A := TItemRT.Create(nil); A.AngleV := Vektor(0, 1, 0); R := FloatToStr(A.AngleV.y); A.Free;",
         "1"},
        {"DIN lines", "A := TItemDIN.Create(nil); A.Lines.Add('G0 X0'); A.Lines.Add('M30'); R := A.Lines.Count; A.Free;", "2"},
        {"a cup's collision distance is copied, not taken",
         "A := TItemSaugerKreis.Create(nil); B := TExpDouble.Create(nil); B.Value := 7; A.CollisionDistance := B; "
         "B.Value := 9; R := A.CollisionDistance.Value; A.Free; B.Free;",
         "7"},
        {"a polyline's points", "A := TItemPolyline.Create(nil); A.MaxIndex := 3; R := A.Punkt.PEnd; R := A.MaxIndex; A.Free;",
         "3"},
    };
    ExpectResults(cases);
    // Replacing the object itself is refused, even though its Value may be written.
    EXPECT_EQ(RunError("A := TItemKT.Create(nil); A.Depth := TExpDouble.Create(nil);"), "Property 'Depth' is read-only");
}

// A side the panel does not have is refused where the script sets it, so
// that the panel can be saved and opened again.
TEST_F(ItemScripts, ASideOutsideThePanelRaises) {
    // The highest side accepted here is 5, and both 6 and -1 are refused. After the error the item
    // keeps its former side: it prints 3 after the failed 6, and 4 after the failed -1. The
    // property and SetSide go through the same kind of check, and the message names the item's own
    // class.
    const kvtest::ScriptCase cases[] = {
        {"Side := 6", "A := TItemVert.Create(nil); A.Side := 3; try A.Side := 6; except on E: ERangeError do "
                      "R := IntToStr(A.Side) + ' ' + E.Message; end; A.Free;",
         "3 Invalid side 6 in TItemVert"},
        {"SetSide(-1)", "A := TItemKT.Create(nil); A.SetSide(4); try A.SetSide(-1); except on E: ERangeError do "
                        "R := IntToStr(A.Side); end; A.Free;",
         "4"},
        {"the sides there are", "A := TItemKT.Create(nil); A.Side := 5; R := A.Side; A.Free;", "5"},
    };
    ExpectResults(cases);
    // The same refusal without a handler ends the script with that message.
    EXPECT_EQ(RunError("A := TItemKT.Create(nil); A.Side := 6;"), "Invalid side 6 in TItemKT");
}

// Native code that uses every object it is given gets none from a nil: the
// call is a script error naming it, as an access of the original was. The
// table has a row for every entry the registry marks so.
TEST_F(ItemScripts, NilForAnObjectTheNativeCodeUsesIsAScriptError) {
    // entry has to be spelled as the registry knows it: the plain name for a global routine, class
    // and member joined by a dot otherwise. The class is the one that declares the member, so a
    // call on a TItemVert appears under TItemBase. Where two objects are passed, the nil stands
    // first in one row and second in another, because each position needs its own check.
    const struct {
        const char* entry;
        const char* call;
    } cases[] = {
        {"GetMirPos", "GetMirPos(nil);"},
        {"GetReferenz", "GetReferenz(nil);"},
        {"TurnPoint", "TurnPoint(1, nil);"},
        {"EqualPos", "EqualPos(nil, TPosRef.Create(nil));"},
        {"EqualPoint", "EqualPoint(TPointRef.Create(nil), nil);"},
        {"TItemBase.ChgRefPos", "TItemVert.Create(nil).ChgRefPos(1, nil, 0);"},
        {"TItemBase.GetRefPoint", "TItemVert.Create(nil).GetRefPoint(nil);"},
        {"TItemBase.GetRefPos", "TItemVert.Create(nil).GetRefPos(1, nil);"},
        {"TItemBase.GetRefPosX", "TItemVert.Create(nil).GetRefPosX(nil);"},
        {"TItemBase.GetRefPosY", "TItemVert.Create(nil).GetRefPosY(nil);"},
        {"TItemBase.GetRefPosZ", "TItemVert.Create(nil).GetRefPosZ(nil);"},
        {"TArcBase.AdjustReftypeTo", "TItemArc.Create(nil).ArcDef.AdjustReftypeTo(nil, 0, 0);"},
        {"TArcBase.AdjustReftypeToPoint", "TItemArc.Create(nil).ArcDef.AdjustReftypeToPoint(TPointRef.Create(nil), nil);"},
        {"TArcBase.GetBestCenter", "TItemArc.Create(nil).ArcDef.GetBestCenter(nil);"},
        {"TArcBase.GetBestEnd", "TItemArc.Create(nil).ArcDef.GetBestEnd(nil);"},
        {"TArcBase.GetBestStart", "TItemArc.Create(nil).ArcDef.GetBestStart(nil);"},
        {"TArcBase.GetRefPoint", "TItemArc.Create(nil).ArcDef.GetRefPoint(nil);"},
        {"TArcBase.SetPEnd", "TItemArc.Create(nil).ArcDef.SetPEnd(nil);"},
        {"TArcBase.SetPStart", "TItemArc.Create(nil).ArcDef.SetPStart(nil);"},
        {"TItemArc.GetDepth", "TItemArc.Create(nil).GetDepth(nil);"},
    };
    // Collects the entries that have a row, for the comparison with the registry below.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        covered.insert(c.entry);
        // The message starts with the entry's name, so a row whose entry and call do not belong
        // together fails here.
        EXPECT_EQ(RunError(c.call), std::string(c.entry) + ": object reference is nil");
    }
    // The second half works the other way round: it walks the registry and asks for a row for each
    // entry marked needsObjects. Marking a further routine in the binding without adding a row to
    // the table makes this test fail.
    kv::ScriptRegistry& reg = kvtest::BoundRegistry();
    for (const kv::ScriptEntry* e : reg.Globals()) {
        if (e->needsObjects) {
            EXPECT_TRUE(covered.count(e->name)) << e->name;
        }
    }
    for (const kv::ScriptClass* cls : reg.Classes()) {
        for (const kv::ScriptEntry* e : cls->Members()) {
            if (e->needsObjects) {
                // Built in the same form as the entry texts in the table, or the lookup would
                // miss.
                EXPECT_TRUE(covered.count(cls->Name() + "." + e->name)) << cls->Name() << "." << e->name;
            }
        }
    }
}

TEST_F(ItemScripts, LayerPositionsGrowOnDemandUpToACap) {
    // LayerCount does not include layer 0, which is the item's own position: asking a fresh
    // console for layer 1 gives a count of 1. With a count of 2, reading layer 3 raises it to 3,
    // so even a read can change the item. A request past the cap, such as 1001, raises ERangeError
    // and leaves the count as it was, so a wrong index cannot make the item allocate layers
    // without limit.
    const kvtest::ScriptCase cases[] = {
        {"layer 0 is the item's own position",
         "A := TItemSaugerKreis.Create(nil); if A.LayerPosition[0] = A.Position then R := 'same'; A.Free;", "same"},
        {"one above the count raises the count by one",
         "A := TItemSaugerKreis.Create(nil); A.LayerCount := 2; B := A.LayerPosition[3]; R := A.LayerCount; A.Free;", "3"},
        {"a console's layers", "A := TItemSaugerTraeger.Create(nil); B := A.LayerPosition[1]; R := A.LayerCount; A.Free;",
         "1"},
        {"past the cap",
         "A := TItemSaugerKreis.Create(nil); try B := A.LayerPosition[1001]; except on E: ERangeError do R := A.LayerCount; "
         "end; A.Free;",
         "0"},
        {"a count past the cap",
         "A := TItemSaugerKreis.Create(nil); try A.LayerCount := 5000; except on E: ERangeError do R := A.LayerCount; end; "
         "A.Free;",
         "0"},
        {"a negative layer", "A := TItemSaugerKreis.Create(nil); try B := A.LayerPosition[-1]; except on E: ERangeError do "
                             "R := 'range'; end; A.Free;",
         "range"},
        {"a cup on no console", "A := TItemSaugerKreis.Create(nil); R := VarToStr(Assigned(A.Traeger)); A.Free;", "False"},
    };
    ExpectResults(cases);
    // A cup the script made cannot be handed to a console by the property:
    // the console and the run-time would both free it.
    EXPECT_EQ(RunError("A := TItemSaugerKreis.Create(nil); B := TItemSaugerTraeger.Create(nil); A.Traeger := B;"),
              "Traeger: the cup is not placed on the panel");
}

TEST_F(ItemScripts, AnArcsDefinitionIsReplacedWhenItsKindChanges) {
    // Setting DefType puts a new definition object in place of the old one, so a handle taken from
    // ArcDef before the change must not be used afterwards; the script gets an error rather than
    // access to a freed object. AdaptFrom returns a separate object that the script has to free
    // itself. SetData3 switches the kind to 3, and a Null among its points cancels the whole call:
    // the end stays at x = 10, and the two valid points are not taken over either.
    const kvtest::ScriptCase cases[] = {
        {"kind 2 gives a TArcDef2 with a writable direction",
         "A := TItemArc.Create(nil); A.DefType := 2; B := A.ArcDef; B.Grad0V := Vektor(0, 1, 2); "
         "R := B.ClassName + ' ' + FloatToStr(A.ArcDef.Grad0V.y); A.Free;",
         "TArcDef2 1"},
        {"the old definition's handle goes dead",
         "A := TItemArc.Create(nil); B := A.ArcDef; A.DefType := 3; try R := B.ClassName; except on E: Exception do R := E.Message; end; "
         "A.Free;",
         "object no longer exists"},
        {"AdaptFrom makes the class it is called on",
         "A := TItemArc.Create(nil); B := TArcDef1.AdaptFrom(A.ArcDef); R := B.ClassName; B.Free; A.Free;", "TArcDef1"},
        {"SetData3 sets the three points",
         "A := TItemArc.Create(nil); A.SetData3(Vektor(0, 0, 0), Vektor(5, 5, 0), Vektor(10, 0, 0)); "
         "R := IntToStr(A.DefType) + ' ' + FloatToStr(A.ArcDef.PMid.PosY.Value); A.Free;",
         "3 5"},
        {"SetData3 with a Null point leaves the arc as it was",
         "A := TItemArc.Create(nil); A.SetData3(Vektor(0, 0, 0), Vektor(5, 5, 0), Vektor(10, 0, 0)); "
         "A.SetData3(Vektor(1, 1, 0), Vektor(2, 2, 0), Null); R := FloatToStr(A.ArcDef.PEnd.PosX.Value); A.Free;",
         "10"},
    };
    ExpectResults(cases);
    // TArcBase is only the common base; AdaptFrom has to be called on a class that can be created.
    EXPECT_EQ(RunError("B := TArcBase.AdaptFrom(nil);"), "Class TArcBase is abstract and cannot be created");
}

TEST_F(ItemScripts, HoleRowsGroupCursorsAndNullPoints) {
    // Next returns nothing once after the last element and then begins again: with two elements
    // the sequence is TItemKT, TItemRT, none, TItemKT. A loop over a group therefore has to stop
    // at the first missing element. PickOne gives two different answers for no hit: Null when the
    // point itself is Null or Unassigned, and nil when a real point meets nothing. Assigned is
    // False for both, while VarIsNull tells a missing point. PosA and ChkA are indexed from 1 to
    // 3.
    const kvtest::ScriptCase cases[] = {
        // The row's own start on its axis (the item's definition), not one of the alternative rows.
        {"Start follows Richtung",
         "A := TItemLochreihe.Create(nil); A.Richtung := 1; if A.Start = A.Pos.PosY then R := 'same'; A.Free;", "same"},
        {"Start of an unknown direction",
         "A := TItemLochreihe.Create(nil); A.Richtung := 5; try B := A.Start; except on E: Exception do R := E.Message; end; "
         "A.Free;",
         "invalid direction of row"},
        {"PosA outside 1 to 3",
         "A := TItemLochreihe.Create(nil); try B := A.PosA[4]; except on E: ERangeError do R := E.Message; end; A.Free;",
         "Index ausserhalb Bereich"},
        {"ChkA outside 1 to 3",
         "A := TItemLochreihe.Create(nil); try A.ChkA[0] := True; except on E: ERangeError do R := E.Message; end; A.Free;",
         "Index ausserhalb Bereich"},
        {"First of an empty group", "A := TItemGruppe.Create(nil); R := VarToStr(Assigned(A.First)); A.Free;", "False"},
        {"Next runs off the end, then starts again",
         "A := TItemGruppe.Create(nil); A.AddElement(TItemKT.Create(nil)); A.AddElement(TItemRT.Create(nil)); "
         "R := A.First.ClassName + ' ' + A.Next.ClassName + ' ' + VarToStr(Assigned(A.Next)) + ' ' + A.Next.ClassName; "
         "A.Free;",
         "TItemKT TItemRT False TItemKT"},
        {"the panel's identity record starts empty",
         "A := TPlatteRec; R := IntToStr(A.FNr) + '[' + A.FName + A.FTyp + A.FMaterial + A.FPosNr + A.FCoutedTop + "
         "A.FCoutedDown + ']';",
         "0[]"},
        {"a contour's offset point of Null", "A := TItemKontur.Create(nil); R := VarType(A.GetKorrPunkt(Null)); A.Free;", "0"},
        {"picking at Null", "A := TDispList.Create; R := VarToStr(Assigned(A.PickOne(Null, 1))); A.Free;", "False"},
        {"picking at Null answers Null, not nil",
         "A := TDispList.Create; R := VarToStr(VarIsNull(A.PickOne(Null, 1))); A.Free;", "True"},
        {"a script tells nothing picked at Null by VarIsNull",
         "A := TDispList.Create; B := A.PickOne(Null, 1); if VarIsNull(B) then R := 'none' else R := B.ClassName; A.Free;",
         "none"},
        {"picking at no point answers Null",
         "A := TDispList.Create; R := VarToStr(VarIsNull(A.PickOne(Unassigned, 1))); A.Free;", "True"},
        {"picking nothing at a point answers nil",
         "A := TDispList.Create; R := VarToStr(Assigned(A.PickOne(Vektor(0, 0, 0), 1))); A.Free;", "False"},
        {"a Bezier curve is made as one",
         "A := TDispBezier.Create(0, Vektor(0,0,0), [Vektor(0,0,0), Vektor(1,0,0), Vektor(1,1,0)], 1, 0); "
         "R := A.ClassName; A.Free;",
         "TDispBezier"},
    };
    ExpectResults(cases);
}

TEST_F(ItemScripts, DisplayPrimitives) {
    // A constructor given a Null point returns no object instead of raising, so scripts test the
    // result with Assigned before using it. The crossing lines are the diagonals of a 10 by 10
    // square and meet at (5, 5). The parallel lines, at y = 0 and y = 5, never meet; the handler
    // names the base class ECadException and still reads ENoIntersection from the object, so the
    // derived class is preserved.
    const kvtest::ScriptCase cases[] = {
        {"a line", "A := TDispLine.Create(0, Vektor(0,0,0), Vektor(10,10,0), Vektor(0,0,0), Vektor(10,10,0), 1, 0); "
                   "R := A.ClassName + ' ' + FloatToStr(A.P2.x); A.Free;",
         "TDispLine 10"},
        {"a Null point makes nothing",
         "A := TDispLine.Create(0, Vektor(0,0,0), Null, Vektor(0,0,0), Vektor(10,10,0), 1, 0); R := VarToStr(Assigned(A));",
         "False"},
        {"a text", "A := TDispText.Create(0, Vektor(1,2,0), 'Nr 1'); A.Value := A.Value + '0'; R := A.Value; A.Free;", "Nr 10"},
        {"a polyline of three points",
         "A := TDispPolyline.Create(0, Vektor(0,0,0), [Vektor(0,0,0), Vektor(1,0,0), Vektor(1,1,0)], 1, 0); "
         "R := A.ClassName; A.Free;",
         "TDispPolyline"},
        {"a circle's centre and radius", "A := TDispCir.Create(0, Vektor(3,4,0), 2, 0, 0, 0, -1); "
                                         "R := FloatToStr(A.Pm.x) + ' ' + FloatToStr(A.Radius); A.Free;",
         "3 2"},
        {"crossing lines meet",
         "A := TDispLine.Create(0, Vektor(0,0,0), Vektor(10,10,0), Vektor(0,0,0), Vektor(10,10,0), 1, 0); "
         "B := TDispLine.Create(0, Vektor(0,10,0), Vektor(10,0,0), Vektor(0,10,0), Vektor(10,0,0), 1, 0); "
         "C := A.GetIntersect(B); R := FloatToStr(C.x) + ' ' + FloatToStr(C.y); A.Free; B.Free;",
         "5 5"},
        {"parallel lines raise ENoIntersection, a kind of ECadException",
         "A := TDispLine.Create(0, Vektor(0,0,0), Vektor(10,0,0), Vektor(0,0,0), Vektor(10,0,0), 1, 0); "
         "B := TDispLine.Create(0, Vektor(0,5,0), Vektor(10,5,0), Vektor(0,5,0), Vektor(10,5,0), 1, 0); "
         "try C := A.GetIntersect(B); except on E: ECadException do R := E.ClassName; end; A.Free; B.Free;",
         "ENoIntersection"},
        {"a line has no tangent",
         "A := TDispLine.Create(0, Vektor(0,0,0), Vektor(10,0,0), Vektor(0,0,0), Vektor(10,0,0), 1, 0); "
         "try C := A.GetTangent(Vektor(1,1,0)); except on E: ENoTangentPossible do R := 'none'; end; A.Free;",
         "none"},
        {"the constants", "R := IntToStr(oRandom) + IntToStr(oHorizontal) + IntToStr(oVertical) + ' ' + SNoIntersection + ' ' + "
                          "SNoTangentPossible;",
         "012 no_intersection no_tangent_possible"},
        {"the panel's top face is visible", "R := VarToStr(SideVisible(0));", "True"},
    };
    ExpectResults(cases);
}

}  // namespace

namespace {

// A list long enough to file its primitives for picking, shown to scripts as
// "Shown"; its last primitive, "Arc", goes about (0, 500) from (50, 500).
class ShownListScripts : public kvtest::BindTest {
protected:
    // Fills the list before the registry is bound, so that scripts find a complete list behind the
    // names.
    void SetUp() override {
        BindTest::SetUp();
        for (int i = 0; i < 100; ++i)
            list.Add(std::make_unique<TDispLine>(0, Vektor(i * 10, 0, 0), Vektor(i * 10 + 5, 0, 0), Vektor(i * 10, 0, 0),
                                                 Vektor(i * 10 + 5, 0, 0), 1, 0));
        auto a = std::make_unique<TDispArc>(0, Vektor(0, 500, 0), Vektor(50, 500, 0), Vektor(0, 500, 0),
                                            Vektor(50, 500, 0), 0.5, 0, 0, 0, 1, 0);
        // The raw pointer has to be taken before the move, which leaves a empty.
        arc = a.get();
        list.Add(std::move(a));
        // Both names hand out pointers to objects that the fixture keeps; a script may change them
        // but does not own them.
        UseOwnRegistry([this](ScriptBinder& b) {
            b.ReadOnlyVariable("Shown", [this] { return &list; });
            b.ReadOnlyVariable("Arc", [this] { return arc; });
        });
    }
    // Owns the primitives, the arc among them, and as a member lives through the whole test.
    TDispList list;
    // Points into list and must not be deleted; valid as long as the list holds the arc.
    TDispArc* arc = nullptr;
};

TEST_F(ShownListScripts, APrimitiveMovedByAScriptIsPickedWhereItIsNow) {
    // Besides checking the starting position, this native pick makes the list sort in its
    // primitives at their old places, so the move below has something outdated to overcome. ASSERT
    // ends the test here, since the later picks mean nothing if the arc is not found at first.
    ASSERT_EQ(list.PickOne(Vektor(50, 500, 0), 1), arc);
    // The script moves the start angle to a quarter turn. With centre (0, 500) and radius 50 the
    // start goes from (50, 500) to (0, 550).
    Run("A := Shown.PickOne(Vektor(50, 500, 0), 1); A.Phi1 := 1.5707963267949;");
    EXPECT_EQ(list.PickOne(Vektor(0, 550, 0), 1), arc);
    // The old place must answer nothing; a hit would mean that the list still uses the former
    // shape.
    EXPECT_EQ(list.PickOne(Vektor(50, 500, 0), 1), nullptr);
}

TEST_F(ShownListScripts, EveryWriterOfAPrimitivesShapeTellsTheLists) {
    // One row per property that changes a shape. The text in the last row belongs to no list, yet
    // writing its position has to be counted too, because the counter is global and not kept per
    // list.
    const char* writers[] = {
        "Arc.Phi := 2;",
        "Arc.Phi1 := 1;",
        "Arc.Phi2 := 1;",
        "Arc.Side := 2;",
        "A := TDispText.Create(0, Vektor(1, 2, 0), 'P'); A.Position := Vektor(5, 5, 0); A.Free;",
    };
    for (const char* w : writers) {
        // Read anew for each row, so that a change made by one writer cannot hide a silent one
        // after it.
        const uint64_t before = DispGeometryEpoch();
        Run(w);
        // Only a rise is asked for, not a step of one, as a single script may change the counter
        // more than once.
        EXPECT_GT(DispGeometryEpoch(), before) << w;
    }
}

}  // namespace
