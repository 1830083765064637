// A recorder of canvas drawing into an enhanced metafile (EMF): the preview
// picture saved beside a panel file. Lines, rectangles, ellipses, polygons,
// Bezier curves, pixels and text become the matching EMF records.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/graphics.h"

namespace kv {

class TEmfWriter : public ICanvasSink {
public:
    // A picture of width x height logical pixels (96 per inch); the two texts
    // form its description (the program, then the picture's name).
    TEmfWriter(int32_t width, int32_t height, const std::string& creator, const std::string& description);

    void Line(const TCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void Pixel(const TCanvas& c, int32_t x, int32_t y, TColor color) override;
    void Rectangle(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void Ellipse(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void FillRect(const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void Polygon(const TCanvas& c, const std::vector<TPoint>& pts) override;
    void PolyBezier(const TCanvas& c, const std::vector<TPoint>& pts) override;
    void Text(const TCanvas& c, int32_t x, int32_t y, const std::string& utf8) override;

    // The whole file: the header, the records so far and the end record.
    std::string Bytes() const;
    int32_t RecordCount() const { return records_ + 2; }

private:
    void Record(uint32_t type, const std::string& data);
    // A rectangle or ellipse record: outlined with the pen, filled with the brush.
    void Shape(uint32_t type, const TCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void UsePen(const TPen& pen);
    void UseBrush(const TBrush& brush, bool fill);
    void UseFont(const TFont& font);
    void Touch(int32_t x, int32_t y);
    std::string PolyData(const std::vector<TPoint>& pts);

    int32_t width_, height_;
    std::u16string description_;
    std::string body_;
    int32_t records_ = 0;
    bool hasBounds_ = false;
    int32_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    // What is selected into the picture's device context now.
    bool penSet_ = false, brushSet_ = false, fontSet_ = false;
    TPen pen_;
    TBrush brush_;
    bool brushNull_ = false;
    bool brushMade_ = false;
    TFont font_;
    TColor textColor_ = -1;
    int32_t penStyle_ = -1;
};

}  // namespace kv
