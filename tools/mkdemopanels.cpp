// Writes the demo panels into demo/ldf: ALLITEMS.LDF holds every kind of
// machining item on the top face (a closed contour of every element kind, the
// four arc definitions, drillings and rows, pockets, a groove, text, a DIN
// block, a 2D-laser outline and a turned group); EDGES.LDF drills the edges and
// through the top; CLAMPING.LDF holds a panel on cups, a carrier bar and a
// console. Run by hand after a change of the items' streams:
//     build/tools/mkdemopanels demo/ldf
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"

using namespace kv;

namespace {

// The demo machine's tool type of its router; drillings name no type and take
// the drill of their diameter.
constexpr int32_t kRouter = 2;

// The line is made with new and not kept here: the caller passes it to AddElement. The z of both
// points carries the milling depth, so Frame gives each the same z.
TItemLine* Line(const TVektor& a, const TVektor& b) {
    auto* l = new TItemLine();
    l->P0()->SetRef(a);
    l->P1()->SetRef(b);
    return l;
}

// An arc's depth at both ends.
void Deep(TItemArc* a, Extended z) {
    a->ArcDef()->Tiefe1()->SetValue(static_cast<double>(z));
    a->ArcDef()->Tiefe0()->SetValue(static_cast<double>(z));
}

// A frame milled 10 deep with a 10 mm router, closed from every kind of element.
TItemKontur* Frame() {
    // Every element starts where the one before it ends, and the last ends at the start of the
    // first, (150, 100). To move one point, change it in both elements that share it, and recheck
    // the arcs and the ellipse, whose ends partly follow from centre, radius and angle.
    const Extended z = 10;
    auto* k = new TItemKontur();
    k->Info = "Frame";
    k->Tooltype()->SetValue(kRouter);
    k->Diameter()->SetValue(10);
    k->Korrekt()->SetValue(2);
    k->Feed()->SetValue(80);
    k->Ref()->SetRef(Vektor(0, 0, z));  // the contour's depth: the start keeps it when it follows an element
    k->AddElement(Line(Vektor(150, 100, z), Vektor(350, 100, z)));
    auto* cornice = new TItemCornice();
    cornice->P0()->SetRef(Vektor(350, 100, z));
    cornice->P1()->SetRef(Vektor(450, 100, z));
    cornice->Height()->SetValue(5);
    cornice->Ratio1()->SetValue(1);
    cornice->Ratio2()->SetValue(1);
    k->AddElement(cornice);
    k->AddElement(Line(Vektor(450, 100, z), Vektor(550, 100, z)));
    auto* a0 = new TItemArc();
    k->AddElement(a0);
    // Given by its two ends and the radius: they lie 50 apart in x and 50 in y, which a quarter
    // circle of radius 50 joins.
    a0->SetData0(Vektor(550, 100, z), Vektor(600, 150, z), 50, false, false);
    Deep(a0, z);
    k->AddElement(Line(Vektor(600, 150, z), Vektor(600, 250, z)));
    auto* poly = new TItemPolyline();
    poly->Ref()->SetRef(Vektor(600, 250, z));
    poly->SetMaxIndex(2);
    // Points 1 and 2 are offsets from Ref, not panel positions: (20, 20) is (620, 270) and (0, 40)
    // is (600, 290). The last one has to agree with P1 below, where the next arc starts.
    poly->Punkt()[1] = Vektor(20, 20, 0);
    poly->Punkt()[2] = Vektor(0, 40, 0);
    poly->P0()->SetRef(Vektor(600, 250, z));
    poly->P1()->SetRef(Vektor(600, 290, z));
    k->AddElement(poly);
    auto* a1 = new TItemArc();
    k->AddElement(a1);
    // Given by start, centre and angle: the start lies 50 to the right of the centre (550, 290),
    // so a turn of 90 degrees ends 50 above it, at (550, 340), where the next line starts.
    a1->SetData1(Vektor(600, 290, z), Vektor(550, 290, z), 90, false);
    Deep(a1, z);
    k->AddElement(Line(Vektor(550, 340, z), Vektor(250, 340, z)));
    auto* a2 = new TItemArc();
    k->AddElement(a2);
    // Given by centre, radius and two angles: 90 degrees is (250, 340), the end of the line
    // before, and 180 degrees is (200, 290), the start of the next arc.
    a2->SetData2(Vektor(250, 290, z), 50, 90, 180, false);
    Deep(a2, z);
    auto* a3 = new TItemArc();
    k->AddElement(a3);
    // Given by three points, the middle one on the arc: it bulges 15 to the left of the straight
    // line between its ends.
    a3->SetData3(Vektor(200, 290, z), Vektor(185, 245, z), Vektor(200, 200, z));
    Deep(a3, z);
    auto* e = new TItemEllipse();
    // Closes the contour with a quarter ellipse around (200, 100): radius 100 in y reaches up to
    // (200, 200), where the arc ended, and -50 in x reaches left to (150, 100), where the first
    // line began.
    e->PCenter()->SetRef(Vektor(200, 100, z));
    e->Radius1()->SetValue(-50);
    e->Radius2()->SetValue(100);
    k->AddElement(e);
    return k;
}

// Builds the plate and hands it to the caller, who owns it. The items are made with new and passed
// to AddElement, with no delete here.
std::unique_ptr<TItemPlatte> AllItems() {
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(800, 500, 19);
    root->Name = "Demo: every item";
    root->Comment.Clear();
    root->Comment.Add("Every kind of machining item on one panel");

    auto* d = new TItemBohrung();
    d->Info = "Dowels";
    d->Pos()->SetRef(Vektor(40, 40, 0));
    d->Diameter()->SetValue(8);
    d->Depth()->SetValue(12);
    d->SetMirX(true);
    d->SetMirY(true);
    root->AddElement(d);

    auto* row = new TItemLochreihe();
    row->Info = "System holes";
    row->Pos()->SetRef(Vektor(50, 0, 0));
    row->Diameter()->SetValue(5);
    row->Depth()->SetValue(12);
    row->Margin()->SetValue(50);
    row->Grid()->SetValue(96);
    row->PosA(1)->SetPosRef(0, 37, "");
    row->PosA(3)->SetPosRef(2, 37, "");
    // An entry's position and its switch are set separately under the same index, here 1 and 3;
    // add or drop both together.
    row->SetChkA(1, true);
    row->SetChkA(3, true);
    root->AddElement(row);

    root->AddElement(Frame());

    auto* kt = new TItemKT();
    kt->Ref()->SetRef(Vektor(700, 400, 0));
    kt->Diameter()->SetValue(60);
    kt->Depth()->SetValue(8);
    kt->ToolDiam()->SetValue(10);
    kt->Tooltype()->SetValue(kRouter);
    kt->Pocket()->SetValue(true);
    root->AddElement(kt);

    auto* rt = new TItemRT();
    rt->Ref()->SetRef(Vektor(400, 425, 0));
    rt->Width()->SetValue(120);
    rt->Height()->SetValue(50);
    rt->Angle()->SetValue(15);
    rt->Radius()->SetValue(6);
    rt->Depth()->SetValue(6);
    rt->ToolDiam()->SetValue(10);
    rt->Tooltype()->SetValue(kRouter);
    rt->Pocket()->SetValue(true);
    root->AddElement(rt);

    auto* groove = new TItemNut();
    // The groove has no Depth() call as the drillings and pockets do: its depth of 4 is the z of
    // both end points. The text below does the same with the z of 2 in its Ref().
    groove->P0()->SetRef(Vektor(100, 460, 4));
    groove->P1()->SetRef(Vektor(260, 460, 4));
    groove->Width()->SetValue(10);
    groove->Tooltype()->SetValue(kRouter);
    groove->Correct()->SetValue(0);
    root->AddElement(groove);

    auto* text = new TItemText();
    text->Text()->SetValue("KORVANE");
    text->Height()->SetValue(30);
    text->Diameter()->SetValue(10);
    text->Tooltype()->SetValue(kRouter);
    text->Ref()->SetRef(Vektor(260, 190, 2));
    TFontData font;
    font.Name = "DejaVu Sans";
    text->SetFont(font);
    root->AddElement(text);

    auto* din = new TItemDIN();
    din->Lines.Add("; a literal block: dwell one second");
    din->Lines.Add("G4 F1");
    din->Ref()->SetRef(Vektor(760, 40, 0));
    root->AddElement(din);

    auto* laser = new TItem2DLaser();
    // The two lines follow the bottom and the right edge of the panel, so 800 and 500 repeat the
    // numbers of SetSize and have to change with them.
    laser->Lines.Add("LINE 0 0 800 0");
    laser->Lines.Add("LINE 800 0 800 500");
    laser->Ref()->SetRef(Vektor(760, 80, 0));
    root->AddElement(laser);

    auto* group = new TItemGruppe();
    group->Info = "Turned pair";
    group->RotPunkt()->SetRef(Vektor(700, 250, 0));
    group->RotGrad()->SetValue(45);
    // The holes are placed as they lie before the turn, 20 to either side of the turning point
    // (700, 250). Turned by 45 degrees they stay 20 away from it, about 14.14 in x and 14.14 in y.
    for (Extended x : {680, 720}) {
        auto* h = new TItemBohrung();
        h->Pos()->SetRef(Vektor(x, 250, 0));
        h->Diameter()->SetValue(8);
        h->Depth()->SetValue(10);
        group->AddElement(h);
    }
    root->AddElement(group);
    return root;
}

std::unique_ptr<TItemPlatte> Edges() {
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(600, 400, 19);
    root->Name = "Demo: edges";
    auto* left = new TItemBohrung();
    left->SetSide(1);
    // The z of 9.5 is half the thickness of 19, so the hole sits in the middle of the edge; with a
    // diameter of 8 it leaves 5.5 of material on either side. The row below uses the same height,
    // and both follow the thickness.
    left->Pos()->SetRef(Vektor(0, 60, 9.5));
    // Takes the same side number as SetSide and comes after SetRef has filled the position it
    // works on.
    SetEdgeRef(1, left->Pos());
    left->Diameter()->SetValue(8);
    left->Depth()->SetValue(30);
    left->SetMirX(true);
    left->SetMirY(true);
    root->AddElement(left);
    auto* row = new TItemLochreihe();
    row->SetSide(2);
    row->Pos()->SetRef(Vektor(50, 0, 9.5));
    SetEdgeRef(2, row->Pos());
    row->SetRichtung(0);
    row->Diameter()->SetValue(8);
    row->Depth()->SetValue(25);
    row->Margin()->SetValue(50);
    row->Grid()->SetValue(128);
    root->AddElement(row);
    auto* top = new TItemBohrung();
    top->Pos()->SetRef(Vektor(300, 200, 0));
    top->Diameter()->SetValue(5);
    // Stands in place of a depth: this is the one drilling here without a Depth() value.
    top->SetThrough(true);
    root->AddElement(top);
    return root;
}

// The panel held on the machine table: a carrier bar with a round cup, a
// rectangular cup turned by 30 degrees, and a console with two cups of the
// machine's console file (its first cup definition).
std::unique_ptr<TItemPlatte> Clamping() {
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(1200, 800, 19);
    root->Name = "Demo: clamping";
    root->ShowSaugerPos = true;
    auto* console = new TItemTraverse();
    root->AddElement(console);
    console->GetPosition()->PosX()->SetValue(250);
    // The cups on the console get only a y, as the x of 250 is set on the console itself. The
    // round cup on the carrier bar is placed the same way, with the bar at x 700.
    for (Extended y : {150, 600}) {
        auto* cup = new TItemSaugerKontur();
        console->AddElement(cup);
        cup->Typ()->SetValue(1);
        cup->GetPosition()->PosY()->SetValue(y);
    }
    auto* carrier = new TItemSaugerTraeger();
    root->AddElement(carrier);
    carrier->GetPosition()->PosX()->SetValue(700);
    carrier->Leng()->SetValue(700);
    auto* round = new TItemSaugerKreis();
    carrier->AddElement(round);
    round->GetPosition()->PosY()->SetValue(200);
    auto* rect = new TItemSaugerRechteck();
    // This cup hangs on the plate directly and not on a bar, so it needs both its x and its y.
    root->AddElement(rect);
    rect->GetPosition()->PosX()->SetValue(1000);
    rect->GetPosition()->PosY()->SetValue(400);
    rect->Drehung()->SetValue(30);
    rect->Breite()->SetValue(160);
    rect->Hoehe()->SetValue(80);
    return root;
}

// Writes the plate as the single top-level item of the file; the pointer is only borrowed. The
// path is printed after the close, so a name in the output means that no step of its writing
// threw.
void Save(TItemPlatte* root, const std::string& path) {
    TStreamer s;
    s.CreateFile(path);
    s.WriteItem(root);
    s.CloseFile();
    std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "demo/ldf";
    try {
        InitItemUnits();
        // The temporary plate lives until the end of its statement, so get() stays valid during
        // Save, and each plate is gone before the next is built and before DoneItemUnits runs. An
        // exception ends the run at its file; those saved earlier stay.
        Save(AllItems().get(), dir + "/ALLITEMS.LDF");
        Save(Edges().get(), dir + "/EDGES.LDF");
        Save(Clamping().get(), dir + "/CLAMPING.LDF");
        DoneItemUnits();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkdemopanels: %s\n", e.what());
        return 1;
    }
    return 0;
}
