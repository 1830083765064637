// The head picture: sizes and reach by tool kind, the outlines of the heads
// and tools built from the machine, the tool offset, the hide counter with
// its not-XOR drawing; and a playback rendered with its trail and head.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "machine/simulate.h"
#include "tests/foundation/view_env.h"
#include "tests/machine/gui_env.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

double D(Extended x) { return static_cast<double>(x); }

// A view of the world rectangle on a white image, Y upwards.
struct View : test::TImageView {
    using TImageView::TImageView;
    int NonWhite() const { return test::CountNonWhite(image); }
    void Save(const std::string& name) {
        const std::filesystem::path dir = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(dir);
        image.save(QString::fromStdString((dir / name).string()));
    }
};

// A square head picture of 200 x 120 mm about the head's origin.
const char* const kHeadDxf =
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\n0\n10\n-100\n20\n-60\n30\n0\n11\n100\n21\n-60\n31\n0\n"
    "0\nLINE\n8\n0\n10\n100\n20\n-60\n30\n0\n11\n100\n21\n60\n31\n0\n"
    "0\nLINE\n8\n0\n10\n100\n20\n60\n30\n0\n11\n-100\n21\n60\n31\n0\n"
    "0\nLINE\n8\n0\n10\n-100\n20\n60\n30\n0\n11\n-100\n21\n-60\n31\n0\n"
    "0\nENDSEC\n0\nEOF\n";

// The POST fixture machine with pictures for the router and the drilling
// head, and tools in the drilling head's places: 8 mm drills in 3 to 5, a
// 5 mm drill in the side spindle 6; the router holds tool 3 (10 mm).
struct HeadMachine {
    HeadMachine() {
        env.env.WriteFile("HEAD.DXF", kHeadDxf);
        std::string mas = env.env.ReadFile("POST.MAS");
        for (const char* head : {"[HEAD1]", "[HEAD2]"}) {
            const size_t at = mas.find(head);
            mas.insert(mas.find('\n', at) + 1, "Image=HEAD.DXF\r\n");
        }
        env.env.WriteFile("POST.MAS", mas);
        machine = env.Machine();
        TMaschDef* def = machine->Def();
        TToolList* tools = def->ToolList();
        for (int p : {3, 4, 5}) def->PlaceByNr(p)->SetTool(tools->ToolByNr(1));
        def->PlaceByNr(6)->SetTool(tools->ToolByNr(2));
        def->PlaceByNr(1)->SetTool(tools->ToolByNr(3));
    }
    test::PostEnv env;
    std::unique_ptr<TBase840D> machine;
};

int Count(const TKontur* k, bool circles) {
    int n = 0;
    for (TElement* e = k ? k->Head() : nullptr; e; e = e->Next())
        if ((dynamic_cast<TKreis*>(e) != nullptr) == circles) ++n;
    return n;
}

TEST(ToolDraw, SizeAndReachByKind) {
    const struct {
        const char* what;
        int kind, direction;
        double size, reach;
    } kCases[] = {
        {"vertical drill", 0, 0, 8, 50},
        {"side drill draws no size", 0, 1, 0, 50},
        {"vertical saw: its half width", 2, 0, 50, 4},
        {"saw on a side spindle: its diameter", 2, 3, 8, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        TToolDraw t;
        t.SetTool(-1, c.kind, c.direction, 8, 50, TVektor{}, nullptr);
        EXPECT_EQ(D(t.ToolSize()), c.size);
        EXPECT_EQ(D(t.ToolReach()), c.reach);
    }
}

TEST(ToolDraw, OutlinesOfAMultiSpindleHead) {
    HeadMachine m;
    TToolDraw t;
    t.SetMachine(m.machine.get());
    t.SetTool(3, 0, 0, 8, 60, TVektor{}, nullptr);
    // The drilling head is the own head: its picture, its four tools and the
    // tool of the change itself; the router's picture is among the others.
    EXPECT_EQ(D(t.HeadRef().x), 500.0);
    ASSERT_NE(t.OwnHead(), nullptr);
    EXPECT_EQ(Count(t.OwnHead(), true), 4);       // places 3, 4, 5 and the own tool
    EXPECT_EQ(Count(t.OwnHead(), false), 4 + 3);  // the picture and three sides of the side spindle
    ASSERT_NE(t.OtherHeads(), nullptr);
    EXPECT_EQ(Count(t.OtherHeads(), false), 4);
    TVektor mn, mx;
    t.OtherHeads()->Head()->GetMinMax(mn, mx);
    EXPECT_EQ(D(mn.x), -100.0);  // the router sits at the machine's origin
    // Tools sit where their places are, seen from the own place.
    std::vector<double> xs;
    for (TElement* e = t.OwnHead()->Head(); e; e = e->Next())
        if (auto* k = dynamic_cast<TKreis*>(e)) {
            xs.push_back(D(k->PM.x));
            EXPECT_EQ(D(k->Radius), 4.0);
        }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{0, 0, 32, 64}));
    // The rendered picture stands at the head's place.
    ASSERT_NE(t.Rendered(), nullptr);
    EXPECT_EQ(t.Rendered()->Size(), t.OwnHead()->Size());
    // A spindle list of a change replaces the own tool.
    std::vector<TToolAdd> spindles{TToolAdd{TVektor{}, TVektor{10, 0, 0}, 0, 6, 30, 0, 0},
                                   TToolAdd{TVektor{}, TVektor{-10, 0, 0}, 0, 6, 30, 0, 0}};
    t.SetTool(1, 1, 0, 10, 40, TVektor{}, &spindles);
    EXPECT_EQ(Count(t.OwnHead(), true), 2);
    // No machine or no place: no picture.
    t.SetTool(-1, 0, 0, 8, 60, TVektor{}, nullptr);
    EXPECT_EQ(t.OwnHead(), nullptr);
    EXPECT_EQ(t.Rendered(), nullptr);
}

TEST(ToolDraw, ToolOffsetAndPositions) {
    HeadMachine m;
    TToolDraw t;
    t.SetMachine(m.machine.get());
    t.SetTool(1, 1, 0, 10, 40, TVektor{10, 0, -5}, nullptr);
    t.SetToolAngle(90);
    t.SetOffsetMode(true);
    // The aggregate turned by the tool angle, raised by the reach along the
    // spindle, added to the head's reference point.
    const TVektor dir = VektorFromDirection(0);
    EXPECT_NEAR(D(t.ToolOffset().x), 0, 1e-12);
    EXPECT_NEAR(D(t.ToolOffset().y), 10, 1e-12);
    EXPECT_NEAR(D(t.ToolOffset().z), D(-5 + 40 * dir.z), 1e-12);
    // The picture is placed by the head; the tool point comes back whole.
    t.SetPosition(TVektor{300, 200, 0});
    EXPECT_NEAR(D(t.GetToolPosition().x), 300, 1e-12);
    EXPECT_NEAR(D(t.GetToolPosition().y), 200, 1e-12);
    EXPECT_NEAR(D(t.Position().y), 190, 1e-12);
    t.SetZ(-10);
    EXPECT_NEAR(D(t.GetToolPosition().z), -10, 1e-12);
    t.SetDynamic(true);
    EXPECT_NEAR(D(t.ToolOffset().z), 40, 1e-12);
}

TEST(ToolDraw, DrawingTwiceErasesThePicture) {
    test::EnsureGuiApp();
    HeadMachine m;
    View v(400, 300, MakeFRect(Vektor(-200, -300, 0), Vektor(1000, 600, 0)));
    TToolDraw t;
    t.SetWorld(&v.world);
    t.SetMachine(m.machine.get());
    t.SetTool(3, 0, 0, 8, 60, TVektor{}, nullptr);
    t.SetPosition(TVektor{0, 0, 0});
    EXPECT_FALSE(t.Visible());
    EXPECT_EQ(v.NonWhite(), 0);  // a new picture stays hidden until shown
    t.EndUpdate();
    const int shown = v.NonWhite();
    EXPECT_GT(shown, 100);

    t.SetPosition(TVektor{100, 50, 0});  // moves: the old place is erased
    EXPECT_GT(v.NonWhite(), 100);
    t.SetAngle(45);
    t.BeginUpdate();
    EXPECT_EQ(v.NonWhite(), 0);
    t.BeginUpdate();  // nested
    t.EndUpdate();
    EXPECT_EQ(v.NonWhite(), 0);
    t.EndUpdate();
    EXPECT_GT(v.NonWhite(), 100);
}

TEST(ToolDraw, RenderedPlaybackWithTrailAndHead) {
    test::EnsureGuiApp();
    HeadMachine m;
    TBase840D& machine = *m.machine;
    machine.Panel().SetPanel(TVektor{}, 600, 400, 19);
    View v(640, 480, MakeFRect(Vektor(-150, -150, 0), Vektor(750, 550, 0)));
    TSimulator sim;
    int64_t now = 0;
    sim.SetClock([&] { return now; });
    sim.SetWorld(&v.world);
    sim.Build(&machine, TStringList());
    // The router: a pocket outline 10 mm deep and a plunge above the panel.
    TToolPlaceRec tool;
    machine.Def()->GetToolPlaceData(1, tool);
    sim.AddToolChange(tool, TVektor{0, 0, 100}, 0);
    sim.RapidTo(TVektor{100, 100, 5}, 0);
    sim.AddLine(TVektor{100, 100, -10}, 3000, 0);
    sim.AddLine(TVektor{500, 100, -10}, 6000, 0);
    sim.AddLine(TVektor{500, 300, -10}, 6000, 0);
    sim.AddLine(TVektor{300, 300, -10}, 6000, 0);
    sim.RapidTo(TVektor{300, 300, 20}, 0);
    sim.RapidTo(TVektor{650, 250, 20}, 0);  // leaves the panel above it
    sim.AddLine(TVektor{650, 250, -5}, 3000, 0);
    sim.RapidTo(TVektor{650, 250, 50}, 0);
    // The drilling head: three spindles drill at once.
    TToolPlaceRec drill;
    machine.Def()->GetToolPlaceData(3, drill);
    sim.AddToolChange(drill, TVektor{200, 200, 5}, 0);
    sim.AddVerticalDrill(2000, -25);
    sim.Start();
    ASSERT_TRUE(sim.Running());
    for (now = 0; sim.Running() && now < 100000; now += 40) sim.IdleStep();
    EXPECT_FALSE(sim.Running());
    // Every element that starts or ends below the surface: plunge, three cuts,
    // the way up, the plunge beside the panel and its way up, the drilling.
    EXPECT_EQ(sim.Trail().Size(), 8);
    sim.HeadPicture().EndUpdate();  // the head stays where the playback ended
    v.image.fill(Qt::white);
    sim.DrawAll();
    // The trail is yellow and stays inside the panel.
    int yellow = 0, yellowOutside = 0;
    TPoint panelEnd;
    ASSERT_TRUE(v.world.WorldToScreen(Vektor(600, 0, 0), panelEnd));
    for (int y = 0; y < v.image.height(); ++y)
        for (int x = 0; x < v.image.width(); ++x)
            if (v.image.pixel(x, y) == qRgb(255, 255, 0)) ++yellow, yellowOutside += x > panelEnd.X;
    EXPECT_GT(yellow, 2000);
    EXPECT_EQ(yellowOutside, 0);
    v.Save("sim_playback.png");
}

}  // namespace
}  // namespace kv
