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

struct TCircleShape;

// A circle of a side: a circle on the top and bottom faces, an ellipse on the
// edges (the circle's axes turned by the tilt and rotation, then projected).
class TDispCir : public TDispKonturElement {
    KV_PERSISTENT_CLASS(TDispCir)
public:
    // Angles in degrees; a pen of -1 draws dashed.
    TDispCir(int32_t side, const TVektor& centre, Extended radius, Extended rotation, Extended tilt, TColor pen,
             TColor fill);
    TVektor Centre;  // projected
    Extended Radius;
    TVektor U, V;    // the circle's axes in space (unit vectors)
    TVektor C1, C2;  // their projections times the radius: the point at angle t is Centre + cos t C1 + sin t C2
    TVektor A1, A2;  // the principal half-axes of the ellipse the view shows

    void Draw(TRealWorld& view) override;
    Extended GetDistance(const TVektor& point) override;
    bool PickDisp(const TVektor& point, Extended& bestDistance) override;
    TVektor GetCenter() override { return Centre; }
    TVektor GetIntersect(TDispBase* other) override;
    TVektor GetTangent(const TVektor& point) override;
    TVektor GetLot(const TVektor& point) override;
    Extended GetTangentenWinkel(const TVektor& point) override;
    TVektor GetP1() override { return Centre + A1; }
    TVektor GetP2() override { return Centre + A1; }
    std::unique_ptr<TElement> GetKonturElement() override;

protected:
    bool OnFace() const { return Side == 0 || Side == 5; }
    // The outline: a circle on the faces, else the ellipse of the two half-axes.
    void DrawOutline(TRealWorld& view, const TVektor& centre, bool filled);
    Extended CircleDistance(const TVektor& point);
    TVektor Nearer(const TVektor& a, const TVektor& b, int32_t count) const;
    TVektor Axis3D;  // the circle's normal in space

private:
    TDispCir(const TCircleShape& shape, int32_t side, const TVektor& centre, TColor pen, TColor fill);
};

// An arc of a contour: start and end over the sweep, with its bottom copy.
class TDispArc : public TDispCir {
    KV_PERSISTENT_CLASS(TDispArc)
public:
    TDispArc(int32_t side, const TVektor& centre, const TVektor& start, const TVektor& centreBottom,
             const TVektor& startBottom, Extended sweep, Extended rotation, Extended tilt, int32_t turns,
             int32_t width, TColor color);
    TVektor Start, End, CentreBottom, StartBottom, EndBottom;
    Extended Sweep;  // radians, positive counter-clockwise
    int32_t Turns;   // extra full turns
    int32_t Width;

    void Draw(TRealWorld& view) override;
    Extended GetDistance(const TVektor& point) override;
    bool PickDisp(const TVektor& point, Extended& bestDistance) override;
    Extended GetTangentenWinkel(const TVektor& point) override;
    TVektor GetP1() override { return Start; }
    TVektor GetP2() override { return End; }
    std::unique_ptr<TElement> GetKonturElement() override;

private:
    TVektor EndOf(const TVektor& centre, const TVektor& start) const;
    void DrawArc(TRealWorld& view, const TVektor& centre, const TVektor& start, const TVektor& end);
};

// A piece of an ellipse given by its two half-axis vectors.
class TDispEllArc : public TDispKonturElement {
    KV_PERSISTENT_CLASS(TDispEllArc)
public:
    TDispEllArc(int32_t side, const TVektor& axis1, const TVektor& axis2, const TVektor& centre, const TVektor& start,
                const TVektor& end, const TVektor& centreBottom, const TVektor& startBottom, const TVektor& endBottom,
                int32_t unused, int32_t width, TColor color);
    TVektor A1, A2, Centre, Start, End, CentreBottom, StartBottom, EndBottom;
    int32_t Width;
    TVektor E1, E2;  // the principal half-axes (the given pair may be only conjugate once projected)

    void Draw(TRealWorld& view) override;
    Extended GetDistance(const TVektor& point) override;  // side 0 only
    TVektor GetCenter() override { return Centre; }
    TVektor GetIntersect(TDispBase* other) override;
    TVektor GetTangent(const TVektor& point) override;
    TVektor GetLot(const TVektor& point) override;
    Extended GetTangentenWinkel(const TVektor& point) override;
    TVektor GetP1() override { return Start; }
    TVektor GetP2() override { return End; }
    std::unique_ptr<TElement> GetKonturElement() override;  // none

private:
    bool InArc(const TVektor& point) const;
};

// A vertical drilling seen from above.
class TDispVert : public TDispCir {
    KV_PERSISTENT_CLASS(TDispVert)
public:
    // A negative colour takes the drilling colour of the settings.
    TDispVert(int32_t side, Extended x, Extended y, Extended z, Extended diameter, Extended depth, TColor color = -1);
    TVektor Bottom;
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;
};

// A cylinder from its top circle down by the depth along the circle's normal.
class TDispCylinder : public TDispCir {
    KV_PERSISTENT_CLASS(TDispCylinder)
public:
    TDispCylinder(int32_t side, const TVektor& point, Extended depth, Extended radius, Extended rotation,
                  Extended tilt, TColor pen, TColor fill);
    TVektor Bottom;  // projected centre of the bottom circle
    Extended Depth;
    bool DrillHole = false;

    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;

protected:
    // The four generator lines, top to bottom, at the ends of the axes.
    std::array<std::pair<TVektor, TVektor>, 4> Generators() const;
    // The band a drill hole on an edge shows: top + d, bottom + d, bottom - d, top - d.
    std::vector<TVektor> SideBand() const;
    bool HitAt(const TVektor& point, Extended tolerance);
    // Diagonal cross-hatching over the visible end, in the colour.
    void HatchTop(TRealWorld& view, TColor color);
    TVektor Point3D;
    Extended RotationDeg;
};

// A drill hole: filled in its colour, or in the background colour.
class TDispBohrung : public TDispCylinder {
    KV_PERSISTENT_CLASS(TDispBohrung)
public:
    TDispBohrung(int32_t side, const TVektor& point, Extended depth, Extended radius, Extended rotation,
                 Extended tilt, TColor color = -1, bool fill = true);
    Extended GetDistance(const TVektor& point) override;
};

// A circular pocket, hatched when it clears the area.
class TDispKT : public TDispCylinder {
    KV_PERSISTENT_CLASS(TDispKT)
public:
    TDispKT(int32_t side, const TVektor& point, Extended depth, Extended diameter, Extended rotation, Extended tilt,
            Extended measure, bool fill, TColor color = -1, TColor fillColor = -1);
    Extended Measure;
    bool Fill;
    TColor HatchColor;
    void Draw(TRealWorld& view) override;
};

// A rectangular pocket turned towards its direction point.
class TDispRT : public TDispItem {
    KV_PERSISTENT_CLASS(TDispRT)
public:
    TDispRT(int32_t side, const TVektor& centre, const TVektor& direction, Extended width, Extended height,
            Extended depth, Extended measure, bool fill, TColor color = -1, TColor fillColor = -1);
    TVektor Centre;
    std::array<TVektor, 4> Corners, BottomCorners;  // projected
    Extended HalfWidth, HalfHeight, Measure;
    bool Fill;
    TColor HatchColor;
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;
    Extended GetDistance(const TVektor& point) override;
};

// A horizontal drilling seen from above: a band over its length from (x, y)
// towards +x (kind 0), -y (1), -x (2), +y (3) or none (4).
class TDispHori : public TDispRect {
    KV_PERSISTENT_CLASS(TDispHori)
public:
    TDispHori(int32_t side, int32_t kind, Extended x, Extended y, Extended z, Extended length, Extended diameter,
              TColor color = -1);
    int32_t Kind;
    TVektor Entry;
    Extended Diameter;
    void Draw(TRealWorld& view) override;
};

class TDispPolyline : public TDispItem {
    KV_PERSISTENT_CLASS(TDispPolyline)
public:
    // Every point is shifted by the offset; a negative width draws dashed.
    TDispPolyline(int32_t side, const TVektor& offset, const std::vector<TVektor>& points, int32_t width,
                  TColor color);
    std::vector<TVektor> Points;  // projected
    int32_t Width;
    void Draw(TRealWorld& view) override;
    Extended GetDistance(const TVektor& point) override;  // -1 with fewer than 3 points
    bool PickDisp(const TVektor& point, Extended& bestDistance) override;
    TVektor GetCenter() override { return TVektor{}; }
    TVektor GetIntersect(TDispBase*) override { return TVektor{}; }
    TVektor GetTangent(const TVektor&) override { return TVektor{}; }
    TVektor GetLot(const TVektor&) override { return TVektor{}; }
    Extended GetTangentenWinkel(const TVektor&) override { return 0; }
};

// A Bezier curve through the points; always under the cursor, never picked.
class TDispBezier : public TDispPolyline {
    KV_PERSISTENT_CLASS(TDispBezier)
public:
    using TDispPolyline::TDispPolyline;
    void Draw(TRealWorld& view) override;
    Extended GetDistance(const TVektor&) override { return 0; }
    bool PickDisp(const TVektor&, Extended&) override { return false; }
};

// The contour of its owner, asked for at each paint; the owner keeps it.
using TGetKonturEvent = std::function<TKontur*(TObject* owner)>;
class TDispKontur : public TDispItem {
    KV_PERSISTENT_CLASS(TDispKontur)
public:
    TDispKontur(int32_t side, TGetKonturEvent getKontur, TObject* owner);
    TGetKonturEvent GetKontur;
    TObject* Owner;
    int32_t Tag = 0;  // for the owner
    void Draw(TRealWorld& view) override;
    bool CheckPosition(TRealWorld&, int32_t, int32_t) override { return false; }
    Extended GetDistance(const TVektor& point) override;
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
