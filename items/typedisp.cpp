/*
 * These display shapes carry an item's geometry to the screen and answer the mouse. Constructors
 * flatten their 3D points with Projection, so drawing and picking mostly work on stored plane
 * coordinates, and a changed item needs new shapes. Draw sets pen and brush on the TRealWorld it
 * is given and paints through it; CheckPosition tests pixel positions, while GetDistance and
 * PickDisp work in world units. The contour shapes also compute intersections, tangents and
 * perpendicular feet, taking the result nearest to LastPick, which must therefore be set
 * beforehand. Colors and SystemRec, above all its Transparent switch, are shared by them all.
 */
#include "items/typedisp.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/typebase.h"

namespace kv {

// The axes of a circle and their projections, which depend on nothing but its
// side, radius, rotation and tilt. A panel holds thousands of circles that
// share them (the holes of a row, the drillings of one diameter), so the last
// few shapes made on the thread are kept.
struct TCircleShape {
    // These four values are the lookup key in CircleShape; the vectors below are worked out from
    // them and must not be changed on their own.
    int32_t side = -1;
    Extended radius = 0, rotation = 0, tilt = 0;
    // U and V are the 3D directions of the circle's plane and Axis3D is their cross product. C1
    // and C2 are the projected radii along U and V, in general neither perpendicular nor the
    // longest and shortest; A1 and A2 are the true half-axes of the same projected ellipse.
    TVektor U, V, C1, C2, A1, A2, Axis3D;
};

namespace {

// Pixel sizes of the markers.
constexpr int32_t kOriginRadius = 5;
// One pixel more than the radius, so the ends of the cross stick out of the circle.
constexpr int32_t kOriginCross = 6;
constexpr int32_t kPickHalf = 2;  // a 5 by 5 square

// Changes the view's own pen in place, and nothing restores it afterwards. A shape that switches
// to dashes for hidden edges has to set the pen again before its visible ones.
void SetPen(TRealWorld& view, TColor color, int32_t width, TPenStyle style) {
    TPen& pen = view.GetPen();
    pen.Color = color;
    pen.Width = width;
    pen.Style = style;
}

// A pen width and style from a width whose sign means dashed.
void SetWidthPen(TRealWorld& view, TColor color, int32_t width) {
    // A width of 3 gives a solid pen of 3 and 0 is raised to 1. For a negative width only the sign
    // counts: -4 gives a dashed pen of width 1.
    SetPen(view, color, width < 0 ? 1 : std::max(width, 1), width < 0 ? psDash : psSolid);
}

// Projecting can change which corner is the lower one, so the result is put in order again.
// TDispRect::GetDistance compares against P0 as the minimum and P1 as the maximum.
TFRect ProjectedRect(const TFRect& r) {
    TFRect p = MakeFRect(Projection(r.P0), Projection(r.P1));
    NormalizeFRect(p);
    return p;
}

// The point of the first `count` candidates nearest to the reference.
TVektor NearestOf(const TVektor& ref, const TVektor* pts, int32_t count) {
    // The count is raised to at least 1, so the search never gets an empty span; pts must hold at
    // least one valid point.
    return NearestPointArr(ref, std::span<const TVektor>(pts, static_cast<size_t>(std::max(count, 1))));
}

// The axes of a circle on a side before its rotation, tilted by tau.
void CircleAxes(int32_t side, Extended rotationDeg, Extended tiltDeg, TVektor& u, TVektor& v) {
    Extended st, ct;
    // Tilt only turns v, while u stays the tilt axis. On side 0 a tilt of 0 gives v = (0, 1, 0)
    // and a tilt of 90 degrees gives v = (0, 0, 1).
    SinCos(tiltDeg * GradPi, st, ct);
    // The signs are chosen so that u x v points out of the panel: untilted, side 0 gives (0, 0,
    // 1), side 1 (-1, 0, 0), side 2 (0, -1, 0) and side 5 (0, 0, -1). TDispCylinder finds its
    // bottom by going against this axis, so a flipped sign here would turn bores outwards.
    switch (side) {
        case 1: u = Vektor(0, -1, 0); v = Vektor(-st, 0, ct); break;
        case 2: u = Vektor(1, 0, 0); v = Vektor(0, -st, ct); break;
        case 3: u = Vektor(0, 1, 0); v = Vektor(st, 0, ct); break;
        case 4: u = Vektor(-1, 0, 0); v = Vektor(0, st, ct); break;
        case 5: u = Vektor(1, 0, 0); v = Vektor(0, -ct, -st); break;
        default: u = Vektor(1, 0, 0); v = Vektor(0, ct, st); break;
    }
    // Both axes turn by the same angle after the tilt, so they stay perpendicular to each other.
    const Extended rho = rotationDeg * GradPi;
    u = RotVektor(rho, u);
    v = RotVektor(rho, v);
}

// Points around the ellipse centre + cos t a + sin t b.
std::vector<TVektor> EllipsePolygon(const TVektor& centre, const TVektor& a, const TVektor& b, int n = 72) {
    // the unit circle's points are the same for every ellipse of n points
    struct UnitPoint {
        Extended s, c;
    };
    // Kept per thread, so drawing on several threads needs no lock.
    thread_local std::vector<UnitPoint> unit;
    thread_local int unitN = 0;
    // Only one table is kept: a different n rebuilds it, the usual n = 72 reuses it. The points
    // are then 5 degrees apart.
    if (unitN != n) {
        unit.resize(static_cast<size_t>(std::max(n, 0)));
        for (int i = 0; i < n; ++i) SinCos(Pi2 * i / n, unit[size_t(i)].s, unit[size_t(i)].c);
        unitN = n;
    }
    std::vector<TVektor> pts;
    pts.reserve(static_cast<size_t>(std::max(n, 0)));
    // The last point lies one step before the first (355 degrees for n = 72) and the start is not
    // repeated; whoever uses the polygon has to close it, as Hatch does by wrapping its index.
    for (int i = 0; i < n; ++i) pts.push_back(centre + unit[size_t(i)].c * a + unit[size_t(i)].s * b);
    return pts;
}

// The parameter t of a point of the ellipse centre + cos t a + sin t b.
bool EllipseAngle(const TVektor& centre, const TVektor& a, const TVektor& b, const TVektor& p, Extended& t) {
    Extended s = 0, u = 0;
    // Solves p - centre = s a + u b. On the ellipse s is cos t and u is sin t, so the arc tangent
    // of both gives t; with a = (2, 0), b = (0, 1) and p - centre = (0, 1) that is s = 0, u = 1
    // and t = 90 degrees. A point off the ellipse gets the parameter of the ray through it. When
    // there is no solution, t is left as it was.
    if (!BaseCoordinates(SubVektor(p, centre), a, b, s, u)) return false;
    t = ATan(u, s);
    return true;
}

// The principal half-axes of the ellipse centre + cos t a + sin t b: the
// projection of a circle gives conjugate half-diameters, which the ellipse
// routines do not take.
void PrincipalAxes(const TVektor& a, const TVektor& b, TVektor& p1, TVektor& p2) {
    // The squared length of cos t a + sin t b is greatest where tan 2t = 2ab / (aa - bb), hence
    // the halved angle. For a = (1, 0) and b = (1, 1) this is atan2(2, -1) / 2, about 58.3
    // degrees, and the half-axes come out about 1.618 and 0.618 long.
    const Extended t0 = ATan(2 * SkalarProdukt(a, b), SkalarProdukt(a, a) - SkalarProdukt(b, b)) / 2;
    Extended s, c;
    SinCos(t0, s, c);
    p1 = AddVektor(MultVektor(c, a), MultVektor(s, b));
    // This is the ellipse point a quarter turn further on, at t0 + 90 degrees, and so
    // perpendicular to p1.
    p2 = SubVektor(MultVektor(c, b), MultVektor(s, a));
}

// Equal and of the same sign, so -0 and +0 are not taken for each other.
bool SameNumber(Extended a, Extended b) { return a == b && std::signbit(a) == std::signbit(b); }

// The returned reference points into the thread's ring of four entries and is overwritten once
// enough new shapes have been made. The TDispCir constructor copies the values straight away; a
// caller must not hold on to the reference.
const TCircleShape& CircleShape(int32_t side, Extended radius, Extended rotation, Extended tilt) {
    constexpr int kKept = 4;
    thread_local TCircleShape kept[kKept];
    thread_local int filled = 0, next = 0;
    // Only the filled entries are compared, so the default values of an unused entry can never
    // match.
    for (int i = 0; i < filled; ++i) {
        const TCircleShape& k = kept[i];
        if (k.side == side && SameNumber(k.radius, radius) && SameNumber(k.rotation, rotation) &&
            SameNumber(k.tilt, tilt))
            return k;
    }
    // On a miss the entry at next, the oldest one once the ring is full, is overwritten.
    TCircleShape& s = kept[next];
    next = (next + 1) % kKept;
    // Grows 1, 2, 3 and then, as next wraps to 0, to 4; the maximum keeps it at 4 from then on.
    filled = std::max(filled, next == 0 ? kKept : next);
    s.side = side;
    s.radius = radius;
    s.rotation = rotation;
    s.tilt = tilt;
    CircleAxes(side, rotation, tilt, s.U, s.V);
    // Projecting a bare radius vector, without the centre, relies on Projection being linear: C1
    // and C2 can then be added to any projected centre. This is what lets circles at different
    // places share one shape.
    s.C1 = Projection(MultVektor(radius, s.U));
    s.C2 = Projection(MultVektor(radius, s.V));
    PrincipalAxes(s.C1, s.C2, s.A1, s.A2);
    s.Axis3D = VektorProdukt(s.U, s.V);
    return s;
}

bool InConvex(const std::vector<TVektor>& poly, const TVektor& p) {
    int sign = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const TVektor& a = poly[i];
        const TVektor& b = poly[(i + 1) % poly.size()];
        const Extended cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        // A point on the line of an edge has no side there and is left to the other edges, so the
        // border counts as inside.
        if (s == 0) continue;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

// Diagonal cross-hatching of a polygon, on the screen every few pixels.
constexpr int32_t kHatchStep = 6;
// Works on rounded pixel positions, not world units, so the line spacing stays the same at any
// zoom. Each hatch line is cut with the polygon's edges, and the stretches between successive
// pairs of cuts are drawn.
void Hatch(TRealWorld& view, const std::vector<TVektor>& polygon, TColor color) {
    TCanvas* c = view.Canvas;
    if (!c || polygon.size() < 3) return;
    std::vector<TPoint> px;
    px.reserve(polygon.size());
    for (const TVektor& v : polygon) {
        TPoint p;
        // If one corner has no screen position the whole hatching is dropped, since the cuts need
        // the complete outline.
        if (!view.WorldToScreen(v, p)) return;
        px.push_back(p);
    }
    SetPen(view, color, 1, psSolid);
    std::vector<double> xs;
    // 1 draws the lines falling to the right on the screen, where y grows downwards, and -1 the
    // ones crossing them.
    for (int dir : {1, -1}) {
        // lines x - dir*y = k
        auto f = [dir](const TPoint& p) { return int64_t(p.X) - dir * int64_t(p.Y); };
        int64_t lo = f(px[0]), hi = lo;
        for (const TPoint& p : px) {
            lo = std::min(lo, f(p));
            hi = std::max(hi, f(p));
        }
        // Starts on a multiple of the step, so neighbouring hatched shapes share one grid: lo = 14
        // starts at 12, which lies before the polygon and gives no cuts, and lo = -14 starts at
        // -12, the first grid line inside the range.
        for (int64_t k = lo - lo % kHatchStep; k <= hi; k += kHatchStep) {
            xs.clear();
            for (size_t i = 0; i < px.size(); ++i) {
                const TPoint& a = px[i];
                const TPoint& b = px[(i + 1) % px.size()];
                const double fa = double(f(a) - k), fb = double(f(b) - k);
                // An end exactly on the line counts with the positive side. A corner touched by
                // the line thus gives either no cut or a consistent one for its two edges, and the
                // number of cuts stays even. It also makes sure that fa and fb differ, so the
                // division below cannot be by zero.
                if ((fa < 0) == (fb < 0)) continue;
                // The fraction of the edge at which the line crosses it: fa = -3 and fb = 6 give
                // 1/3.
                const double t = fa / (fa - fb);
                xs.push_back(a.X + t * (b.X - a.X));
            }
            // The cuts come in edge order; sorted along x, the first and second enclose an inner
            // stretch, then the third and fourth, which also holds for outlines that are not
            // convex.
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                const double x0 = xs[i], x1 = xs[i + 1];
                // on x - dir*y = k: y = (x - k) * dir
                c->MoveTo(static_cast<int32_t>(std::lround(x0)), static_cast<int32_t>(std::lround((x0 - k) * dir)));
                c->LineTo(static_cast<int32_t>(std::lround(x1)), static_cast<int32_t>(std::lround((x1 - k) * dir)));
            }
        }
    }
}

}  // namespace

// Sides 2 and 3 face the low y and high x edges, the two that TDispPanel paints next to the top.
// Shapes on the other sides are hidden behind the panel and show only in transparent mode.
bool SideVisible(int32_t side) { return side == 0 || side == 2 || side == 3 || SystemRec.Transparent; }

// --- TDispOrigin ------------------------------------------------------------------------

TDispOrigin::TDispOrigin(int32_t side, const TVektor& point)
    : TDispItem(side, side == 0 ? clBlack : clGray, side == 0 ? clBlack : clGray), Point(Projection(point)) {}

void TDispOrigin::Draw(TRealWorld& view) {
    TCanvas* c = view.Canvas;
    TPoint p;
    // Without a canvas or a screen position for the point nothing is drawn. The marker is sized in
    // pixels, so it keeps its size when zooming.
    if (!c || !view.WorldToScreen(Point, p)) return;
    SetPen(view, Color, 1, psSolid);
    view.GetBrush().Style = bsClear;
    // The right and bottom bounds of the box are exclusive, hence the extra 1: around x = 100 the
    // box runs from 95 to 106 and covers 95 to 105.
    c->Ellipse(p.X - kOriginRadius, p.Y - kOriginRadius, p.X + kOriginRadius + 1, p.Y + kOriginRadius + 1);
    // two opposite quarters filled, as the usual centre-of-mass mark
    SetBrush(view, Color);
    // Quarter 0 is the upper right one and quarter 2 the lower left.
    for (int q : {0, 2}) {
        // The polygon begins at the centre and follows with nine points on the arc, 11.25 degrees
        // apart, which makes a filled wedge.
        std::vector<TPoint> pts{p};
        for (int i = 0; i <= 8; ++i) {
            const Extended a = (q * 90 + i * 90.0L / 8) * GradPi;
            // The sine is subtracted because screen y grows downwards.
            pts.push_back(TPoint{p.X + static_cast<int32_t>(std::lround(kOriginRadius * std::cos(a))),
                                 p.Y - static_cast<int32_t>(std::lround(kOriginRadius * std::sin(a)))});
        }
        c->Polygon(pts);
    }
    c->MoveTo(p.X - kOriginCross, p.Y);
    c->LineTo(p.X + kOriginCross + 1, p.Y);
    c->MoveTo(p.X, p.Y - kOriginCross);
    c->LineTo(p.X, p.Y + kOriginCross + 1);
}

// --- TDispPick ----------------------------------------------------------------------------

TDispPick::TDispPick(int32_t side, const TVektor& point, int32_t subIndex)
    : TDispItem(side, Colors.PanelFrame, -1), Point(Projection(point)) {
    // The sub-index is only stored; neither drawing nor hit testing here depends on it.
    Kennung = subIndex;
}

// The square shows only while selected, but CheckPosition answers for an unselected point too, so
// it can be found before it is visible.
void TDispPick::Draw(TRealWorld& view) {
    TCanvas* c = view.Canvas;
    TPoint p;
    if (!c || !GetSelected() || !view.WorldToScreen(Point, p)) return;
    SetPen(view, Colors.Selected, 1, psSolid);
    TBrush& b = view.GetBrush();
    b.Style = bsSolid;
    b.Color = Colors.PanelTop;
    c->Rectangle(p.X - kPickHalf, p.Y - kPickHalf, p.X + kPickHalf + 1, p.Y + kPickHalf + 1);
}

bool TDispPick::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TPoint p;
    if (!view.WorldToScreen(Point, p)) return false;
    // A square catch area rather than a round one: with Fang = 3 the tolerance is 4 pixels in each
    // direction, so the area is 9 by 9.
    const int32_t tol = SystemRec.Fang + 1;
    return std::abs(x - p.X) <= tol && std::abs(y - p.Y) <= tol;
}

// --- TDispRect ----------------------------------------------------------------------------

TDispRect::TDispRect(int32_t side, const TFRect& rect, TColor pen, TColor fill)
    : TDispItem(side, pen, fill), Rect(ProjectedRect(rect)) {}

void TDispRect::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    // GetColor gives the colour in effect, and -1 means that neither outline nor filling is
    // painted.
    if (c == -1) return;
    SetPen(view, c, 1, psSolid);
    SetBrush(view, c);
    view.Rectangle(Rect);
}

bool TDispRect::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TPoint a, b;
    if (!view.WorldToScreen(Rect.P0, a) || !view.WorldToScreen(Rect.P1, b)) return false;
    // World y and screen y can run in opposite directions, so the mapped corners have to be
    // ordered again. The border counts as a hit and there is no tolerance.
    OrderInts(a.X, b.X);
    OrderInts(a.Y, b.Y);
    return x >= a.X && x <= b.X && y >= a.Y && y <= b.Y;
}

// The distance to the outline, not to the area: a point inside gets its distance to the nearest
// edge, not 0. Shapes on other sides answer -1 instead of a distance.
Extended TDispRect::GetDistance(const TVektor& p) {
    if (Side != 0) return -1;
    const TFRect& r = Rect;
    const bool inX = p.x >= r.P0.x && p.x <= r.P1.x;
    const bool inY = p.y >= r.P0.y && p.y <= r.P1.y;
    // An edge counts only if the point lies within its span. For a rectangle 10 by 4 at the
    // origin, (3, 1) takes the smaller of 1 and 3, and (12, 1), within the y span alone, gets 2.
    if (inX || inY) {
        Extended d = 1e300L;
        if (inX) d = std::min({d, std::fabs(p.y - r.P0.y), std::fabs(p.y - r.P1.y)});
        if (inY) d = std::min({d, std::fabs(p.x - r.P0.x), std::fabs(p.x - r.P1.x)});
        return d;
    }
    // Beside both spans a corner is the nearest point: for the same rectangle (13, 8) is 5 away
    // from (10, 4).
    return std::min({Abstand(p, r.P0), Abstand(p, r.P1), Abstand(p, Vektor(r.P0.x, r.P1.y, 0)),
                     Abstand(p, Vektor(r.P1.x, r.P0.y, 0))});
}

// --- TDispGruppe --------------------------------------------------------------------------

TDispGruppe::TDispGruppe(int32_t side, const TFRect& rect) : TDispRect(side, rect, clNone, -1) {}

// The frame of a group is seen only while selected, and its clear brush leaves the shapes under it
// visible.
void TDispGruppe::Draw(TRealWorld& view) {
    if (!GetSelected()) return;
    SetPen(view, GetColor(Color), 1, psSolid);
    view.GetBrush().Style = bsClear;
    view.Rectangle(Rect);
}

// --- TDispPanel ---------------------------------------------------------------------------

TDispPanel::TDispPanel(Extended length, Extended width, Extended thickness)
    : TDispRect(0, MakeFRect(Vektor(0, 0, 0), Vektor(length, width, 0)), Colors.PanelFrame, Colors.PanelTop),
      Length(length),
      Width(width),
      Thickness(thickness) {}

void TDispPanel::Draw(TRealWorld& view) {
    const Extended l = Length, w = Width;
    const TColor frame = GetColor(Colors.PanelFrame);
    SetPen(view, frame, 1, psSolid);
    TBrush& b = view.GetBrush();
    // The panel is drawn obliquely: its bottom is the top moved by h to the right and h down. A
    // thickness of 19 moves it by 9.5.
    const Extended h = Thickness / 2;
    // The edge band first: its polygon reaches under the top, which then covers it.
    if (Thickness > 0 && !SystemRec.Transparent) {
        // A negative colour stands for no filling; the brush must then be clear, as the value is
        // no real colour.
        b.Style = Colors.PanelSide < 0 ? bsClear : bsSolid;
        b.Color = Colors.PanelSide;
        // Closed over the top's corner (l, 0): the closing edge then runs along the
        // top's own edges, so no diagonal shows where the top is not filled (print).
        view.PolygonPoints({Vektor(l, w, 0), Vektor(l + h, w - h, 0), Vektor(l + h, -h, 0), Vektor(h, -h, 0),
                            Vektor(0, 0, 0), Vektor(l, 0, 0)});
    }
    b.Style = Colors.PanelTop < 0 ? bsClear : bsSolid;
    b.Color = Colors.PanelTop;
    view.Rectangle(MakeFRect(Vektor(0, 0, 0), Vektor(l, w, 0)));
    // A panel without thickness is just its top rectangle; the edges below would all collapse onto
    // it.
    if (Thickness <= 0) return;
    if (!SystemRec.Transparent) {
        view.Line(Vektor(l, 0, 0), Vektor(l + h, -h, 0));
    } else {
        // the edges behind the panel
        SetPen(view, clGray, 1, psSolid);
        view.Line(Vektor(0, w, 0), Vektor(h, w - h, 0));
        view.Line(Vektor(h, w - h, 0), Vektor(l + h, w - h, 0));
        view.Line(Vektor(h, w - h, 0), Vektor(h, -h, 0));
        view.Line(Vektor(l, 0, 0), Vektor(l + h, -h, 0));
        // Back to the frame colour after the grey hidden edges, since the four visible lines below
        // are shared by both modes.
        SetPen(view, frame, 1, psSolid);
    }
    view.Line(Vektor(l, w, 0), Vektor(l + h, w - h, 0));
    view.Line(Vektor(l + h, w - h, 0), Vektor(l + h, -h, 0));
    view.Line(Vektor(0, 0, 0), Vektor(h, -h, 0));
    view.Line(Vektor(h, -h, 0), Vektor(l + h, -h, 0));
}

// --- TDispLine ----------------------------------------------------------------------------

TDispLine::TDispLine(int32_t side, const TVektor& p1, const TVektor& p2, const TVektor& p3, const TVektor& p4,
                     int32_t width, TColor color)
    : TDispKonturElement(side, color, -1),
      P1(Projection(p1)),
      P2(Projection(p2)),
      P3(Projection(p3)),
      P4(Projection(p4)),
      Width(width) {}

// P1 to P2 is the line itself and P3 to P4 its counterpart at the bottom. The dashed depth lines
// come first, so the main line lies on top of them where they meet.
void TDispLine::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    if (SystemRec.Transparent) {
        SetPen(view, c, 1, psDash);
        view.Line(P3, P4);
        view.Line(P1, P3);
        view.Line(P2, P4);
    }
    SetWidthPen(view, c, Width);
    view.Line(P1, P2);
}

Extended TDispLine::GetDistance(const TVektor& point) { return DistLine(point, P1, P2); }

bool TDispLine::PickDisp(const TVektor& point, Extended& bestDistance) {
    // The base decides whether this shape improves on bestDistance. EndPoint changes only if it
    // does, and then becomes the end of the line nearer to the point.
    if (!TDispBase::PickDisp(point, bestDistance)) return false;
    EndPoint = NearestPoint(P1, P2, point);
    return true;
}

TVektor TDispLine::GetCenter() { return MidPoint(P1, P2); }

TVektor TDispLine::GetIntersect(TDispBase* other) {
    if (auto* line = dynamic_cast<TDispLine*>(other)) {
        TVektor x;
        // Anything but exactly one common point is reported as no intersection.
        if (Schnitt_SS_Prim(P1, P2, line->P1, line->P2, x) != 1) throw ENoIntersection(GetString(SNoIntersection));
        return x;
    }
    if (!other) throw ENoIntersection(SNoIntersection);
    // the other shape knows how to meet a line; it chooses by where we were picked
    other->LastPick = LastPick;
    // The roles are swapped here, so the formulas for a line with a circle or an elliptic arc
    // exist once, in those classes.
    return other->GetIntersect(this);
}

TVektor TDispLine::GetTangent(const TVektor&) { throw ENoTangentPossible(SNoTangentPossible); }

// The line is turned into its equation a, b, c, which no longer knows the end points. The foot may
// therefore lie beyond P1 or P2.
TVektor TDispLine::GetLot(const TVektor& point) {
    Extended a, b, c;
    Vektor2Ger(P1, P2, a, b, c);
    return LotpunktGerade(point, a, b, c);
}

Extended TDispLine::GetTangentenWinkel(const TVektor& point) {
    Extended a = GetAngle(P1, P2);
    // Turns the direction round at the P1 end, so the angle always leads out of the line at the
    // nearer end. From (0, 0) to (10, 0), a point near the left end gets 180 degrees and one near
    // the right end 0.
    if (Abstand(point, P1) < Abstand(point, P2)) a += kPi;
    return GetProperPhi(a);
}

std::unique_ptr<TElement> TDispLine::GetKonturElement() {
    // The element is a new object owned by the caller, built from the projected points.
    return std::make_unique<TGerade>(P1, P2, clNone, psSolid);
}

// --- TDispCir -----------------------------------------------------------------------------

TDispCir::TDispCir(int32_t side, const TVektor& centre, Extended radius, Extended rotation, Extended tilt, TColor pen,
                   TColor fill)
    : TDispCir(CircleShape(side, radius, rotation, tilt), side, centre, pen, fill) {}

TDispCir::TDispCir(const TCircleShape& shape, int32_t side, const TVektor& centre, TColor pen, TColor fill)
    : TDispKonturElement(side, pen, fill),
      Centre(Projection(centre)),
      Radius(shape.radius),
      U(shape.U),
      V(shape.V),
      C1(shape.C1),
      C2(shape.C2),
      A1(shape.A1),
      A2(shape.A2),
      Axis3D(shape.Axis3D) {}

// The centre is a parameter so that subclasses can draw the bottom outline with the same shape.
// When filled is true the brush must already be set by the caller; otherwise it is cleared here.
// Off the face a filled ellipse goes out as a polygon of 72 points.
void TDispCir::DrawOutline(TRealWorld& view, const TVektor& centre, bool filled) {
    if (!filled) view.GetBrush().Style = bsClear;
    if (OnFace()) view.Circle(centre, Radius);
    else if (filled) view.PolygonPoints(EllipsePolygon(centre, A1, A2));
    else view.Ellipse(centre, A1, A2);
}

void TDispCir::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    // The dash test looks at the shape's own Color, not at the c in effect, so a shape with Color
    // -1 stays dashed whatever GetColor returns.
    SetPen(view, c, 1, Color == -1 ? psDash : psSolid);
    SetBrush(view, c);
    DrawOutline(view, Centre, FillColor >= 0);
}

Extended TDispCir::CircleDistance(const TVektor& point) {
    // Measured to the curve itself, so a point at the centre of a circle is a whole radius away.
    // Off the face the ellipse routine needs the half-axes A1 and A2, not C1 and C2.
    if (OnFace()) return std::fabs(AbstandKreis(point, Centre, Radius));
    TVektor lot;
    return DistEllipse(point, Centre, A1, A2, lot);
}

Extended TDispCir::GetDistance(const TVektor& point) { return CircleDistance(point); }

bool TDispCir::PickDisp(const TVektor& point, Extended& bestDistance) {
    if (!TDispBase::PickDisp(point, bestDistance)) return false;
    // For a circle the snap point is the foot on the curve; TDispArc replaces this by its end
    // points.
    EndPoint = OnFace() ? LotpunktKreis(point, Centre, Radius) : LotpunktEllipse(point, Centre, A1, A2);
    return true;
}

// With a count of 1 the second candidate is ignored, since the intersection routines then have
// only one valid result.
TVektor TDispCir::Nearer(const TVektor& a, const TVektor& b, int32_t count) const {
    const TVektor pts[2] = {a, b};
    return NearestOf(LastPick, pts, std::min(count, 2));
}

TVektor TDispCir::GetIntersect(TDispBase* other) {
    TVektor x1, x2;
    // The order of the casts matters for what is matched: a TDispArc is also a TDispCir and is met
    // below as its full circle, so the result can lie outside its sweep.
    if (auto* line = dynamic_cast<TDispLine*>(other)) {
        const int32_t n = Schnitt_SB_Prim(line->P1, line->P2, Centre, Radius, x1, x2);
        if (n <= 0) throw ENoIntersection(SNoIntersection);
        return Nearer(x1, x2, n);
    }
    if (auto* cir = dynamic_cast<TDispCir*>(other)) {
        const int32_t n = Schnitt_BB_Prim(Centre, cir->Centre, Radius, cir->Radius, x1, x2);
        if (n <= 0) throw ENoIntersection(SNoIntersection);
        return Nearer(x1, x2, n);
    }
    if (!other) throw ENoIntersection(SNoIntersection);
    other->LastPick = LastPick;  // the elliptic arc, or a shape that has its own answer
    return other->GetIntersect(this);
}

TVektor TDispCir::GetTangent(const TVektor& point) {
    TVektor t1, t2;
    if (!TangenteKreis(point, Centre, Radius, t1, t2)) throw ENoTangentPossible(SNoTangentPossible);
    // Two tangents touch a circle from a point outside it; LastPick decides which one is meant.
    return Nearer(t1, t2, 2);
}

TVektor TDispCir::GetLot(const TVektor& point) { return LotpunktKreis(point, Centre, Radius); }

// The tangent is a quarter turn ahead of the radius, that is counterclockwise: for a point to the
// right of the centre it is 90 degrees.
Extended TDispCir::GetTangentenWinkel(const TVektor& point) { return GetProperPhi(GetAngle(Centre, point) + Pi05); }

std::unique_ptr<TElement> TDispCir::GetKonturElement() {
    // InitRadius hands back a plain pointer, which the unique_ptr takes over at once.
    return std::unique_ptr<TElement>(TKreis::InitRadius(Centre, Radius, clNone, psSolid));
}

// --- TDispArc -----------------------------------------------------------------------------

TDispArc::TDispArc(int32_t side, const TVektor& centre, const TVektor& start, const TVektor& centreBottom,
                   const TVektor& startBottom, Extended sweep, Extended rotation, Extended tilt, int32_t turns,
                   int32_t width, TColor color)
    : TDispCir(side, centre, Abstand3(centre, start), rotation, tilt, color, -1),
      Start(Projection(start)),
      CentreBottom(Projection(centreBottom)),
      StartBottom(Projection(startBottom)),
      Sweep(sweep),
      Turns(turns),
      Width(width) {
    // Must come last, because EndOf reads Sweep and the projected axes from the base. The radius
    // was taken from the 3D points, so projecting does not shorten it.
    End = EndOf(Centre, Start);
    EndBottom = EndOf(CentreBottom, StartBottom);
}

TVektor TDispArc::EndOf(const TVektor& centre, const TVektor& start) const {
    // On the face the projected arc is still a circular one, and the end is simply the start
    // turned by Sweep.
    if (OnFace()) return DrehVektor(Sweep, start, centre);
    Extended t = 0;
    if (!EllipseAngle(centre, C1, C2, start, t)) return start;
    Extended s, c;
    // Off the face Sweep must be added to the ellipse parameter, not to the angle seen on the
    // screen, because the parameter is the true angle on the circle. With C1 = (10, 0), C2 = (0,
    // 5), a start at (10, 0) and a sweep of 90 degrees, the end is (0, 5). If the axes give no
    // parameter, the start is returned as the end.
    SinCos(t + Sweep, s, c);
    return centre + c * C1 + s * C2;
}

void TDispArc::DrawArc(TRealWorld& view, const TVektor& centre, const TVektor& start, const TVektor& end) {
    view.GetBrush().Style = bsClear;
    // An arc with at least one full turn covers the whole circle, so its start and end no longer
    // matter for the picture.
    if (Turns > 0) DrawOutline(view, centre, false);
    else if (OnFace()) view.Arc(centre, start, Sweep);
    else view.EllipseArc(centre, A1, A2, start, end, Sweep < 0);
}

void TDispArc::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    if (SystemRec.Transparent) {
        SetPen(view, c, 1, psDash);
        DrawArc(view, CentreBottom, StartBottom, EndBottom);
        view.Line(Start, StartBottom);
        view.Line(End, EndBottom);
    }
    // The pen was changed to thin dashes for the depth lines and is set again for the arc itself.
    SetWidthPen(view, c, Width);
    DrawArc(view, Centre, Start, End);
}

Extended TDispArc::GetDistance(const TVektor& point) {
    // With full turns the whole curve can be hit; without them only the swept part counts.
    return Turns == 0 ? DistArc(point, Centre, Start, Sweep) : CircleDistance(point);
}

bool TDispArc::PickDisp(const TVektor& point, Extended& bestDistance) {
    if (!TDispBase::PickDisp(point, bestDistance)) return false;
    // An arc snaps to its start or end, whichever is nearer, not to the foot on the curve.
    EndPoint = NearestPoint(Start, End, point);
    return true;
}

Extended TDispArc::GetTangentenWinkel(const TVektor& point) {
    Extended a = GetAngle(Centre, point) + (Sweep >= 0 ? Pi05 : -Pi05);
    if (Abstand(point, Start) > Abstand(point, End)) a += kPi;
    return GetProperPhi(a);
}

std::unique_ptr<TElement> TDispArc::GetKonturElement() {
    return std::make_unique<TBogen>(Centre, Start, Sweep, clNone, psSolid);
}

// --- TDispEllArc ---------------------------------------------------------------------------

TDispEllArc::TDispEllArc(int32_t side, const TVektor& axis1, const TVektor& axis2, const TVektor& centre,
                         const TVektor& start, const TVektor& end, const TVektor& centreBottom,
                         const TVektor& startBottom, const TVektor& endBottom, int32_t, int32_t width, TColor color)
    : TDispKonturElement(side, color, -1),
      A1(Projection(axis1)),
      A2(Projection(axis2)),
      Centre(Projection(centre)),
      Start(Projection(start)),
      End(Projection(end)),
      CentreBottom(Projection(centreBottom)),
      StartBottom(Projection(startBottom)),
      EndBottom(Projection(endBottom)),
      Width(width) {
    // A1 and A2 stay as the axes that the arc's parameter is measured in; E1 and E2 are the
    // half-axes of the same ellipse for the distance, intersection and tangent routines. They must
    // be recomputed if A1 or A2 ever change.
    PrincipalAxes(A1, A2, E1, E2);
}

void TDispEllArc::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    if (SystemRec.Transparent) {
        SetPen(view, c, 1, psDash);
        view.EllipseArc(CentreBottom, A1, A2, StartBottom, EndBottom, false);
    }
    SetWidthPen(view, c, Width);
    view.EllipseArc(Centre, A1, A2, Start, End, false);
}

bool TDispEllArc::InArc(const TVektor& point) const {
    Extended t = 0, t0 = 0, t1 = 0;
    if (!EllipseAngle(Centre, A1, A2, point, t) || !EllipseAngle(Centre, A1, A2, Start, t0) ||
        !EllipseAngle(Centre, A1, A2, End, t1))
        return false;
    // Both angles are counted from the start, so an arc across 0 degrees needs no special case:
    // with start 350 and end 20, a point at 5 gives 15 <= 30 and is inside, one at 180 gives 190
    // and is not.
    return GetPositivPhi(t - t0) <= GetPositivPhi(t1 - t0);
}

Extended TDispEllArc::GetDistance(const TVektor& point) {
    if (Side != 0) return -1;
    if (InArc(point)) {
        TVektor lot;
        return DistEllipse(point, Centre, E1, E2, lot);
    }
    // Beside the arc the nearest point is one of its ends, not a point on the rest of the ellipse.
    return std::min(Abstand(point, Start), Abstand(point, End));
}

TVektor TDispEllArc::GetIntersect(TDispBase* other) {
    if (auto* line = dynamic_cast<TDispLine*>(other)) {
        TVektor x[2];
        const int32_t n = Schnitt_ES_Prim(Centre, E1, E2, line->P1, line->P2, x[0], x[1]);
        if (n <= 0) throw ENoIntersection(SNoIntersection);
        return NearestOf(LastPick, x, std::min(n, 2));
    }
    if (auto* cir = dynamic_cast<TDispCir*>(other)) {
        std::array<TVektor, 4> x;
        // An ellipse and a circle can meet in up to four points, hence the larger array; only the
        // first n are valid.
        const int32_t n = Schnitt_EB_Prim(Centre, E1, E2, cir->Centre, cir->Radius, x);
        if (n <= 0) throw ENoIntersection(SNoIntersection);
        return NearestOf(LastPick, x.data(), std::min(n, 4));
    }
    if (dynamic_cast<TDispEllArc*>(other)) return LastPick;  // two ellipses: the point stays where it was
    if (!other) throw ENoIntersection(SNoIntersection);
    other->LastPick = LastPick;
    return other->GetIntersect(this);
}

TVektor TDispEllArc::GetTangent(const TVektor& point) {
    TVektor t[2];
    if (!TangenteEllipse(point, Centre, E1, E2, t[0], t[1])) throw ENoTangentPossible(SNoTangentPossible);
    return NearestOf(LastPick, t, 2);
}

// An elliptic arc has no contour element, so callers must be ready for a null pointer.
std::unique_ptr<TElement> TDispEllArc::GetKonturElement() { return nullptr; }

TVektor TDispEllArc::GetLot(const TVektor& point) { return LotpunktEllipse(point, Centre, E1, E2); }

Extended TDispEllArc::GetTangentenWinkel(const TVektor& point) {
    Extended t = 0;
    // The point is first moved onto the ellipse, then its parameter is found in E1 and E2. If that
    // fails, the angle is 0.
    if (!EllipseAngle(Centre, E1, E2, LotpunktEllipse(point, Centre, E1, E2), t)) return 0;
    Extended s, c;
    SinCos(t, s, c);
    // The derivative of cos t E1 + sin t E2. With E1 = (2, 0), E2 = (0, 1) and a point above the
    // centre, t is 90 degrees and the direction is (-2, 0), that is 180 degrees.
    return VektorWinkel(SubVektor(MultVektor(c, E2), MultVektor(s, E1)));
}

// --- TDispVert ----------------------------------------------------------------------------

TDispVert::TDispVert(int32_t side, Extended x, Extended y, Extended z, Extended diameter, Extended depth, TColor color)
    : TDispCir(side, Vektor(x, y, z), diameter / 2, 0, 0, color < 0 ? Colors.Vertikal : color,
               color < 0 ? Colors.Vertikal : color),
      Bottom(Projection(Vektor(x, y, z - depth))) {}

void TDispVert::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    if (SystemRec.Transparent) {
        SetPen(view, c, 1, psDash);
        view.GetBrush().Style = bsClear;
        view.Circle(Bottom, Radius);
        const TVektor s = SubVektor(Bottom, Centre);
        const Extended len = AbsVektor(s);
        // Without a depth both circles coincide; there is no direction to divide by and no side
        // lines are needed.
        if (len > 0) {
            // Perpendicular to the line between the centres and one radius long, so the two lines
            // touch both circles from outside. For s = (3, -4) and a radius of 10, n is (8, 6).
            const TVektor n = Vektor(-s.y / len * Radius, s.x / len * Radius, 0);
            view.Line(AddVektor(Centre, n), AddVektor(Bottom, n));
            view.Line(SubVektor(Centre, n), SubVektor(Bottom, n));
        }
    }
    // The solid top circle comes last and covers the dashed lines running beneath it.
    SetPen(view, c, 1, psSolid);
    SetBrush(view, c);
    view.Circle(Centre, Radius);
}

bool TDispVert::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TVektor p;
    view.ScreenToWorld(TPoint{x, y}, p);
    // The whole disc is a hit, widened by the catch distance; InvScale turns pixels into world
    // units, so 3 pixels at 0.5 add 1.5.
    return Abstand(p, Centre) < Radius + SystemRec.Fang * view.InvScale;
}

// --- TDispCylinder -------------------------------------------------------------------------

TDispCylinder::TDispCylinder(int32_t side, const TVektor& point, Extended depth, Extended radius, Extended rotation,
                             Extended tilt, TColor pen, TColor fill)
    : TDispCir(side, point, radius, rotation, tilt, pen, fill), Depth(depth), Point3D(point), RotationDeg(rotation) {
    // Goes against the outward axis by the depth in 3D and projects only afterwards. On side 0
    // without tilt a depth of 10 puts the bottom 10 lower in z.
    Bottom = Projection(SubVektor(point, MultVektor(depth, Axis3D)));
}

std::array<std::pair<TVektor, TVektor>, 4> TDispCylinder::Generators() const {
    // The four lines joining top and bottom at the ends of C1 and C2. Draw and HitAt both use
    // them, so what is drawn dashed can also be picked.
    return {std::pair{Centre + C1, Bottom + C1}, std::pair{Centre - C1, Bottom - C1},
            std::pair{Centre + C2, Bottom + C2}, std::pair{Centre - C2, Bottom - C2}};
}

std::vector<TVektor> TDispCylinder::SideBand() const {
    // Half the bore's width along the panel edge: y on sides 1 and 3, x on the others. Tilt is
    // left out because it does not change this axis.
    const TVektor d0 = (Side == 1 || Side == 3) ? Vektor(0, Radius, 0) : Vektor(Radius, 0, 0);
    const TVektor d = Projection(RotVektor(RotationDeg * GradPi, d0));
    // The corners go round the strip in order; crossed corners would break both the filled polygon
    // and the InConvex test.
    return {Centre + d, Bottom + d, Bottom - d, Centre - d};
}

void TDispCylinder::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    const bool filled = FillColor >= 0;
    if (SystemRec.Transparent) {
        SetPen(view, c, 1, psDash);
        // In transparent mode the bottom and the side lines come first, then the solid top over
        // them.
        DrawOutline(view, Bottom, false);
        for (const auto& [a, b] : Generators()) view.Line(a, b);
        SetPen(view, c, 1, psSolid);
        SetBrush(view, c);
        DrawOutline(view, Centre, filled);
        return;
    }
    SetPen(view, c, 1, psSolid);
    SetBrush(view, c);
    // A bore from an edge is shown as a strip over the panel, also on sides 1 and 4, whose opening
    // itself stays hidden. The strip must precede the outline, which would otherwise be covered.
    if (DrillHole && Side >= 1 && Side <= 4) view.PolygonPoints(SideBand());
    if (Side == 0 || SideVisible(Side)) DrawOutline(view, Centre, filled);
}

bool TDispCylinder::HitAt(const TVektor& point, Extended tolerance) {
    if (InEllipse(point, Centre, A1, A2, tolerance)) return true;
    for (const auto& [a, b] : Generators())
        if (InALine(point, a, b, tolerance)) return true;
    return false;
}

bool TDispCylinder::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    // Away from side 0 only bores on the four edges can be hit, the same ones that Draw gives a
    // strip.
    if (Side != 0 && !(DrillHole && Side >= 1 && Side <= 4)) return false;
    TVektor p;
    view.ScreenToWorld(TPoint{x, y}, p);
    return HitAt(p, SystemRec.Fang * view.InvScale);
}

void TDispCylinder::HatchTop(TRealWorld& view, TColor color) {
    Hatch(view, EllipsePolygon(Centre, A1, A2), color);
}

// --- TDispBohrung --------------------------------------------------------------------------

TDispBohrung::TDispBohrung(int32_t side, const TVektor& point, Extended depth, Extended radius, Extended rotation,
                           Extended tilt, TColor color, bool fill)
    : TDispCylinder(side, point, depth, radius, rotation, tilt, color < 0 ? Colors.Vertikal : color,
                    fill ? (color < 0 ? Colors.Vertikal : color) : Colors.BackGround) {
    // Turns on the strip and the hit test on the four edges. A bore without fill still gets the
    // background colour as its filling, so it covers whatever was drawn under it.
    DrillHole = true;
}

Extended TDispBohrung::GetDistance(const TVektor& point) {
    // A point inside the opening gets 0, unlike a plain circle, so a bore can be picked anywhere
    // in its area. In transparent mode the same goes for the strip of a bore on an edge.
    if (InEllipse(point, Centre, A1, A2, 0)) return 0;
    if (SystemRec.Transparent && Side >= 1 && Side <= 4 && InConvex(SideBand(), point)) return 0;
    return CircleDistance(point);
}

// --- TDispKT -------------------------------------------------------------------------------

TDispKT::TDispKT(int32_t side, const TVektor& point, Extended depth, Extended diameter, Extended rotation,
                 Extended tilt, Extended measure, bool fill, TColor color, TColor fillColor)
    : TDispCylinder(side, point, depth, diameter / 2, rotation, tilt, color < 0 ? Colors.FraesLinie : color, -1),
      Measure(measure),
      Fill(fill),
      HatchColor(fillColor < 0 ? (color < 0 ? Colors.FraesLinie : color) : fillColor) {}

void TDispKT::Draw(TRealWorld& view) {
    TDispCylinder::Draw(view);
    // Hatched after the base has drawn, because its filling or strip would otherwise paint over
    // the lines.
    if (Fill && (Side == 0 || SideVisible(Side))) HatchTop(view, GetColor(HatchColor));
}

// --- TDispRT -------------------------------------------------------------------------------

TDispRT::TDispRT(int32_t side, const TVektor& centre, const TVektor& direction, Extended width, Extended height,
                 Extended depth, Extended measure, bool fill, TColor color, TColor fillColor)
    : TDispItem(side, color < 0 ? Colors.FraesLinie : color, -1),
      Centre(Projection(centre)),
      HalfWidth(width / 2),
      HalfHeight(height / 2),
      Measure(measure),
      Fill(fill),
      HatchColor(fillColor < 0 ? (color < 0 ? Colors.FraesLinie : color) : fillColor) {
    // The centre and the direction point are turned into the plane of the side, where the
    // rectangle can be computed flat; the corners are turned back with -c.
    const int32_t c = GetTurnAxis(side);
    const TVektor ct = TurnVektor(c, centre);
    const TVektor dt = TurnVektor(c, direction);
    // direction is a second point, not a vector: the angle is that of the line from the centre to
    // it. If both coincide there is no line, and the rectangle stays unrotated.
    const Extended angle = EqualP(0, ct, dt, 1e-9L) ? 0 : GetAngle(ct, dt);
    const TVektor normal = (side >= 0 && side <= 5) ? GetSideVektor(side) : Vektor(0, 0, 1);
    const std::array<TVektor, 4> corners = CalcRTasche(ct, HalfWidth, HalfHeight, angle);
    for (int i = 0; i < 4; ++i) {
        const TVektor p = TurnVektor(-c, corners[static_cast<size_t>(i)]);
        Corners[static_cast<size_t>(i)] = Projection(p);
        // The depth is taken off the 3D corner before projecting, as the corner already projected
        // has lost its height.
        BottomCorners[static_cast<size_t>(i)] = Projection(SubVektor(p, MultVektor(depth, normal)));
    }
}

void TDispRT::Draw(TRealWorld& view) {
    // Written as a negated test so that a size that is not a number also stops here, not just zero
    // or negative ones.
    if (!(HalfWidth > 0 && HalfHeight > 0)) return;
    const TColor c = GetColor(Color);
    if (SystemRec.Transparent) {
        SetPen(view, c, 1, psDash);
        for (int i = 0; i < 4; ++i) {
            view.Line(BottomCorners[static_cast<size_t>(i)], BottomCorners[static_cast<size_t>((i + 1) % 4)]);
            view.Line(Corners[static_cast<size_t>(i)], BottomCorners[static_cast<size_t>(i)]);
        }
    }
    SetPen(view, c, 1, psSolid);
    view.GetBrush().Style = bsClear;
    const std::vector<TVektor> outline(Corners.begin(), Corners.end());
    view.PolygonPoints(outline);
    // A selected or faulty pocket hatches in the colour of its outline, so its own hatch colour
    // cannot hide that state.
    if (Fill) Hatch(view, outline, GetSelected() || HasError ? c : HatchColor);
}

Extended TDispRT::GetDistance(const TVektor& point) {
    Extended d = DistLine(point, Corners[0], Corners[1]);
    // The index wraps, so the last edge runs from corner 3 back to corner 0. The result is the
    // distance to the outline, also for points inside.
    for (size_t i = 1; i < 4; ++i) d = std::min(d, DistLine(point, Corners[i], Corners[(i + 1) % 4]));
    return d;
}

bool TDispRT::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TVektor p;
    view.ScreenToWorld(TPoint{x, y}, p);
    const Extended tol = SystemRec.Fang * view.InvScale;
    // On the other sides only the area around the centre reacts. On side 0 it is the outline, so a
    // click well inside the pocket does not hit it.
    if (Side != 0) return Abstand(p, Centre) < tol;
    return GetDistance(p) <= tol;
}

// --- TDispHori -----------------------------------------------------------------------------

namespace {
TFRect HoriRect(int32_t kind, Extended x, Extended y, Extended z, Extended l, Extended d) {
    const Extended r = d / 2;
    // The kind is the direction of the bore from its entry: 0 towards +x, 1 towards -y, 2 towards
    // -x, 3 towards +y. Kind 0 at (0, 100) with length 30 and diameter 8 covers (0, 96) to (30,
    // 104). Other kinds give a rectangle without length.
    switch (kind) {
        case 0: return MakeFRect(Vektor(x, y - r, z), Vektor(x + l, y + r, z));
        case 1: return MakeFRect(Vektor(x - r, y - l, z), Vektor(x + r, y, z));
        case 2: return MakeFRect(Vektor(x - l, y - r, z), Vektor(x, y + r, z));
        case 3: return MakeFRect(Vektor(x - r, y, z), Vektor(x + r, y + l, z));
        default: return MakeFRect(Vektor(x, y - r, z), Vektor(x, y + r, z));
    }
}
}  // namespace

TDispHori::TDispHori(int32_t side, int32_t kind, Extended x, Extended y, Extended z, Extended length,
                     Extended diameter, TColor color)
    : TDispRect(side, HoriRect(kind, x, y, z, length, diameter), color < 0 ? Colors.Horizontal : color,
                color < 0 ? Colors.Horizontal : color),
      Kind(kind),
      Entry(Projection(Vektor(x, y, z))),
      Diameter(diameter) {}

void TDispHori::Draw(TRealWorld& view) {
    TDispRect::Draw(view);
    // Kinds 2 and 3 enter from the high x and low y edges, the two that the panel drawing shows,
    // so only they get an opening.
    if (Kind != 2 && Kind != 3) return;
    // The opening is seen at a slant: a diameter of 8 gives half-axes of 4 across the bore and 1
    // along it.
    const Extended l = Diameter / 2, s = Diameter / 8;  // the short half-axis along the bore
    view.GetBrush().Style = bsClear;
    if (Kind == 2) view.Ellipse(Entry, Vektor(s, 0, 0), Vektor(0, l, 0));
    else view.Ellipse(Entry, Vektor(l, 0, 0), Vektor(0, s, 0));
}

// --- TDispPolyline -------------------------------------------------------------------------

TDispPolyline::TDispPolyline(int32_t side, const TVektor& offset, const std::vector<TVektor>& points, int32_t width,
                             TColor color)
    : TDispItem(side, color, -1), Width(width) {
    Points.reserve(points.size());
    // The offset is added in 3D before projecting, so a z offset also shows in the picture.
    for (const TVektor& p : points) Points.push_back(Projection(AddVektor(p, offset)));
}

void TDispPolyline::Draw(TRealWorld& view) {
    SetWidthPen(view, GetColor(Color), Width);
    view.Polyline(TVektorArray(Points));
}

Extended TDispPolyline::GetDistance(const TVektor& point) {
    // With fewer than three points there is no distance, just -1; the check also protects the
    // access to the first two points.
    if (Points.size() < 3) return -1;
    Extended d = DistLine(point, Points[0], Points[1]);
    // Runs over the segments between neighbours only; the last point is not joined to the first.
    for (size_t i = 1; i + 1 < Points.size(); ++i) d = std::min(d, DistLine(point, Points[i], Points[i + 1]));
    return d;
}

bool TDispPolyline::PickDisp(const TVektor& point, Extended& bestDistance) {
    if (!TDispBase::PickDisp(point, bestDistance)) return false;
    // Snaps to a vertex, even if the pick was in the middle of a segment.
    EndPoint = NearestPointArr(point, Points);
    return true;
}

void TDispBezier::Draw(TRealWorld& view) {
    SetWidthPen(view, GetColor(Color), Width);
    view.PolyBezier(TVektorArray(Points));
}

// --- TDispKontur ---------------------------------------------------------------------------

TDispKontur::TDispKontur(int32_t side, TGetKonturEvent getKontur, TObject* owner)
    : TDispItem(side, clBlack, -1), GetKontur(std::move(getKontur)), Owner(owner) {}

void TDispKontur::Draw(TRealWorld& view) {
    // The contour is asked for at each call and never stored, so a contour rebuilt in the meantime
    // is used at once. Without a callback or a contour nothing is drawn.
    TKontur* k = GetKontur ? GetKontur(Owner) : nullptr;
    if (!k) return;
    // The colour is forced only if no forced colour is set yet; otherwise an outer one would be
    // replaced and then cleared too early.
    const bool force = view.ForceColor == clNone && GetSelected();
    if (force) view.SetForceColor(GetColor(Color));
    try {
        k->Draw(view);
    } catch (...) {
        // The forced colour belongs to the view, so it must be cleared on an exception as well, or
        // whatever is drawn next would keep it.
        if (force) view.SetForceColor(clNone);
        throw;
    }
    if (force) view.SetForceColor(clNone);
}

Extended TDispKontur::GetDistance(const TVektor& point) {
    TKontur* k = GetKontur ? GetKontur(Owner) : nullptr;
    return k ? k->GetDistance(point) : -1;
}

// --- TDispText ----------------------------------------------------------------------------

TDispText::TDispText(int32_t side, const TVektor& point, const std::string& text)
    : TDispItem(side, clBlack, clYellow), Point(Projection(point)), text_(text), box_(MakeFRect(Point, Point)) {}

void TDispText::Draw(TRealWorld& view) {
    // Read through GetValue rather than text_, so subclasses can build their text at drawing time.
    const std::string text = GetValue();
    if (text.empty()) {
        // Shrinks the box to the point, so a text that became empty cannot be hit where it used to
        // be.
        box_ = MakeFRect(Point, Point);
        return;
    }
    const bool sel = GetSelected();
    // box_ receives the area of the text here, and the two hit tests below rely on it: until the
    // first drawing they know only the anchor point.
    view.DrawText(text, Point, box_, 0, 0, sel ? clRed : clYellow, sel ? clWhite : clBlack);
}

bool TDispText::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TPoint a, b;
    if (!view.WorldToScreen(box_.P0, a) || !view.WorldToScreen(box_.P1, b)) return false;
    OrderInts(a.X, b.X);
    OrderInts(a.Y, b.Y);
    const int32_t tol = SystemRec.Fang;
    return x >= a.X - tol && x <= b.X + tol && y >= a.Y - tol && y <= b.Y + tol;
}

Extended TDispText::GetDistance(const TVektor& p) {
    TFRect r = box_;
    NormalizeFRect(r);
    // All or nothing: 0 inside the box and -1 outside, without any nearness. The box is ordered in
    // a copy first, because the comparison needs P0 as the lower corner.
    return (p.x >= r.P0.x && p.x <= r.P1.x && p.y >= r.P0.y && p.y <= r.P1.y) ? 0 : -1;
}

// --- TDispPriority ------------------------------------------------------------------------

TDispPriority::TDispPriority(int32_t side, const TVektor& point) : TDispText(side, point, std::string()) {}

std::string TDispPriority::GetValue() {
    TItemBase* item = ParentItem();
    if (!item) return text_;
    // The priority is read from the item each time, so a change shows at the next drawing.
    // Priority 5 with the text "abc" gives " 5 abc"; with an item the label is never empty, even
    // if the text is.
    return " " + IntToStr(item->Priority) + " " + text_;
}

}  // namespace kv
