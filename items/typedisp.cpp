#include "items/typedisp.h"

#include <algorithm>
#include <cmath>

#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/typebase.h"

namespace kv {

namespace {

// Pixel sizes of the markers.
constexpr int32_t kOriginRadius = 5;
constexpr int32_t kOriginCross = 6;
constexpr int32_t kPickHalf = 2;  // a 5 by 5 square

void SetPen(TRealWorld& view, TColor color, int32_t width, TPenStyle style) {
    TPen& pen = view.GetPen();
    pen.Color = color;
    pen.Width = width;
    pen.Style = style;
}

// A pen width and style from a width whose sign means dashed.
void SetWidthPen(TRealWorld& view, TColor color, int32_t width) {
    SetPen(view, color, width < 0 ? 1 : std::max(width, 1), width < 0 ? psDash : psSolid);
}

TFRect ProjectedRect(const TFRect& r) {
    TFRect p = MakeFRect(Projection(r.P0), Projection(r.P1));
    NormalizeFRect(p);
    return p;
}

}  // namespace

bool SideVisible(int32_t side) { return side == 0 || side == 2 || side == 3 || SystemRec.Transparent; }

// --- TDispOrigin ------------------------------------------------------------------------

TDispOrigin::TDispOrigin(int32_t side, const TVektor& point)
    : TDispItem(side, side == 0 ? clBlack : clGray, side == 0 ? clBlack : clGray), Point(Projection(point)) {}

void TDispOrigin::Draw(TRealWorld& view) {
    TCanvas* c = view.Canvas;
    TPoint p;
    if (!c || !view.WorldToScreen(Point, p)) return;
    SetPen(view, Color, 1, psSolid);
    view.GetBrush().Style = bsClear;
    c->Ellipse(p.X - kOriginRadius, p.Y - kOriginRadius, p.X + kOriginRadius + 1, p.Y + kOriginRadius + 1);
    // two opposite quarters filled, as the usual centre-of-mass mark
    SetBrush(view, Color);
    for (int q : {0, 2}) {
        std::vector<TPoint> pts{p};
        for (int i = 0; i <= 8; ++i) {
            const Extended a = (q * 90 + i * 90.0L / 8) * GradPi;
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
    Kennung = subIndex;
}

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
    const int32_t tol = SystemRec.Fang + 1;
    return std::abs(x - p.X) <= tol && std::abs(y - p.Y) <= tol;
}

// --- TDispRect ----------------------------------------------------------------------------

TDispRect::TDispRect(int32_t side, const TFRect& rect, TColor pen, TColor fill)
    : TDispItem(side, pen, fill), Rect(ProjectedRect(rect)) {}

void TDispRect::Draw(TRealWorld& view) {
    const TColor c = GetColor(Color);
    if (c == -1) return;
    SetPen(view, c, 1, psSolid);
    SetBrush(view, c);
    view.Rectangle(Rect);
}

bool TDispRect::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TPoint a, b;
    if (!view.WorldToScreen(Rect.P0, a) || !view.WorldToScreen(Rect.P1, b)) return false;
    OrderInts(a.X, b.X);
    OrderInts(a.Y, b.Y);
    return x >= a.X && x <= b.X && y >= a.Y && y <= b.Y;
}

Extended TDispRect::GetDistance(const TVektor& p) {
    if (Side != 0) return -1;
    const TFRect& r = Rect;
    const bool inX = p.x >= r.P0.x && p.x <= r.P1.x;
    const bool inY = p.y >= r.P0.y && p.y <= r.P1.y;
    if (inX || inY) {
        Extended d = 1e300L;
        if (inX) d = std::min({d, std::fabs(p.y - r.P0.y), std::fabs(p.y - r.P1.y)});
        if (inY) d = std::min({d, std::fabs(p.x - r.P0.x), std::fabs(p.x - r.P1.x)});
        return d;
    }
    return std::min({Abstand(p, r.P0), Abstand(p, r.P1), Abstand(p, Vektor(r.P0.x, r.P1.y, 0)),
                     Abstand(p, Vektor(r.P1.x, r.P0.y, 0))});
}

// --- TDispGruppe --------------------------------------------------------------------------

TDispGruppe::TDispGruppe(int32_t side, const TFRect& rect) : TDispRect(side, rect, clNone, -1) {}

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
    b.Style = Colors.PanelTop < 0 ? bsClear : bsSolid;
    b.Color = Colors.PanelTop;
    view.Rectangle(MakeFRect(Vektor(0, 0, 0), Vektor(l, w, 0)));
    if (Thickness <= 0) return;
    const Extended h = Thickness / 2;
    if (!SystemRec.Transparent) {
        b.Style = Colors.PanelSide < 0 ? bsClear : bsSolid;
        b.Color = Colors.PanelSide;
        view.PolygonPoints({Vektor(l, w, 0), Vektor(l + h, w - h, 0), Vektor(l + h, -h, 0), Vektor(h, -h, 0),
                            Vektor(0, 0, 0)});
        view.Line(Vektor(l, 0, 0), Vektor(l + h, -h, 0));
    } else {
        // the edges behind the panel
        SetPen(view, clGray, 1, psSolid);
        view.Line(Vektor(0, w, 0), Vektor(h, w - h, 0));
        view.Line(Vektor(h, w - h, 0), Vektor(l + h, w - h, 0));
        view.Line(Vektor(h, w - h, 0), Vektor(h, -h, 0));
        view.Line(Vektor(l, 0, 0), Vektor(l + h, -h, 0));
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
    if (!TDispBase::PickDisp(point, bestDistance)) return false;
    EndPoint = NearestPoint(P1, P2, point);
    return true;
}

TVektor TDispLine::GetCenter() { return MidPoint(P1, P2); }

TVektor TDispLine::GetIntersect(TDispBase* other) {
    if (auto* line = dynamic_cast<TDispLine*>(other)) {
        TVektor x;
        if (Schnitt_SS_Prim(P1, P2, line->P1, line->P2, x) != 1) throw ENoIntersection(GetString(SNoIntersection));
        return x;
    }
    if (!other) throw ENoIntersection(SNoIntersection);
    // the other shape knows how to meet a line; it chooses by where we were picked
    other->LastPick = LastPick;
    return other->GetIntersect(this);
}

TVektor TDispLine::GetTangent(const TVektor&) { throw ENoTangentPossible(SNoTangentPossible); }

TVektor TDispLine::GetLot(const TVektor& point) {
    Extended a, b, c;
    Vektor2Ger(P1, P2, a, b, c);
    return LotpunktGerade(point, a, b, c);
}

Extended TDispLine::GetTangentenWinkel(const TVektor& point) {
    Extended a = GetAngle(P1, P2);
    if (Abstand(point, P1) < Abstand(point, P2)) a += kPi;
    return GetProperPhi(a);
}

std::unique_ptr<TElement> TDispLine::GetKonturElement() {
    return std::make_unique<TGerade>(P1, P2, clNone, psSolid);
}

// --- TDispText ----------------------------------------------------------------------------

TDispText::TDispText(int32_t side, const TVektor& point, const std::string& text)
    : TDispItem(side, clBlack, clYellow), Point(Projection(point)), text_(text), box_(MakeFRect(Point, Point)) {}

void TDispText::Draw(TRealWorld& view) {
    const std::string text = GetValue();
    if (text.empty()) {
        box_ = MakeFRect(Point, Point);
        return;
    }
    const bool sel = GetSelected();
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
    return (p.x >= r.P0.x && p.x <= r.P1.x && p.y >= r.P0.y && p.y <= r.P1.y) ? 0 : -1;
}

// --- TDispPriority ------------------------------------------------------------------------

TDispPriority::TDispPriority(int32_t side, const TVektor& point) : TDispText(side, point, std::string()) {}

std::string TDispPriority::GetValue() {
    TItemBase* item = ParentItem();
    if (!item) return text_;
    return " " + IntToStr(item->Priority) + " " + text_;
}

}  // namespace kv
