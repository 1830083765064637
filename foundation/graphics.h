// Drawing tools of the views: colours in the Windows byte order, pens, brushes,
// fonts and a canvas over QPainter that keeps the GDI pixel rules (exclusive
// line ends and rectangle edges) the drawing code was written against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;
class QColor;

namespace kv {

// 0x00BBGGRR: the low byte is red. Values with the top bit set name system colours.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;     // "no colour": leaves the current one
constexpr TColor clDefault = 0x20000000;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clHighlight = clSystemColor | 13;

// The colour as red, green, blue (system colours by their usual Windows values).
uint32_t ColorToRGB(TColor c);  // 0x00BBGGRR
QColor ToQColor(TColor c);
TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b);

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// Mix modes of the pen; pmNotXor draws so that a second pass restores the picture.
enum TPenMode : uint8_t { pmCopy, pmNotXor, pmXor, pmNot };
enum TBrushStyle : uint8_t { bsSolid, bsClear };
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TPen {
    TColor Color = clBlack;
    int32_t Width = 1;  // pixels; 0 and 1 draw one pixel wide
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TFont {
    std::string Name = "Arial";
    int32_t Size = 8;  // points at 96 dpi
    TColor Color = clBlack;
    uint8_t Style = 0;  // TFontStyle bits
};

struct TPoint {
    int32_t X = 0, Y = 0;
};

struct TSize {
    int32_t cx = 0, cy = 0;
};

// A text's width, line height and ascent in pixels.
struct TTextMetrics {
    int32_t advance = 0, height = 0, ascent = 0;
};

class TCanvas;

// Takes what a canvas draws in place of a painter: a vector recorder (the
// preview pictures are written this way). Coordinates are the canvas's pixels,
// the pen, brush and font are read from the canvas at each call.
class ICanvasSink {
public:
    virtual ~ICanvasSink() = default;
    virtual void Line(const TCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
    virtual void Pixel(const TCanvas& c, int32_t x, int32_t y, TColor color) = 0;
    virtual void Rectangle(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void Ellipse(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void FillRect(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void Polygon(const TCanvas& c, const std::vector<TPoint>& pts) = 0;
    virtual void PolyBezier(const TCanvas& c, const std::vector<TPoint>& pts) = 0;
    virtual void Text(const TCanvas& c, int32_t x, int32_t y, const std::string& utf8) = 0;
};

// Canvas with GDI semantics on a QPainter: a line leaves out its last pixel,
// rectangles and ellipses leave out their right and bottom edge, Pixels ignores
// the pen's mix mode. The pen, brush and font are plain values read at each call.
class TCanvas {
public:
    // Paints on the device (a QImage for the NOT-XOR mode) until destroyed.
    explicit TCanvas(QPaintDevice* device);
    // Paints through a painter owned by the caller (a widget's paint event).
    explicit TCanvas(QPainter* painter);
    // Hands every drawing call to the sink (not owned) instead of painting.
    explicit TCanvas(ICanvasSink* sink);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;

    TPoint PenPos() const { return penPos_; }
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void SetPixel(int32_t x, int32_t y, TColor c);
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom);  // brush only
    void Polygon(const std::vector<TPoint>& pts);
    void Polyline(const std::vector<TPoint>& pts);
    void PolyBezier(const std::vector<TPoint>& pts);  // 1 + 3n points
    void TextOut(int32_t x, int32_t y, const std::string& utf8);
    TSize TextExtent(const std::string& utf8);

    // Whoever takes the painter may clip or transform it: the canvas looks again.
    QPainter* Painter() {
        directChecked_ = false;
        return painter_;
    }
    // Number of LineTo calls so far (tests count drawn segments with it).
    int64_t LineCount() const { return lineCount_; }

private:
    void ApplyPen(bool forFill);
    void ApplyBrush();
    void ApplyFont();
    void PlotSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Pixels of the painted image when the canvas may write them itself (a
    // 32-bit image, no clip, transform or opacity): else null.
    uint32_t* DirectBits(int32_t& stride, int32_t& width, int32_t& height);
    bool DirectLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    TTextMetrics PainterMetrics(const std::string& utf8);
    bool DirectEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom);

    std::unique_ptr<QPainter> own_;
    QPainter* painter_ = nullptr;
    ICanvasSink* sink_ = nullptr;
    TPoint penPos_;
    int64_t lineCount_ = 0;
    bool direct_ = true;  // off for the canvas that draws the ellipse stamps
    // the painted image's pixels when the canvas may write them, as last found
    uint32_t* directBits_ = nullptr;
    int32_t directStride_ = 0, directWidth_ = 0, directHeight_ = 0;
    bool directChecked_ = false;  // found for the own painter since the last Painter()
};

}  // namespace kv
