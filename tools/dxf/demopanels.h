// Panel programs for trying the DXF export by hand and in the outside-reader
// check: a cabinet side, a door, and a panel with one item of every kind.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"

namespace kv::dxfdemo {

// Builds complete panel programs in memory, each a TItemPlatte with its size and child items set
// in code. Small helpers allocate one item, fill its value fields and return a raw pointer, which
// the panel builders hand on to AddElement of a panel, contour or group; nothing here deletes an
// item. The finished panel leaves its builder in a unique_ptr. DemoPanels pairs names with
// factories instead of finished panels, so a caller gets a fresh one for each call.
inline TItemBohrung* Drilling(int32_t side, const TVektor& at, double diameter, double depth, int32_t feed,
                              int32_t tool) {
    auto* d = new TItemBohrung();
    d->SetSide(side);
    d->Pos()->SetRef(at);
    d->Diameter()->SetValue(diameter);
    d->Depth()->SetValue(depth);
    d->Feed()->SetValue(feed);
    d->Tooltype()->SetValue(tool);
    return d;
}

// Diameter 5, depth 12 and grid 32 are the same for each row; callers choose only the start, the
// direction, the adjust type and the margin.
inline TItemLochreihe* HoleRow(const TVektor& at, int32_t richtung, int32_t adj, double margin) {
    auto* r = new TItemLochreihe();
    r->Pos()->SetRef(at);
    r->Diameter()->SetValue(5);
    r->Depth()->SetValue(12);
    r->Grid()->SetValue(32);
    r->Margin()->SetValue(margin);
    r->SetRichtung(richtung);
    r->SetAdjType(adj);
    r->Feed()->SetValue(80);
    r->Tooltype()->SetValue(2);
    return r;
}

// Sets no tool and no diameter. Inside a contour those are set on the TItemKontur, by Contour.
inline TItemLine* Line(const TVektor& a, const TVektor& b, int32_t feed = 50) {
    auto* l = new TItemLine();
    l->P0()->SetRef(a);
    l->P1()->SetRef(b);
    l->Feed()->SetValue(feed);
    return l;
}

// The end point is not passed in: it follows from the start, the centre and the sweep. Start (656,
// 40), centre (656, 60) and 90 degrees counter-clockwise end at (676, 60).
inline TItemArc* Arc(const TVektor& start, const TVektor& centre, double degrees, bool clockwise, int32_t feed = 50) {
    auto* a = new TItemArc();
    a->SetData1(start, centre, degrees, clockwise);
    a->Feed()->SetValue(feed);
    return a;
}

// Returns a contour without elements. The first element added should begin at the same start
// point, as RoundedRectangle does by passing one point to both.
inline TItemKontur* Contour(const TVektor& start, int32_t korrekt, int32_t feed, int32_t tool, double diameter) {
    auto* k = new TItemKontur();
    k->Ref()->SetRef(start);
    k->Korrekt()->SetValue(korrekt);
    k->Feed()->SetValue(feed);
    k->Tooltype()->SetValue(tool);
    k->Diameter()->SetValue(diameter);
    return k;
}

// A closed rectangle with rounded corners, counter-clockwise from the middle of its lower edge.
inline TItemKontur* RoundedRectangle(double x0, double y0, double x1, double y1, double r, double z) {
    // The start lies in the middle of a straight edge, so the path begins and ends on a line and
    // not at a corner. For the door's 40 to 676 that is x = 358.
    TItemKontur* k = Contour(Vektor((x0 + x1) / 2, y0, z), 1, 30, 12, 20);
    k->Floating = false;
    // Each element begins exactly where the one before ends, so a change to one point must be made
    // in its neighbour too. The radius must not exceed half the shorter side, or the straight
    // pieces would run backwards; the door has 316 and 20.
    k->AddElement(Line(Vektor((x0 + x1) / 2, y0, z), Vektor(x1 - r, y0, z)));
    k->AddElement(Arc(Vektor(x1 - r, y0, z), Vektor(x1 - r, y0 + r, z), 90, false));
    k->AddElement(Line(Vektor(x1, y0 + r, z), Vektor(x1, y1 - r, z)));
    k->AddElement(Arc(Vektor(x1, y1 - r, z), Vektor(x1 - r, y1 - r, z), 90, false));
    k->AddElement(Line(Vektor(x1 - r, y1, z), Vektor(x0 + r, y1, z)));
    k->AddElement(Arc(Vektor(x0 + r, y1, z), Vektor(x0 + r, y1 - r, z), 90, false));
    k->AddElement(Line(Vektor(x0, y1 - r, z), Vektor(x0, y0 + r, z)));
    k->AddElement(Arc(Vektor(x0, y0 + r, z), Vektor(x0 + r, y0 + r, z), 90, false));
    // Returns to the start point given to Contour, which closes the outline.
    k->AddElement(Line(Vektor(x0 + r, y0, z), Vektor((x0 + x1) / 2, y0, z)));
    return k;
}

// There is no depth parameter: callers give z in both end points. Feed and tool are fixed, and
// slope stays 0 unless a caller asks for more.
inline TItemNut* Groove(const TVektor& a, const TVektor& b, double width, int32_t correct, double slope = 0) {
    auto* g = new TItemNut();
    g->P0()->SetRef(a);
    g->P1()->SetRef(b);
    g->Width()->SetValue(width);
    g->Correct()->SetValue(correct);
    g->Slope()->SetValue(slope);
    g->Feed()->SetValue(40);
    g->Tooltype()->SetValue(7);
    return g;
}

// A cabinet side: rows of 32 mm holes along both front and back edges, hinge
// and connector drillings on the edges, a groove for the back panel.
inline std::unique_ptr<TItemPlatte> CabinetSide() {
    auto p = std::make_unique<TItemPlatte>();
    p->SetSize(720, 560, 19);
    // The two rows lie symmetrically, 37 in from either long edge: 560 - 37 = 523 for the second.
    p->AddElement(HoleRow(Vektor(100, 37, 0), 0, 0, 60));
    p->AddElement(HoleRow(Vektor(100, 523, 0), 0, 0, 60));
    auto* g = new TItemGruppe();
    // The edge drillings sit at half the thickness, 19 / 2 = 9.5, and their x matches their side:
    // 0 for side 1, the full length 720 for side 3.
    g->AddElement(Drilling(1, Vektor(0, 37, 9.5), 8, 30, 30, 21));
    g->AddElement(Drilling(3, Vektor(720, 37, 9.5), 8, 30, 30, 21));
    // Lies on the path of the drilling from x = 0, which runs 30 deep along y = 37, and at 12.5
    // goes deeper than that one's axis at 9.5.
    g->AddElement(Drilling(0, Vektor(9.5, 37, 0), 15, 12.5, 30, 22));
    p->AddElement(g);
    TItemBohrung* mirrored = Drilling(0, Vektor(60, 100, 0), 10, 12, 60, 3);
    // Drilling has no parameter for mirroring, so the flag is set on the finished item.
    mirrored->SetMirY(true);
    p->AddElement(mirrored);
    p->AddElement(Groove(Vektor(0, 540, 8), Vektor(720, 540, 8), 8, 0));
    return p;
}

// A door: a rounded outline milled from the top, two hinge cups, a handle pocket.
inline std::unique_ptr<TItemPlatte> Door() {
    auto p = std::make_unique<TItemPlatte>();
    p->SetSize(716, 396, 19);
    // The outline keeps 40 from each edge: 716 - 40 = 676 and 396 - 40 = 356.
    p->AddElement(RoundedRectangle(40, 40, 676, 356, 20, 6));
    // The cups are 100 from either end, 716 - 100 = 616. With radius 17.5 around y = 22.5 they
    // reach from y = 5 to y = 40.
    for (double x : {100.0, 616.0}) p->AddElement(Drilling(0, Vektor(x, 22.5, 0), 35, 13, 50, 31));
    auto* kt = new TItemKT();
    kt->Ref()->SetRef(Vektor(358, 330, 0));
    kt->Diameter()->SetValue(30);
    kt->Depth()->SetValue(8);
    kt->Feed()->SetValue(60);
    kt->Tooltype()->SetValue(14);
    p->AddElement(kt);
    return p;
}

// One item of every kind the program knows, blocks within blocks included.
inline std::unique_ptr<TItemPlatte> EveryKind(bool withText) {
    auto p = std::make_unique<TItemPlatte>();
    p->SetSize(800, 600, 19);
    p->AddElement(RoundedRectangle(20, 20, 380, 280, 30, 5));

    TItemKontur* k = Contour(Vektor(450, 50, 4), 2, 70, 9, 16);
    k->UseZLaser()->SetValue(true);
    k->Floating = false;
    auto* poly = new TItemPolyline();
    poly->Ref()->SetRef(Vektor(450, 50, 4));
    // Takes the highest index, not the count: 2 gives the three points written next, so it has to
    // come first.
    poly->SetMaxIndex(2);
    // The points are offsets from Ref. The last one, (100, 60), lies at (550, 110), where the
    // cornice starts.
    poly->Punkt()[0] = Vektor(0, 0, 0);
    poly->Punkt()[1] = Vektor(100, 0, 0);
    poly->Punkt()[2] = Vektor(100, 60, 0);
    k->AddElement(poly);
    auto* cornice = new TItemCornice();
    cornice->P0()->SetRef(Vektor(550, 110, 4));
    cornice->P1()->SetRef(Vektor(700, 110, 4));
    cornice->Height()->SetValue(20);
    cornice->Ratio1()->SetValue(1);
    cornice->Ratio2()->SetValue(2);
    k->AddElement(cornice);
    auto* ellipse = new TItemEllipse();
    ellipse->PCenter()->SetRef(Vektor(700, 50, 4));
    ellipse->Radius1()->SetValue(60);
    ellipse->Radius2()->SetValue(40);
    k->AddElement(ellipse);
    // Begins 30 to the right of its centre, so its radius is 30. It is the one clockwise arc among
    // these panels.
    k->AddElement(Arc(Vektor(760, 50, 4), Vektor(730, 50, 4), 120, true));
    p->AddElement(k);

    auto* kt = new TItemKT();
    kt->Ref()->SetRef(Vektor(500, 200, 0));
    kt->Diameter()->SetValue(50);
    kt->Depth()->SetValue(10);
    kt->Pocket()->SetValue(false);
    p->AddElement(kt);
    auto* rt = new TItemRT();
    rt->Ref()->SetRef(Vektor(650, 200, 0));
    rt->Width()->SetValue(120);
    rt->Height()->SetValue(60);
    rt->Radius()->SetValue(5);
    rt->Angle()->SetValue(20);
    rt->Depth()->SetValue(8);
    rt->Option()->SetValue(1);
    p->AddElement(rt);

    // The three grooves along here use correct values 1, 0 and 2, and widths 0, 8 and 10; the last
    // also runs at a slant and has a slope.
    p->AddElement(Groove(Vektor(50, 320, 6), Vektor(350, 320, 6), 0, 1));
    p->AddElement(Groove(Vektor(50, 350, 8), Vektor(350, 350, 8), 8, 0));
    p->AddElement(Groove(Vektor(50, 400, 8), Vektor(350, 450, 8), 10, 2, 15));
    p->AddElement(Groove(Vektor(0, 100, 8), Vektor(0, 300, 8), 6, 0));  // on the top only: left out elsewhere
    // Groove has no side parameter, so the side is set through the last item of the panel. This
    // must directly follow the AddElement of that groove, or another item would be moved.
    p->Items()->Last()->SetSide(1);

    // The index is the side number, and each point lies on its side: x = 0 for 1, y = 0 for 2, x =
    // 800 for 3, y = 600 for 4, z = 19 for 5.
    const TVektor sides[] = {{420, 320, 0}, {0, 500, 9.5}, {600, 0, 9.5}, {800, 500, 9.5}, {600, 600, 9.5}, {420, 420, 19}};
    // Sides 0 and 5 are drilled through the thickness of 19, so they get 12; the edges have room
    // for 25.
    for (int32_t s = 0; s < 6; ++s) p->AddElement(Drilling(s, sides[s], 8, s == 0 || s == 5 ? 12 : 25, 20, 5));
    // Depth is left at 0 because the through flag is set instead.
    TItemBohrung* through = Drilling(0, Vektor(460, 320, 0), 6, 0, 20, 6);
    through->SetThrough(true);
    through->SetMirX(true);
    p->AddElement(through);
    p->AddElement(HoleRow(Vektor(600, 560, 0), 0, 1, 40));

    auto* group = new TItemGruppe();
    auto* inner = new TItemGruppe();
    inner->AddElement(Drilling(0, Vektor(420, 520, 0), 5, 10, 90, 8));
    group->AddElement(inner);
    // A line directly in a group, with no contour around it.
    group->AddElement(Line(Vektor(420, 480, 2), Vektor(520, 480, 2)));
    p->AddElement(group);

    // This item and the next two keep the values their constructors give them.
    auto* din = new TItemDIN();
    p->AddElement(din);
    auto* cup = new TItemSaugerKreis();
    p->AddElement(cup);
    p->AddElement(new TItemTraverse());

    // ExportDemo asks for the text, and main creates a QGuiApplication before calling it.
    if (withText) {
        auto* t = new TItemText();
        TFontData f;
        f.Name = "DejaVu Sans";
        t->SetFont(f);
        t->Text()->SetValue("KV");
        t->Height()->SetValue(60);
        t->Ref()->SetRef(Vektor(60, 460, 0));
        t->Feed()->SetValue(40);
        t->Tooltype()->SetValue(11);
        p->AddElement(t);
    }
    return p;
}

// ExportDemo builds its file names from name and calls make once for each block setting, so make
// must return a new panel each time.
struct TDemoPanel {
    std::string name;
    std::function<std::unique_ptr<TItemPlatte>()> make;
};

// The lambda captures withText by value, as it is called after this function has returned.
inline std::vector<TDemoPanel> DemoPanels(bool withText) {
    return {{"cabinet_side", CabinetSide}, {"door", Door}, {"every_kind", [withText] { return EveryKind(withText); }}};
}

}  // namespace kv::dxfdemo
