/*
 * Turns canvas drawing calls into a byte stream of enhanced metafile records. A drawing method
 * first brings the selected pen, brush or font in line with what it needs, which emits select,
 * delete and create records only when something differs from the remembered state. It then appends
 * its own record to body_ through Record and widens the picture's bounds through Touch. The header
 * is put together only in Bytes, because its sizes, record count and bounds depend on everything
 * recorded before; Bytes changes no state, so drawing may go on after it.
 */
#include "document/emfwriter.h"

#include <QString>

#include <algorithm>
#include <cstring>

#include "foundation/codepage.h"

namespace kv {

namespace {

// Record types of the enhanced metafile format.
enum : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_MOVETOEX = 27,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_LINETO = 54,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
};

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
// Stock objects selected while an own object is replaced.
constexpr uint32_t kStockNullBrush = 0x80000005;
constexpr uint32_t kStockBlackPen = 0x80000007;
constexpr uint32_t kStockNullPen = 0x80000008;
constexpr uint32_t kStockSystemFont = 0x8000000D;
// Handle-table slots of the picture's own pen, brush and font.
constexpr uint32_t kPenSlot = 1, kBrushSlot = 2, kFontSlot = 3, kHandles = 4;
// Logical pixels per inch of the picture.
constexpr int32_t kDpi = 96;

// Writes the lowest byte first whatever the host's byte order, as the format demands: 0x464D4520
// becomes 20 45 4D 46, which reads " EMF".
void Put32(std::string& s, uint32_t v) {
    char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    s.append(b, 4);
}
void PutI(std::string& s, int32_t v) { Put32(s, static_cast<uint32_t>(v)); }
void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put8(std::string& s, uint8_t v) { s.push_back(char(v)); }
void PutFloat(std::string& s, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(s, u);
}
void PutRect(std::string& s, int32_t l, int32_t t, int32_t r, int32_t b) {
    PutI(s, l);
    PutI(s, t);
    PutI(s, r);
    PutI(s, b);
}
void PutU16Text(std::string& s, const std::u16string& t) {
    for (char16_t c : t) Put16(s, static_cast<uint16_t>(c));
}
// Pads by the length of the whole string, so the result is aligned only if the string itself
// starts on a 4-byte boundary: 5 bytes become 8, 8 stay 8.
void Pad4(std::string& s) {
    while (s.size() % 4) s.push_back('\0');
}

uint32_t ColorRef(TColor c) { return ColorToRGB(c); }

// Solid and any style not listed map to 0, the solid pen.
uint32_t PenStyleCode(TPenStyle s) {
    switch (s) {
        case psDash: return 1;
        case psDot: return 2;
        case psDashDot: return 3;
        case psDashDotDot: return 4;
        case psClear: return 5;
        case psInsideFrame: return 6;
        default: return 0;
    }
}

std::u16string ToU16(const std::string& utf8) { return QString::fromStdString(utf8).toStdU16String(); }

// Points to pixels, rounded to nearest: size 10 gives 13.33 and so 13. A zero or negative size
// yields 1, so text never gets a height of 0, which would mean a default height.
int32_t FontPixels(const TFont& f) { return std::max(1, static_cast<int>(f.Size * kDpi / 72.0 + 0.5)); }

}  // namespace

TEmfWriter::TEmfWriter(int32_t width, int32_t height, const std::string& creator, const std::string& description)
    : width_(width), height_(height) {
    // The header wants both texts as one block: creator, NUL, name, NUL and a closing NUL. The
    // terminators are pushed as characters so that they count in the length Bytes reports.
    description_ = ToU16(creator);
    description_.push_back(0);
    description_ += ToU16(description);
    description_.push_back(0);
    description_.push_back(0);
    std::string d;
    Put32(d, 1);  // MM_TEXT: logical units are pixels, y downwards
    Record(EMR_SETMAPMODE, d);
    d.clear();
    Put32(d, 1);  // TRANSPARENT: text leaves its background
    Record(EMR_SETBKMODE, d);
    d.clear();
    Put32(d, 0);  // TA_LEFT | TA_TOP: text placed by its top left corner
    Record(EMR_SETTEXTALIGN, d);
}

// The size field covers the padded data plus the 8 bytes of type and size: a line end with two
// 4-byte coordinates gives 16. records_ leaves out the header and end records, which Bytes adds.
void TEmfWriter::Record(uint32_t type, const std::string& data) {
    std::string d = data;
    Pad4(d);
    Put32(body_, type);
    Put32(body_, static_cast<uint32_t>(d.size() + 8));
    body_ += d;
    ++records_;
}

// The bounds are inclusive. The first point sets both extremes, since the initial zeros would
// otherwise pull the origin into every picture.
void TEmfWriter::Touch(int32_t x, int32_t y) {
    if (!hasBounds_) {
        minX_ = maxX_ = x;
        minY_ = maxY_ = y;
        hasBounds_ = true;
        return;
    }
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
}

// An unchanged pen emits nothing. Otherwise the stock pen is selected first, because an object
// must not be deleted while it is selected; only then is the slot freed and filled again.
void TEmfWriter::UsePen(const TPen& pen) {
    if (penSet_ && pen.Color == pen_.Color && pen.Width == pen_.Width && pen.Style == pen_.Style) return;
    std::string d;
    Put32(d, kStockBlackPen);
    Record(EMR_SELECTOBJECT, d);
    // penStyle_ tells whether the slot holds a pen, penSet_ whether that pen is selected. They
    // differ after FillRect, where the pen still exists and must be deleted before the slot is
    // reused.
    if (penStyle_ >= 0) {
        d.clear();
        Put32(d, kPenSlot);
        Record(EMR_DELETEOBJECT, d);
    }
    d.clear();
    Put32(d, kPenSlot);
    Put32(d, PenStyleCode(pen.Style));
    PutI(d, pen.Width > 1 ? pen.Width : 1);
    PutI(d, 0);
    Put32(d, ColorRef(pen.Color));
    Record(EMR_CREATEPEN, d);
    d.clear();
    Put32(d, kPenSlot);
    Record(EMR_SELECTOBJECT, d);
    pen_ = pen;
    penSet_ = true;
    penStyle_ = static_cast<int32_t>(pen.Style);
}

// Any style but bsClear is written as a solid brush, so besides null or not only the colour is
// compared.
void TEmfWriter::UseBrush(const TBrush& brush, bool fill) {
    const bool null = !fill || brush.Style == bsClear;
    if (brushSet_ && null == brushNull_ && (null || brush.Color == brush_.Color)) return;
    std::string d;
    Put32(d, kStockNullBrush);
    Record(EMR_SELECTOBJECT, d);
    // The own brush stays in its slot while the null brush is selected; brushMade_ remembers this,
    // so the next real brush deletes it first.
    if (null) {
        brushSet_ = true;
        brushNull_ = true;
        return;
    }
    if (brushMade_) {
        d.clear();
        Put32(d, kBrushSlot);
        Record(EMR_DELETEOBJECT, d);
    }
    brushMade_ = true;
    d.clear();
    Put32(d, kBrushSlot);
    Put32(d, 0);  // BS_SOLID
    Put32(d, ColorRef(brush.Color));
    Put32(d, 0);
    Record(EMR_CREATEBRUSHINDIRECT, d);
    d.clear();
    Put32(d, kBrushSlot);
    Record(EMR_SELECTOBJECT, d);
    brush_ = brush;
    brushSet_ = true;
    brushNull_ = false;
}

void TEmfWriter::UseFont(const TFont& font) {
    if (fontSet_ && font.Name == font_.Name && font.Size == font_.Size && font.Style == font_.Style) return;
    std::string d;
    Put32(d, kStockSystemFont);
    Record(EMR_SELECTOBJECT, d);
    if (fontSet_) {
        d.clear();
        Put32(d, kFontSlot);
        Record(EMR_DELETEOBJECT, d);
    }
    d.clear();
    Put32(d, kFontSlot);
    // The minus sign asks for the height of the characters themselves; a positive value would mean
    // the cell height including internal leading.
    PutI(d, -FontPixels(font));  // character height in logical units
    PutI(d, 0);
    PutI(d, 0);
    PutI(d, 0);
    PutI(d, (font.Style & fsBold) ? 700 : 400);
    Put8(d, (font.Style & fsItalic) ? 1 : 0);
    Put8(d, (font.Style & fsUnderline) ? 1 : 0);
    Put8(d, (font.Style & fsStrikeOut) ? 1 : 0);
    Put8(d, 1);  // DEFAULT_CHARSET
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, 0);
    // The face name field has a fixed 32 units, 64 bytes. Asking for at most 31 leaves room for
    // the terminator, and resize fills the rest with zeros.
    std::u16string face = ToU16(LeftLettersInUtf16(font.Name, 31));
    face.resize(32, 0);
    PutU16Text(d, face);
    Record(EMR_EXTCREATEFONTINDIRECTW, d);
    d.clear();
    Put32(d, kFontSlot);
    Record(EMR_SELECTOBJECT, d);
    font_ = font;
    fontSet_ = true;
}

void TEmfWriter::Line(const TCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    UsePen(c.Pen);
    std::string d;
    PutI(d, x0);
    PutI(d, y0);
    Record(EMR_MOVETOEX, d);
    d.clear();
    PutI(d, x1);
    PutI(d, y1);
    Record(EMR_LINETO, d);
    Touch(x0, y0);
    Touch(x1, y1);
}

void TEmfWriter::Pixel(const TCanvas&, int32_t x, int32_t y, TColor color) {
    std::string d;
    PutI(d, x);
    PutI(d, y);
    Put32(d, ColorRef(color));
    Record(EMR_SETPIXELV, d);
    Touch(x, y);
}

// Right and bottom are exclusive, the bounds inclusive: a shape from 0 to 10 touches 0 and 9.
void TEmfWriter::Shape(uint32_t type, const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    UsePen(c.Pen);
    UseBrush(c.Brush, true);
    std::string d;
    PutRect(d, left, top, right, bottom);
    Record(type, d);
    Touch(left, top);
    Touch(right - 1, bottom - 1);
}

void TEmfWriter::Rectangle(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Shape(EMR_RECTANGLE, c, left, top, right, bottom);
}

void TEmfWriter::Ellipse(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Shape(EMR_ELLIPSE, c, left, top, right, bottom);
}

void TEmfWriter::FillRect(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // A rectangle without outline; with the null pen it leaves out one more
    // column and row, hence the one pixel more.
    std::string d;
    Put32(d, kStockNullPen);
    Record(EMR_SELECTOBJECT, d);
    // The null pen was selected behind UsePen's back. Without this reset an unchanged pen would be
    // taken as still selected and the next outline would stay invisible.
    penSet_ = false;
    UseBrush(c.Brush, true);
    d.clear();
    PutRect(d, left, top, right + 1, bottom + 1);
    Record(EMR_RECTANGLE, d);
    Touch(left, top);
    Touch(right - 1, bottom - 1);
}

// Needs at least one point, as the first one seeds the rectangle. It also widens the picture's
// bounds; for Bezier curves the control points are included, and since a curve stays within their
// hull, the rectangle is never too small.
std::string TEmfWriter::PolyData(const std::vector<TPoint>& pts) {
    int32_t l = pts[0].X, t = pts[0].Y, r = l, b = t;
    for (const TPoint& p : pts) {
        l = std::min(l, p.X);
        r = std::max(r, p.X);
        t = std::min(t, p.Y);
        b = std::max(b, p.Y);
        Touch(p.X, p.Y);
    }
    std::string d;
    PutRect(d, l, t, r, b);
    Put32(d, static_cast<uint32_t>(pts.size()));
    for (const TPoint& p : pts) {
        PutI(d, p.X);
        PutI(d, p.Y);
    }
    return d;
}

void TEmfWriter::Polygon(const TCanvas& c, const std::vector<TPoint>& pts) {
    UsePen(c.Pen);
    UseBrush(c.Brush, true);
    Record(EMR_POLYGON, PolyData(pts));
}

// No brush is selected, because the curve is only stroked. The format expects a start point and
// three more per curve, so 7 points make two curves.
void TEmfWriter::PolyBezier(const TCanvas& c, const std::vector<TPoint>& pts) {
    UsePen(c.Pen);
    Record(EMR_POLYBEZIER, PolyData(pts));
}

void TEmfWriter::Text(const TCanvas& c, int32_t x, int32_t y, const std::string& utf8) {
    const std::u16string text = ToU16(utf8);
    if (text.empty()) return;
    UseFont(c.Font);
    if (c.Font.Color != textColor_) {
        std::string d;
        Put32(d, ColorRef(c.Font.Color));
        Record(EMR_SETTEXTCOLOR, d);
        textColor_ = c.Font.Color;
    }
    const int32_t px = FontPixels(c.Font);
    // No font is measured here; the width is estimated as 0.6 and the height as 1.2 of the pixel
    // size. With 13 pixels each unit advances 7 and the line is 15 high, so 10 units are 70 wide.
    const int32_t advance = std::max(1, px * 6 / 10);
    const int32_t w = advance * static_cast<int32_t>(text.size()), h = px * 12 / 10;
    const uint32_t n = static_cast<uint32_t>(text.size());
    // Offsets count from the start of the record: 8 bytes of type and size plus the 68 bytes of
    // fixed fields written below.
    const uint32_t stringOffset = 76;
    // Rounded up to 4 so that it matches Pad4 after the text: 3 units take 6 bytes and occupy 8,
    // which puts the spacing array at 84.
    const uint32_t stringBytes = (n * 2 + 3) / 4 * 4;
    std::string d;
    PutRect(d, x, y, x + w - 1, y + h - 1);
    Put32(d, 1);  // GM_COMPATIBLE
    PutFloat(d, 0.0f);
    PutFloat(d, 0.0f);
    PutI(d, x);
    PutI(d, y);
    Put32(d, n);
    Put32(d, stringOffset);
    Put32(d, 0);  // no options
    PutRect(d, 0, 0, -1, -1);
    Put32(d, stringOffset + stringBytes);
    PutU16Text(d, text);
    Pad4(d);
    // One distance for each UTF-16 unit, not for each letter, as the count field n also counts
    // units.
    for (uint32_t i = 0; i < n; ++i) PutI(d, advance);
    Record(EMR_EXTTEXTOUTW, d);
    Touch(x, y);
    Touch(x + w - 1, y + h - 1);
}

std::string TEmfWriter::Bytes() const {
    std::string desc;
    PutU16Text(desc, description_);
    Pad4(desc);
    // 108 is the length of the fixed header fields up to and including the device size in
    // micrometres; the description follows directly, hence its offset of 108 below.
    const uint32_t headerSize = 108 + static_cast<uint32_t>(desc.size());
    const uint32_t total = headerSize + static_cast<uint32_t>(body_.size()) + 20;
    std::string h;
    Put32(h, EMR_HEADER);
    Put32(h, headerSize);
    if (hasBounds_)
        PutRect(h, minX_, minY_, maxX_, maxY_);
    else
        PutRect(h, 0, 0, -1, -1);
    // Frame in 0.01 mm, inclusive.
    PutRect(h, 0, 0, width_ * 2540 / kDpi - 1, height_ * 2540 / kDpi - 1);
    Put32(h, kSignature);
    Put32(h, 0x10000);
    Put32(h, total);
    Put32(h, static_cast<uint32_t>(records_ + 2));
    // Slot 0 of the handle table is reserved for the metafile itself, so three own objects need
    // four handles.
    Put16(h, kHandles);
    Put16(h, 0);
    // Counted in UTF-16 units, not bytes, and without the padding.
    Put32(h, static_cast<uint32_t>(description_.size()));
    Put32(h, 108);
    Put32(h, 0);
    // The reference device: the picture itself at 96 dpi.
    PutI(h, width_);
    PutI(h, height_);
    // Device size in millimetres: 960 pixels give 960 * 254 / 960 = 254. The micrometre fields
    // further down give 254000 for the same width.
    PutI(h, width_ * 254 / (kDpi * 10));
    PutI(h, height_ * 254 / (kDpi * 10));
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(width_ * 25400 / kDpi));
    Put32(h, static_cast<uint32_t>(height_ * 25400 / kDpi));
    h += desc;
    h += body_;
    Put32(h, EMR_EOF);
    Put32(h, 20);
    Put32(h, 0);
    Put32(h, 16);
    // The end record closes with its own size once more, so a reader can find its start from the
    // end of the file.
    Put32(h, 20);
    return h;
}

}  // namespace kv
