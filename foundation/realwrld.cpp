/*
 * Maps world coordinates to screen pixels and draws lines, curves, polygons and text on a Canvas.
 * Setting the screen or world rectangle runs Recalc, which derives the scale, pixel offsets and
 * view rectangles that WorldToScreen and ScreenToWorld then read. With Clipping on, lines,
 * rectangles, polygons and most curves are first cut in world coordinates at ClipRect, which
 * UpdateClipRect refreshes just before because it depends on the current pen. What is left goes
 * through WorldToScreen, which refuses points too far out. The zoom methods keep earlier world
 * rectangles on a stack, and XOR mode parks the canvas tools in the Saved fields.
 */
#include "foundation/realwrld.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/geosolve.h"
#include "foundation/guarded.h"

namespace kv {

// Must be called from inside a catch block: the bare throw raises the current exception again to
// learn its type, and with none active the program would terminate. What is no std::exception is
// reported as "unknown error".
void LogPaintError(std::string_view where) {
    std::string what = "unknown error";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    ReportFailure(("painting " + std::string(where)).c_str(), what, false);
}


namespace {

// Pixels further out than this from the screen's origin are not drawn.
constexpr Extended kPixelRange = 10000;
// Tolerance of arc and ellipse clipping, in millimetres.
constexpr Extended kClipEps = 0.001L;

TVektor Add(const TVektor& a, const TVektor& b) { return AddVektor(a, b); }
TVektor Sub(const TVektor& a, const TVektor& b) { return SubVektor(a, b); }

Extended Width(const TFRect& r) { return r.P1.x - r.P0.x; }
Extended Height(const TFRect& r) { return r.P1.y - r.P0.y; }

// Point at parameter t of the ellipse centre + cos t * a + sin t * b.
TVektor EllipsePoint(const TVektor& c, const TVektor& a, const TVektor& b, Extended t) {
    Extended s, co;
    SinCos(t, s, co);
    return Add(c, Add(MultVektor(co, a), MultVektor(s, b)));
}

// Solves p - c = s * a + u * b. On the curve s is cos t and u is sin t, so the angle of the pair
// is the parameter: p = c + b gives s = 0, u = 1 and t = pi / 2. False when the axes yield no
// coordinates.
bool EllipseParam(const TVektor& c, const TVektor& a, const TVektor& b, const TVektor& p, Extended& t) {
    Extended s = 0, u = 0;
    if (!BaseCoordinates(Sub(p, c), a, b, s, u)) return false;
    t = ATan(u, s);
    return true;
}

// Crossings (at most two) of the ellipse with the whole line through a clip
// edge: the line is taken long enough to reach across the ellipse.
int EllipseEdgeCrossings(const TVektor& centre, const TVektor& a, const TVektor& b, const TVektor& e1,
                         const TVektor& e2, TVektor* xs) {
    TVektor d = Sub(e2, e1);
    Extended len = AbsVektor(d);
    if (IsNull(len)) return 0;
    // No point of the ellipse is further from its centre than the two half axes added together, so
    // twice that length to both sides of the foot reaches past the curve.
    Extended ext = AbsVektor(a) + AbsVektor(b);
    TVektor u = MultVektor(1 / len, d);
    TVektor foot = Add(e1, MultVektor(SkalarProdukt(Sub(centre, e1), u), u));
    TVektor p = Sub(foot, MultVektor(2 * ext, u)), q = Add(foot, MultVektor(2 * ext, u));
    int n = Schnitt_ES_Prim(centre, a, b, p, q, xs[0], xs[1]);
    return n > 0 ? std::min(n, 2) : 0;
}

}  // namespace

// A piece of an arc or ellipse between two fractions of the whole curve.
struct TRealWorld::CurvePiece {
    // 0 is the start of the curve and 1 its end, with u0 below u1. ClipPieces splits and drops
    // such ranges without knowing which kind of curve they belong to.
    Extended u0, u1;
};

void OrderInts(int32_t& a, int32_t& b) {
    if (b < a) std::swap(a, b);
}

TRealWorld::TRealWorld() {
    DefaultFont.Name = "Arial";
    DefaultFont.Size = 8;
    DefaultFont.Color = clRed;
    DefaultBrush.Color = clBtnFace;
    DefaultBrush.Style = bsSolid;
    DefaultPen.Color = clRed;
    DefaultPen.Width = 1;
    DefaultPen.Style = psSolid;
}

TRealWorld::~TRealWorld() = default;

// The picture passes into the ownership of Picture, which gives up the one held before. Its size
// is left alone until SetScreenRect or SetScreenSize next changes the screen.
void TRealWorld::SetPicture(QImage* picture) { Picture.reset(picture); }

int32_t TRealWorld::GetWidth() const {
    // Subtracted in 64 bits so that a span too wide for int32_t is noticed: Left = -2000000000 and
    // Right = 2000000000 give 4000000000, which throws instead of wrapping round.
    int64_t w = int64_t(ScreenRect.Right) - ScreenRect.Left;
    if (w > INT32_MAX || w < INT32_MIN) throw EOverflow("Arithmetic overflow");
    return static_cast<int32_t>(w);
}

int32_t TRealWorld::GetHeight() const {
    int64_t h = int64_t(ScreenRect.Bottom) - ScreenRect.Top;
    if (h > INT32_MAX || h < INT32_MIN) throw EOverflow("Arithmetic overflow");
    return static_cast<int32_t>(h);
}

void TRealWorld::SetScreenRect(const TRect& r) {
    if (r.Left == ScreenRect.Left && r.Top == ScreenRect.Top && r.Right == ScreenRect.Right &&
        r.Bottom == ScreenRect.Bottom)
        return;
    ScreenRect = r;
    Recalc();
    // The old image is replaced, not scaled, so its content is gone and the new pixels are
    // undefined until painted. A negative size is taken as 0, which gives a null image.
    if (Picture) *Picture = QImage(std::max(0, GetWidth()), std::max(0, GetHeight()), QImage::Format_RGB32);
}

void TRealWorld::SetScreenSize(int32_t width, int32_t height) {
    if (width == GetWidth() && height == GetHeight()) return;
    // The upper left corner stays where it is; the size moves the other two edges.
    ScreenRect.Right = ScreenRect.Left + width;
    ScreenRect.Bottom = ScreenRect.Top + height;
    Recalc();
    if (Picture) *Picture = QImage(std::max(0, GetWidth()), std::max(0, GetHeight()), QImage::Format_RGB32);
}

void TRealWorld::SetWorldRect(TFRect r) {
    NormalizeFRect(r);
    WorldRect = r;
    Recalc();
}

void TRealWorld::SetFullRect(TFRect r) {
    NormalizeFRect(r);
    FullRect = r;
    // Goes through ZoomFull, so a new full rectangle also becomes the world rectangle and empties
    // the zoom history.
    ZoomFull();
}

// Fits WorldRect into the screen with one scale for both axes and centres it. A screen of 200 x
// 100 and a world of 10 x 10 give Scale = min(20, 10) = 10, dx = (20 - 10) / 2 = 5, so ViewRect is
// 20 x 10, and PixelOffsetX = (200 - 100) / 2 = 50.
void TRealWorld::Recalc() {
    // Set first, so that the early return below leaves a scale of 1 that later divisions can use.
    // The view and clip rectangles keep their earlier values in that case.
    Scale = 1;
    InvScale = 1;
    PixelOffsetX = 0;
    PixelOffsetY = 0;
    try {
        // Inside the try block because GetWidth and GetHeight throw on overflow.
        Extended w = GetWidth(), h = GetHeight();
        Extended ww = Width(WorldRect), wh = Height(WorldRect);
        if (w < 1 || h < 1 || IsNull(ww) || IsNull(wh)) return;
        Scale = std::min(w / ww, h / wh);
        InvScale = 1 / Scale;
        Extended dx = (w * InvScale - ww) / 2, dy = (h * InvScale - wh) / 2;
        ViewRect = WorldRect;
        ViewRect.P0.x -= dx;
        ViewRect.P1.x += dx;
        ViewRect.P0.y -= dy;
        ViewRect.P1.y += dy;
        PixelOffsetX = static_cast<int32_t>(Round((w - ww * Scale) / 2));
        PixelOffsetY = static_cast<int32_t>(Round((h - wh * Scale) / 2));
        // Has to follow the scale, the offsets and InvScale, which ScreenToWorld uses to find the
        // clip corners.
        UpdateClipRect();
        Extended fw = Width(FullRect), fh = Height(FullRect);
        // An axis without extent takes factor 1, which avoids dividing by zero. The rest widens
        // FullRect to the screen's proportions, as was done for ViewRect.
        Extended fx = IsNull(fw) ? 1 : w / fw, fy = IsNull(fh) ? 1 : h / fh;
        Extended f = std::min(fx, fy);
        Extended ex = (w / f - fw) / 2, ey = (h / f - fh) / 2;
        FullViewRect = FullRect;
        FullViewRect.P0.x -= ex;
        FullViewRect.P1.x += ex;
        FullViewRect.P0.y -= ey;
        FullViewRect.P1.y += ey;
    } catch (const Exception&) {
        // an arithmetic error keeps what was reached
        LogPaintError("view scale");
    }
}

void TRealWorld::UpdateClipRect() {
    // The margin in pixels round the screen: a pen 3 wide gives 13, no canvas gives 11. It keeps
    // the ends and borders that clipping creates outside the visible part, even with a thick pen.
    int32_t w = (Canvas ? std::max(Canvas->Pen.Width, 0) : 1) + 10;
    TVektor a, b;
    ScreenToWorld({ScreenRect.Left - w, ScreenRect.Top - w}, a);
    ScreenToWorld({ScreenRect.Right + w, ScreenRect.Bottom + w}, b);
    ClipRect = MakeFRect(a, b);
    // A mirrored axis swaps the corners, and the clipping code relies on P0 being the smaller one.
    NormalizeFRect(ClipRect);
}

// Applies offset, scale, mirroring and screen origin in that order. With WorldRect starting at 0,
// no Offset, Scale 10, PixelOffsetX 50 and a screen 200 wide from 0, x = 3 gives 80, or 120 with
// MirrorX. On false p is left as it was, so callers must test the result before they use it.
bool TRealWorld::WorldToScreen(const TVektor& v, TPoint& p) const {
    Extended x = v.x + Offset.x, y = v.y + Offset.y;
    Extended u = (x - WorldRect.P0.x) * Scale + PixelOffsetX;
    Extended w = (y - WorldRect.P0.y) * Scale + PixelOffsetY;
    if (MirrorX) u = (int64_t(ScreenRect.Right) - ScreenRect.Left) - u;
    if (MirrorY) w = (int64_t(ScreenRect.Bottom) - ScreenRect.Top) - w;
    u += ScreenRect.Left;
    w += ScreenRect.Top;
    TPoint org;
    // The client origin counts for the range test alone; the point handed back stays relative to
    // the paint box.
    if (PaintBox) org = PaintBox->ClientOrigin();
    Extended tu = u + org.X, tw = w + org.Y;
    // Written as a negated range so that NaN, for which each comparison is false, is refused too.
    if (!(tu > -kPixelRange && tu < kPixelRange && tw > -kPixelRange && tw < kPixelRange)) return false;
    // half to even, like Round; within the range checked above
    p.X = static_cast<int32_t>(RoundInRange(u));
    p.Y = static_cast<int32_t>(RoundInRange(w));
    return true;
}

// Undoes the steps of WorldToScreen in reverse order. Nothing is rounded or refused here, so a
// point that went to pixels and back can differ from the original by the rounding.
void TRealWorld::ScreenToWorld(const TPoint& p, TVektor& v) const {
    Extended u = Extended(p.X) - ScreenRect.Left, w = Extended(p.Y) - ScreenRect.Top;
    if (MirrorX) u = (int64_t(ScreenRect.Right) - ScreenRect.Left) - u;
    if (MirrorY) w = (int64_t(ScreenRect.Bottom) - ScreenRect.Top) - w;
    v.x = (u - PixelOffsetX) * InvScale + WorldRect.P0.x - Offset.x;
    v.y = (w - PixelOffsetY) * InvScale + WorldRect.P0.y - Offset.y;
    v.z = 0 - Offset.z;
}

bool TRealWorld::RectToScreen(TFRect r, TRect& out) {
    NormalizeFRect(r);
    // The corners start from what the caller passed in, and a corner that WorldToScreen refuses
    // keeps that value.
    TPoint a{out.Left, out.Top}, b{out.Right, out.Bottom};
    if (Clipping) {
        UpdateClipRect();
        // Rejection uses the visible ViewRect, cutting the wider ClipRect. A border moved by the
        // cut therefore lies beyond the screen edge and does not show as a false edge.
        if (r.P1.x < ViewRect.P0.x || r.P0.x > ViewRect.P1.x || r.P1.y < ViewRect.P0.y || r.P0.y > ViewRect.P1.y)
            return false;
        r.P0.x = std::max(r.P0.x, ClipRect.P0.x);
        r.P1.x = std::min(r.P1.x, ClipRect.P1.x);
        r.P0.y = std::max(r.P0.y, ClipRect.P0.y);
        r.P1.y = std::min(r.P1.y, ClipRect.P1.y);
    }
    WorldToScreen(r.P0, a);
    WorldToScreen(r.P1, b);
    out = {a.X, a.Y, b.X, b.Y};
    // With mirroring the world's lower corner can land on the right or at the bottom.
    NormalizeRect(out);
    return true;
}

void TRealWorld::EndUpdate() {
    --UpdateCount;
    // Changes made during nested updates are gathered in ChangePending and lead to one call when
    // the outermost update ends.
    if (UpdateCount <= 0 && ChangePending) Changed();
}

void TRealWorld::Changed() {
    if (UpdateCount <= 0) {
        // Cleared before the callback, so that an update started inside OnChange can mark a change
        // of its own.
        ChangePending = false;
        if (OnChange) OnChange(this);
    } else {
        ChangePending = true;
    }
}

void TRealWorld::ZoomRect(const TFRect& r) {
    ZoomHistory.push_back(WorldRect);
    Extended s0 = Scale;
    SetWorldRect(r);
    // The factor follows the ratio of the scales, so going from Scale 10 to 40 turns a factor of 1
    // into 4. s0 has to be read before SetWorldRect recalculates Scale.
    ZoomFactor *= Scale / s0;
}

bool TRealWorld::ZoomPrevious() {
    if (!ZoomHistory.empty()) {
        TFRect r = ZoomHistory.back();
        ZoomHistory.pop_back();
        Extended s0 = Scale;
        SetWorldRect(r);
        ZoomFactor *= Scale / s0;
    }
    // Tells whether a further step back is left, not whether this call changed the view: with one
    // entry in the history it zooms and still returns false.
    return !ZoomHistory.empty();
}

void TRealWorld::ZoomFull() {
    ZoomHistory.clear();
    SetWorldRect(FullRect);
    // The full view is the reference from which ZoomRect and ZoomPrevious count.
    ZoomFactor = 1;
}

void TRealWorld::SetRangeX(Extended x0, Extended x1) {
    if (x1 < x0) std::swap(x0, x1);
    if (IsNull(x1 - x0)) throw ERealWorldError("zoom range too small");
    Extended cy = (ViewRect.P0.y + ViewRect.P1.y) / 2;
    // Half the new height, in the proportions of the present view: a view of 20 x 10 and a range
    // of 0 to 4 give 5 * 4 / 20 = 1, so the rectangle is 4 x 2 about the same vertical centre.
    // Neither the zoom history nor ZoomFactor is touched.
    Extended h = std::fabs((Height(ViewRect) / 2) * (x1 - x0) / Width(ViewRect));
    SetWorldRect(MakeFRect(Vektor(x0, cy - h, 0), Vektor(x1, cy + h, 0)));
}

void TRealWorld::SetRangeY(Extended y0, Extended y1) {
    if (y1 < y0) std::swap(y0, y1);
    if (IsNull(y1 - y0)) throw ERealWorldError("zoom range too small");
    Extended cx = (ViewRect.P0.x + ViewRect.P1.x) / 2;
    // As in SetRangeX with the axes exchanged: the width follows the new height and the horizontal
    // centre stays.
    Extended w = std::fabs((Width(ViewRect) / 2) * (y1 - y0) / Height(ViewRect));
    SetWorldRect(MakeFRect(Vektor(cx - w, y0, 0), Vektor(cx + w, y1, 0)));
}

// --- lines ---------------------------------------------------------------

bool TRealWorld::ClipLine(TVektor p1, TVektor p2, TPoint& s1, TPoint& s2) {
    if (Clipping) {
        UpdateClipRect();
        const TFRect& c = ClipRect;
        // Places a point against the clip rectangle on each axis: -1 below, 0 within, 1 above.
        // Points on the border count as within, so a point moved onto an edge is done with that
        // axis.
        auto code = [&](const TVektor& p, int& cx, int& cy) {
            cx = p.x < c.P0.x ? -1 : (p.x > c.P1.x ? 1 : 0);
            cy = p.y < c.P0.y ? -1 : (p.y > c.P1.y ? 1 : 0);
        };
        int x1, y1, x2, y2;
        code(p1, x1, y1);
        code(p2, x2, y2);
        Extended dydx = 0, dxdy = 0;
        // The slopes are taken once from the uncut line. A line parallel to an axis keeps slope 0
        // there, which avoids the division by zero.
        if (!IsEqual(p1.x, p2.x)) dydx = (p2.y - p1.y) / (p2.x - p1.x);
        if (!IsEqual(p1.y, p2.y)) dxdy = (p2.x - p1.x) / (p2.y - p1.y);
        for (int guard = 0; guard < 8; ++guard) {
            if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) break;
            // Both ends beyond the same edge: no part of the line can be visible.
            if ((x1 != 0 && x1 == x2) || (y1 != 0 && y1 == y2)) return false;
            bool first = x1 != 0 || y1 != 0;
            TVektor& p = first ? p1 : p2;
            int& cx = first ? x1 : x2;
            int& cy = first ? y1 : y2;
            if (cx != 0) {
                // Slides the point along the line to the edge it lies beyond. With the edge at x =
                // 0, the line from (-5, 0) to (5, 10) has slope 1, so y grows by 5 and the point
                // becomes (0, 5).
                Extended ex = cx < 0 ? c.P0.x : c.P1.x;
                p.y += (ex - p.x) * dydx;
                p.x = ex;
            } else {
                Extended ey = cy < 0 ? c.P0.y : c.P1.y;
                p.x += (ey - p.y) * dxdy;
                p.y = ey;
            }
            code(p, cx, cy);
            // Rounding could leave a point just outside after each cut; the line is given up after
            // eight rounds so that the loop ends.
            if (guard == 7) return false;
        }
    }
    // A point beyond the pixel range is left out: the line is not drawn.
    return WorldToScreen(p1, s1) && WorldToScreen(p2, s2);
}

void TRealWorld::Line(const TVektor& p1, const TVektor& p2) {
    if (!Canvas) return;
    TPoint a, b;
    if (!ClipLine(p1, p2, a, b)) return;
    Canvas->MoveTo(a.X, a.Y);
    Canvas->LineTo(b.X, b.Y);
    // the platform's line leaves out its last pixel
    if (Canvas->Pen.Style != psClear) Canvas->SetPixel(b.X, b.Y, Canvas->Pen.Color);
}

void TRealWorld::LineTo(const TVektor& v) {
    Line(CurrentPos, v);
    // Moves on even when nothing was drawn, so the next line starts at the right place after a
    // stretch out of view.
    CurrentPos = v;
}

// --- arcs and ellipses -----------------------------------------------------

void TRealWorld::DrawArcUnclipped(const TVektor& centre, const TVektor& start, Extended sweep) {
    TPoint p;
    if (!WorldToScreen(start, p)) return;
    Canvas->MoveTo(p.X, p.Y);
    // Steps of 3 degrees: a quarter turn, pi / 2, gives 30. With 0 or 1 step the arc is the single
    // line drawn at the end.
    int64_t n = Round(std::fabs(sweep) * 60 / kPi);
    if (n > 1) {
        // intermediate points by turning the radius step by step (one sine per arc)
        Extended s, c;
        SinCos(sweep / n, s, c);
        Extended dx = start.x - centre.x, dy = start.y - centre.y;
        for (int64_t i = 1; i < n; ++i) {
            // Both new values need the old dx and dy, hence the temporaries.
            Extended nx = c * dx - s * dy, ny = s * dx + c * dy;
            dx = nx;
            dy = ny;
            // A point out of range is left out, and the next one in range is joined by a straight
            // line.
            if (WorldToScreen(Vektor(centre.x + dx, centre.y + dy, start.z), p)) Canvas->LineTo(p.X, p.Y);
        }
    }
    // The end is turned directly from the start, so rounding gathered over the steps does not
    // shift it and neighbouring curves still meet.
    if (WorldToScreen(DrehVektor(sweep, start, centre), p)) Canvas->LineTo(p.X, p.Y);
}

// True when the box about the centre with the given half extent lies inside ClipRect:
// nothing of the curve needs cutting.
bool TRealWorld::InsideClip(const TVektor& centre, Extended extent) const {
    return centre.x - extent > ClipRect.P0.x && centre.x + extent < ClipRect.P1.x &&
           centre.y - extent > ClipRect.P0.y && centre.y + extent < ClipRect.P1.y;
}

// Cuts every piece at the four clip edges (left, top, right, bottom in world
// terms) and keeps the parts that lie strictly on the inner side of each.
void TRealWorld::ClipPieces(std::vector<CurvePiece>& pieces,
                            const std::function<int(const TVektor&, const TVektor&, TVektor*)>& cut,
                            const std::function<Extended(const CurvePiece&, const TVektor&)>& paramOf,
                            const std::function<TVektor(Extended)>& pointAt) {
    const TFRect& c = ClipRect;
    // Each edge works on what the edges before it left over, so after the last one the remaining
    // pieces are inside all four.
    for (int edge = 4; edge >= 1; --edge) {
        auto inside = [&](const TVektor& p) {
            switch (edge) {
                case 4: return p.x > c.P0.x;
                case 3: return p.y < c.P1.y;
                case 2: return p.x < c.P1.x;
                default: return p.y > c.P0.y;
            }
        };
        TVektor e1, e2;
        switch (edge) {
            case 4: e1 = Vektor(c.P0.x, c.P1.y, 0); e2 = Vektor(c.P0.x, c.P0.y, 0); break;
            case 3: e1 = Vektor(c.P1.x, c.P1.y, 0); e2 = Vektor(c.P0.x, c.P1.y, 0); break;
            case 2: e1 = Vektor(c.P1.x, c.P0.y, 0); e2 = Vektor(c.P1.x, c.P1.y, 0); break;
            default: e1 = Vektor(c.P0.x, c.P0.y, 0); e2 = Vektor(c.P1.x, c.P0.y, 0); break;
        }
        TVektor xs[4];
        int n = cut(e1, e2, xs);
        std::vector<CurvePiece> out;
        for (const CurvePiece& pc : pieces) {
            std::vector<Extended> cuts{pc.u0};
            for (int i = 0; i < n && i < 4; ++i) {
                Extended u = paramOf(pc, xs[i]);
                // Crossings outside the piece are dropped here, and so is the -1 that the ellipse
                // callers return for a point without a parameter.
                if (u > pc.u0 && u < pc.u1) cuts.push_back(u);
            }
            // The start stays in front and just the crossings are sorted; a piece 0 to 1 with
            // crossings 0.75 and 0.25 becomes 0, 0.25, 0.75, 1.
            std::sort(cuts.begin() + 1, cuts.end());
            cuts.push_back(pc.u1);
            for (size_t k = 0; k + 1 < cuts.size(); ++k) {
                Extended a = cuts[k], b = cuts[k + 1];
                TVektor pa = pointAt(a), pm = pointAt((a + b) / 2), pb = pointAt(b);
                // A full circle starts and ends at one point, so equal ends alone do not make a
                // part tiny; its middle must lie there too. Two equal crossings, as at a touching
                // point, give such a part.
                bool degenerate = EqualP(0, pa, pb, kClipEps) && EqualP(0, pa, pm, kClipEps);
                // No crossing lies within a part, so its middle speaks for all of it.
                if (!degenerate && inside(pm)) out.push_back({a, b});
            }
        }
        pieces.swap(out);
        if (pieces.empty()) return;
    }
}

void TRealWorld::Arc(const TVektor& centre, const TVektor& start0, Extended sweep0) {
    if (!Canvas || !std::isfinite(sweep0)) return;
    TVektor start = start0;
    // More than one turn looks like the full circle; a sweep from a bad value must
    // not turn into millions of steps.
    Extended sweep = std::clamp<Extended>(sweep0, -2 * kPi, 2 * kPi);
    Extended r = Abstand(centre, start);
    TVektor end = DrehVektor(sweep, start, centre);
    // Brings the arc to one sense of turning: afterwards the sweep is not positive when both
    // mirrors are equal and not negative otherwise. Exchanging the ends together with the sign
    // keeps the same curve, which is why end is computed first.
    if ((MirrorX == MirrorY) == (sweep >= 0)) {
        std::swap(start, end);
        sweep = -sweep;
    }
    if (!Clipping) {
        DrawArcUnclipped(centre, start, sweep);
        return;
    }
    UpdateClipRect();
    // An empty sweep leaves here as well, because paramOf below divides by it.
    if (IsNull(sweep) || InsideClip(centre, r)) {
        DrawArcUnclipped(centre, start, sweep);
        return;
    }
    std::vector<CurvePiece> pieces{{0, 1}};
    auto pointAt = [&](Extended u) { return DrehVektor(sweep * u, start, centre); };
    auto paramOf = [&](const CurvePiece&, const TVektor& x) {
        Extended a = GetArc(start, x, centre, sweep < 0);
        // Turns the angle from the start into a fraction of the sweep; both have the same sign,
        // since the direction passed to GetArc follows the sweep.
        return a / sweep;
    };
    auto cut = [&](const TVektor& e1, const TVektor& e2, TVektor* xs) {
        // the edge as a segment through the circle's extent
        TVektor d = Sub(e2, e1);
        Extended len = AbsVektor(d);
        if (IsNull(len)) return 0;
        TVektor u = MultVektor(1 / len, d);
        // The foot of the centre on the edge's line. Crossings lie within r of it, so 2 * r to
        // each side makes the segment long enough.
        TVektor foot = Add(e1, MultVektor(SkalarProdukt(Sub(centre, e1), u), u));
        TVektor a = Sub(foot, MultVektor(2 * r, u)), b = Add(foot, MultVektor(2 * r, u));
        int n = Schnitt_SB_Prim(a, b, centre, r, xs[0], xs[1]);
        return n > 0 ? std::min(n, 2) : 0;
    };
    ClipPieces(pieces, cut, paramOf, pointAt);
    // A piece from 0.25 to 0.75 of a sweep of -2 starts at the point for 0.25 and turns by -1.
    for (const CurvePiece& pc : pieces) DrawArcUnclipped(centre, pointAt(pc.u0), sweep * (pc.u1 - pc.u0));
}

void TRealWorld::Arc3Points(const TVektor& p1, const TVektor& p2, const TVektor& p3) {
    TVektor m;
    Extended r = 0, sweep = 0;
    if (BogenDreiPunkte(p1, p2, p3, m, r, sweep)) Arc(m, p1, sweep);
}

void TRealWorld::Circle(const TVektor& centre, Extended radius) {
    if (!Canvas) return;
    TPoint a, b, c;
    // The canvas draws the circle itself while two opposite corners of its box and the centre are
    // in pixel range. Otherwise it goes as a full turn through Arc, which can clip it.
    if (WorldToScreen(Sub(centre, Vektor(radius, radius, 0)), a) &&
        WorldToScreen(Add(centre, Vektor(radius, radius, 0)), b) && WorldToScreen(centre, c)) {
        int64_t rr = Round(radius * Scale);
        if (rr > 0) {
            // The extra 1 balances the box about the centre pixel: rr = 3 runs from c - 3 to c +
            // 4, 7 pixels wide.
            Canvas->Ellipse(int32_t(c.X - rr), int32_t(c.Y - rr), int32_t(c.X + rr + 1), int32_t(c.Y + rr + 1));
        } else {
            // A radius that rounds to 0 is shown as a cross of five pixels, so a small circle does
            // not vanish at a coarse scale.
            TColor col = Canvas->Pen.Color;
            Canvas->SetPixel(c.X, c.Y, col);
            Canvas->SetPixel(c.X - 1, c.Y, col);
            Canvas->SetPixel(c.X + 1, c.Y, col);
            Canvas->SetPixel(c.X, c.Y - 1, col);
            Canvas->SetPixel(c.X, c.Y + 1, col);
        }
        return;
    }
    Arc(centre, Add(centre, Vektor(radius, 0, 0)), 2 * kPi);
}

// Draws the ellipse piece from parameter t0 to t1 with 3-degree steps, at least
// ten; points beyond the pixel range are skipped (painting never raises).
void TRealWorld::DrawEllipsePiece(const TVektor& centre, const TVektor& a, const TVektor& b, Extended t0,
                                  Extended t1) {
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;
    // A whole turn gives 120 steps; a short piece still gets 10.
    int64_t n = std::max<int64_t>(10, Round((t1 - t0) * 60 / kPi));
    Extended s0, c0, ds, dc;
    SinCos(t0, s0, c0);
    SinCos((t1 - t0) / n, ds, dc);
    bool started = false;
    TPoint p;
    for (int64_t i = 0; i <= n; ++i) {
        // The last point comes straight from t1, so that the rounding of the stepwise turning does
        // not leave a gap at the end.
        TVektor q = i == n ? EllipsePoint(centre, a, b, t1) : Add(centre, Add(MultVektor(c0, a), MultVektor(s0, b)));
        // Kept apart from c0 because the next line still needs the old cosine.
        Extended c1 = c0 * dc - s0 * ds;
        s0 = s0 * dc + c0 * ds;
        c0 = c1;
        if (!WorldToScreen(q, p)) continue;
        // The pen is set down at the first point in range, which need not be the first of the
        // piece.
        if (!started) {
            Canvas->MoveTo(p.X, p.Y);
            started = true;
        } else {
            Canvas->LineTo(p.X, p.Y);
        }
    }
}

void TRealWorld::EllipseArc(const TVektor& centre, const TVektor& a, const TVektor& b, const TVektor& start0,
                            const TVektor& end0, bool reverse) {
    if (!Canvas) return;
    // The piece runs from start to end with rising parameter; the mirrors only turn the
    // screen's sense and must not select the other piece of the ellipse.
    TVektor start = start0, end = end0;
    if (reverse) std::swap(start, end);
    Extended t0 = 0, t1 = 0;
    // Axes that span no ellipse give no parameter; the ends are then joined by a straight line.
    if (!EllipseParam(centre, a, b, start, t0) || !EllipseParam(centre, a, b, end, t1)) {
        Line(start, end);
        return;
    }
    // Makes the parameter rise from start to end: t0 = 3 and t1 = -3 become 3 and about 3.283.
    // Equal ends give a whole turn.
    if (!(t1 > t0)) t1 += 2 * kPi;
    if (!Clipping) {
        DrawEllipsePiece(centre, a, b, t0, t1);
        return;
    }
    UpdateClipRect();
    if (InsideClip(centre, AbsVektor(a) + AbsVektor(b))) {
        DrawEllipsePiece(centre, a, b, t0, t1);
        return;
    }
    std::vector<CurvePiece> pieces{{0, 1}};
    Extended span = t1 - t0;
    auto pointAt = [&](Extended u) { return EllipsePoint(centre, a, b, t0 + span * u); };
    auto paramOf = [&](const CurvePiece&, const TVektor& x) {
        Extended t = 0;
        if (!EllipseParam(centre, a, b, x, t)) return Extended(-1);
        // Measures the crossing forward from t0: t0 = 3 and t = -2.5 give -5.5, raised by a turn
        // to about 0.783, which is 0.52 of a span of 1.5. A point beyond the end comes out above 1
        // and is dropped by ClipPieces.
        Extended d = std::fmod(t - t0, 2 * kPi);
        if (d < 0) d += 2 * kPi;
        return d / span;
    };
    auto cut = [&](const TVektor& e1, const TVektor& e2, TVektor* xs) {
        return EllipseEdgeCrossings(centre, a, b, e1, e2, xs);
    };
    ClipPieces(pieces, cut, paramOf, pointAt);
    for (const CurvePiece& pc : pieces) DrawEllipsePiece(centre, a, b, t0 + span * pc.u0, t0 + span * pc.u1);
}

void TRealWorld::Ellipse(const TVektor& centre, const TVektor& a, const TVektor& b) {
    if (!Canvas) return;
    if (!Clipping) {
        DrawEllipsePiece(centre, a, b, 0, 2 * kPi);
        return;
    }
    UpdateClipRect();
    if (InsideClip(centre, AbsVektor(a) + AbsVektor(b))) {
        DrawEllipsePiece(centre, a, b, 0, Pi2);
        return;
    }
    std::vector<CurvePiece> pieces{{0, 1}};
    auto pointAt = [&](Extended u) { return EllipsePoint(centre, a, b, 2 * kPi * u); };
    auto paramOf = [&](const CurvePiece&, const TVektor& x) {
        Extended t = 0;
        if (!EllipseParam(centre, a, b, x, t)) return Extended(-1);
        // Negative angles move into the second half of the turn: -pi / 2 becomes 3 pi / 2, the
        // fraction 0.75.
        if (t < 0) t += 2 * kPi;
        return t / (2 * kPi);
    };
    auto cut = [&](const TVektor& e1, const TVektor& e2, TVektor* xs) {
        return EllipseEdgeCrossings(centre, a, b, e1, e2, xs);
    };
    ClipPieces(pieces, cut, paramOf, pointAt);
    for (const CurvePiece& pc : pieces)
        DrawEllipsePiece(centre, a, b, 2 * kPi * pc.u0, 2 * kPi * pc.u1);
}

// --- rectangles, marks, polygons ---------------------------------------------

void TRealWorld::Rectangle(const TFRect& r) {
    if (!Canvas) return;
    TRect s;
    // The canvas leaves out the right and bottom edge, so 1 is added to include them.
    if (RectToScreen(r, s)) Canvas->Rectangle(s.Left, s.Top, s.Right + 1, s.Bottom + 1);
}

void TRealWorld::DrawMark(const TVektor& p) {
    if (!Canvas) return;
    TPoint s;
    // A square of 5 x 5 pixels about the point, whatever the scale.
    if (WorldToScreen(p, s)) Canvas->Rectangle(s.X - 2, s.Y - 2, s.X + 3, s.Y + 3);
}

// Cuts the polygon at ClipRect (made current by the caller).
std::vector<TVektor> TRealWorld::ClipPolygon(const std::vector<TVektor>& pts) {
    const TFRect& c = ClipRect;
    std::vector<TVektor> cur = pts;
    for (int side = 0; side < 4 && !cur.empty(); ++side) {
        // The distance of a point from the current side, 0 or more on the inner side. Each pass
        // cuts the polygon at one side and hands the result to the next.
        auto value = [&](const TVektor& p) {
            switch (side) {
                case 0: return p.x - c.P0.x;
                case 1: return p.y - c.P0.y;
                case 2: return c.P1.x - p.x;
                default: return c.P1.y - p.y;
            }
        };
        std::vector<TVektor> out;
        out.reserve(cur.size() + 10);
        // Starting from the last point makes the closing edge the first one that is examined.
        TVektor s = cur.back();
        for (const TVektor& e : cur) {
            Extended vs = value(s), ve = value(e);
            if (ve >= 0) {
                // The edge enters: the crossing is added before its end point. Distances vs = -2
                // and ve = 6 give the fraction -2 / -8 = 0.25 of the way from s to e.
                if (vs < 0) out.push_back(Add(s, MultVektor(vs / (vs - ve), Sub(e, s))));
                out.push_back(e);
            } else if (vs >= 0) {
                // The edge leaves, so the crossing alone is added: 6 and -2 give 6 / 8 = 0.75.
                out.push_back(Add(s, MultVektor(vs / (vs - ve), Sub(e, s))));
            }
            s = e;
        }
        cur.swap(out);
    }
    return cur;
}

void TRealWorld::DrawPolygonPoints(const std::vector<TVektor>& pts, bool filled) {
    if (!Canvas || pts.empty()) return;
    // Cutting leaves a polygon that lies wholly inside as it is: most of them do.
    const std::vector<TVektor>* shown = &pts;
    std::vector<TVektor> clipped;
    if (Clipping) {
        UpdateClipRect();
        const TFRect& c = ClipRect;
        // Tests the same four differences as ClipPolygon, so both agree about points on the
        // border, and the copy of the points is saved.
        const bool inside = std::all_of(pts.begin(), pts.end(), [&c](const TVektor& v) {
            return v.x - c.P0.x >= 0 && v.y - c.P0.y >= 0 && c.P1.x - v.x >= 0 && c.P1.y - v.y >= 0;
        });
        if (!inside) {
            clipped = ClipPolygon(pts);
            shown = &clipped;
        }
    }
    if (shown->empty()) return;
    std::vector<TPoint> px;
    px.reserve(shown->size());
    TPoint p;
    for (const TVektor& v : *shown)
        if (WorldToScreen(v, p)) px.push_back(p);
    if (filled)
        Canvas->Polygon(px);
    else
        Canvas->Polyline(px);
}

namespace {
std::vector<TVektor> ToVector(const TVektorArray& a) {
    std::vector<TVektor> v;
    v.reserve(a.Count());
    for (int i = 0; i < a.Count(); ++i) v.push_back(a[i]);
    return v;
}
}  // namespace

void TRealWorld::Polygon(const TVektorArray& points) { DrawPolygonPoints(ToVector(points), true); }

void TRealWorld::PolygonPoints(const std::vector<TVektor>& points) { DrawPolygonPoints(points, true); }

void TRealWorld::Polyline(const TVektorArray& points) { DrawPolygonPoints(ToVector(points), false); }

void TRealWorld::PolyBezier(const TVektorArray& points) {
    if (!Canvas) return;
    std::vector<TPoint> px;
    TPoint p;
    for (int i = 0; i < points.Count(); ++i)
        if (WorldToScreen(points[i], p)) px.push_back(p);
    Canvas->PolyBezier(px);
}

// --- text ----------------------------------------------------------------

bool BoxesMeet(const TRect& a, const TRect& b) {
    // Edges are compared strictly, so boxes that merely touch, one ending at 10 and the other
    // starting at 10, do not meet.
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool TLabelLayout::Free(const TRect& box) const {
    return std::none_of(boxes_.begin(), boxes_.end(), [&](const TRect& b) { return BoxesMeet(box, b); });
}

// Looks for the free place nearest to the wanted one, ring by ring outwards on a grid of steps. It
// records nothing: the caller must hand the chosen box to Take, or the next label may land on it.
TRect TLabelLayout::Place(const TRect& wanted, const TRect& screen) const {
    const auto inside = [&](const TRect& r) {
        return r.Left >= screen.Left && r.Top >= screen.Top && r.Right <= screen.Right && r.Bottom <= screen.Bottom;
    };
    if (Free(wanted) && inside(wanted)) return wanted;
    // At least 1, because the steps derived from these divide the screen size below.
    const int32_t w = std::max(1, wanted.Right - wanted.Left), h = std::max(1, wanted.Bottom - wanted.Top);
    // a whole line up or down, half a label sideways: a row of labels becomes a column
    const int32_t stepX = std::max(1, w / 2), stepY = h;
    // Enough rings to cross the whole screen: 200 x 100 with a label of 40 x 10 has steps 20 and
    // 10, so max(10, 10) + 1 = 11.
    const int32_t rings = std::max((screen.Right - screen.Left) / stepX, (screen.Bottom - screen.Top) / stepY) + 1;
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (int32_t r = 1; r <= rings; ++r) {
        ring.clear();
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx)
                if (std::max(std::abs(dx), std::abs(dy)) == r) ring.emplace_back(dx, dy);
        // the nearest first; of two as near, the one straight above or below
        const auto dist = [&](const std::pair<int32_t, int32_t>& d) {
            return int64_t(d.first * stepX) * (d.first * stepX) + int64_t(d.second * stepY) * (d.second * stepY);
        };
        // With steps 20 and 10 the first ring tries above and below (100), then the sides (400),
        // then the corners (500). The stable sort keeps the order of creation among full ties, so
        // above comes before below.
        std::stable_sort(ring.begin(), ring.end(), [&](const auto& a, const auto& b) {
            return dist(a) != dist(b) ? dist(a) < dist(b) : std::abs(a.first) < std::abs(b.first);
        });
        for (const auto& [dx, dy] : ring) {
            const TRect c{wanted.Left + dx * stepX, wanted.Top + dy * stepY, wanted.Right + dx * stepX,
                          wanted.Bottom + dy * stepY};
            if (inside(c) && Free(c)) return c;
        }
    }
    // No free place on the screen: the label is drawn where it was wanted, even over others.
    return wanted;
}

void TRealWorld::DrawText(const std::string& text, const TVektor& pos, TFRect& out, int valign, int halign,
                          TColor background, TColor fontColor, bool label) {
    if (text.empty() || !Canvas) return;
    // Text that cannot be shown reports its bare position as its extent; empty text or a missing
    // canvas leaves out untouched.
    out = MakeFRect(pos, pos);
    TPoint p;
    if (!WorldToScreen(pos, p)) return;
    TBrush& brush = GetBrush();
    if (background == clNone) {
        brush.Style = bsClear;
    } else {
        brush.Style = bsSolid;
        brush.Color = background;
    }
    GetFont().Color = fontColor;
    TSize ext = Canvas->TextExtent(text);
    int32_t x = p.X, y = p.Y;
    // The codes differ by axis: 1 puts the right end of the text at the point and 2 centres it,
    // while vertically 1 centres it and 2 puts it above.
    if (halign == 1)
        x -= ext.cx;
    else if (halign == 2)
        x -= ext.cx / 2;
    if (valign == 1)
        y -= ext.cy / 2;
    else if (valign == 2)
        y -= ext.cy;
    if (Labels) {
        // One pixel wider on each side than the text, the same box that is filled with the
        // background below.
        TRect box{x - 1, y - 1, x + ext.cx + 1, y + ext.cy + 1};
        // Labels alone may be moved; other text keeps its place, and its box is handed to Take as
        // it is.
        if (label) {
            const TRect placed = Labels->Place(box, ScreenRect);
            if (placed.Left != box.Left || placed.Top != box.Top) {
                // the label moved: a line from its point to the label's nearest edge
                Canvas->MoveTo(p.X, p.Y);
                // The line ends on the box's last pixel, since Right and Bottom are just outside
                // it.
                Canvas->LineTo(std::clamp(p.X, placed.Left, placed.Right - 1),
                               std::clamp(p.Y, placed.Top, placed.Bottom - 1));
                x += placed.Left - box.Left;
                y += placed.Top - box.Top;
                box = placed;
            }
        }
        Labels->Take(box, label);
    }
    if (background != clNone) Canvas->FillRect(x - 1, y - 1, x + ext.cx + 1, y + ext.cy + 1);
    TBrushStyle keep = Canvas->Brush.Style;
    Canvas->Brush.Style = bsClear;  // the box is already filled
    Canvas->TextOut(x, y, text);
    Canvas->Brush.Style = keep;
    TVektor a, b;
    // The extent is read back from the final pixels, so it includes any move of the label.
    ScreenToWorld({x, y}, a);
    ScreenToWorld({x + ext.cx + 1, y + ext.cy + 1}, b);
    out = MakeFRect(a, b);
    NormalizeFRect(out);
}

// Hands the current tools to the caller, who has to put all three back after drawing. The canvas
// must be there; both callers test it first.
void TRealWorld::UseDefaultTools(TPen& pen, TBrush& brush, TFont& font) {
    pen = Canvas->Pen;
    brush = Canvas->Brush;
    font = Canvas->Font;
    Canvas->Pen = DefaultPen;
    Canvas->Brush = DefaultBrush;
    Canvas->Font = DefaultFont;
}

void TRealWorld::PaintDistance(const TVektor& p1, const TVektor& p2) {
    if (!Canvas) return;
    TPoint p;
    if (!WorldToScreen(MidPoint(p1, p2), p)) return;
    TPen pen;
    TBrush brush;
    TFont font;
    UseDefaultTools(pen, brush, font);
    std::string s = FormatFloat("0.0", Abstand(p1, p2));
    TSize ext = Canvas->TextExtent(s);
    Canvas->TextOut(p.X - ext.cx / 2, p.Y - ext.cy, s);
    Canvas->Pen = pen;
    Canvas->Brush = brush;
    Canvas->Font = font;
}

void TRealWorld::PaintAngle(const TVektor& pt, Extended a, Extended b) {
    if (!Canvas) return;
    Extended deg = std::fmod(std::fabs(a - b) * 180 / kPi, 360.0L);
    Extended q = std::fmod(deg, 90.0L);
    // Angles within 0.05 degrees of a multiple of 90 get no text: 89.97 is left out, 45 is shown.
    // Both ends are tested because the remainder is near 90 just below a multiple and near 0 just
    // above.
    if (q < 0.05L || q > 90 - 0.05L) return;
    TPoint p;
    if (!WorldToScreen(pt, p)) return;
    TPen pen;
    TBrush brush;
    TFont font;
    UseDefaultTools(pen, brush, font);
    std::string s = FormatFloat("0.0#", deg) + "\xC2\xB0";
    TSize ext = Canvas->TextExtent(s);
    Canvas->TextOut(p.X - ext.cx / 2, p.Y - ext.cy, s);
    Canvas->Pen = pen;
    Canvas->Brush = brush;
    Canvas->Font = font;
}

// --- XOR mode ------------------------------------------------------------

void TRealWorld::SetXorMode(bool on) {
    // Switching on twice would overwrite the saved tools with the XOR ones, so a repeated call
    // does nothing.
    if (on == XorMode || !Canvas) return;
    XorMode = on;
    if (on) {
        SavedPen = Canvas->Pen;
        SavedBrush = Canvas->Brush;
        SavedFont = Canvas->Font;
        Canvas->Pen.Color = clBlack;
        Canvas->Pen.Style = psSolid;
        Canvas->Pen.Width = 1;
        // With a black pen this mode inverts the pixels beneath, so drawing the same figure again
        // restores them.
        Canvas->Pen.Mode = pmNotXor;
        Canvas->Brush.Style = bsClear;
    } else {
        Canvas->Pen = SavedPen;
        Canvas->Brush = SavedBrush;
        Canvas->Font = SavedFont;
    }
}

// In XOR mode callers get the saved tool, so a change leaves the XOR drawing alone and takes
// effect when the mode is switched off.
TPen& TRealWorld::GetPen() { return XorMode || !Canvas ? SavedPen : Canvas->Pen; }
TBrush& TRealWorld::GetBrush() { return XorMode || !Canvas ? SavedBrush : Canvas->Brush; }
TFont& TRealWorld::GetFont() { return XorMode || !Canvas ? SavedFont : Canvas->Font; }

}  // namespace kv
