// Panel programs written as drawings and read back by the layer-code import:
// the drawing written again holds the same entities within 0.001 (the
// document's files and the built demo panels, blocks on so contours keep
// their elements).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "document/dxf/kvdxfexport.h"
#include "document/dxf/kvdxfimport1.h"
#include "document/dxf/obdxfutils.h"
#include "document/selkdocs.h"
#include "foundation/global.h"
#include "tests/import/import_env.h"
#include "tools/dxf/demopanels.h"

namespace kv {
namespace {

using namespace dxf;

// An entity in world coordinates: its kind, layer, colour and numbers.
struct TFlat {
    std::string kind, layer;
    int32_t color = 0;
    std::vector<double> v;
    std::string Text() const {
        std::string s = kind + " " + layer + " " + std::to_string(color);
        for (double x : v) s += " " + std::to_string(x);
        return s;
    }
};

// The loader calls back once for each entity, and every visit appends one TFlat to out. Line
// points are taken as stored, because DXF keeps them in world coordinates. Arcs, circles and
// curves are stored in a system that depends on their extrusion, so their points go through
// OcsToWcs first.
class TFlattener : public TDxfLoader, public IDxfLineVisitor, public IDxfArcVisitor, public IDxfCircleVisitor {
public:
    std::vector<TFlat> out;
    // The numbers go in by a fixed order, points, numbers, extrusion, thickness, because Same
    // compares them index by index. A line gives 2*3 + 0 + 3 + 1 = 10 numbers, an arc 3*3 + 1 + 3
    // + 1 = 14.
    void Add(const std::string& kind, const TDxfItem& e, std::initializer_list<TVektor> points,
             std::initializer_list<Extended> numbers) {
        TFlat f{kind, e.Layer.str(), GetDxfColor(GetFile(), e), {}};
        for (const TVektor& p : points)
            for (Extended c : {p.x, p.y, p.z}) f.v.push_back(static_cast<double>(c));
        for (Extended n : numbers) f.v.push_back(static_cast<double>(n));
        const TVektor n = e.Extrusion;
        for (Extended c : {n.x, n.y, n.z}) f.v.push_back(static_cast<double>(c));
        f.v.push_back(static_cast<double>(e.Thickness));
        out.push_back(std::move(f));
    }
    void VisitLine(TDxfLine* l) override { Add("LINE", *l, {l->Point, l->Point2}, {}); }
    // The ends are compared as points and not as angles: 0 and 360 degrees are the same direction,
    // yet as plain numbers they would lie far outside the tolerance.
    void VisitArc(TDxfArc* a) override {
        const TVektor n = a->Extrusion;
        Add("ARC", *a, {OcsToWcs(a->Point, n), OcsToWcs(a->StartPoint(), n), OcsToWcs(a->EndPoint(), n)},
            {a->Radius});
    }
    void VisitCircle(TDxfCircle* c) override { Add("CIRCLE", *c, {OcsToWcs(c->Point, c->Extrusion)}, {c->Radius}); }
    // Add takes a fixed list of points, so the curve fills its own TFlat: four numbers a vertex
    // (point and bulge) and the thickness, 13 for three vertices. The extrusion counts only
    // through the converted points.
    void VisitCurve(TDxfCurve* c) override {
        TFlat f{"POLYLINE", c->Layer.str(), GetDxfColor(GetFile(), *c), {}};
        for (const TDxfVertexRec& r : c->Vertices) {
            // A vertex holds just X and Y. The elevation they share has to go in as z before the
            // conversion, since it is measured along the extrusion.
            const TVektor p = OcsToWcs(Vektor(r.X, r.Y, c->Elevation), c->Extrusion);
            for (Extended x : {p.x, p.y, p.z}) f.v.push_back(static_cast<double>(x));
            f.v.push_back(r.Bulge);
        }
        f.v.push_back(static_cast<double>(c->Thickness));
        out.push_back(std::move(f));
    }
};

// The entities are copied out as strings and numbers, so the list stays valid after the drawing is
// destroyed on return.
std::vector<TFlat> Flatten(const std::string& file) {
    TDxfFile d;
    d.LoadFromFile(file);
    TFlattener f;
    f.Execute(d);
    return f.out;
}

// The lengths must agree before the loop, which indexes b by the size of a. The tolerance is
// absolute and holds for each number: 100.0004 matches 100, 100.002 does not.
bool Same(const TFlat& a, const TFlat& b) {
    if (a.kind != b.kind || a.layer != b.layer || a.color != b.color || a.v.size() != b.v.size()) return false;
    for (size_t i = 0; i < a.v.size(); ++i)
        if (std::fabs(a.v[i] - b.v[i]) > 0.001) return false;
    return true;
}

// Every entity of the first drawing has one of its own in the second and none is left over.
void ExpectSameDrawing(const std::string& first, const std::string& second) {
    std::vector<TFlat> a = Flatten(first), b = Flatten(second);
    // Two empty drawings would match each other, so the first must hold at least five entities for
    // the comparison to mean anything.
    EXPECT_GT(a.size(), 4u);
    // An entity of the second drawing can be claimed once. Two equal circles in the first
    // therefore need two in the second, while the order of the entities does not matter.
    std::vector<bool> used(b.size());
    for (const TFlat& e : a) {
        bool found = false;
        for (size_t j = 0; j < b.size() && !found; ++j)
            if (!used[j] && Same(e, b[j])) used[j] = found = true;
        EXPECT_TRUE(found) << "not read back: " << e.Text();
    }
    for (size_t j = 0; j < b.size(); ++j) EXPECT_TRUE(used[j]) << "new: " << b[j].Text();
}

class DxfRoundTripTest : public test::ImportEnv {};

TEST_F(DxfRoundTripTest, DocumentFilesReadBack) {
    RegisterDxfExport();
    RegisterDxfImport();
    FDxfUseBlocks = true;
    for (const char* name : {"SEITE.LDF", "EDGES.LDF"}) {
        SCOPED_TRACE(name);
        TSelkDoc doc;
        // The first drawing is written from the program, the second from what the import made of
        // the first. A separate document reads it back, so nothing of the original program can
        // carry over.
        doc.Files().LoadFromFile(Demo(std::string("ldf/") + name));
        doc.Files().SaveToFile(Path("first.dxf"));
        TSelkDoc back;
        back.Files().LoadFromFile(Path("first.dxf"));
        back.Files().SaveToFile(Path("second.dxf"));
        ExpectSameDrawing(Path("first.dxf"), Path("second.dxf"));
    }
    FDxfUseBlocks = false;
}

// Every kind of item, and contours with a line and an arc on each face.
std::unique_ptr<TItemPlatte> EveryKindOnEveryFace() {
    std::unique_ptr<TItemPlatte> p = dxfdemo::EveryKind(false);
    // Row 0 stays empty so that the side number is the index. Each row holds the contour's start,
    // the end of the line and the end of the arc; side 1 runs from y 100 to 200 at x 5, then the
    // arc climbs from z 5 to 10.
    const TVektor at[6][3] = {
        {},
        {{5, 100, 5}, {5, 200, 5}, {5, 200, 10}},
        {{100, 5, 5}, {200, 5, 5}, {200, 5, 10}},
        {{795, 100, 5}, {795, 200, 5}, {795, 200, 10}},
        {{100, 595, 5}, {200, 595, 5}, {200, 595, 10}},
        {{100, 100, 14}, {200, 100, 14}, {250, 100, 14}},
    };
    for (int32_t side = 1; side <= 5; ++side) {
        const TVektor& a = at[side][0];
        TItemKontur* k = dxfdemo::Contour(a, 1, 50, 3, 10);
        k->SetSide(side);
        TItemBase* line = dxfdemo::Line(a, at[side][1]);
        TItemBase* arc = dxfdemo::Arc(at[side][1], at[side][2], 90, false);
        line->SetSide(side);
        arc->SetSide(side);
        // The line goes in before the arc, which starts at the line's end point, so the elements
        // follow the path from the contour's start.
        k->AddElement(line);
        k->AddElement(arc);
        p->AddElement(k);
    }
    return p;
}

TEST_F(DxfRoundTripTest, BuiltPanelsReadBack) {
    FDxfUseBlocks = true;
    for (auto make : {dxfdemo::CabinetSide, dxfdemo::Door, EveryKindOnEveryFace}) {
        std::unique_ptr<TItemPlatte> p = make();
        // This route calls the writer and the loader directly, without a document or a registered
        // importer. An empty text from SaveDxfFile and from Summary means that nothing was
        // reported.
        EXPECT_EQ(SaveDxfFile(*p, Path("first.dxf")), "");
        TDxfPanelLoader1 loader;
        std::unique_ptr<TItemPlatte> q = loader.Load(Path("first.dxf"));
        EXPECT_EQ(loader.Summary(), "");
        SaveDxfFile(*q, Path("second.dxf"));
        ExpectSameDrawing(Path("first.dxf"), Path("second.dxf"));
    }
    FDxfUseBlocks = false;
}

}  // namespace
}  // namespace kv
