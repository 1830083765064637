// The view transform: maps world millimetres to canvas pixels with one uniform
// scale, keeps a zoom history, clips lines, arcs, ellipses and polygons against
// the visible area and draws through the mapping.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "foundation/graphics.h"

class QImage;

namespace kv {

KV_DECLARE_EXCEPTION(ERealWorldError, Exception);

// The control a view paints on, as far as the mapping needs it: the screen
// position of its client origin limits the usable pixel range.
class IPaintBox {
public:
    virtual ~IPaintBox() = default;
    virtual TPoint ClientOrigin() const = 0;
};

// A drawing step that failed: painting goes on without it, and the error log
// says what failed where (call inside a catch block).
void LogPaintError(std::string_view where);

// The screen boxes of the texts drawn in one painting of a view. A text drawn
// in place only takes its box; a label (a figure read beside its mark, such as
// a cup's position) goes to the nearest place from where it would stand whose
// box meets no other and stays on the screen.
class TLabelLayout {
public:
    void Clear() {
        boxes_.clear();
        labels_.clear();
    }
    // A text's box; a label is one the layout placed (the others stand where
    // their drawing puts them, as the panel's own texts do).
    void Take(const TRect& box, bool label = false) {
        boxes_.push_back(box);
        labels_.push_back(label);
    }
    // The box of the wanted one's size nearest to it, within the screen, that
    // meets no box taken; the wanted one itself when there is no such place.
    TRect Place(const TRect& wanted, const TRect& screen) const;
    bool Free(const TRect& box) const;
    const std::vector<TRect>& Boxes() const { return boxes_; }
    bool IsLabel(size_t i) const { return i < labels_.size() && labels_[i]; }

private:
    std::vector<TRect> boxes_;
    std::vector<bool> labels_;
};

// Whether two boxes (right and bottom outside) share a pixel.
bool BoxesMeet(const TRect& a, const TRect& b);

class TRealWorld : public TObject {
public:
    TRealWorld();
    ~TRealWorld();
    TRealWorld(const TRealWorld&) = delete;
    TRealWorld& operator=(const TRealWorld&) = delete;

    // --- set-up and mapping ---
    void SetPaintBox(IPaintBox* p) { PaintBox = p; }
    void SetCanvas(TCanvas* c) { Canvas = c; }
    // Takes ownership; resized with the screen rectangle (its contents are then lost).
    void SetPicture(QImage* picture);
    QImage* GetPicture() const { return Picture.get(); }
    void SetOffset(const TVektor& v) { Offset = v; }
    void SetScreenRect(const TRect& r);
    void SetScreenSize(int32_t width, int32_t height);
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    void SetWorldRect(TFRect r);
    void SetFullRect(TFRect r);
    void SetRangeX(Extended x0, Extended x1);
    void SetRangeY(Extended y0, Extended y1);
    void ZoomRect(const TFRect& r);
    bool ZoomPrevious();
    void ZoomFull();
    bool WorldToScreen(const TVektor& v, TPoint& p) const;
    void ScreenToWorld(const TPoint& p, TVektor& v) const;
    bool RectToScreen(TFRect r, TRect& out);
    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate();
    void Changed();

    // --- drawing ---
    void MoveTo(const TVektor& v) { CurrentPos = v; }
    void LineTo(const TVektor& v);
    void Line(const TVektor& p1, const TVektor& p2);
    void Arc(const TVektor& centre, const TVektor& start, Extended sweep);
    void Arc3Points(const TVektor& p1, const TVektor& p2, const TVektor& p3);
    void Circle(const TVektor& centre, Extended radius);
    void Ellipse(const TVektor& centre, const TVektor& a, const TVektor& b);
    void EllipseArc(const TVektor& centre, const TVektor& a, const TVektor& b, const TVektor& start,
                    const TVektor& end, bool reverse);
    void Rectangle(const TFRect& r);
    void DrawMark(const TVektor& p);
    void Polygon(const TVektorArray& points);
    void PolygonPoints(const std::vector<TVektor>& points);
    void Polyline(const TVektorArray& points);
    void PolyBezier(const TVektorArray& points);
    // With a label layout, the text takes its box there; a label moves to a
    // free place and a line joins it to its point.
    void DrawText(const std::string& text, const TVektor& pos, TFRect& out, int valign, int halign,
                  TColor background, TColor fontColor, bool label = false);
    void PaintDistance(const TVektor& p1, const TVektor& p2);
    void PaintAngle(const TVektor& p, Extended a, Extended b);
    void SetXorMode(bool on);
    TPen& GetPen();
    TBrush& GetBrush();
    TFont& GetFont();
    void SetForceColor(TColor c) { ForceColor = c; }

    // --- state (public as the drawing code and the views read it) ---
    TNotifyEvent OnChange;
    int32_t UpdateCount = 0;
    bool ChangePending = false;
    IPaintBox* PaintBox = nullptr;
    TCanvas* Canvas = nullptr;
    bool Clipping = true;
    TFRect WorldRect, ViewRect, FullRect, FullViewRect, ClipRect;
    TVektor Offset, CurrentPos;
    Extended ZoomFactor = 1.0L;
    Extended Scale = 1.0L, InvScale = 1.0L;
    bool MirrorX = false, MirrorY = false;
    TRect ScreenRect;
    int32_t PixelOffsetX = 0, PixelOffsetY = 0;
    std::deque<TFRect> ZoomHistory;
    TPen SavedPen, DefaultPen;
    TBrush SavedBrush, DefaultBrush;
    TFont SavedFont, DefaultFont;
    bool XorMode = false;
    TColor ForceColor = clNone;
    TLabelLayout* Labels = nullptr;  // not owned; none: texts stand where they are drawn

private:
    struct CurvePiece;
    void Recalc();
    void UpdateClipRect();
    bool InsideClip(const TVektor& centre, Extended extent) const;
    bool ClipLine(TVektor p1, TVektor p2, TPoint& s1, TPoint& s2);
    void DrawArcUnclipped(const TVektor& centre, const TVektor& start, Extended sweep);
    void DrawEllipsePiece(const TVektor& centre, const TVektor& a, const TVektor& b, Extended t0,
                          Extended t1);
    void ClipPieces(std::vector<CurvePiece>& pieces,
                    const std::function<int(const TVektor&, const TVektor&, TVektor*)>& cut,
                    const std::function<Extended(const CurvePiece&, const TVektor&)>& paramOf,
                    const std::function<TVektor(Extended)>& pointAt);
    std::vector<TVektor> ClipPolygon(const std::vector<TVektor>& pts);
    void DrawPolygonPoints(const std::vector<TVektor>& pts, bool filled);
    void UseDefaultTools(TPen& pen, TBrush& brush, TFont& font);

    std::unique_ptr<QImage> Picture;
};

// Orders two pixel coordinates so that a is not greater than b.
void OrderInts(int32_t& a, int32_t& b);

}  // namespace kv
