#include "foundation/graphics.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>

#include <cstdlib>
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

// One pixel wide solid lines are plotted here (Bresenham, last pixel left out)
// so that NOT-XOR rubber bands restore the picture exactly when drawn twice.
void TCanvas::PlotSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t dx = std::llabs(int64_t(x1) - x0), dy = -std::llabs(int64_t(y1) - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    int64_t n = std::max(dx, -dy);
    if (n == 0) return;
    // kept for the next segment: a drawing plots thousands of short ones
    thread_local std::vector<QPoint> pts;
    pts.clear();
    pts.reserve(static_cast<size_t>(std::min<int64_t>(n, 1 << 20)));
    int64_t x = x0, y = y0;
    for (int64_t i = 0; i < n; ++i) {
        if (x > -32768 && x < 32768 && y > -32768 && y < 32768) pts.emplace_back(int(x), int(y));
        int64_t e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
    if (!pts.empty()) painter_->drawPoints(pts.data(), static_cast<int>(pts.size()));
    if (pts.capacity() > 4096) std::vector<QPoint>().swap(pts);  // a long line's buffer is not kept
}

void TCanvas::LineTo(int32_t x, int32_t y) {
    ++lineCount_;
    if (sink_) {
        if (Pen.Style != psClear) sink_->Line(*this, penPos_.X, penPos_.Y, x, y);
    } else if (Pen.Style != psClear) {
        ApplyPen(false);
        if (Pen.Width <= 1 && (Pen.Style == psSolid || Pen.Style == psInsideFrame))
            PlotSegment(penPos_.X, penPos_.Y, x, y);
        else
            painter_->drawLine(penPos_.X, penPos_.Y, x, y);
    }
    penPos_ = {x, y};
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor c) {
    if (sink_) return sink_->Pixel(*this, x, y, c);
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
    ApplyFont();
    QString s = QString::fromStdString(utf8);
    QFontMetrics fm(painter_->font());
    if (Brush.Style != bsClear)
        painter_->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(Brush.Color));
    painter_->setCompositionMode(QtMode(Pen.Mode));
    painter_->setPen(ToQColor(Font.Color));
    painter_->drawText(x, y + fm.ascent(), s);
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
    ApplyFont();
    QFontMetrics fm(painter_->font());
    return {fm.horizontalAdvance(QString::fromStdString(utf8)), fm.height()};
}

}  // namespace kv
