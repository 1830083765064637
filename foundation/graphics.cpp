#include "foundation/graphics.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace kv {

namespace {

// Usual Windows values of the system colours the program names.
uint32_t SystemColorRGB(int index) {
    switch (index) {
        case 5: return 0xFFFFFF;   // window
        case 8: return 0x000000;   // window text
        case 13: return 0xD77800;  // highlight
        case 15: return 0xF0F0F0;  // button face
        default: return 0xC0C0C0;
    }
}

Qt::PenStyle QtPenStyle(TPenStyle s) {
    switch (s) {
        case psDash: return Qt::DashLine;
        case psDot: return Qt::DotLine;
        case psDashDot: return Qt::DashDotLine;
        case psDashDotDot: return Qt::DashDotDotLine;
        case psClear: return Qt::NoPen;
        default: return Qt::SolidLine;
    }
}

QPainter::CompositionMode QtMode(TPenMode m) {
    switch (m) {
        case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
        case pmXor: return QPainter::RasterOp_SourceXorDestination;
        case pmNot: return QPainter::RasterOp_NotDestination;
        default: return QPainter::CompositionMode_SourceOver;
    }
}

// The colour as the 32-bit image stores it (0xAARRGGBB, opaque).
uint32_t ImagePixel(TColor c) {
    const uint32_t v = ColorToRGB(c);
    return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// What the painter's modes do to a pixel of a 32-bit image with an opaque
// colour: copy writes it, the raster operations keep the alpha byte.
inline uint32_t Mix(uint32_t dst, uint32_t src, TPenMode mode) {
    switch (mode) {
        case pmNotXor: return (dst & 0xFF000000u) | (~(src ^ dst) & 0x00FFFFFFu);
        case pmXor: return (dst & 0xFF000000u) | ((src ^ dst) & 0x00FFFFFFu);
        case pmNot: return (dst & 0xFF000000u) | (~dst & 0x00FFFFFFu);
        default: return src;
    }
}

// A row run of one ellipse stamp, relative to the scratch image's corner;
// kind 1 is the pen, 2 the brush.
struct StampRun {
    int32_t dy, x0, x1;
    uint8_t kind;
};

// The pixels of a one-pixel line from (x0, y0) towards (x1, y1), the last
// one left out (Bresenham), each handed to plot(x, y).
template <class Plot>
void WalkSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot&& plot) {
    const int64_t dx = std::llabs(int64_t(x1) - x0), dy = -std::llabs(int64_t(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    const int64_t n = std::max(dx, -dy);
    int64_t x = x0, y = y0;
    for (int64_t i = 0; i < n; ++i) {
        plot(x, y);
        const int64_t e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
}

constexpr int32_t kStampPad = 2;
constexpr int32_t kMaxStampPad = 64;  // past this the painter draws the ellipse itself

// Shaping a text for its width costs more than drawing it, and the views ask
// for the same few labels on every paint: the answers are kept per font and text.
std::unordered_map<std::string, TTextMetrics>& MetricsCache() {
    thread_local std::unordered_map<std::string, TTextMetrics> cache;
    if (cache.size() > 4096) cache.clear();
    return cache;
}

std::string MetricsKey(const TFont& f, const std::string& text) {
    std::string key = f.Name;
    key += '\x1f';
    key += std::to_string(f.Size);
    key += '\x1f';
    key += char('0' + f.Style);
    key += '\x1f';
    key += text;
    return key;
}
constexpr int32_t kMaxStamp = 2048;  // larger ellipses go to the painter

}  // namespace

uint32_t ColorToRGB(TColor c) {
    if (c < 0) return SystemColorRGB(c & 0xFF);
    return static_cast<uint32_t>(c) & 0xFFFFFF;
}

QColor ToQColor(TColor c) {
    uint32_t v = ColorToRGB(c);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

TCanvas::TCanvas(QPaintDevice* device) : own_(std::make_unique<QPainter>(device)), painter_(own_.get()) {
    painter_->setRenderHint(QPainter::Antialiasing, false);
}

TCanvas::TCanvas(QPainter* painter) : painter_(painter) {
    painter_->setRenderHint(QPainter::Antialiasing, false);
}

TCanvas::TCanvas(ICanvasSink* sink) : sink_(sink) {}

TCanvas::~TCanvas() {
    if (own_ && own_->isActive()) own_->end();
}

// The painter's state is compared field by field before it is set: a QPen or
// QBrush made per primitive costs an allocation, and most primitives of a
// drawing share the pen of the one before.
void TCanvas::ApplyPen(bool forFill) {
    const QColor color = ToQColor(Pen.Color);
    const Qt::PenStyle style = QtPenStyle(Pen.Style);
    const bool wide = Pen.Width > 1;
    const int width = wide ? Pen.Width : 0;  // 0: cosmetic one pixel
    const Qt::PenCapStyle cap = wide ? Qt::RoundCap : Qt::FlatCap;
    const Qt::PenJoinStyle join = wide ? Qt::RoundJoin : Qt::BevelJoin;
    const QPen& current = painter_->pen();
    const bool same = current.style() == style && current.widthF() == width && current.capStyle() == cap &&
                      current.joinStyle() == join && current.isCosmetic() == !wide &&
                      current.brush().style() == Qt::SolidPattern && current.color() == color &&
                      current.miterLimit() == 2.0;
    if (!same) {
        QPen p(color);
        p.setStyle(style);
        p.setWidth(width);
        p.setCapStyle(cap);
        p.setJoinStyle(join);
        painter_->setPen(p);
    }
    const QPainter::CompositionMode mode = QtMode(Pen.Mode);
    if (painter_->compositionMode() != mode) painter_->setCompositionMode(mode);
    if (!forFill && painter_->brush().style() != Qt::NoBrush) painter_->setBrush(Qt::NoBrush);
}

void TCanvas::ApplyBrush() {
    if (Brush.Style == bsClear) {
        if (painter_->brush().style() != Qt::NoBrush) painter_->setBrush(Qt::NoBrush);
        return;
    }
    const QColor color = ToQColor(Brush.Color);
    const QBrush& current = painter_->brush();
    if (current.style() != Qt::SolidPattern || current.color() != color || !current.transform().isIdentity())
        painter_->setBrush(color);
}

void TCanvas::ApplyFont() {
    QFont f(QString::fromStdString(Font.Name));
    f.setStyleHint(QFont::SansSerif);
    // Points at 96 dpi as pixels, so pictures do not depend on the device's resolution.
    f.setPixelSize(std::max(1, static_cast<int>(Font.Size * 96 / 72.0 + 0.5)));
    f.setBold(Font.Style & fsBold);
    f.setItalic(Font.Style & fsItalic);
    f.setUnderline(Font.Style & fsUnderline);
    f.setStrikeOut(Font.Style & fsStrikeOut);
    painter_->setFont(f);
}

void TCanvas::MoveTo(int32_t x, int32_t y) { penPos_ = {x, y}; }

// Going through the painter costs far more per pixel than the pixel itself
// (the drawings are thousands of short lines and small circles), so the
// canvas writes plain 32-bit images itself, with the painter's own pixels.
uint32_t* TCanvas::DirectBits(int32_t& stride, int32_t& width, int32_t& height) {
    if (!direct_ || !painter_) return nullptr;
    // a painter of our own changes only through Painter(); a caller's may change between any two calls
    if (!directChecked_ || !own_) {
        directChecked_ = true;
        directBits_ = nullptr;
        QPaintDevice* device = painter_->device();  // null when the painter is not active
        if (!device || device->devType() != QInternal::Image) return nullptr;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format f = image->format();
        if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) ||
            image->devicePixelRatio() != 1.0 || painter_->hasClipping() || painter_->opacity() != 1.0 ||
            painter_->viewTransformEnabled() || !painter_->worldTransform().isIdentity())
            return nullptr;
        // the painter made the image's data its own when it began: constBits is that buffer
        directBits_ = reinterpret_cast<uint32_t*>(const_cast<uchar*>(image->constBits()));
        directStride_ = static_cast<int32_t>(image->bytesPerLine() / 4);
        directWidth_ = image->width();
        directHeight_ = image->height();
    }
    if (!directBits_) return nullptr;
    stride = directStride_;
    width = directWidth_;
    height = directHeight_;
    return directBits_;
}

// The pixels PlotSegment gives, written straight into the image.
bool TCanvas::DirectLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t stride = 0, w = 0, h = 0;
    uint32_t* bits = DirectBits(stride, w, h);
    if (!bits) return false;
    // every pixel lies in the box of the ends
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= w && x1 >= w) || (y0 >= h && y1 >= h)) return true;
    const uint32_t src = ImagePixel(Pen.Color);
    const TPenMode mode = Pen.Mode;
    WalkSegment(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            uint32_t& d = bits[y * stride + x];
            d = Mix(d, src, mode);
        }
    });
    return true;
}

namespace {

// The painter's runs of one ellipse size, pen and brush kind. The painter's
// flat ellipses reach some pixels past their box at the ends, so the scratch
// grows until nothing drawn touches its border.
struct Stamp {
    int32_t pad, width, height;  // the scratch image, the box pad pixels inside it
    std::vector<StampRun> runs;
    bool whole = true;  // else the painter's ellipse did not fit the largest pad
};

template <class Draw>
Stamp MakeStamp(int32_t ew, int32_t eh, Draw&& draw) {
    for (int32_t pad = kStampPad;; pad *= 2) {
        QImage scratch(ew + 2 * pad, eh + 2 * pad, QImage::Format_RGB32);
        scratch.fill(0);
        draw(scratch, pad);
        Stamp stamp{pad, scratch.width(), scratch.height(), {}};
        bool touches = false;
        for (int32_t y = 0; y < scratch.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(scratch.constScanLine(y));
            for (int32_t x = 0; x < scratch.width();) {
                const uint8_t kind = uint8_t((row[x] >> 16) & 0xFF);
                int32_t end = x + 1;
                while (end < scratch.width() && uint8_t((row[end] >> 16) & 0xFF) == kind) ++end;
                if (kind) {
                    stamp.runs.push_back({y, x, end, kind});
                    touches |= y == 0 || y == scratch.height() - 1 || x == 0 || end == scratch.width();
                }
                x = end;
            }
        }
        stamp.whole = !touches;
        if (!stamp.whole) stamp.runs.clear();
        if (!touches || pad >= kMaxStampPad) return stamp;
    }
}

}  // namespace

// Ellipses are stamped from runs the painter drew once per size, pen and
// brush kind into a scratch image: same pixels, a fraction of the work.
bool TCanvas::DirectEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Pen.Mode != pmCopy || Brush.Style > bsClear) return false;
    const bool thinPen = Pen.Width <= 1 && (Pen.Style == psSolid || Pen.Style == psInsideFrame);
    if (!thinPen && Pen.Style != psClear) return false;
    const int64_t ew = int64_t(right) - left, eh = int64_t(bottom) - top;
    if (ew > kMaxStamp || eh > kMaxStamp) return false;
    int32_t stride = 0, w = 0, h = 0;
    uint32_t* bits = DirectBits(stride, w, h);
    if (!bits) return false;
    const uint64_t key = uint64_t(ew) | uint64_t(eh) << 16 | uint64_t(thinPen) << 32 |
                         uint64_t(Brush.Style == bsSolid) << 33;
    thread_local std::unordered_map<uint64_t, Stamp> stamps;
    auto it = stamps.find(key);
    if (it == stamps.end()) {
        if (stamps.size() >= 512) stamps.clear();
        // pen colour 1, brush 2: the runs' kinds
        it = stamps.emplace(key, MakeStamp(int32_t(ew), int32_t(eh), [&](QImage& scratch, int32_t pad) {
                      TCanvas c(&scratch);
                      c.direct_ = false;
                      c.Pen = Pen;
                      c.Pen.Color = RGBToColor(1, 0, 0);
                      c.Brush = Brush;
                      c.Brush.Color = RGBToColor(2, 0, 0);
                      c.Ellipse(pad, pad, pad + int32_t(ew), pad + int32_t(eh));
                  })).first;
    }
    const Stamp& stamp = it->second;
    if (!stamp.whole) return false;
    const int64_t ox = int64_t(left) - stamp.pad, oy = int64_t(top) - stamp.pad;
    if (ox + stamp.width < 0 || oy + stamp.height < 0 || ox >= w || oy >= h) return true;
    const uint32_t pen = ImagePixel(Pen.Color), brush = ImagePixel(Brush.Color);
    for (const StampRun& r : stamp.runs) {
        const int64_t y = oy + r.dy;
        if (y < 0 || y >= h) continue;
        const int64_t a = std::max<int64_t>(0, ox + r.x0), b = std::min<int64_t>(w, ox + r.x1);
        if (a >= b) continue;
        std::fill(bits + y * stride + a, bits + y * stride + b, r.kind == 1 ? pen : brush);
    }
    return true;
}

// One pixel wide solid lines are plotted here (Bresenham, last pixel left out)
// so that NOT-XOR rubber bands restore the picture exactly when drawn twice.
void TCanvas::PlotSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t n = std::max(std::llabs(int64_t(x1) - x0), std::llabs(int64_t(y1) - y0));
    if (n == 0) return;
    // kept for the next segment: a drawing plots thousands of short ones
    thread_local std::vector<QPoint> pts;
    pts.clear();
    pts.reserve(static_cast<size_t>(std::min<int64_t>(n, 1 << 20)));
    WalkSegment(x0, y0, x1, y1, [](int64_t x, int64_t y) {
        if (x > -32768 && x < 32768 && y > -32768 && y < 32768) pts.emplace_back(int(x), int(y));
    });
    if (!pts.empty()) painter_->drawPoints(pts.data(), static_cast<int>(pts.size()));
    if (pts.capacity() > 4096) std::vector<QPoint>().swap(pts);  // a long line's buffer is not kept
}

void TCanvas::LineTo(int32_t x, int32_t y) {
    ++lineCount_;
    if (sink_) {
        if (Pen.Style != psClear) sink_->Line(*this, penPos_.X, penPos_.Y, x, y);
    } else if (Pen.Style != psClear) {
        const bool thin = Pen.Width <= 1 && (Pen.Style == psSolid || Pen.Style == psInsideFrame);
        if (!thin || !DirectLine(penPos_.X, penPos_.Y, x, y)) {
            ApplyPen(false);
            if (thin)
                PlotSegment(penPos_.X, penPos_.Y, x, y);
            else
                painter_->drawLine(penPos_.X, penPos_.Y, x, y);
        }
    }
    penPos_ = {x, y};
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor c) {
    if (sink_) return sink_->Pixel(*this, x, y, c);
    int32_t stride = 0, w = 0, h = 0;
    if (uint32_t* bits = DirectBits(stride, w, h)) {
        if (x >= 0 && x < w && y >= 0 && y < h) bits[int64_t(y) * stride + x] = ImagePixel(c);
        return;
    }
    // Like the platform's pixel access: the colour is written, the mix mode ignored.
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->setPen(QPen(ToQColor(c), 0));
    painter_->drawPoint(x, y);
    painter_->setCompositionMode(QtMode(Pen.Mode));
}

void TCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return;
    if (sink_) return sink_->Rectangle(*this, left, top, right, bottom);
    ApplyPen(true);
    ApplyBrush();
    if (Pen.Style == psClear)
        painter_->drawRect(QRect(left, top, right - left, bottom - top));
    else
        painter_->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return;
    if (sink_) return sink_->Ellipse(*this, left, top, right, bottom);
    if (DirectEllipse(left, top, right, bottom)) return;
    ApplyPen(true);
    ApplyBrush();
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Brush.Style == bsClear) return;
    if (sink_) return sink_->FillRect(*this, left, top, right, bottom);
    painter_->setCompositionMode(QtMode(Pen.Mode));
    painter_->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(Brush.Color));
}

void TCanvas::Polygon(const std::vector<TPoint>& pts) {
    if (pts.size() < 2) return;
    if (sink_) return sink_->Polygon(*this, pts);
    QPolygon poly;
    for (const auto& p : pts) poly.append(QPoint(p.X, p.Y));
    ApplyPen(true);
    ApplyBrush();
    painter_->drawPolygon(poly);
}

void TCanvas::Polyline(const std::vector<TPoint>& pts) {
    if (pts.empty()) return;
    MoveTo(pts[0].X, pts[0].Y);
    for (size_t i = 1; i < pts.size(); ++i) LineTo(pts[i].X, pts[i].Y);
}

void TCanvas::PolyBezier(const std::vector<TPoint>& pts) {
    if (pts.size() < 4) return;
    if (sink_) return sink_->PolyBezier(*this, pts);
    QPainterPath path(QPointF(pts[0].X, pts[0].Y));
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
    ApplyPen(false);
    painter_->drawPath(path);
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& utf8) {
    if (sink_) return sink_->Text(*this, x, y, utf8);
    const TTextMetrics m = PainterMetrics(utf8);
    ApplyFont();
    if (Brush.Style != bsClear) painter_->fillRect(QRect(x, y, m.advance, m.height), ToQColor(Brush.Color));
    painter_->setCompositionMode(QtMode(Pen.Mode));
    painter_->setPen(ToQColor(Font.Color));
    painter_->drawText(x, y + m.ascent, QString::fromStdString(utf8));
}

// The text's metrics in the font Font names, measured once per font and text.
TTextMetrics TCanvas::PainterMetrics(const std::string& utf8) {
    auto& cache = MetricsCache();
    std::string key = MetricsKey(Font, utf8);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    ApplyFont();
    QFontMetrics fm(painter_->font());
    const TTextMetrics m{fm.horizontalAdvance(QString::fromStdString(utf8)), fm.height(), fm.ascent()};
    cache.emplace(std::move(key), m);
    return m;
}

TSize TCanvas::TextExtent(const std::string& utf8) {
    if (sink_) {
        // No painter to ask; the font metrics need the GUI's font database.
        const int px = std::max(1, static_cast<int>(Font.Size * 96 / 72.0 + 0.5));
        if (!QGuiApplication::instance()) return {static_cast<int32_t>(utf8.size()) * px * 6 / 10, px * 12 / 10};
        QFont f(QString::fromStdString(Font.Name));
        f.setPixelSize(px);
        f.setBold(Font.Style & fsBold);
        QFontMetrics fm(f);
        return {fm.horizontalAdvance(QString::fromStdString(utf8)), fm.height()};
    }
    const TTextMetrics m = PainterMetrics(utf8);
    return {m.advance, m.height};
}

}  // namespace kv
