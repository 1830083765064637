// Glyph outlines as strokes: the outline of one character of a TrueType font
// (Qt's raw font at a fixed em), its straight and quadratic segments stepped
// into short integer strokes per contour, with the glyph's box and advance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"

namespace kv {

// One stroke of a glyph contour, in font units (pixels at the em), y upwards.
struct TStroke {
    int32_t Contour = 0;
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The font a converter or a text item uses: only name, character set and style
// matter for the outlines; the size is a point size.
struct TFontData {
    std::string Name = "Arial";
    int32_t Size = 28;
    int32_t Charset = 1;  // the default character set; carried, not used for the lookup
    uint8_t Style = 0;    // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    bool operator==(const TFontData&) const = default;
};

class TStrokeCollection {
public:
    // Left, bottom, right, top of the black box (y upwards), then the cell advance x and y.
    std::array<int32_t, 6> GlyphBox{};

    int32_t Count() const { return static_cast<int32_t>(strokes_.size()); }
    void Add(const TStroke& s) { strokes_.push_back(s); }
    void Clear() { strokes_.clear(); }
    int32_t GetContourCount() const;
    // The first stroke of the contour; -1 for a contour without strokes.
    int32_t GetContourStart(int32_t contour) const;
    // Strokes of the contour; -1 for a contour without strokes.
    int32_t GetContourLength(int32_t contour) const;
    TStroke GetStroke(int32_t index) const;  // EListError "index out of range"

private:
    std::vector<TStroke> strokes_;
};

// The point size of the conversion: a point at 96 dpi is 4/3 pixel, so the em
// is 1365 1/3 pixels and the strokes come in those units.
constexpr int32_t kConverterFontSize = 1024;
constexpr double kConverterEmPixels = kConverterFontSize * 96.0 / 72.0;
// The advance of a character without outline, in font sizes.
constexpr double kBlankAdvance = 0.4;

class TTTFToVectorConverter {
public:
    TTTFToVectorConverter();
    ~TTTFToVectorConverter();
    TTTFToVectorConverter(const TTTFToVectorConverter&) = delete;
    TTTFToVectorConverter& operator=(const TTTFToVectorConverter&) = delete;

    const TFontData& Font() const { return font_; }
    void SetFont(const TFontData& font);
    int32_t Precision() const { return precision_; }
    void SetPrecision(int32_t steps);  // 1..100; other values are ignored
    bool UNICODE = false;              // codes are wide characters, else Windows-1252 bytes

    // The strokes of the character, or none: no font (no GUI application, no
    // such family), no glyph or an empty outline.
    std::unique_ptr<TStrokeCollection> GetStrokes(uint32_t code);
    // The same for a Unicode letter, whatever UNICODE says.
    std::unique_ptr<TStrokeCollection> GetLetterStrokes(uint32_t letter);

private:
    struct TFontHandle;
    TFontData font_{"Arial", 28, 1, 0};
    int32_t precision_ = 8;
    std::unique_ptr<TFontHandle> handle_;  // the raw font, made on first use
};

}  // namespace kv
