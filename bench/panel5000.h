// The benchmark panel of 5,000 items of every kind the views draw, shared by
// the display-list and the editor benchmarks.
#pragma once

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemunits.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typetext.h"

namespace kv::bench {

// The glyph outlines of the text items need a GUI application.
inline void EnsureGui() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_itemdisplay";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Kinds of items of the benchmark panel, as bits of a mask.
namespace kinds {
enum : int { kContours = 1, kDrillings = 2, kRows = 4, kPockets = 8, kTexts = 16, kDin = 32, kAll = 63 };
}  // namespace kinds
using namespace kinds;

// 100 contours of 12 lines and arcs (1,300 items), 2,500 drillings, 200 hole
// rows, 300 each of circular pockets, rectangular pockets and grooves, 20 texts
// and 80 DIN blocks: 5,000 items on a 2,800 x 2,070 panel. A mask without the
// DIN blocks leaves out the items of the kinds it does not name.
inline std::unique_ptr<TItemPlatte> Panel5000(int mask = kAll) {
    EnsureGui();
    InitItemUnits();
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(2800, 2070, 19);
    int n = 0;
    for (int c = 0; c < (mask & kContours ? 100 : 0); ++c, ++n) {
        const Extended x0 = 100 + (c % 10) * 260, y0 = 100 + (c / 10) * 190;
        auto* k = new TItemKontur();
        k->Diameter()->SetValue(10);
        k->Tooltype()->SetValue(3);
        for (int e = 0; e < 6; ++e, n += 2) {
            const Extended x = x0 + e * 30;
            auto* l = new TItemLine();
            l->P0()->SetRef(Vektor(x, y0, 5));
            l->P1()->SetRef(Vektor(x + 20, y0, 5));
            k->AddElement(l);
            auto* a = new TItemArc();
            k->AddElement(a);
            a->SetData1(Vektor(x + 20, y0, 5), Vektor(x + 30, y0, 5), 180, false);
        }
        root->AddElement(k);
    }
    for (int i = 0; i < (mask & kDrillings ? 2500 : 0); ++i, ++n) {
        auto* d = new TItemBohrung();
        d->Pos()->SetRef(Vektor(20 + (i % 100) * 27.5, 30 + (i / 100) * 80, 0));
        d->Diameter()->SetValue(i % 3 ? 5 : 8);
        d->Depth()->SetValue(12);
        root->AddElement(d);
    }
    for (int i = 0; i < (mask & kRows ? 200 : 0); ++i, ++n) {
        auto* row = new TItemLochreihe();
        row->Pos()->SetRef(Vektor(50, 0, 0));
        row->PosA(1)->SetPosRef(0, 37 + i * 10, "");
        row->Diameter()->SetValue(5);
        row->Depth()->SetValue(12);
        row->Margin()->SetValue(50);
        row->Grid()->SetValue(32 * (1 + i % 8));
        root->AddElement(row);
    }
    for (int i = 0; i < (mask & kPockets ? 300 : 0); ++i, n += 3) {
        const Extended x = 40 + (i % 30) * 90, y = 1100 + (i / 30) * 95;
        auto* kt = new TItemKT();
        kt->Ref()->SetRef(Vektor(x, y, 0));
        kt->Diameter()->SetValue(35);
        kt->Depth()->SetValue(8);
        kt->ToolDiam()->SetValue(10);
        kt->Pocket()->SetValue(i % 2 == 0);
        root->AddElement(kt);
        auto* rt = new TItemRT();
        rt->Ref()->SetRef(Vektor(x + 40, y + 40, 0));
        rt->Width()->SetValue(40);
        rt->Height()->SetValue(20);
        rt->Angle()->SetValue(i % 90);
        rt->Depth()->SetValue(6);
        rt->Pocket()->SetValue(i % 2 == 1);
        root->AddElement(rt);
        auto* groove = new TItemNut();
        groove->P0()->SetRef(Vektor(x, y + 70, 4));
        groove->P1()->SetRef(Vektor(x + 80, y + 70, 4));
        groove->Width()->SetValue(4);
        root->AddElement(groove);
    }
    TFontData font;
    font.Name = "DejaVu Sans";
    for (int i = 0; i < (mask & kTexts ? 20 : 0); ++i, ++n) {
        auto* text = new TItemText();
        text->Text()->SetValue("Panel " + std::to_string(i));
        text->Height()->SetValue(25);
        text->Ref()->SetRef(Vektor(100 + (i % 5) * 500, 2000 - (i / 5) * 40, 2));
        text->SetFont(font);
        root->AddElement(text);
    }
    for (; (mask & kDin) && n < 5000; ++n) {
        auto* din = new TItemDIN();
        din->Lines.Add("G4 F1");
        din->Ref()->SetRef(Vektor(2700, 20 + n % 80 * 25, 0));
        root->AddElement(din);
    }
    return root;
}

}  // namespace kv::bench
