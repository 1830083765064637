// The item visitor's walk: groups and their children, drillings with their
// mirrored copies, hole rows, groove and pocket outlines, the panel, polylines,
// cornices and quarter ellipses fitted with arcs.
#include "document/visit/kvitemvisitortypes.h"

#include <cmath>
#include <limits>

#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "foundation/geosolve.h"
#include "items/typeitem.h"

namespace kv {

namespace {

// Semi-axes of an ellipse shorter than this make nothing.
constexpr Extended kMinShape = 0.001L;

}  // namespace

void TItemVisitor::Visit(TItemBase* item) {
    if (item) item->AcceptItemVisitor(this);
}

void TItemVisitor::HandleError(const std::string& itemClass, const Exception& error) {
    errors_.Add(itemClass + ": " + error.Message());
}

// --- primitives ------------------------------------------------------------------------------

// Points pass through the group's transformation like every other primitive,
// so lines stay with the arcs of their contour in a turned group.
void TItemVisitor::EmitLineItem(TItemKonturElement* item, const TToolInfo* tool) {
    const TVektor p0 = item->DoTransformation(item->GetRefPoint(item->P0()));
    const TVektor p1 = item->DoTransformation(item->GetRefPoint(item->P1()));
    Line(item, item->Side, p0, p1, 0, tool);
}

void TItemVisitor::EmitArcItem(TItemKonturArc* item) {
    TVisitArc a;
    item->GetTransferData(a.Centre, a.Start, a.End, a.Radius, a.Sweep, a.Depth1, a.Depth2);
    a.Centre = item->DoTransformation(a.Centre);
    a.Start = item->DoTransformation(a.Start);
    a.End = item->DoTransformation(a.End);
    Arc(item, item->Side, a, 0, nullptr);
}

void TItemVisitor::Drilling(TItemBase* item, int32_t side, const TVektor& position, const TVektor& direction,
                            int32_t index, Extended diameter, Extended depth, bool through) {
    Extended a = 0, b = 0;
    SplitDirection(side, direction, a, b);
    OutputHole(item, side, position, index, diameter, depth, a, b, through);
}

void TItemVisitor::OutputRectangle(TItemBase* item, int32_t side, const TVektor& origin, const TVektor& size,
                                   const TToolInfo* tool) {
    const TVektor c[4] = {origin, {size.x, origin.y, origin.z}, {size.x, size.y, origin.z}, {origin.x, size.y, origin.z}};
    for (int i = 0; i < 4; ++i) OutputLine(item, side, c[i], c[(i + 1) % 4], 0, tool);
}

// --- drillings ---------------------------------------------------------------------------------

// The holes come from the drilling itself, as its NC records do; the index
// carries the mirror bits only.
void TItemVisitor::DrillAllSides(TItemBohrung* item, const TVektor& position) {
    item->ForEachHole(position, [&](const THole& h) {
        Drilling(item, h.Side, h.Position, h.Direction, h.Mirror, item->Diameter()->GetValue(), h.Depth,
                 item->Through());
    });
}

void TItemVisitor::VisitBohrung(TItemBohrung* item) {
    const TVektor p = item->GetRefPoint(item->Pos());
    DrillAllSides(item, p);
    if (item->Side != 5) DrillMarker(item, item->Side, p.x, p.y);
}

void TItemVisitor::VisitLochreihe(TItemLochreihe* item) {
    item->ForEachPlace([&](const TItemLochreihe::TPlace& place) {
        DrillAllSides(item, place.At);
        if (place.First && item->Side != 5) DrillMarker(item, item->Side, place.Placed.x, place.Placed.y);
    });
}

// --- outlines --------------------------------------------------------------------------------

bool TItemVisitor::GrooveCorners(TItemNut* item, TVektor (&corners)[4]) {
    TItemNut::TEdges e;
    if (!item->GetEdges(e)) return false;
    corners[0] = e.A0;
    corners[1] = e.A1;
    corners[2] = e.B1;
    corners[3] = e.B0;
    return true;
}

void TItemVisitor::PocketCorners(TItemRT* item, bool withDepth, TVektor (&corners)[4]) {
    const TVektor p = item->GetRefPoint(item->P0());
    const TVektor c = item->DoTransformation(p);
    const TVektor v = item->DoTransformation(p + item->AngleV()) - c;
    Extended angle = 0;
    item->GetCorners(c, v, corners, angle);
    if (!withDepth) return;
    // Down to the bottom in the side's frame: the turn is linear, so the
    // depth can be turned on its own.
    const TVektor d = TurnVektor(-GetTurnAxis(item->Side), Vektor(0, 0, item->Depth()->GetValue()));
    for (TVektor& k : corners) k = k + d;
}

void TItemVisitor::VisitNut(TItemNut* item) {
    TVektor c[4];
    if (!GrooveCorners(item, c)) return;
    for (int i = 0; i < 4; ++i) OutputLine(item, item->Side, c[i], c[(i + 1) % 4], 0, nullptr);
}

void TItemVisitor::VisitRT(TItemRT* item) {
    TVektor c[4];
    PocketCorners(item, true, c);
    for (int i = 0; i < 4; ++i) OutputLine(item, item->Side, c[i], c[(i + 1) % 4], i + 1, nullptr);
}

void TItemVisitor::VisitPanel(TItemPanel* item) {
    OutputRectangle(item, 0, Vektor(0, 0, 0), Vektor(item->GetDX(), item->GetDY(), 0), nullptr);
}

void TItemVisitor::VisitPlatte(TItemPlatte* item) {
    Visit(static_cast<TItemBase*>(item->Panel()));
    item->InvalidateMinMax();
    item->VisitChildren(this);
    item->InvalidateMinMax();
}

void TItemVisitor::VisitPolyline(TItemPolyline* item) {
    const TVektor p = item->DoTransformation(item->GetRefPoint(item->GetPosition()));
    const std::unique_ptr<TVektorArray> points = item->MakeTempArray();
    for (int32_t k = 1; k < points->Count(); ++k)
        Line(item, item->Side, p + (*points)[k - 1], p + (*points)[k], k, nullptr);
}

// --- cornice ---------------------------------------------------------------------------------

void TItemVisitor::VisitCornice(TItemCornice* item, const TToolInfo* tool) {
    const int32_t side = item->Side;
    const TVektor a = item->DoTransformation(item->GetRefPoint(item->P0()));
    const TVektor b = item->DoTransformation(item->GetRefPoint(item->P1()));
    TCornicePiece arcs[3];
    switch (CorniceArcs(side, a, b, item->Height()->GetValue(), item->Ratio1()->GetValue(),
                        item->Ratio2()->GetValue(), arcs)) {
        case TCorniceShape::None: return;
        case TCorniceShape::Line: return EmitLineItem(item, tool);
        case TCorniceShape::Arcs: break;
    }
    const Extended depth = Abstand3(b, item->ProjToSide(side, b));
    for (int32_t i = 0; i < 3; ++i)
        Arc(item, side, {arcs[i].Centre, arcs[i].Start, arcs[i].End, depth, depth, arcs[i].Radius, arcs[i].Sweep}, i,
            tool);
}

// --- ellipse ---------------------------------------------------------------------------------

namespace {

// The quarter ellipse from (r1, 0) to (0, r2) in its own frame (r1 > r2),
// fitted with pairs of tangent arcs and placed into the panel.
class TEllipseFit {
public:
    TEllipseFit(TItemVisitor& visitor, TItemEllipse* item, const TToolInfo* tool) : v_(visitor), item_(item), tool_(tool) {}

    void Run() {
        const Extended radius1 = item_->Radius1()->GetValue(), radius2 = item_->Radius2()->GetValue();
        a_ = std::fabs(radius1);
        b_ = std::fabs(radius2);
        s1_ = radius1 < 0 ? -1 : 1;
        s2_ = radius2 < 0 ? -1 : 1;
        swapped_ = Sort(b_, a_);  // a_ the larger
        side_ = item_->Side;
        const TVektor centre = item_->GetRefPoint(item_->PCenter());
        centre_ = item_->DoTransformation(centre);
        depth_ = Abstand3(centre_, item_->ProjToSide(side_, centre_));
        Extended rotation = item_->Drehung()->GetValue() * GradPi;
        if (side_ == 0 || side_ == 5) rotation += item_->GetTransformationAngle(centre);
        const int32_t turn = GetTurnAxis(side_);
        const TVektor u1 = RotVektor(rotation, TurnVektor(turn, item_->Base1));
        const TVektor u2 = RotVektor(rotation, TurnVektor(turn, item_->Base2));
        u1_ = TurnVektor(-turn, u1);
        u2_ = TurnVektor(-turn, u2);
        // A sweep counter-clockwise in the ellipse's frame turns the way the
        // placed axes do in the side's frame (a flipped axis reverses it).
        const Extended det = u1.x * u2.y - u1.y * u2.x;
        sense_ = s1_ * s2_ * (det < 0 ? -1 : 1) * (swapped_ ? -1 : 1);
        tolerance_ = item_->Resolution();

        if (b_ < kMinShape) return;
        const TVektor p = Vektor(a_, 0, 0), q = Vektor(0, b_, 0);
        if (a_ - b_ < kMinShape) {
            v_.Arc(item_, side_, {centre_, Map(p), Map(q), depth_, depth_, a_, sense_ * Pi05}, 0, tool_);
            return;
        }
        for (const TEllipsePiece& piece : FitEllipseQuarter(a_, b_, tolerance_)) {
            if (piece.Arc)
                v_.Arc(item_, side_,
                       {Map(piece.Centre), Map(piece.Start), Map(piece.End), depth_, depth_, piece.Radius,
                        sense_ * piece.Sweep},
                       0, tool_);
            else
                v_.Line(item_, side_, Map(piece.Start), Map(piece.End), 0, tool_);
        }
    }

private:
    TVektor Map(const TVektor& p) const {
        const Extended x = swapped_ ? p.y : p.x, y = swapped_ ? p.x : p.y;
        return centre_ + (s1_ * x) * u1_ + (s2_ * y) * u2_;
    }

    TItemVisitor& v_;
    TItemEllipse* item_;
    const TToolInfo* tool_;
    int32_t side_ = 0;
    TVektor centre_, u1_, u2_;
    Extended a_ = 0, b_ = 0, s1_ = 1, s2_ = 1, sense_ = 1, depth_ = 0, tolerance_ = 0;
    bool swapped_ = false;
};

}  // namespace

void TItemVisitor::VisitEllipse(TItemEllipse* item, const TToolInfo* tool) { TEllipseFit(*this, item, tool).Run(); }

}  // namespace kv
