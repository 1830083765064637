// Items drawn into the small DXF drawing file: the entities each kind adds,
// their layers (the feed digit) and colours, the side's normal and drawing
// plane, the depths as the NC records carry them, arcs' angles, and a drawing
// written out and read back.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedin.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using dxfdatei::TDxfArc;
using dxfdatei::TDxfCircle;
using dxfdatei::TDxfFile;
using dxfdatei::TDxfItem;
using dxfdatei::TDxfLine;
using test::ExpectNear;
using test::MItemTest;

// One entity as a drawing holds it: its name, layer and colour.
struct Entity {
    std::string name, layer;
    int32_t color;
    bool operator==(const Entity&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entity& e) {
    return os << e.name << " layer " << e.layer << " colour " << e.color;
}

std::vector<Entity> EntitiesOf(const TDxfFile& f) {
    std::vector<Entity> r;
    for (const auto& e : f.Entities) r.push_back({e->EntityName(), e->Layer, e->Color});
    return r;
}

std::vector<Entity> Times(int n, const Entity& e) { return std::vector<Entity>(static_cast<size_t>(n), e); }

TItemLine* NewLine(const TVektor& a, const TVektor& b, int32_t feedDigit) {
    auto* l = new TItemLine();
    l->P0()->SetRef(a);
    l->P1()->SetRef(b);
    l->Feed()->SetOldValue(feedDigit);
    return l;
}

TItemBohrung* NewDrill(const TVektor& p, int32_t side, int32_t feedDigit) {
    auto* d = new TItemBohrung();
    d->SetSide(side);
    d->Pos()->SetRef(p);
    d->Diameter()->SetValue(10);
    d->Depth()->SetValue(12);
    d->Feed()->SetOldValue(feedDigit);
    return d;
}

TItemCornice* NewCornice(double ratio2) {
    auto* c = new TItemCornice();
    c->P0()->SetRef(Vektor(100, 100, -3));
    c->P1()->SetRef(Vektor(200, 100, -3));
    c->Height()->SetValue(10);
    c->Ratio1()->SetValue(1);
    c->Ratio2()->SetValue(ratio2);
    c->Feed()->SetOldValue(6);
    return c;
}

TItemNut* NewGroove(int32_t side) {
    auto* n = new TItemNut();
    n->SetSide(side);
    n->P0()->SetRef(Vektor(100, 100, 0));
    n->P1()->SetRef(Vektor(300, 100, 0));
    n->Width()->SetValue(8);
    n->Feed()->SetOldValue(9);
    return n;
}

// Puts the item into the program and gives it back.
template <class T>
T* In(TItemPlatte& r, T* item) {
    r.AddElement(item);
    return item;
}

class DxfDrawTest : public MItemTest {
protected:
    void SetUp() override {
        MItemTest::SetUp();
        grooveColor_ = FColorGroove;
        FColorGroove = 6;  // not the default 2: the grooves' colour is the setting's
    }
    void TearDown() override {
        FColorGroove = grooveColor_;
        FSwitchCorrection = false;
        MItemTest::TearDown();
    }
    static std::vector<Entity> Drawn(TItemBase* item) {
        TDxfFile f;
        item->Draw(TDrawTarget(&f));
        return EntitiesOf(f);
    }
    // The one entity the item draws, of class E.
    template <class E>
    static std::unique_ptr<E> DrawnOne(TItemBase* item) {
        TDxfFile f;
        item->Draw(TDrawTarget(&f));
        EXPECT_EQ(f.Entities.size(), 1u);
        if (f.Entities.size() != 1) return nullptr;
        auto* e = dynamic_cast<E*>(f.Entities[0].get());
        EXPECT_NE(e, nullptr);
        if (!e) return nullptr;
        f.Entities[0].release();
        return std::unique_ptr<E>(e);
    }

private:
    int32_t grooveColor_ = 2;
};

// The layer is the decimal text of the item's feed digit (a contour's start
// adds ten times its correction); panel lines lie on "0" in colour 7, contour
// starts are colour 2, contour elements 1, drillings 5, grooves the setting's.
TEST_F(DxfDrawTest, EachKindDrawsItsEntitiesOnItsLayers) {
    using Make = std::function<TItemBase*(TItemPlatte&)>;
    struct Case {
        const char* what;
        Make make;
        std::vector<Entity> entities;
    };
    const Case cases[] = {
        {"raw panel: its outline", [](TItemPlatte& r) -> TItemBase* { return r.Panel(); },
         Times(4, {"LINE", "0", 7})},
        {"contour, feed 5, correction 1, with a line of feed 3",
         [](TItemPlatte& r) -> TItemBase* {
             auto* k = In(r, new TItemKontur());
             k->Feed()->SetOldValue(5);
             k->Korrekt()->SetValue(1);
             k->AddElement(NewLine(Vektor(10, 20, -5), Vektor(100, 20, -5), 3));
             return k;
         },
         {{"CIRCLE", "15", 2}, {"LINE", "3", 1}}},
        {"point",
         [](TItemPlatte& r) -> TItemBase* {
             auto* p = In(r, new TItemPoint());
             p->P0()->SetRef(Vektor(50, 60, -4));
             p->Feed()->SetOldValue(4);
             return p;
         },
         {{"CIRCLE", "4", 1}}},
        {"line",
         [](TItemPlatte& r) -> TItemBase* { return In(r, NewLine(Vektor(10, 20, -5), Vektor(100, 20, -5), 3)); },
         {{"LINE", "3", 1}}},
        {"arc",
         [](TItemPlatte& r) -> TItemBase* {
             auto* a = In(r, new TItemArc());
             a->SetData1(Vektor(110, 100, 0), Vektor(100, 100, 0), 90, false);
             a->Feed()->SetOldValue(2);
             return a;
         },
         {{"ARC", "2", 1}}},
        {"cornice: three arcs", [](TItemPlatte& r) -> TItemBase* { return In(r, NewCornice(1)); },
         Times(3, {"ARC", "6", 1})},
        {"cornice without a profile: a line", [](TItemPlatte& r) -> TItemBase* { return In(r, NewCornice(0)); },
         {{"LINE", "6", 1}}},
        {"polyline: nothing",
         [](TItemPlatte& r) -> TItemBase* {
             auto* p = In(r, new TItemPolyline());
             p->Ref()->SetRef(Vektor(100, 100, -2));
             p->SetMaxIndex(2);
             p->Punkt()[1] = Vektor(10, 0, 0);
             p->Punkt()[2] = Vektor(10, 20, 0);
             return p;
         },
         {}},
        {"ellipse: nothing",
         [](TItemPlatte& r) -> TItemBase* {
             auto* e = In(r, new TItemEllipse());
             e->PCenter()->SetRef(Vektor(300, 200, -4));
             e->Radius1()->SetValue(100);
             e->Radius2()->SetValue(50);
             return e;
         },
         {}},
        {"drilling", [](TItemPlatte& r) -> TItemBase* { return In(r, NewDrill(Vektor(100, 50, 0), 0, 7)); },
         {{"CIRCLE", "7", 5}}},
        {"drilling mirrored in X and Z: one circle per copy",
         [](TItemPlatte& r) -> TItemBase* {
             auto* d = In(r, NewDrill(Vektor(100, 50, 0), 0, 7));
             d->SetMirX(true);
             d->SetMirZ(true);
             return d;
         },
         Times(4, {"CIRCLE", "7", 5})},
        {"hole row of six",
         [](TItemPlatte& r) -> TItemBase* {
             auto* row = In(r, new TItemLochreihe());
             row->Pos()->SetRef(Vektor(50, 100, 0));
             row->Margin()->SetValue(50);
             row->Grid()->SetValue(96);
             row->Diameter()->SetValue(5);
             row->Feed()->SetOldValue(8);
             return row;
         },
         Times(6, {"CIRCLE", "8", 5})},
        {"circular pocket: nothing",
         [](TItemPlatte& r) -> TItemBase* {
             auto* kt = In(r, new TItemKT());
             kt->Ref()->SetRef(Vektor(100, 80, 0));
             kt->Diameter()->SetValue(60);
             kt->Depth()->SetValue(8);
             return kt;
         },
         {}},
        {"rectangular pocket: nothing",
         [](TItemPlatte& r) -> TItemBase* {
             auto* rt = In(r, new TItemRT());
             rt->Ref()->SetRef(Vektor(200, 150, 0));
             rt->Width()->SetValue(80);
             rt->Height()->SetValue(40);
             rt->Depth()->SetValue(8);
             return rt;
         },
         {}},
        {"groove", [](TItemPlatte& r) -> TItemBase* { return In(r, NewGroove(0)); }, {{"LINE", "9", 6}}},
        {"groove on the front: exported all the same", [](TItemPlatte& r) -> TItemBase* { return In(r, NewGroove(2)); },
         {{"LINE", "9", 6}}},
        {"DIN block: nothing",
         [](TItemPlatte& r) -> TItemBase* {
             auto* d = In(r, new TItemDIN());
             d->Lines.Add("G0 X0");
             return d;
         },
         {}},
        {"2D-laser item: nothing", [](TItemPlatte& r) -> TItemBase* { return In(r, new TItem2DLaser()); }, {}},
        {"contour holder: nothing", [](TItemPlatte& r) -> TItemBase* { return In(r, new TItemKonturGruppe()); }, {}},
        {"group: its children alone",
         [](TItemPlatte& r) -> TItemBase* {
             auto* g = In(r, new TItemGruppe());
             g->AddElement(NewDrill(Vektor(100, 50, 0), 0, 1));
             return g;
         },
         {{"CIRCLE", "1", 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TItemBase* item = c.make(*root);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Drawn(item), c.entities);
        root->Clear();
    }
}

// A contour's start circle lies on the layer feed digit + 10 * correction,
// with corrections 1 and 2 exchanged while SwitchCorrection is on.
TEST_F(DxfDrawTest, ContourStartLayerTakesFeedAndCorrection) {
    struct Case {
        int32_t feed, correction;
        bool switched;
        const char* layer;
    };
    const Case cases[] = {
        {5, 1, false, "15"}, {5, 1, true, "25"}, {5, 2, false, "25"},
        {5, 2, true, "15"},  {5, 0, true, "5"},  {3, 0, false, "3"},
    };
    auto* k = Add(new TItemKontur());
    k->Diameter()->SetValue(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("feed ") + std::to_string(c.feed) + " correction " + std::to_string(c.correction) +
                     (c.switched ? " switched" : ""));
        k->Feed()->SetOldValue(c.feed);
        k->Korrekt()->SetValue(c.correction);
        FSwitchCorrection = c.switched;
        auto circle = DrawnOne<TDxfCircle>(k);
        ASSERT_TRUE(circle);
        EXPECT_EQ(circle->Layer, c.layer);
        EXPECT_EQ(circle->Color, 2);
        EXPECT_DOUBLE_EQ(static_cast<double>(circle->Radius), 6);
    }
}

// A hole's circle has the side's normal as extrusion and its centre in the
// side's drawing plane; with z' = -z: side 0 (x, y, z'), 1 (-y, z', -x),
// 2 (-x, z', y), 3 (y, z', x), 4 (x, z', -y), 5 (-x, y, z).
TEST_F(DxfDrawTest, HolesLieInTheirSidesDrawingPlane) {
    struct Case {
        int32_t side;
        TVektor normal, centre;
    };
    const Case cases[] = {
        {0, Vektor(0, 0, 1), Vektor(100, 50, -9)},   {1, Vektor(-1, 0, 0), Vektor(-50, -9, -100)},
        {2, Vektor(0, -1, 0), Vektor(-100, -9, 50)}, {3, Vektor(1, 0, 0), Vektor(50, -9, 100)},
        {4, Vektor(0, 1, 0), Vektor(100, -9, -50)},  {5, Vektor(0, 0, -1), Vektor(-100, 50, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        auto* d = Add(NewDrill(Vektor(100, 50, 9), c.side, 7));
        auto circle = DrawnOne<TDxfCircle>(d);
        ASSERT_TRUE(circle);
        EXPECT_EQ(circle->Extrusion, c.normal);
        ExpectNear(circle->Point, c.centre);
        EXPECT_DOUBLE_EQ(static_cast<double>(circle->Radius), 5);
        EXPECT_DOUBLE_EQ(static_cast<double>(circle->Thickness), -12);
        root->Clear();
    }
}

// Thickness is minus the depth the item sends to the NC generator: a point's
// distance below its side, the signed depth of a line's end, of an arc's end
// and of a contour's start (below the top: negative), and a hole's depth (a
// through hole's: the panel across its side).
TEST_F(DxfDrawTest, ThicknessIsMinusTheDepth) {
    auto* point = Add(new TItemPoint());
    point->P0()->SetRef(Vektor(50, 60, -4));
    auto* line = Add(NewLine(Vektor(10, 20, -2), Vektor(100, 20, -5), 3));
    auto* arc = Add(new TItemArc());
    arc->SetData1(Vektor(110, 100, 0), Vektor(100, 100, 0), 90, false);
    arc->ArcDef()->Tiefe1()->SetValue(-3);
    auto* contour = Add(new TItemKontur());
    contour->Ref()->PosZ()->SetValue(-6);
    auto* through = Add(NewDrill(Vektor(100, 0, 9), 2, 7));
    through->SetThrough(true);
    struct Case {
        const char* what;
        TItemBase* item;
        double thickness;
    };
    const Case cases[] = {{"point", point, -4},    {"line", line, 5},
                          {"arc", arc, 3},         {"contour", contour, 6},
                          {"through hole", through, -400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDxfFile f;
        c.item->Draw(TDrawTarget(&f));
        ASSERT_FALSE(f.Entities.empty());
        EXPECT_NEAR(static_cast<double>(f.Entities[0]->Thickness), c.thickness, 1e-9);
        const auto records = Records(c.item);
        ASSERT_FALSE(records.empty());
        EXPECT_NEAR(static_cast<double>(f.Entities[0]->Thickness), -records[0].Depth, 1e-9);
    }
}

// An arc's angles are those of its start and end about the centre, in
// degrees; a clockwise arc has them exchanged, so the entity runs anticlockwise.
TEST_F(DxfDrawTest, ArcAnglesRunAnticlockwise) {
    struct Case {
        bool clockwise;
        double start, end;
    };
    for (const Case c : {Case{false, 0, 90}, Case{true, -90, 0}}) {
        SCOPED_TRACE(c.clockwise);
        auto* a = Add(new TItemArc());
        a->SetData1(Vektor(110, 100, 0), Vektor(100, 100, 0), 90, c.clockwise);
        auto arc = DrawnOne<TDxfArc>(a);
        ASSERT_TRUE(arc);
        ExpectNear(arc->Point, Vektor(100, 100, 0));
        EXPECT_NEAR(static_cast<double>(arc->Radius), 10, 1e-9);
        EXPECT_NEAR(static_cast<double>(arc->StartAngle), c.start, 1e-9);
        EXPECT_NEAR(static_cast<double>(arc->EndAngle), c.end, 1e-9);
        EXPECT_EQ(arc->Extrusion, Vektor(0, 0, 1));
        root->Clear();
    }
}

// A groove's line runs along its first edge; a point and a line lie in the
// side's plane at the projected points.
TEST_F(DxfDrawTest, LinesAndPointsAtTheirProjectedPoints) {
    auto* groove = Add(NewGroove(0));
    groove->Correct()->SetValue(0);  // the first edge half the width to the right
    auto g = DrawnOne<TDxfLine>(groove);
    ASSERT_TRUE(g);
    ExpectNear(g->Point, Vektor(100, 96, 0));
    ExpectNear(g->Point2, Vektor(300, 96, 0));
    EXPECT_EQ(g->Extrusion, Vektor(0, 0, 1));

    auto* line = Add(NewLine(Vektor(10, 20, -2), Vektor(100, 20, -5), 3));
    auto l = DrawnOne<TDxfLine>(line);
    ASSERT_TRUE(l);
    ExpectNear(l->Point, Vektor(10, 20, 0));
    ExpectNear(l->Point2, Vektor(100, 20, 0));

    auto* point = Add(new TItemPoint());
    point->P0()->SetRef(Vektor(50, 60, -4));
    auto p = DrawnOne<TDxfCircle>(point);
    ASSERT_TRUE(p);
    ExpectNear(p->Point, Vektor(50, 60, 0));
    EXPECT_DOUBLE_EQ(static_cast<double>(p->Radius), 0);
}

// A panel program drawn into a drawing and written out reads back with the
// same entities on the same layers.
TEST_F(DxfDrawTest, ADrawnProgramIsWrittenAndReadBack) {
    auto* k = Add(new TItemKontur());
    k->Feed()->SetOldValue(5);
    k->Korrekt()->SetValue(1);
    k->AddElement(NewLine(Vektor(10, 20, -5), Vektor(100, 20, -5), 3));
    Add(NewDrill(Vektor(100, 50, 0), 0, 7));
    TDxfFile drawn;
    root->Draw(TDrawTarget(&drawn));
    std::vector<Entity> want = Times(4, {"LINE", "0", 7});
    for (const Entity& e : {Entity{"CIRCLE", "15", 2}, Entity{"LINE", "3", 1}, Entity{"CIRCLE", "7", 5}})
        want.push_back(e);
    EXPECT_EQ(EntitiesOf(drawn), want);
    TDxfFile back;
    back.LoadFromText(drawn.SaveToText());
    EXPECT_EQ(EntitiesOf(back), want);
}

}  // namespace
}  // namespace kv
