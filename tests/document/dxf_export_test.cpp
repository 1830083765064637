// The DXF export: the file of a bare panel group by group, layer names of every
// item kind, blocks for groups, arcs on every side, grooves against shapely's
// one-sided buffers (tools/dxf/make_export_refs.py) and the atomic save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/dxf/kvdxfexport.h"
#include "document/dxf/obdxfutils.h"
#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "items/typeitem.h"
#include "tests/items/mitem_env.h"
#include "tests/foundation/ini_test_util.h"

namespace kv {
namespace {

using namespace dxf;
using test::ExpectNear;

// Each test puts items on the fixture's 600 x 400 x 19 root panel, sends a TDxfExporter over it as
// a visitor and inspects the entities in the exporter's file. The panel outline fills the first
// four entities, so ItemEntities skips them and returns what the items added. The returned
// pointers belong to the exporter, which ExportOne therefore keeps in exported_ until its next
// call. Tests that export several items one after another must call root->Clear() in between, or
// the earlier items are exported again. Layer names are checked as text: digits for correction and
// feed, then the tool and any pocket details.
class DxfExportTest : public test::MItemTest {
protected:
    void SetUp() override {
        MItemTest::SetUp();
        FDxfUseBlocks = false;
        FSwitchCorrection = false;
        // Knows three formulas and answers anything else with an empty string. The answers 7, 8
        // and 9 differ from the tool number 12 that the tests set as a value, so a layer name
        // shows which source it was built from.
        root->Evaluator = [](const std::string& text) -> std::string {
            if (text == "T1") return "7";
            if (text == "T1+1") return "8";
            if (text == "my_tool") return "9";
            return std::string();
        };
    }
    // The exporter is handed no options; tests choose them through these two variables. Resetting
    // them here as well as in SetUp keeps a test that switches one on from changing the layers or
    // entities of the next.
    void TearDown() override {
        FDxfUseBlocks = false;
        FSwitchCorrection = false;
        MItemTest::TearDown();
    }

    // The drawing of the panel program.
    std::unique_ptr<TDxfExporter> Export() {
        // A fresh exporter for every call, so its file holds one pass over the panel and nothing
        // from an earlier export.
        auto e = std::make_unique<TDxfExporter>();
        root->AcceptItemVisitor(e.get());
        return e;
    }
    // The entities of the export after the panel's four outline lines.
    std::vector<TDxfItem*> ItemEntities(TDxfExporter& e) {
        // If the export had fewer than four entities the loop does not run and the result is
        // empty, so a test that expects no item entities does not by itself prove that the outline
        // was written.
        std::vector<TDxfItem*> r;
        for (size_t i = 4; i < e.File().Entities.Count(); ++i) r.push_back(e.File().Entities[i]);
        return r;
    }
    std::vector<TDxfItem*> ExportOne(TItemBase* item) {
        root->AddElement(item);
        auto e = Export();
        // This assignment destroys the exporter of the previous call, so entity pointers from an
        // earlier ExportOne must not be used after it.
        exported_ = std::move(e);
        return ItemEntities(*exported_);
    }
    std::unique_ptr<TDxfExporter> exported_;
};

// Returns the text between a section's head and the next ENDSEC. A section that exists but holds
// nothing gives an empty string, while an absent one gives "missing", so comparing with "" also
// proves that the section was written.
std::string Section(const std::string& text, const std::string& name) {
    const std::string head = "  0\r\nSECTION\r\n  2\r\n" + name + "\r\n";
    const size_t a = text.find(head);
    if (a == std::string::npos) return "missing";
    const size_t b = text.find("  0\r\nENDSEC\r\n", a);
    return text.substr(a + head.size(), b - a - head.size());
}

// The groups of one outline line in the exact order written: layer 0, line type, colour 7,
// thickness -19 for the panel's 19, start point, end point and the extrusion (0, 0, 1).
// Coordinates are passed as text so that the number format is compared too: 600 has to appear as
// "600.0".
std::string LineGroups(const char* x1, const char* y1, const char* x2, const char* y2) {
    return std::string("  0\r\nLINE\r\n  8\r\n0\r\n  6\r\nCONTINUOUS\r\n 62\r\n7\r\n 39\r\n-19.0\r\n 10\r\n") + x1 +
           "\r\n 20\r\n" + y1 + "\r\n 30\r\n0.0\r\n 11\r\n" + x2 + "\r\n 21\r\n" + y2 +
           "\r\n 31\r\n0.0\r\n210\r\n0.0\r\n220\r\n0.0\r\n230\r\n1.0\r\n";
}

// The outline runs counter-clockwise from the origin, each line starting where the last one ended.
// The comparison covers the whole section, so an extra group, another order or another number
// format fails it.
TEST_F(DxfExportTest, APanelAloneIsFourLinesOnLayer0) {
    const std::string text = Export()->File().SaveToText();
    EXPECT_EQ(Section(text, "HEADER"), "");
    EXPECT_EQ(Section(text, "BLOCKS"), "");
    EXPECT_EQ(Section(text, "ENTITIES"), LineGroups("0.0", "0.0", "600.0", "0.0") +
                                             LineGroups("600.0", "0.0", "600.0", "400.0") +
                                             LineGroups("600.0", "400.0", "0.0", "400.0") +
                                             LineGroups("0.0", "400.0", "0.0", "0.0"));
    // The tables (line types and the layers used) come before the blocks.
    EXPECT_LT(text.find("TABLES"), text.find("BLOCKS"));
    EXPECT_LT(text.find("BLOCKS"), text.find("ENTITIES"));
    // The end marker is ten characters long, five for the group code line and five for EOF with
    // its line break, so nothing may follow it.
    EXPECT_EQ(text.substr(text.size() - 10), "  0\r\nEOF\r\n");
}

// A contour with one line from (100, 100) to (200, 100) at depth 5. The feed argument is the digit
// expected in the layer name: 3 is stored as 30 and comes out as "3". The line gets its own feed
// of 40, so its layer cannot be mistaken for that of the contour's start marker.
TItemKontur* NewContour(int32_t korrekt, int32_t feed, int32_t tool) {
    auto* k = new TItemKontur();
    k->Ref()->SetRef(Vektor(100, 100, 5));
    k->Korrekt()->SetValue(korrekt);
    k->Feed()->SetValue(feed * 10);
    k->Tooltype()->SetValue(tool);
    k->Diameter()->SetValue(20);
    auto* line = new TItemLine();
    line->P0()->SetRef(Vektor(100, 100, 5));
    line->P1()->SetRef(Vektor(200, 100, 5));
    line->Feed()->SetValue(40);
    k->AddElement(line);
    return k;
}

// The group becomes Block0 and the contour inside it Block1. The drawing refers only to Block0,
// and Block0 refers to Block1, which holds the start circle and the line. Without blocks the same
// contour would put two entities straight into the drawing, as the next test shows.
TEST_F(DxfExportTest, WithBlocksEachGroupAndContourIsABlockReferencedOnce) {
    FDxfUseBlocks = true;
    auto* g = new TItemGruppe();
    g->AddElement(NewContour(1, 3, 12));
    root->AddElement(g);
    auto e = Export();
    TDxfFile& f = e->File();
    ASSERT_EQ(f.Blocks().Count(), 2u);
    auto* b0 = dynamic_cast<TDxfBlock*>(f.Blocks().Entry(0));
    auto* b1 = dynamic_cast<TDxfBlock*>(f.Blocks().Entry(1));
    ASSERT_TRUE(b0 && b1);
    EXPECT_EQ(b0->Name, "Block0");
    EXPECT_EQ(b1->Name, "Block1");
    ASSERT_EQ(b0->Items.Count(), 1u);
    auto* inner = dynamic_cast<TDxfInsert*>(b0->Items[0]);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->BlockName.str(), "Block1");
    ASSERT_EQ(b1->Items.Count(), 2u);
    EXPECT_STREQ(b1->Items[0]->EntityName(), "CIRCLE");
    EXPECT_STREQ(b1->Items[1]->EntityName(), "LINE");
    const auto items = ItemEntities(*e);
    ASSERT_EQ(items.size(), 1u);
    auto* outer = dynamic_cast<TDxfInsert*>(items[0]);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->BlockName.str(), "Block0");

    // The file reads back with both blocks; expanded, the contour is there once.
    TDxfFile back;
    back.LoadFromText(f.SaveToText());
    ASSERT_EQ(back.Blocks().Count(), 2u);
    // The panel's four outline lines plus one entity for the group.
    EXPECT_EQ(back.Entities.Count(), 5u);
}

TEST_F(DxfExportTest, ContourStartMarkerAndElements) {
    for (bool switched : {false, true}) {
        SCOPED_TRACE(switched);
        FSwitchCorrection = switched;
        const auto items = ExportOne(NewContour(1, 3, 12));
        ASSERT_EQ(items.size(), 2u);
        auto* start = dynamic_cast<TDxfCircle*>(items[0]);
        ASSERT_TRUE(start);
        // Correction 1 and feed 30 give "13", followed by tool 12. With the switch on, correction
        // 1 is written as 2 and the rest of the name stays the same.
        EXPECT_EQ(start->Layer.str(), switched ? "23_TT$12$" : "13_TT$12$");
        EXPECT_EQ(start->Color, FColorStart);
        EXPECT_DOUBLE_EQ(start->Radius, 10);
        // The depth of 5 is held in the thickness alone: the marker's centre lies at z 0, and the
        // same goes for both ends of the line below.
        EXPECT_DOUBLE_EQ(start->Thickness, -5);
        ExpectNear(start->Point, Vektor(100, 100, 0));
        EXPECT_EQ(start->LineType.str(), "CONTINUOUS");
        auto* line = dynamic_cast<TDxfLine*>(items[1]);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->Layer.str(), "4") << "feed digit of the element, correction 0";
        EXPECT_EQ(line->Color, FColorMilling);
        EXPECT_DOUBLE_EQ(line->Thickness, -5);
        ExpectNear(line->Point, Vektor(100, 100, 0));
        ExpectNear(line->Point2, Vektor(200, 100, 0));
        root->Clear();
    }
    TItemKontur* laser = NewContour(0, 1, 3);
    // The laser flag shows in the start marker's line type, which is DOT instead of the CONTINUOUS
    // checked above.
    laser->UseZLaser()->SetValue(true);
    const auto items = ExportOne(laser);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0]->LineType.str(), "DOT");
}

TEST_F(DxfExportTest, ToolFormulasInLayerNamesOnlyWhenTheyAreANumberOrAName) {
    struct Case {
        const char* formula;
        const char* suffix;
    };
    // Without a formula the value 12 is used. T1 appears as written although it evaluates to 7,
    // while T1+1 is replaced by its result 8. my_tool is also replaced, by 9, so not every
    // identifier is kept as it stands.
    const Case cases[] = {{"", "_TT$12$"}, {"T1", "_TT$T1$"}, {"T1+1", "_TT$8$"}, {"my_tool", "_TT$9$"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        auto* d = new TItemBohrung();
        d->Pos()->SetRef(Vektor(50, 50, 0));
        d->Diameter()->SetValue(8);
        d->Depth()->SetValue(10);
        d->Feed()->SetValue(60);
        d->Tooltype()->SetValue(12);
        if (*c.formula) {
            d->Tooltype()->SetExpression(c.formula);
            // Makes sure the formula was taken; otherwise the layer would come from the plain
            // value and the case would test nothing.
            ASSERT_TRUE(d->Tooltype()->HasExpression());
        }
        const auto items = ExportOne(d);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->Layer.str(), std::string("6") + c.suffix);
        root->Clear();
    }
}

// Option 2 and feed 50 give "25", then comes tool 4. A pocket that is not cleared adds _C, and a
// corner radius adds _R with its value, in that order. A radius of 0.001 is left out of the name
// as if it were zero.
TEST_F(DxfExportTest, PocketLayersCarryOptionOutlineAndRadius) {
    struct Case {
        const char* what;
        bool rect, pocket;
        double radius;
        const char* layer;
    };
    const Case cases[] = {
        {"circular, cleared", false, true, 0, "25_TT$4$"},
        {"circular, outline only", false, false, 0, "25_TT$4$_C"},
        {"rectangular, radius 5", true, true, 5, "25_TT$4$_R5"},
        {"rectangular, radius 2.5, outline", true, false, 2.5, "25_TT$4$_C_R2.5"},
        {"rectangular, radius 0.001", true, true, 0.001, "25_TT$4$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TItemTasche* t = nullptr;
        if (c.rect) {
            auto* rt = new TItemRT();
            rt->Width()->SetValue(100);
            rt->Height()->SetValue(50);
            rt->Radius()->SetValue(c.radius);
            t = rt;
        } else {
            auto* kt = new TItemKT();
            kt->Diameter()->SetValue(40);
            t = kt;
        }
        t->Ref()->SetRef(Vektor(300, 200, 0));
        t->Depth()->SetValue(7);
        t->Option()->SetValue(2);
        t->Feed()->SetValue(50);
        t->Tooltype()->SetValue(4);
        t->Pocket()->SetValue(c.pocket);
        const auto items = ExportOne(t);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->Layer.str(), c.layer);
        EXPECT_EQ(items[0]->Color, FColorPocket);
        EXPECT_DOUBLE_EQ(items[0]->Thickness, -7);
        if (c.rect) {
            auto* p = dynamic_cast<TDxfPolyline*>(items[0]);
            ASSERT_TRUE(p);
            EXPECT_TRUE(p->IsClosed());
            // The corner radius is found only in the layer name: the outline has four vertices
            // even with radius 5.
            ASSERT_EQ(p->VertexCount(), 4);
            // The reference point is the pocket's centre, so the first corner is 300 - 100/2 = 250
            // and 200 - 50/2 = 175, and vertex 2 is the corner opposite.
            ExpectNear(p->VertexPoint(0), Vektor(250, 175, 0));
            ExpectNear(p->VertexPoint(2), Vektor(350, 225, 0));
        } else {
            auto* k = dynamic_cast<TDxfCircle*>(items[0]);
            ASSERT_TRUE(k);
            EXPECT_DOUBLE_EQ(k->Radius, 20);
            ExpectNear(k->Point, Vektor(300, 200, 0));
        }
        root->Clear();
    }
}

// The z of both end points is the groove's depth, so 6 ends up at -6 in the drawing. Feed 30 and
// tool 5 give the "3" and "_TT$5$" of the layer names.
TItemNut* NewGroove(const TVektor& a, const TVektor& b, double width, int32_t correct, int32_t side = 0) {
    auto* g = new TItemNut();
    g->SetSide(side);
    g->P0()->SetRef(a);
    g->P1()->SetRef(b);
    g->Width()->SetValue(width);
    g->Correct()->SetValue(correct);
    g->Feed()->SetValue(30);
    g->Tooltype()->SetValue(5);
    return g;
}

TEST_F(DxfExportTest, GroovesOnTheTopOnly) {
    FSwitchCorrection = true;
    // Width 0 gives a plain line that lies at the depth itself, z -6 with no thickness, unlike
    // contour lines, which stay at z 0. Its layer carries the correction digit, here 1 switched to
    // 2.
    auto items = ExportOne(NewGroove(Vektor(100, 100, 6), Vektor(400, 100, 6), 0, 1));
    ASSERT_EQ(items.size(), 1u);
    auto* line = dynamic_cast<TDxfLine*>(items[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Layer.str(), "23_TT$5$");
    EXPECT_EQ(line->Color, FColorGroove);
    EXPECT_DOUBLE_EQ(line->Thickness, 0);
    ExpectNear(line->Point, Vektor(100, 100, -6));
    ExpectNear(line->Point2, Vektor(400, 100, -6));
    root->Clear();

    // With a width the groove becomes a strip that holds its depth as thickness. Its layer has no
    // correction digit; the correction is seen in where the corners lie, which the next test
    // checks.
    items = ExportOne(NewGroove(Vektor(100, 100, 6), Vektor(400, 100, 6), 8, 1));
    ASSERT_EQ(items.size(), 1u);
    auto* strip = dynamic_cast<TDxfPolyline*>(items[0]);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->Layer.str(), "3_TT$5$");
    EXPECT_DOUBLE_EQ(strip->Thickness, -6);
    root->Clear();

    for (int32_t side = 1; side <= 5; ++side) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(ExportOne(NewGroove(Vektor(0, 100, 6), Vektor(0, 300, 6), 8, 0, side)).empty());
        root->Clear();
    }
}

// The strips of grooves of every correction against shapely's buffers.
TEST_F(DxfExportTest, GrooveStripsMatchShapelysBuffers) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/dxf_export_grooves.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with # are skipped. Other lines hold both end points, the
        // width and the correction, followed by the expected corners as x y pairs up to the end of
        // the line.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        double x0, y0, x1, y1, w;
        int correct;
        s >> x0 >> y0 >> x1 >> y1 >> w >> correct;
        std::vector<TVektor> expected;
        for (double x, y; s >> x >> y;) expected.push_back(Vektor(x, y, 0));
        SCOPED_TRACE(line);
        const auto items = ExportOne(NewGroove(Vektor(x0, y0, 4), Vektor(x1, y1, 4), w, correct));
        ASSERT_EQ(items.size(), 1u);
        auto* p = dynamic_cast<TDxfPolyline*>(items[0]);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->VertexCount(), 4);
        ASSERT_EQ(expected.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const TVektor v = p->VertexPoint(i);
            // Corners are matched in any order, because the reference strip may start at another
            // corner or run the other way round.
            const bool found = std::any_of(expected.begin(), expected.end(),
                                           [&](const TVektor& q) { return Abstand(q, v) < 1e-9; });
            EXPECT_TRUE(found) << "corner " << static_cast<double>(v.x) << " " << static_cast<double>(v.y);
        }
        root->Clear();
        ++n;
    }
    // Guards against a data file without usable lines, with which the loop would compare nothing
    // and the test would still pass.
    EXPECT_GE(n, 6);
}

// The groove runs 200 along y and is 10 wide. A slope of 30 degrees tilts the unit extrusion away
// from the vertical by that angle, so its z is cos 30, about 0.866.
TEST_F(DxfExportTest, SlopedGrooveTiltsItsExtrusion) {
    TItemNut* g = NewGroove(Vektor(100, 100, 6), Vektor(100, 300, 6), 10, 0);
    g->Slope()->SetValue(30);
    const auto items = ExportOne(g);
    ASSERT_EQ(items.size(), 1u);
    const TVektor n = items[0]->Extrusion;
    EXPECT_NEAR(static_cast<double>(AbsVektor3D(n)), 1, 1e-12);
    EXPECT_NEAR(static_cast<double>(n.z), std::cos(M_PI / 6), 1e-12);
    // Back in world coordinates the strip is 10 wide across the groove and lies
    // square to its extrusion.
    auto* p = dynamic_cast<TDxfPolyline*>(items[0]);
    ASSERT_TRUE(p);
    std::vector<TVektor> w;
    // The vertices are in the polyline's own plane, whose height along the extrusion is kept apart
    // as Elevation. It has to be added before the conversion, or the corners would lie in a
    // parallel plane through the origin.
    for (int i = 0; i < 4; ++i) w.push_back(OcsToWcs(p->VertexPoint(i) + Vektor(0, 0, p->Elevation), n));
    EXPECT_NEAR(static_cast<double>(Abstand3(w[0], w[3])), 10, 1e-9);
    EXPECT_NEAR(static_cast<double>(Abstand3(w[0], w[1])), 200, 1e-9);
    EXPECT_NEAR(static_cast<double>(SkalarProdukt3D(w[1] - w[0], n)), 0, 1e-9);
}

// An arc on each side comes back, through its object coordinates, as the
// item's arc projected onto the side: same ends, same middle.
TEST_F(DxfExportTest, ArcsRunCounterClockwiseAndCoverTheItemsArcOnEverySide) {
    struct Case {
        int32_t side;
        TVektor centre;
        bool clockwise;
    };
    const Case cases[] = {
        {0, {300, 200, 4}, false}, {0, {300, 200, 4}, true},  {5, {300, 200, 15}, false}, {5, {300, 200, 15}, true},
        {1, {3, 200, 10}, false},  {1, {3, 200, 10}, true},   {2, {300, 3, 10}, false},   {3, {597, 200, 10}, true},
        {4, {300, 397, 10}, false}, {4, {300, 397, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << (c.clockwise ? " clockwise" : ""));
        auto* a = new TItemArc();
        a->SetSide(c.side);
        a->SetData2(c.centre, 20, 10, 80, c.clockwise);
        root->AddElement(a);
        TVektor centre, start, end;
        Extended radius, sweep, d0, d1;
        a->GetTransferData(centre, start, end, radius, sweep, d0, d1);
        const int32_t t = GetTurnAxis(c.side);
        // The middle of the item's arc: start and centre are turned by the side's axis so that the
        // rotation happens in the drawing plane, the start is rotated by half the sweep, and the
        // result is turned back with -t.
        const TVektor mid = TurnVektor(-t, DrehVektor(sweep / 2, TurnVektor(t, start), TurnVektor(t, centre)));
        auto expect = [&](const TVektor& p) {
            TVektor q = a->ProjToSide(c.side, p);
            // Items count z as depth into the panel while the drawing counts it upwards, so the
            // sign changes after the projection.
            q.z = -q.z;
            return q;
        };
        auto e = Export();
        const auto items = ItemEntities(*e);
        ASSERT_EQ(items.size(), 1u);
        auto* arc = dynamic_cast<TDxfArc*>(items[0]);
        ASSERT_TRUE(arc);
        const TVektor n = arc->Extrusion;
        ExpectNear(n, SideExtrusion(c.side), 1e-15);
        EXPECT_NEAR(static_cast<double>(arc->Sweep()), std::fabs(static_cast<double>(sweep)), 1e-12);
        // Two different arcs can share the same ends, so the middle is needed to tell the right
        // one from its complement. It is built in object coordinates, where the exported arc runs
        // counter-clockwise from its start.
        const TVektor midOcs = DrehVektor(arc->Sweep() / 2, arc->StartPoint(), arc->Point);
        const TVektor s = OcsToWcs(arc->StartPoint(), n), m = OcsToWcs(midOcs, n), en = OcsToWcs(arc->EndPoint(), n);
        // An exported arc has a positive sweep. An item arc with a negative one is therefore
        // written with its ends exchanged, and its start is found at the exported end.
        ExpectNear(sweep >= 0 ? s : en, expect(start), 1e-9);
        ExpectNear(sweep >= 0 ? en : s, expect(end), 1e-9);
        ExpectNear(m, expect(mid), 1e-9);
        EXPECT_DOUBLE_EQ(arc->Thickness, -d1);
        root->Clear();
    }
}

// Start and end of a full turn fall on the same point, (320, 200) here. Split into two arcs of 180
// degrees, each has distinct ends.
TEST_F(DxfExportTest, AFullCircleArcIsWrittenAsTwoHalves) {
    auto* a = new TItemArc();
    a->SetData1(Vektor(320, 200, 4), Vektor(300, 200, 4), 360, false);
    ASSERT_TRUE(a->IsVollKreis());
    const auto items = ExportOne(a);
    ASSERT_EQ(items.size(), 2u);
    for (TDxfItem* i : items) EXPECT_NEAR(static_cast<double>(dynamic_cast<TDxfArc*>(i)->Sweep()), M_PI, 1e-12);
}

TEST_F(DxfExportTest, DrillingsAreCirclesAlongTheirDirection) {
    auto* d = new TItemBohrung();
    d->SetSide(1);
    d->Pos()->SetRef(Vektor(0, 100, 9.5));
    d->SetDirection(Vektor(1, 0, 0));
    d->Diameter()->SetValue(8);
    d->Depth()->SetValue(30);
    d->Feed()->SetValue(20);
    d->Tooltype()->SetValue(3);
    const auto items = ExportOne(d);
    ASSERT_EQ(items.size(), 1u);
    auto* c = dynamic_cast<TDxfCircle*>(items[0]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Layer.str(), "2_TT$3$");
    EXPECT_EQ(c->Color, FColorVertical);
    EXPECT_DOUBLE_EQ(c->Radius, 4);
    EXPECT_DOUBLE_EQ(c->Thickness, -30);
    // The circle lies square to the drilling direction, which is used as its extrusion. Its centre
    // is stored in object coordinates and has to be converted back before it matches the position,
    // with 9.5 appearing as -9.5.
    ExpectNear(c->Extrusion, Vektor(1, 0, 0));
    ExpectNear(OcsToWcs(c->Point, c->Extrusion), Vektor(0, 100, -9.5));
}

// A through hole is as deep as the 600 x 400 x 19 panel across its side.
TEST_F(DxfExportTest, ThroughDrillingsTakeThePanelAcrossTheirSide) {
    struct Case {
        int32_t side;
        double thickness;
    };
    // Side 1 is drilled along the 600 length and side 2 along the 400 width. The depth of 12 set
    // below must not appear in any thickness, as the through flag takes precedence over it.
    for (const Case c : {Case{0, -19}, Case{5, -19}, Case{1, -600}, Case{2, -400}}) {
        SCOPED_TRACE(c.side);
        auto* d = new TItemBohrung();
        d->SetSide(c.side);
        d->Pos()->SetRef(Vektor(100, 50, 9));
        d->Diameter()->SetValue(10);
        d->Depth()->SetValue(12);
        d->SetThrough(true);
        const auto items = ExportOne(d);
        ASSERT_EQ(items.size(), 1u);
        auto* circle = dynamic_cast<TDxfCircle*>(items[0]);
        ASSERT_TRUE(circle);
        EXPECT_DOUBLE_EQ(circle->Radius, 5);
        EXPECT_DOUBLE_EQ(circle->Thickness, c.thickness);
        root->Clear();
    }
}

TEST_F(DxfExportTest, ItemsThatAreNotMachinedLeaveNoTrace) {
    root->AddElement(new TItemDIN());
    root->AddElement(new TItemKonturGruppe());
    root->AddElement(new TItemSaugerKreis());
    root->AddElement(new TItemSaugerRechteck());
    root->AddElement(new TItemTraverse());
    auto e = Export();
    EXPECT_TRUE(ItemEntities(*e).empty());
    // An item that fails to export would leave no entity either. The empty error list shows that
    // these kinds are passed over deliberately.
    EXPECT_TRUE(e->Errors().Empty()) << e->Errors().Summary();
}

// An entity whose writing fails half-way.
class TFailingEntity : public TDxfLine {
public:
    // Writes the complete line before throwing, so the failure comes when part of the output has
    // already been produced.
    void WriteTo(TDxfFile& file) const override {
        TDxfLine::WriteTo(file);
        throw Exception("disk full");
    }
};

// First saves a good file and keeps its bytes, then saves to the same name with an entity that
// throws. The second save has to raise an error that names the file and leave the first file's
// bytes unchanged.
TEST_F(DxfExportTest, AFailedSaveLeavesTheOldFile) {
    const std::filesystem::path dir = ProcessScratch();
    const std::string name = (dir / "panel.dxf").string();
    EXPECT_EQ(SaveDxfFile(*root, name), "");
    std::ifstream first(name, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(first)), {});
    // Without this check, two empty reads would count as an unchanged file.
    ASSERT_NE(before.find("ENTITIES"), std::string::npos);

    TDxfExporter e;
    root->AcceptItemVisitor(&e);
    // Added after the visit, so the panel's outline comes before it in the entity list.
    e.AddEntity(std::make_unique<TFailingEntity>());
    try {
        e.SaveToFile(name);
        ADD_FAILURE() << "no error";
    } catch (const Exception& x) {
        EXPECT_NE(std::string(x.Message()).find(": " + name), std::string::npos) << x.Message();
    }
    // A new stream is needed, since the first one has already been read to its end. Binary mode
    // keeps the line breaks as they are on disk, so the comparison is byte for byte.
    std::ifstream second(name, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(second)), {}), before);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv
