// The item visitor's walk: groups and their children, drillings with their
// mirrored copies, hole rows, groove and pocket outlines, the panel, polylines,
// cornices and quarter ellipses fitted with arcs.
#include "document/visit/kvitemvisitortypes.h"

#include <cmath>

#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "foundation/geosolve.h"
#include "items/typeitem.h"

namespace kv {

void TItemVisitor::Visit(TItemBase* item) {
    if (item) item->AcceptItemVisitor(this);
}

void TItemVisitor::HandleError(const std::string& item, const Exception& error) {
    errors_.Add(item + ": " + error.Message());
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
    if (item->HasMarker()) DrillMarker(item, item->Side, p.x, p.y);
}

void TItemVisitor::VisitLochreihe(TItemLochreihe* item) {
    item->ForEachPlace([&](const TItemLochreihe::TPlace& place) {
        DrillAllSides(item, place.At);
        if (item->HasMarker(place)) DrillMarker(item, item->Side, place.Placed.x, place.Placed.y);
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

// The quarter takes the groups' turn at the centre before the transformation,
// as the item's picture does; sweeps turn the way the placed axes do.
void TItemVisitor::VisitEllipse(TItemEllipse* item, const TToolInfo* tool) {
    const TEllipseQuarter quarter(*item, item->GetRefPoint(item->PCenter()));
    const Extended depth = quarter.Depth();
    quarter.ForEachPiece([&](const TEllipsePiece& piece) {
        if (piece.Arc)
            Arc(item, item->Side,
                {piece.Centre, piece.Start, piece.End, depth, depth, piece.Radius, quarter.Sense() * piece.Sweep}, 0,
                tool);
        else
            Line(item, item->Side, piece.Start, piece.End, 0, tool);
    });
}

}  // namespace kv
