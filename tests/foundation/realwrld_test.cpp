// The view transform: fitting, mirrors, the pixel range, clipping, step counts
// of arcs and ellipses, zoom history, XOR drawing and a rendered contour.
#include "foundation/realwrld.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <limits>
#include <memory>

#include "foundation/konturen.h"
#include "tests/foundation/view_env.h"

using namespace kv;

namespace {

// The L suffix keeps the digits that a plain double literal would round away before the value
// reaches Extended.
constexpr Extended kPiL = 3.14159265358979323846264338327950288L;

TVektor V(Extended x, Extended y) { return Vektor(x, y, 0); }

// Fonts need the GUI application object; made once, on first use.
bool EnsureGui() {
    // Qt allows one application object per process, so an existing one is reused. QGuiApplication
    // keeps referring to argc and argv for as long as it lives, which is why they are static.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "foundation_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    // False when the existing object is only a QCoreApplication, which cannot serve fonts; callers
    // that draw text can then skip.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

using kv::test::CountNonWhite;

// A view of the world rectangle on a white image of the given size, Y downwards
// unless asked.
struct View : kv::test::TImageView {
    View(int w, int h, TFRect rect, bool mirrorY = false) : TImageView(w, h, rect, mirrorY) {}
};

}  // namespace

TEST(RealWorld, FitsTheWorldIntoTheScreen) {
    TRealWorld w;
    w.SetScreenRect({0, 0, 800, 400});
    w.SetWorldRect(MakeFRect(V(0, 0), V(600, 400)));
    // The smaller ratio wins so that the whole world stays visible: 800/600 is about 1.33, 400/400
    // is 1. At scale 1 the world fills 600 of 800 columns, and the spare 200 are split into 100 on
    // each side. ViewRect covers the spare columns too, hence its width of 800.
    EXPECT_EQ(w.Scale, 1);
    EXPECT_EQ(w.PixelOffsetX, 100);
    EXPECT_EQ(w.PixelOffsetY, 0);
    EXPECT_EQ(w.ViewRect.P1.x - w.ViewRect.P0.x, 800);
    TPoint p;
    ASSERT_TRUE(w.WorldToScreen(V(0, 0), p));
    EXPECT_EQ(p.X, 100);
    EXPECT_EQ(p.Y, 0);
    w.MirrorY = true;
    ASSERT_TRUE(w.WorldToScreen(V(0, 0), p));
    EXPECT_EQ(p.X, 100);
    EXPECT_EQ(p.Y, 400);
    TVektor back;
    // The way back undoes offset and mirror: (700 - 100) / 1 = 600 across, and row 0 is the top of
    // a mirrored view, so y is 400.
    w.ScreenToWorld({700, 0}, back);
    EXPECT_EQ(back.x, 600);
    EXPECT_EQ(back.y, 400);
    // degenerate rectangles leave the scale at 1
    w.SetWorldRect(MakeFRect(V(0, 0), V(0, 100)));
    EXPECT_EQ(w.Scale, 1);
    EXPECT_EQ(w.PixelOffsetX, 0);
}

// The off-screen picture a view owns is kept at the size of its screen.
TEST(RealWorld, ThePictureFollowsTheScreenSize) {
    TRealWorld w;
    w.SetPicture(new QImage(1, 1, QImage::Format_RGB32));
    // The corners do not start at zero, so the expected 800 by 400 comes from their differences
    // (810 - 10, 420 - 20), not from the right and bottom values.
    w.SetScreenRect({10, 20, 810, 420});
    EXPECT_EQ(w.GetPicture()->size(), QSize(800, 400));
    w.SetScreenSize(300, 200);
    EXPECT_EQ(w.GetPicture()->size(), QSize(300, 200));
    TRealWorld none;  // without a picture there is nothing to resize
    none.SetScreenSize(300, 200);
    EXPECT_EQ(none.GetPicture(), nullptr);
}

TEST(RealWorld, PixelRangeIsTenThousand) {
    TRealWorld w;
    w.SetScreenRect({0, 0, 100, 100});
    w.SetWorldRect(MakeFRect(V(0, 0), V(100, 100)));
    // The odd starting value shows whether a refused point leaves the output alone. The limit
    // itself is already out of range: 9999 maps, 10000 does not.
    TPoint p{-7, -7};
    EXPECT_TRUE(w.WorldToScreen(V(9999, 0), p));
    EXPECT_EQ(p.X, 9999);
    p = {-7, -7};
    EXPECT_FALSE(w.WorldToScreen(V(10000, 0), p));
    EXPECT_EQ(p.X, -7);  // untouched
    struct Box : IPaintBox {
        TPoint ClientOrigin() const override { return {500, 0}; }
    } box;
    // With the box's origin at 500, 9600 would land on 10100 and is refused, while 9400 lands on
    // 9900 and passes.
    w.SetPaintBox(&box);
    EXPECT_FALSE(w.WorldToScreen(V(9600, 0), p));
    EXPECT_TRUE(w.WorldToScreen(V(9400, 0), p));
    EXPECT_EQ(p.X, 9400);  // the origin only limits the range
}

TEST(RealWorld, ZoomHistoryAndRanges) {
    TRealWorld w;
    w.SetScreenRect({0, 0, 200, 100});
    w.SetFullRect(MakeFRect(V(0, 0), V(200, 100)));
    EXPECT_EQ(w.ZoomFactor, 1);
    // The factor is measured against the full rectangle, not the previous view: 200/100 = 2, then
    // 200/50 = 4.
    TFRect first = MakeFRect(V(0, 0), V(100, 50));
    w.ZoomRect(first);
    EXPECT_EQ(w.ZoomFactor, 2);
    w.ZoomRect(MakeFRect(V(0, 0), V(50, 25)));
    EXPECT_EQ(w.ZoomFactor, 4);
    EXPECT_TRUE(w.ZoomPrevious());
    EXPECT_EQ(w.WorldRect.P1.x, 100);
    EXPECT_EQ(w.ZoomFactor, 2);
    // The result tells whether an older view remains, not whether this call moved: it steps back
    // to the full 200 wide view and still returns false, as the history is now empty.
    EXPECT_FALSE(w.ZoomPrevious());
    EXPECT_EQ(w.WorldRect.P1.x, 200);
    EXPECT_EQ(w.ZoomFactor, 1);
    EXPECT_FALSE(w.ZoomPrevious());

    // Kept to show that a refused range leaves the transform as it was.
    Extended scale = w.Scale;
    try {
        w.SetRangeX(5, 5);
        FAIL() << "no error";
    } catch (const ERealWorldError& e) {
        EXPECT_STREQ(e.what(), "zoom range too small");
    }
    EXPECT_EQ(w.Scale, scale);
    // Bounds given in reverse are put in order. A width of 100 on 200 pixels makes the scale 2, so
    // the 100 rows show 50 units, laid around the old middle: 25 to 75.
    w.SetRangeX(150, 50);
    EXPECT_EQ(w.WorldRect.P0.x, 50);
    EXPECT_EQ(w.WorldRect.P1.x, 150);
    EXPECT_EQ(w.WorldRect.P0.y, 25);
    EXPECT_EQ(w.WorldRect.P1.y, 75);
    EXPECT_THROW(w.SetRangeY(1, 1), ERealWorldError);
}

TEST(RealWorld, LinesAreClippedAndKeepTheirLastPixel) {
    View v(100, 100, MakeFRect(V(0, 0), V(100, 100)));
    v.world.Line(V(-50, -500), V(150, -500));  // wholly outside
    // Its ends could not be mapped to pixels at all, so clipping has to happen in world
    // coordinates before the mapping; otherwise the visible middle would be lost.
    v.world.Line(V(-1e6, 50), V(1e6, 50));      // crosses the screen, far beyond the pixel range
    v.world.Line(V(10, 20), V(30, 20));
    QImage img = v.Done();
    for (int x = 0; x < 100; ++x) EXPECT_NE(img.pixel(x, 50), qRgb(255, 255, 255)) << x;
    EXPECT_NE(img.pixel(30, 20), qRgb(255, 255, 255));  // the end pixel is set too
    EXPECT_EQ(img.pixel(31, 20), qRgb(255, 255, 255));
    // The crossing line fills a row of 100, the short one covers 10 to 30 inclusive, which is 21,
    // and the outside line adds nothing.
    EXPECT_EQ(CountNonWhite(img), 100 + 21);
}

TEST(RealWorld, ArcAndEllipseStepCounts) {
    struct Row {
        const char* what;
        Extended sweep;
        int64_t segments;
    };
    // Arcs take a step for each three degrees, 120 to a full turn: a quarter gives 30 and a half
    // 60 whatever its direction. One degree still gets one segment instead of vanishing.
    const Row rows[] = {{"quarter", kPiL / 2, 30}, {"one degree", kPiL / 180, 1}, {"clockwise half", -kPiL, 60}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The circle lies inside the screen, so clipping must not change the number of segments.
        for (bool clip : {false, true}) {
            View v(200, 200, MakeFRect(V(-100, -100), V(100, 100)), true);
            v.world.Clipping = clip;
            int64_t before = v.canvas->LineCount();
            v.world.Arc(V(0, 0), V(50, 0), r.sweep);
            EXPECT_EQ(v.canvas->LineCount() - before, r.segments);
        }
    }
    View v(200, 200, MakeFRect(V(-100, -100), V(100, 100)), true);
    int64_t before = v.canvas->LineCount();
    // The axes are given relative to the centre, the start and end as points. 0.1745 radians is
    // just under ten degrees and takes ten segments, finer than the three-degree steps of Arc.
    v.world.EllipseArc(V(0, 0), V(50, 0), V(0, 25), V(50, 0), V(50 * std::cos(0.1745), 25 * std::sin(0.1745)),
                       false);
    EXPECT_EQ(v.canvas->LineCount() - before, 10);
}

TEST(RealWorld, ArcClippedAtTheScreenEdge) {
    // a circle reaching beyond the right edge: only the part inside is drawn
    View v(200, 200, MakeFRect(V(-100, -100), V(100, 100)), true);
    v.world.Arc(V(80, 0), V(80 + 60, 0), 2 * kPiL);
    QImage img = v.Done();
    int n = CountNonWhite(img);
    // About 219 of the 360 degrees lie left of x = 100, an arc some 229 pixels long; the bound
    // stays well below that because the exact count depends on how the steps are rasterised.
    EXPECT_GT(n, 150);
    EXPECT_NE(img.pixel(120, 100), qRgb(255, 255, 255));  // leftmost point of the circle (x = 20 mm)
    EXPECT_EQ(img.pixel(199, 100), qRgb(255, 255, 255));  // the right part lies beyond the screen
    View u(200, 200, MakeFRect(V(-100, -100), V(100, 100)), true);
    u.world.Arc(V(500, 500), V(560, 500), 2 * kPiL);  // wholly outside
    EXPECT_EQ(CountNonWhite(u.Done()), 0);
}

TEST(RealWorld, TinyCircleIsAFivePixelCross) {
    View v(50, 50, MakeFRect(V(0, 0), V(50, 50)));
    // At scale 1 the radius is below one pixel, so the centre and its four neighbours stand in for
    // the circle and keep it visible.
    v.world.Circle(V(25, 25), 0.3L);
    QImage img = v.Done();
    EXPECT_EQ(CountNonWhite(img), 5);
    EXPECT_NE(img.pixel(24, 25), qRgb(255, 255, 255));
    EXPECT_NE(img.pixel(25, 26), qRgb(255, 255, 255));
}

TEST(RealWorld, RectanglesAndMarksKeepGdiEdges) {
    View v(50, 50, MakeFRect(V(0, 0), V(50, 50)));
    // Without a clear brush the interiors would be filled and the pixel count below would no
    // longer be that of outlines.
    v.canvas->Brush.Style = bsClear;
    v.world.DrawMark(V(10, 10));
    v.world.Rectangle(MakeFRect(V(20, 20), V(30, 25)));
    QImage img = v.Done();
    // the mark covers 8..12 in both directions, the rectangle 20..30 by 20..25 inclusive
    EXPECT_NE(img.pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(13, 12), qRgb(255, 255, 255));
    EXPECT_NE(img.pixel(30, 25), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(31, 25), qRgb(255, 255, 255));
    // The outline of a 5 by 5 mark has 16 pixels; the rectangle is 11 by 6, so two rows of 11 and
    // two sides of 4 between them.
    EXPECT_EQ(CountNonWhite(img), 16 + 2 * 11 + 2 * 4);
}

TEST(RealWorld, XorRubberBandRestoresThePicture) {
    View v(60, 60, MakeFRect(V(0, 0), V(60, 60)));
    v.canvas->Pen.Color = clBlue;
    v.world.Line(V(0, 30), V(59, 30));
    QImage before = v.image.copy();
    v.world.SetXorMode(true);
    EXPECT_EQ(v.canvas->Pen.Mode, pmNotXor);
    v.world.GetPen().Color = clRed;  // set on what will be restored
    // Drawing the same shapes twice in this mode cancels out. The check after the first pass is
    // needed because drawing nothing at all would also leave the picture equal to the copy.
    for (int pass = 0; pass < 2; ++pass) {
        v.world.Rectangle(MakeFRect(V(5, 5), V(40, 50)));
        TVektorArray band(std::vector<TVektor>{V(10, 10), V(50, 20), V(20, 55)});
        v.world.Polyline(band);
        if (pass == 0) {
            EXPECT_NE(v.image, before);
        }
    }
    EXPECT_EQ(v.image, before);
    // Leaving the mode brings back the red set meanwhile, not the blue the pen had on entering.
    v.world.SetXorMode(false);
    EXPECT_EQ(v.canvas->Pen.Color, clRed);
    EXPECT_EQ(v.canvas->Pen.Mode, pmCopy);
}

TEST(RealWorld, PolygonIsClippedAndFilled) {
    View v(100, 100, MakeFRect(V(0, 0), V(100, 100)));
    v.canvas->Brush.Color = clGreen;
    // Three corners lie far beyond the pixel range, yet the part on the screen, the square from 0
    // to 50, must be filled as if they had been mapped.
    v.world.PolygonPoints({V(-1e7, -1e7), V(50, -1e7), V(50, 50), V(-1e7, 50)});
    QImage img = v.Done();
    EXPECT_EQ(img.pixel(25, 25), qRgb(0, 128, 0));
    EXPECT_EQ(img.pixel(75, 75), qRgb(255, 255, 255));
}

TEST(RealWorld, AngleAndDistanceLabels) {
    if (!EnsureGui()) GTEST_SKIP() << "no GUI application";
    View v(200, 200, MakeFRect(V(0, 0), V(200, 200)), true);
    v.world.PaintAngle(V(100, 100), 0, kPiL / 2);
    v.world.PaintAngle(V(100, 100), kPiL, 0.00001L);
    // Checked before the next call, since the later count could not show whether these two had
    // left any pixels.
    EXPECT_EQ(CountNonWhite(v.image), 0);
    v.world.PaintAngle(V(100, 100), 0, kPiL / 4);
    EXPECT_GT(CountNonWhite(v.image), 20);
    EXPECT_EQ(v.canvas->Pen.Color, clBlack);  // tools restored
    TFRect out;
    v.world.DrawText("", V(10, 10), out, 0, 0, clNone, clBlack);
    v.world.DrawText("Kante", V(50, 50), out, 2, 2, clYellow, clBlack);
    // The box comes back in world units and must straddle the x asked for; 49 instead of 50 leaves
    // a unit for rounding.
    EXPECT_LT(out.P0.x, 50);
    EXPECT_GT(out.P1.x, 50);
    EXPECT_GE(out.P0.y, 49);  // above the point in a y-up view
}

TEST(RealWorld, ContourRendersOffscreen) {
    EnsureGui();
    RegisterKonturenClasses();
    // The world is 320 by 160, so the scale is the smaller of 640/320 = 2 and 400/160 = 2.5: two
    // pixels per millimetre.
    View v(640, 400, MakeFRect(V(-20, -20), V(300, 140)), true);
    v.world.Clipping = true;
    TKontur k;
    TVektor c0 = V(0, 0);
    // Each piece starts where the one before ends, or the outline would not close. An arc takes
    // centre, start point and sweep: the first goes from (180, 0) a quarter turn round (180, 20)
    // to (200, 20), where the next line begins. The last arc ends at (20, 0), the start of this
    // line.
    k.AddElement(new TGerade(V(20, 0), V(180, 0), clBlue, 0));
    k.AddElement(new TBogen(V(180, 20), V(180, 0), kPiL / 2, clBlue, 0));
    k.AddElement(new TGerade(V(200, 20), V(200, 80), clBlue, 0));
    k.AddElement(new TBogen(V(180, 80), V(200, 80), kPiL / 2, clBlue, 0));
    k.AddElement(new TGerade(V(180, 100), V(110, 100), clBlue, 0));
    // The negative sweep runs clockwise from (110, 100) below the centre to (70, 100), so its
    // deepest point is (90, 80), which is looked up in the picture at the end.
    k.AddElement(new TBogen(V(90, 100), V(110, 100), -kPiL, clRed, 0));  // a notch
    k.AddElement(new TGerade(V(70, 100), V(20, 100), clBlue, 0));
    k.AddElement(new TBogen(V(20, 80), V(20, 100), kPiL / 2, clBlue, 0));
    k.AddElement(new TGerade(V(0, 80), V(0, 20), clBlue, 0));
    k.AddElement(new TBogen(V(20, 20), V(0, 20), kPiL / 2, clBlue, 0));
    k.GetTopology();
    ASSERT_TRUE(k.Closed);
    auto* rapid = new TGerade(V(220, 0), V(280, 120), clGray, 0);
    rapid->Feed = -1;  // rapid move: dashed
    TKontur extra;
    // These pieces do not join into an outline, so they are kept apart from the closed contour.
    extra.NoSort = true;
    extra.AddElement(rapid);
    extra.AddElement(TKreis::InitRadius(V(250, 40), 15, clGreen, 0));
    TVektor pts[] = {V(230, 90), V(250, 110), V(270, 90), V(290, 110)};
    extra.AddElement(new TPolyline(pts, clFuchsia, 0));
    auto* wide = new TGerade(V(-40, -10), V(400, -10), clMaroon, 0);
    wide->Width = 1;  // two pixels at this scale, clipped at both ends
    extra.AddElement(wide);
    k.Draw(v.world);
    k.Vermass(v.world);
    extra.Draw(v.world);
    QImage img = v.Done();
    // beside the test's other pictures, in the folder it runs in
    QDir().mkpath("screenshots");
    const std::string path = QDir::current().absoluteFilePath("screenshots/kontur_view.png").toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(path)));
    std::printf("rendered %s\n", path.c_str());
    // blue outline on the bottom edge, red notch bottom at (90, 80) mm
    TPoint p;
    ASSERT_TRUE(v.world.WorldToScreen(V(100, 0), p));
    EXPECT_EQ(img.pixel(p.X, p.Y), qRgb(0, 0, 255));
    ASSERT_TRUE(v.world.WorldToScreen(V(90, 80), p));
    EXPECT_EQ(img.pixel(p.X, p.Y), qRgb(255, 0, 0));
    // The rounding of radius 20 passes about 8 mm from the corner, some 16 pixels here, so a stray
    // outline pixel cannot be excused by rounding.
    ASSERT_TRUE(v.world.WorldToScreen(c0, p));
    EXPECT_EQ(img.pixel(p.X, p.Y), qRgb(255, 255, 255));  // the rounded corner leaves the corner free
}

TEST(RealWorld, DrawingNeverRaisesForPointsBeyondThePixelRange) {
    View v(100, 100, MakeFRect(V(0, 0), V(100, 100)));
    // With clipping off, the far points reach WorldToScreen as they are and are refused there;
    // drawing has to cope with that refusal.
    v.world.Clipping = false;
    EXPECT_NO_THROW(v.world.Ellipse(V(50, 50), V(1e6, 0), V(0, 30)));
    EXPECT_NO_THROW(v.world.EllipseArc(V(50, 50), V(1e6, 0), V(0, 30), V(50, 80), V(1e6 + 50, 50), false));
    EXPECT_NO_THROW(v.world.Arc(V(50, 50), V(1e6, 50), kPiL));
    EXPECT_GT(CountNonWhite(v.Done()), 0);  // what maps is still drawn
}

TEST(RealWorld, SweepsBeyondOneTurnDrawAtMostTheFullCircle) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    const Extended inf = std::numeric_limits<Extended>::infinity();
    struct Row {
        const char* what;
        Extended sweep;
        int64_t segments;
    };
    // The count is capped at one turn's 120 segments, so 1e300 neither overflows it nor loops for
    // ages. Sweeps that are no finite number draw nothing.
    const Row rows[] = {{"full turn", 2 * kPiL, 120},   {"two turns", -4 * kPiL, 120},
                        {"absurd value", 1e300L, 120}, {"not a number", nan, 0},
                        {"infinite", inf, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (bool clip : {false, true}) {
            View v(200, 200, MakeFRect(V(-100, -100), V(100, 100)));
            v.world.Clipping = clip;
            EXPECT_NO_THROW(v.world.Arc(V(0, 0), V(50, 0), r.sweep));
            EXPECT_EQ(v.canvas->LineCount(), r.segments);
        }
    }
    View v(200, 200, MakeFRect(V(-100, -100), V(100, 100)));
    // Here only the absence of an exception is checked, for an axis and for a start point that are
    // not a number.
    EXPECT_NO_THROW(v.world.Ellipse(V(0, 0), V(nan, 0), V(0, 20)));
    EXPECT_NO_THROW(v.world.EllipseArc(V(0, 0), V(40, 0), V(0, 20), V(nan, 0), V(0, 20), false));
}

TEST(RealWorld, ArcElementDrawsItsOwnPieceInEveryMirroring) {
    for (bool mirrorY : {false, true}) {
        SCOPED_TRACE(mirrorY);
        // Both sweeps start at (40, 0) and end at (0, 40), +90 and -270 degrees, and together make
        // the full circle. If mirroring swapped the direction, the other piece would be drawn
        // although both ends were right.
        for (Extended sweep : {kPiL / 2, -1.5L * kPiL}) {
            SCOPED_TRACE(double(sweep));
            View v(100, 100, MakeFRect(V(-50, -50), V(50, 50)), mirrorY);
            TBogen b(V(0, 0), V(40, 0), sweep, clNone, 0);
            b.Draw(v.world);
            QImage img = v.Done();
            // The point goes through the same transform as the arc, so the check holds for both
            // mirrorings; the 3 by 3 neighbourhood allows for rounding.
            auto drawnNear = [&](Extended angle) {
                TPoint p;
                v.world.WorldToScreen(V(40 * std::cos(angle), 40 * std::sin(angle)), p);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (img.pixel(p.X + dx, p.Y + dy) != qRgb(255, 255, 255)) return true;
                return false;
            };
            // the quarter runs through 45 degrees, its clockwise complement through 225
            EXPECT_EQ(drawnNear(kPiL / 4), sweep > 0);
            EXPECT_EQ(drawnNear(1.25L * kPiL), sweep < 0);
        }
    }
}

TEST(RealWorld, UpdateBracketSignalsOnce) {
    TRealWorld w;
    int calls = 0;
    w.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &w);
        ++calls;
    };
    w.Changed();
    EXPECT_EQ(calls, 1);
    // Brackets nest: the inner EndUpdate stays silent, and the two changes made inside come out as
    // a single signal when the outer one closes.
    w.BeginUpdate();
    w.BeginUpdate();
    w.Changed();
    w.Changed();
    w.EndUpdate();
    EXPECT_EQ(calls, 1);
    w.EndUpdate();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(w.ChangePending);
    int32_t a = 7, b = 3;
    OrderInts(a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 7);
}

TEST(RealWorld, ArcThroughThreePoints) {
    View v(100, 100, MakeFRect(V(-50, -50), V(50, 50)), true);
    int64_t before = v.canvas->LineCount();
    v.world.Arc3Points(V(40, 0), V(0, 40), V(-40, 0));
    // From (40, 0) through (0, 40) to (-40, 0) is a half turn, so 60 steps of three degrees.
    EXPECT_EQ(v.canvas->LineCount() - before, 60);
    QImage img = v.Done();
    EXPECT_NE(img.pixel(50, 10), qRgb(255, 255, 255));  // (0, 40) in a y-up view
}

TEST(RealWorld, ColoursUseTheWindowsByteOrder) {
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    // Red sits in the lowest byte and blue in the third: 0x336699 reads as blue 0x33, green 0x66,
    // red 0x99.
    EXPECT_EQ(ToQColor(0x00336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(ToQColor(clBtnFace), QColor(240, 240, 240));
    EXPECT_EQ(RGBToColor(0x99, 0x66, 0x33), 0x00336699);
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
}

TEST(RealWorld, EllipseClippedAtTheScreenEdge) {
    View v(200, 200, MakeFRect(V(-100, -100), V(100, 100)), true);
    v.world.Ellipse(V(60, 0), V(80, 0), V(0, 40));  // reaches x = 140 mm, beyond the right edge
    QImage img = v.Done();
    EXPECT_NE(img.pixel(80, 100), qRgb(255, 255, 255));   // leftmost point, x = -20 mm
    EXPECT_NE(img.pixel(160, 60), qRgb(255, 255, 255));   // top, (60, 40) mm
    // Column 199 is x = 99, which the outline crosses once above and once below the axis, at about
    // y = 35 and -35.
    int right = 0;
    for (int y = 0; y < 200; ++y)
        if (img.pixel(199, y) != qRgb(255, 255, 255)) ++right;
    EXPECT_GE(right, 2);  // the two pieces leave the screen at its right edge
    View u(200, 200, MakeFRect(V(-100, -100), V(100, 100)), true);
    // Its leftmost point is 400 - 80 = 320, far beyond the edge at 100, so no pixel may be set.
    u.world.Ellipse(V(400, 0), V(80, 0), V(0, 40));
    EXPECT_EQ(CountNonWhite(u.Done()), 0);
}
