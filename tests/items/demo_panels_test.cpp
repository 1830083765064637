// The demo panels: every kind of item (machining, cups and consoles) loads from the native file,
// survives a save, draws into every target, and the demo frame's elements join
// into one closed path. The panel is also rendered to "demo_allitems.png" in the
// test's folder for a look.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <set>

#include "foundation/dxfdatei.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/streamer.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"
#include "items/typetext.h"
#include "tests/items/gui_env.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::MItemTest;

// TColor holds red in its lowest byte, then green, then blue, so 0x0000FF becomes red 255. qRgb
// sets full alpha, which lets the result be compared directly with a pixel of an RGB32 image.
QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The path starts at the source folder fixed at build time, so the working directory does not
// matter. The caller owns the returned tree.
std::unique_ptr<TItemBase> LoadDemo(const std::string& name) {
    TStreamer s;
    s.OpenFile(std::string(KV_SOURCE_DIR) + "/demo/ldf/" + name);
    return s.ReadItem(nullptr);
}

// Walks the tree depth first and only adds to the two sets, so one pair can gather several files.
// A plate's panel is fetched through Panel(), which may be null, and its class name is entered
// separately.
void Collect(TItemBase* item, std::set<std::string>& kinds, std::set<int32_t>& arcTypes) {
    kinds.insert(item->ClassName());
    if (auto* a = dynamic_cast<TItemArc*>(item)) arcTypes.insert(a->DefType());
    if (auto* p = dynamic_cast<TItemPlatte*>(item); p && p->Panel()) kinds.insert(p->Panel()->ClassName());
    if (auto* l = dynamic_cast<TItemBaseList*>(item))
        for (TItemBase* c : *l->Items()) Collect(c, kinds, arcTypes);
}

class DemoPanelTest : public MItemTest {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test here runs without the
    // GUI application.
    void SetUp() override {
        MItemTest::SetUp();
        ASSERT_TRUE(test::EnsureGuiApp());
    }
};

TEST_F(DemoPanelTest, EveryKindOfItemIsThere) {
    // Both sets are shared by the three files: a kind has to occur in just one of them.
    std::set<std::string> kinds;
    std::set<int32_t> arcTypes;
    for (const char* f : {"ALLITEMS.LDF", "EDGES.LDF", "CLAMPING.LDF"}) {
        auto root = LoadDemo(f);
        ASSERT_TRUE(root) << f;
        Collect(root.get(), kinds, arcTypes);
    }
    for (const char* k : {"TItemPlatte", "TItemPanel", "TItemGruppe", "TItemKontur", "TItemLine", "TItemArc",
                          "TItemPolyline", "TItemCornice", "TItemEllipse", "TItemBohrung", "TItemLochreihe",
                          "TItemKT", "TItemRT", "TItemNut", "TItemDIN", "TItem2DLaser", "TItemText", "TItemSaugerKreis",
                          "TItemSaugerRechteck", "TItemSaugerKontur", "TItemSaugerTraeger", "TItemTraverse"})
        EXPECT_EQ(kinds.count(k), 1u) << k;
    // Compared as a whole set, so an arc type outside 0 to 3 fails as well as a missing one.
    EXPECT_EQ(arcTypes, (std::set<int32_t>{0, 1, 2, 3}));
}

TEST_F(DemoPanelTest, SavingKeepsThePanel) {
    auto root = LoadDemo("ALLITEMS.LDF");
    TMemoryStream a, b;
    WriteItemBase(a, root.get());
    // Writing leaves the position at the end; without going back to 0 the read would find nothing.
    a.SetPosition(0);
    auto back = ReadItemBase(a, nullptr);
    WriteItemBase(b, back.get());
    // The two saves are compared with each other byte for byte, not with the file on disk.
    EXPECT_EQ(a.Bytes(), b.Bytes());
}

TEST_F(DemoPanelTest, TheFrameIsOneClosedPath) {
    auto root = LoadDemo("ALLITEMS.LDF");
    auto* platte = dynamic_cast<TItemPlatte*>(root.get());
    ASSERT_TRUE(platte);
    TItemKontur* frame = nullptr;
    // There is no break, so the last child named "Frame" counts. If it is not a contour the cast
    // gives null and the assertion below stops the test.
    for (TItemBase* c : *platte->Items())
        if (c->Info == "Frame") frame = dynamic_cast<TItemKontur*>(c);
    ASSERT_TRUE(frame);
    auto r = Records(frame);
    ASSERT_GE(r.size(), 14u);
    EXPECT_EQ(r.front().RecType, rtContourBegin);
    EXPECT_EQ(r.back().RecType, rtContourEnd);
    // In an arc record P1 is the centre and P2 the start, while a line runs from P1 to P2. The
    // arc's end is its start turned by Angle about the centre: centre (0,0), start (10,0) and half
    // a turn end at (-10,0).
    auto startOf = [](const TxParRec& e) { return e.RecType == rtArc ? e.P2 : e.P1; };
    auto endOf = [](const TxParRec& e) { return e.RecType == rtArc ? DrehVektor(e.Angle, e.P2, e.P1) : e.P2; };
    TVektor at = r.front().P1;
    // The begin and end records are left out, so 14 records give elements 1 to 12. Each must start
    // where the previous one ended, the first at the contour's starting point.
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(static_cast<double>(Abstand(startOf(r[i]), at)), 0.01);
        EXPECT_NEAR(r[i].Depth, 10, 1e-9);
        at = endOf(r[i]);
    }
    // After the loop `at` is the end of the last element; meeting the starting point again is what
    // closes the path.
    EXPECT_LT(static_cast<double>(Abstand(at, r.front().P1)), 0.01);
}

TEST_F(DemoPanelTest, DrawsIntoEveryTargetAndShows) {
    auto root = LoadDemo("ALLITEMS.LDF");
    test::TRecorder nc;
    root->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&nc)));
    const std::vector<int32_t> all = nc.Types();
    const std::set<int32_t> types(all.begin(), all.end());
    for (int32_t t : {rtWorkpiece, rtDrilling, rtGroove, rtCircPocket, rtRectPocket, rtContourBegin, rtLine, rtArc,
                      rtDinText, rtContourEnd})
        EXPECT_EQ(types.count(t), 1u) << t;
    dxfdatei::TDxfFile dxf;
    root->Draw(TDrawTarget(&dxf));
    EXPECT_GT(dxf.Entities.size(), 20u);
    TKontur k;
    root->Draw(TDrawTarget(&k));
    EXPECT_GE(k.Size(), 4);  // the panel's outline at least

    TDispList list;
    root->Draw(TDrawTarget(&list));
    EXPECT_GT(list.Count(), 40);
    // Each call draws the same list through a new canvas and world, so two results can differ only
    // through the pixel format.
    auto render = [&](QImage::Format format) {
        QImage image(1000, 660, format);
        image.fill(Qt::white);
        TCanvas canvas(&image);
        TRealWorld world;
        world.SetCanvas(&canvas);
        world.MirrorY = true;  // the top view: Y up, as the editor shows it
        world.SetScreenRect({0, 0, 1000, 660});
        world.SetWorldRect(MakeFRect(Vektor(-20, -60, 0), Vektor(840, 540, 0)));
        list.Draw(world);
        return image;
    };
    const QImage image = render(QImage::Format_RGB32);
    EXPECT_TRUE(image.save("demo_allitems.png"));
    // the canvas writes this image itself; the painter alone draws one with alpha: same picture
    EXPECT_EQ(image, render(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32));
    // Counts exact matches only: a pixel blended with its background does not add to the sum.
    int milled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) milled += image.pixel(x, y) == Rgb(Colors.FraesLinie);
    EXPECT_GT(milled, 1000);
}

}  // namespace
}  // namespace kv
