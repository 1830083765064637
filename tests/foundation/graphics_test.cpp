// The canvas writes lines, ellipses and pixels of plain 32-bit images itself;
// every picture must stay the one the painter draws. A 32-bit image with an
// alpha channel (not written directly) is the painter's reference.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "foundation/graphics.h"
#include "tests/foundation/seeded.h"

namespace {

using namespace kv;

void EnsureGui() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "foundation_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Opaque noise, so the mixing modes show every bit they change.
QImage Noise(int w, int h, QImage::Format format, uint32_t seed) {
    QImage img(w, h, format);
    test::TSeededUniform rng{seed};
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | (rng.Bits32() & 0xFFFFFF);
    }
    return img;
}

// A random mix of what the views draw, many of it crossing the image's edges.
void Scribble(TCanvas& c, uint32_t seed) {
    test::TSeededUniform rng{seed};
    auto coord = [&](int range) { return int32_t(rng.Int(-40, range + 39)); };
    auto color = [&] { return TColor(rng.Bits32() & 0xFFFFFF); };
    const TPenMode modes[] = {pmCopy, pmNotXor, pmXor, pmNot};
    for (int i = 0; i < 600; ++i) {
        c.Pen.Color = color();
        c.Pen.Mode = modes[rng.Int(0, 3)];
        c.Pen.Width = rng.Chance(1.0 / 8) ? 3 : int32_t(rng.Int(0, 1));
        c.Pen.Style = rng.Chance(1.0 / 10) ? psClear : rng.Chance(1.0 / 12) ? psDash : psSolid;
        c.Brush.Color = color();
        c.Brush.Style = rng.Chance(0.5) ? bsSolid : bsClear;
        switch (rng.Int(0, 3)) {
            case 0:
            case 1:
                c.MoveTo(coord(160), coord(120));
                c.LineTo(coord(160), coord(120));
                break;
            case 2: {
                const int32_t l = coord(160), t = coord(120);
                c.Ellipse(l, t, l + int32_t(rng.Int(0, 59)), t + int32_t(rng.Int(0, 59)));
                break;
            }
            default: c.SetPixel(coord(160), coord(120), color());
        }
    }
}

int DifferentPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        auto* ra = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        auto* rb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) n += (ra[x] | 0xFF000000u) != (rb[x] | 0xFF000000u);
    }
    return n;
}

TEST(Canvas, WrittenPixelsAreThePaintersPixels) {
    EnsureGui();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        QImage direct = Noise(160, 120, QImage::Format_RGB32, seed);
        QImage premultiplied = Noise(160, 120, QImage::Format_ARGB32_Premultiplied, seed);
        QImage painted = Noise(160, 120, QImage::Format_ARGB32, seed);
        for (QImage* img : {&direct, &premultiplied, &painted}) {
            TCanvas c(img);
            Scribble(c, seed);
        }
        EXPECT_EQ(DifferentPixels(direct, painted), 0) << "seed " << seed;
        EXPECT_EQ(DifferentPixels(premultiplied, painted), 0) << "seed " << seed;
    }
}

// The painter's flat and narrow ellipses reach a few pixels past their box at
// the ends; the written ellipse holds those pixels too.
TEST(Canvas, FlatEllipsesKeepThePaintersEnds) {
    EnsureGui();
    struct Case {
        int32_t w, h;
        TPenStyle pen;
        TBrushStyle brush;
    };
    const Case cases[] = {{48, 4, psSolid, bsClear}, {54, 6, psSolid, bsSolid}, {37, 6, psSolid, bsSolid},
                          {60, 3, psClear, bsSolid}, {4, 48, psSolid, bsClear},  {6, 54, psSolid, bsSolid},
                          {90, 2, psSolid, bsSolid}, {2, 90, psSolid, bsClear},  {30, 30, psSolid, bsSolid}};
    for (const Case& k : cases) {
        QImage direct = Noise(120, 120, QImage::Format_RGB32, 3);
        QImage painted = Noise(120, 120, QImage::Format_ARGB32, 3);
        for (QImage* img : {&direct, &painted}) {
            TCanvas c(img);
            c.Pen.Style = k.pen;
            c.Pen.Color = clRed;
            c.Brush.Style = k.brush;
            c.Brush.Color = clBlue;
            const int32_t l = 60 - k.w / 2, t = 60 - k.h / 2;
            c.Ellipse(l, t, l + k.w, t + k.h);
        }
        EXPECT_EQ(DifferentPixels(direct, painted), 0) << k.w << " x " << k.h;
    }
}

// NOT-XOR drawn twice restores the picture (rubber bands rely on it).
TEST(Canvas, NotXorTwiceRestoresThePicture) {
    EnsureGui();
    const QImage before = Noise(100, 80, QImage::Format_RGB32, 7);
    QImage img = before;
    for (int pass = 0; pass < 2; ++pass) {
        TCanvas c(&img);
        c.Pen.Mode = pmNotXor;
        c.Pen.Color = clRed;
        c.MoveTo(-20, 5);
        c.LineTo(130, 70);
        c.LineTo(10, 60);
        c.LineTo(10, 60);
    }
    EXPECT_EQ(DifferentPixels(img, before), 0);
}

// A clip or a transform leaves the drawing to the painter, which honours them.
TEST(Canvas, ClipAndTransformStillHold) {
    EnsureGui();
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setClipRect(0, 0, 30, 60);
        p.translate(5, 0);
        TCanvas c(&p);
        c.Pen.Color = clBlack;
        c.MoveTo(0, 10);
        c.LineTo(60, 10);
        c.Brush.Color = clBlue;
        c.Ellipse(20, 20, 50, 50);
    }
    EXPECT_EQ(img.pixel(4, 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(5, 10), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(29, 10), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(30, 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(29, 40), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(31, 40), qRgb(255, 255, 255));
}

// The canvas's own painter clipped through Painter() after drawing began.
TEST(Canvas, ClipSetThroughThePainterAfterDrawing) {
    EnsureGui();
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        TCanvas c(&img);
        c.Pen.Color = clBlack;
        c.MoveTo(0, 10);
        c.LineTo(60, 10);
        c.Painter()->setClipRect(0, 0, 30, 60);
        c.MoveTo(0, 20);
        c.LineTo(60, 20);
        c.Painter()->setClipping(false);
        c.MoveTo(0, 30);
        c.LineTo(60, 30);
    }
    EXPECT_EQ(img.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(29, 20), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(30, 20), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(50, 30), qRgb(0, 0, 0));
}

}  // namespace
