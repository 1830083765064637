/*
 * Turns a character into the integer strokes of its glyph outline, using Qt's raw font at one
 * fixed em. A code is first mapped to a Unicode letter, the raw font is made on the first request,
 * and the glyph's painter path is walked contour by contour, with curves cut into as many chords
 * as the precision says. Results, including the answer that a character has no outline, are kept
 * per letter beside the raw font, and callers get a copy. A new name or style drops font and
 * results together, while a new precision drops the results alone.
 */
#include "items/uttf2vct.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QString>

#include <cmath>
#include <unordered_map>

#include "foundation/codepage.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {

// Stroke ends within this (in x and in y) make no stroke.
constexpr double kMinStroke = 0.001;

struct TPointF {
    double x = 0, y = 0;
};

// The Unicode character of the font's byte code.
uint32_t UnicodeOfByte(uint32_t code) {
    const std::string utf8 = TTextCoding(TTextKind::FontCode).FromCodePage(std::string(1, static_cast<char>(code & 0xFF)));
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Falls back to the code itself when the conversion gives no text; otherwise the first UTF-16
    // unit is the answer.
    return s.isEmpty() ? code : s.at(0).unicode();
}

class TStroker {
public:
    TStroker(TStrokeCollection& out, int32_t precision) : out_(out), precision_(precision) {}

    void Stroke(int32_t contour, const TPointF& a, const TPointF& b) {
        // The test runs on the unrounded ends, so a step from (10.1, 5) to (10.4, 5) passes and is
        // stored as a stroke of zero length at (10, 5).
        if (std::fabs(a.x - b.x) < kMinStroke && std::fabs(a.y - b.y) < kMinStroke) return;
        out_.Add(TStroke{contour, R(a.x), R(a.y), R(b.x), R(b.y)});
    }

    // The quadratic segment from last through control to end in Precision steps,
    // the last step ending exactly at the end.
    void Quadratic(int32_t contour, const TPointF& last, const TPointF& control, const TPointF& end) {
        const double s = 1.0 / precision_;
        TPointF prev = last;
        // Adding s repeatedly drifts: with precision 10 the tenth t is 0.9999999999999999, which
        // the snap below sets to exactly 1. The bound of 1 + s / 4 leaves room for a sum that
        // lands slightly above 1.
        for (double t = s; t <= 1 + s / 4; t += s) {
            if (t > 1 - s / 2) t = 1;
            const TPointF b{last.x + t * t * (last.x - 2 * control.x + end.x) + t * (2 * control.x - 2 * last.x),
                            last.y + t * t * (last.y - 2 * control.y + end.y) + t * (2 * control.y - 2 * last.y)};
            Stroke(contour, prev, b);
            prev = b;
            if (t == 1) break;
        }
    }

    // A cubic that is no raised quadratic (outlines of cubic fonts), stepped alike.
    void Cubic(int32_t contour, const TPointF& p0, const TPointF& c1, const TPointF& c2, const TPointF& p3) {
        const double s = 1.0 / precision_;
        TPointF prev = p0;
        for (double t = s; t <= 1 + s / 4; t += s) {
            if (t > 1 - s / 2) t = 1;
            const double u = 1 - t;
            const TPointF b{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
            Stroke(contour, prev, b);
            prev = b;
            if (t == 1) break;
        }
    }

private:
    static int32_t R(double v) { return static_cast<int32_t>(Round(v)); }
    TStrokeCollection& out_;
    int32_t precision_;
};

}  // namespace

// --- TStrokeCollection ------------------------------------------------------------------------

int32_t TStrokeCollection::GetContourCount() const {
    // Taken from the last stroke, so strokes must be added in rising contour order. Strokes in
    // contours 0 and 2 give 3, the empty contour 1 included.
    return strokes_.empty() ? 0 : strokes_.back().Contour + 1;
}

int32_t TStrokeCollection::GetContourStart(int32_t contour) const {
    if (contour < 0 || contour >= GetContourCount()) return -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (strokes_[static_cast<size_t>(i)].Contour == contour) return i;
    return -1;
}

int32_t TStrokeCollection::GetContourLength(int32_t contour) const {
    const int32_t start = GetContourStart(contour);
    if (start < 0) return -1;
    int32_t end = start;
    while (end < Count() && strokes_[static_cast<size_t>(end)].Contour == contour) ++end;
    return end - start;
}

TStroke TStrokeCollection::GetStroke(int32_t index) const {
    if (index < 0 || index >= Count()) throw EListError("index out of range");
    return strokes_[static_cast<size_t>(index)];
}

namespace {

// The strokes of one character's outline, or none (no glyph, empty outline).
std::unique_ptr<TStrokeCollection> ConvertGlyph(QRawFont& raw, uint32_t u, int32_t precision) {
    const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&u), 1);
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    // Glyph 0 is the font's shape for a missing character; drawing it would put a box where
    // nothing belongs.
    if (glyphs.isEmpty() || glyphs[0] == 0) return nullptr;
    const quint32 glyph = glyphs[0];
    const QPainterPath path = raw.pathForGlyph(glyph);
    if (path.isEmpty()) return nullptr;

    auto out = std::make_unique<TStrokeCollection>();
    const QRectF box = raw.boundingRect(glyph);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{glyph});
    const auto r = [](double v) { return static_cast<int32_t>(Round(v)); };
    // Qt's rectangle is y-down, so the edges change sign: top -700 and bottom 10 are stored as
    // bottom -10 and top 700.
    out->GlyphBox = {r(box.left()), r(-box.bottom()), r(box.right()), r(-box.top()),
                     r(advances.isEmpty() ? 0 : advances[0].x()), r(advances.isEmpty() ? 0 : -advances[0].y())};

    // The path is y-down; strokes are y-up, as the font's own units are.
    TStroker st(*out, precision);
    int32_t contour = -1;
    TPointF start, last;
    bool open = false;
    auto pt = [&path](int i) { return TPointF{path.elementAt(i).x, -path.elementAt(i).y}; };
    for (int i = 0; i < path.elementCount(); ++i) {
        switch (path.elementAt(i).type) {
            case QPainterPath::MoveToElement:
                // A new contour closes the one before it. If the path already came back to its
                // start, Stroke drops this closing piece as too short.
                if (open) st.Stroke(contour, last, start);
                ++contour;
                start = last = pt(i);
                open = true;
                break;
            case QPainterPath::LineToElement:
                st.Stroke(contour, last, pt(i));
                last = pt(i);
                break;
            case QPainterPath::CurveToElement: {
                if (i + 2 >= path.elementCount()) break;
                const TPointF c1 = pt(i), c2 = pt(i + 1), end = pt(i + 2);
                // A TrueType quadratic comes raised to a cubic: its control point is (3 c1 - p0) / 2.
                const TPointF q{(3 * c1.x - last.x) / 2, (3 * c1.y - last.y) / 2};
                // The same control point worked out from the other end; the curve is a raised
                // quadratic when both agree. Ends 0 and 12 with control 6 arrive as c1 = 4 and c2
                // = 8, giving q = (12 - 0) / 2 = 6 and q2 = (24 - 12) / 2 = 6.
                const TPointF q2{(3 * c2.x - end.x) / 2, (3 * c2.y - end.y) / 2};
                if (std::fabs(q.x - q2.x) < 1e-3 && std::fabs(q.y - q2.y) < 1e-3) st.Quadratic(contour, last, q, end);
                else st.Cubic(contour, last, c1, c2, end);
                last = end;
                // Skips the second control point and the end, which are path elements of their
                // own.
                i += 2;
                break;
            }
            default: break;
        }
    }
    if (open) st.Stroke(contour, last, start);
    if (out->Count() == 0) return nullptr;
    return out;
}

}  // namespace

// --- TTTFToVectorConverter -----------------------------------------------------------------------

struct TTTFToVectorConverter::TFontHandle {
    TFontData font;
    QRawFont raw;
    // Strokes already converted, by character code (none for a character
    // without outline): a text is laid out again at every display rebuild.
    std::unordered_map<uint32_t, std::unique_ptr<TStrokeCollection>> done;
};

TTTFToVectorConverter::TTTFToVectorConverter() = default;
TTTFToVectorConverter::~TTTFToVectorConverter() = default;

void TTTFToVectorConverter::SetFont(const TFontData& font) {
    font_ = font;
    // The size does not choose the outlines: they are always taken at the converter's em.
    if (handle_ && (handle_->font.Name != font.Name || handle_->font.Style != font.Style)) handle_.reset();
}

void TTTFToVectorConverter::SetPrecision(int32_t steps) {
    if (steps < 1 || steps > 100 || steps == precision_) return;
    precision_ = steps;
    // The kept strokes were stepped with the old precision; the raw font does not depend on it and
    // stays.
    if (handle_) handle_->done.clear();
}

std::unique_ptr<TStrokeCollection> TTTFToVectorConverter::GetStrokes(uint32_t code) {
    return GetLetterStrokes(UNICODE ? code : UnicodeOfByte(code));
}

std::unique_ptr<TStrokeCollection> TTTFToVectorConverter::GetLetterStrokes(uint32_t u) {
    // The font engine lives in the GUI application; without one there is no font.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    // From here on Font() reports this size, whatever size SetFont was given.
    font_.Size = kConverterFontSize;
    if (!handle_) {
        QFont f(QString::fromStdString(font_.Name));
        f.setBold((font_.Style & 1) != 0);
        f.setItalic((font_.Style & 2) != 0);
        f.setHintingPreference(QFont::PreferNoHinting);
        // Without this Qt could take a missing character from another font instead of reporting no
        // glyph.
        f.setStyleStrategy(QFont::NoFontMerging);
        handle_ = std::make_unique<TFontHandle>(TFontHandle{font_, QRawFont::fromFont(f), {}});
        if (handle_->raw.isValid()) handle_->raw.setPixelSize(kConverterEmPixels);
    }
    QRawFont& raw = handle_->raw;
    // The invalid handle is kept, so the lookup is not repeated until SetFont brings another name
    // or style.
    if (!raw.isValid()) return nullptr;
    auto [at, fresh] = handle_->done.try_emplace(u);
    // A null result is stored as well, which keeps a character without outline from being
    // converted again.
    if (fresh) at->second = ConvertGlyph(raw, u, precision_);
    return at->second ? std::make_unique<TStrokeCollection>(*at->second) : nullptr;
}

}  // namespace kv
