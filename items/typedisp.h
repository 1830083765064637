// The display primitives items hand to a view: markers, rectangles, the panel,
// lines, circles and arcs, elliptic arcs, drillings, pockets, polylines,
// contours and texts. Each keeps its geometry projected into the oblique view
// plane, paints itself, measures distances for picking and, where it is a
// contour-like shape, answers the snapping queries of the construction tools.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/geosolve.h"
#include "items/displist.h"

namespace kv {

class TElement;
class TKontur;

// The message keys of the failing geometric queries (ECadException and its kinds).
constexpr const char* SNoIntersection = kNoIntersectionKey;
constexpr const char* SNoTangentPossible = kNoTangentPossibleKey;
// Text orientations of the script interface.
constexpr int32_t oRandom = 0;
constexpr int32_t oHorizontal = 1;
constexpr int32_t oVertical = 2;

// A side counts as visible when it is 0, 2 or 3, or when every side is shown.
bool SideVisible(int32_t side);

// A marker of the item origin; never hit.
class TDispOrigin : public TDispItem {
    KV_PERSISTENT_CLASS(TDispOrigin)
public:
    TDispOrigin(int32_t side, const TVektor& point);
    TVektor Point;
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override { return false; }
};

// A pick handle, painted only while selected.
class TDispPick : public TDispItem {
    KV_PERSISTENT_CLASS(TDispPick)
public:
    TDispPick(int32_t side, const TVektor& point, int32_t subIndex);
    TVektor Point;
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;
};

class TDispRect : public TDispItem {
    KV_PERSISTENT_CLASS(TDispRect)
public:
    TDispRect(int32_t side, const TFRect& rect, TColor pen, TColor fill);
    TFRect Rect;  // normalised, in the view plane
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;
    Extended GetDistance(const TVektor& point) override;  // side 0 only
};

// The box of a group, shown while it is selected.
class TDispGruppe : public TDispRect {
    KV_PERSISTENT_CLASS(TDispGruppe)
public:
    TDispGruppe(int32_t side, const TFRect& rect);
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override { return false; }
    Extended GetDistance(const TVektor& point) override { return -1; }
};

// The raw panel: its top and, for a thickness, the visible edge band.
class TDispPanel : public TDispRect {
    KV_PERSISTENT_CLASS(TDispPanel)
public:
    TDispPanel(Extended length, Extended width, Extended thickness);
    Extended Length, Width, Thickness;
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override { return false; }
    Extended GetDistance(const TVektor& point) override { return -1; }
};

// A primitive with a start and an end that the construction tools use.
class TDispKonturElement : public TDispItem {
    KV_PERSISTENT_CLASS(TDispKonturElement)
public:
    using TDispItem::TDispItem;
    virtual TVektor GetP1() = 0;
    virtual TVektor GetP2() = 0;
    // A new contour element of the shape, owned by the caller; none when the
    // shape has no element.
    virtual std::unique_ptr<TElement> GetKonturElement() = 0;
};

// A straight edge; P3 and P4 are P1 and P2 at the bottom of the cut.
class TDispLine : public TDispKonturElement {
    KV_PERSISTENT_CLASS(TDispLine)
public:
    // A negative width draws dashed.
    TDispLine(int32_t side, const TVektor& p1, const TVektor& p2, const TVektor& p3, const TVektor& p4,
              int32_t width, TColor color);
    TVektor P1, P2, P3, P4;
    int32_t Width;
    void Draw(TRealWorld& view) override;
    Extended GetDistance(const TVektor& point) override;
    bool PickDisp(const TVektor& point, Extended& bestDistance) override;
    TVektor GetCenter() override;
    TVektor GetIntersect(TDispBase* other) override;
    TVektor GetTangent(const TVektor& point) override;
    TVektor GetLot(const TVektor& point) override;
    Extended GetTangentenWinkel(const TVektor& point) override;
    TVektor GetP1() override { return P1; }
    TVektor GetP2() override { return P2; }
    std::unique_ptr<TElement> GetKonturElement() override;
};

// A label at a point: black on yellow, white on red while selected.
class TDispText : public TDispItem {
    KV_PERSISTENT_CLASS(TDispText)
public:
    TDispText(int32_t side, const TVektor& point, const std::string& text);
    TVektor Point;
    virtual std::string GetValue() { return text_; }
    virtual void SetValue(const std::string& text) { text_ = text; }
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;
    Extended GetDistance(const TVektor& point) override;

protected:
    std::string text_;
    TFRect box_;  // the world rectangle of the painted text
};

// The priority of its item as a label.
class TDispPriority : public TDispText {
    KV_PERSISTENT_CLASS(TDispPriority)
public:
    TDispPriority(int32_t side, const TVektor& point);
    std::string GetValue() override;
};

}  // namespace kv
