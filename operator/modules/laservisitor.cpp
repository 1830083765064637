/*
 * Turns the walk over a panel's items into one command string in Text. The visits sort out items
 * by selection, enabled flag and side; the base class walk hands the machining back as lines, arcs
 * and holes, while cups are drawn here directly. Both end in the Plot methods, which keep
 * Position, PenIsUp and LastHeight in step with the commands and leave out those that would change
 * nothing. VisitPlatte has to run before the items below it, since it sets the heights they are
 * drawn at.
 */
#include "operator/modules/laservisitor.h"

#include <cmath>

#include "foundation/expvalues.h"
#include "foundation/sysutils.h"
#include "items/itemlist.h"
#include "items/typedin.h"
#include "items/typepock.h"
#include "items/typesaug.h"

namespace kv {

namespace {
// Degrees per radian: arcs multiply by it for the command, cup rotations divide by it for the
// corner calculation.
constexpr Extended kDegPerRad = 57.295779513082320877L;
constexpr Extended kCupCross = 22;  // arm of a round cup's cross
}  // namespace

// Whole numbers get no decimal point: 12.34 gives "12.3", 5 gives "5".
std::string LaserNumber(Extended v) { return FormatFloat("#0.#", v); }

void TLaserItemVisitor::Append(const std::string& command) {
    if (!Frozen) Text += command;
}

// The offset is added only here, so Position and all comparisons stay in panel coordinates. With
// an offset of 100,50 the point 20.5,0 is written as "120.5,50".
std::string TLaserItemVisitor::Point(const TVektor& p) const {
    return LaserNumber(p.x + Offset.x) + "," + LaserNumber(p.y + Offset.y);
}

// Position starts at kUnknown, so the first real point differs and its move is written.
bool TLaserItemVisitor::Differs(const TVektor& p) const { return !EqualP(0, p, Position, 0.001); }

void TLaserItemVisitor::PenUp() {
    if (PenIsUp) return;
    Append("PU;");
    PenIsUp = true;
}

void TLaserItemVisitor::PenDown() {
    if (!PenIsUp) return;
    Append("PD;");
    PenIsUp = false;
}

// Compares with the height last written, not last asked for, so small steps add up: after 18.00 a
// call with 18.06 is dropped, but 18.12 is written. The pen is lifted before the height changes;
// the next drawing call lowers it again.
void TLaserItemVisitor::SetHeight(Extended z) {
    if (std::fabs(z - LastHeight) < 0.1) return;
    LastHeight = z;
    PenUp();
    Append("ZH" + LaserNumber(z) + ";");
}

// A move to the current point does not lift the pen, so joined lines stay one stroke: 0,0 to 100,0
// and on to 100,50 gives "PA0,0;PD;PA100,0;PA100,50;".
void TLaserItemVisitor::PlotMove(const TVektor& p) {
    if (!Differs(p)) return;
    PenUp();
    Append("PA" + Point(p) + ";");
    Position = p;
}

void TLaserItemVisitor::PlotLine(const TVektor& p) {
    if (!Differs(p)) return;
    PenDown();
    Append("PA" + Point(p) + ";");
    Position = p;
}

// Starts at Position, so the caller moves there first. Nothing is written when the centre
// coincides with the start or the sweep is 0.001 degrees or less. The end point is taken from the
// caller, not calculated from the sweep.
void TLaserItemVisitor::PlotArc(const TVektor& centre, const TVektor& end, Extended sweep) {
    const Extended deg = sweep * kDegPerRad;
    if (!Differs(centre) || std::fabs(deg) <= 0.001) return;
    PenDown();
    Append("AA" + Point(centre) + "," + LaserNumber(deg) + ";");
    Position = end;
}

// Position must be the centre on entry. A hole of diameter 8 at 50,30 gives "PA50,30;PD;CI4;" and
// leaves Position at 50,34, so a following move back to the same centre is written again.
void TLaserItemVisitor::PlotCircle(Extended radius) {
    if (radius <= 0.1) return;
    PenDown();
    Append("CI" + LaserNumber(radius) + ";");
    Position.y += radius;
}

// --- primitives of the item walk ---------------------------------------------------

void TLaserItemVisitor::OutputLine(TItemBase*, int32_t side, const TVektor& from, const TVektor& to, int32_t,
                                   const TToolInfo*) {
    if (side != 0) return;
    SetHeight(TopHeight());
    PlotMove(from);
    PlotLine(to);
}

void TLaserItemVisitor::OutputArc(TItemBase*, int32_t side, const TVisitArc& arc, int32_t, const TToolInfo*) {
    if (side != 0) return;
    SetHeight(TopHeight());
    PlotMove(arc.Start);
    PlotArc(arc.Centre, arc.End, arc.Sweep);
}

// Only holes that go right through are drawn; the depth and the angles play no part.
void TLaserItemVisitor::OutputHole(TItemBase*, int32_t side, const TVektor& position, int32_t, Extended diameter,
                                   Extended, Extended, Extended, bool through) {
    if (side != 0 || !through) return;
    SetHeight(TopHeight());
    PlotMove(position);
    PlotCircle(diameter / 2);
}

// --- visits ------------------------------------------------------------------------

bool TLaserItemVisitor::DrawsMachining(TItemBase* item) const {
    return Selection != selCups && item->Enabled && item->Side == 0;
}

bool TLaserItemVisitor::DrawsCup(TItemBase* item) const {
    return Selection != selMachining && item->Enabled && item->Side == 0;
}

void TLaserItemVisitor::VisitPlatte(TItemPlatte* item) {
    PenUp();
    // Set before the walk, because TopHeight adds the two: a panel 19 thick on a base of 50 has
    // its machining at 69 and its cups at 50. Without a raw panel the base is 0.
    Thickness = item->GetDZ();
    BaseZ = item->Panel() ? item->Panel()->GetOZ() : 0;
    TItemVisitor::VisitPlatte(item);
    PenUp();
}

// A disabled group is not walked at all, so its content is left out even where the items
// themselves are enabled.
void TLaserItemVisitor::VisitGruppe(TItemGruppe* item) {
    if (item->Enabled) TItemVisitor::VisitGruppe(item);
}

// The raw panel's outline whatever side it claims.
void TLaserItemVisitor::VisitPanel(TItemPanel* item) {
    if (Selection != selCups && item->Enabled) TItemVisitor::VisitPanel(item);
}

void TLaserItemVisitor::VisitArc(TItemArc* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitArc(item);
}

void TLaserItemVisitor::VisitBohrung(TItemBohrung* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitBohrung(item);
}

void TLaserItemVisitor::VisitCornice(TItemCornice* item, const TToolInfo* tool) {
    if (DrawsMachining(item)) TItemVisitor::VisitCornice(item, tool);
}

void TLaserItemVisitor::VisitEllipse(TItemEllipse* item, const TToolInfo* tool) {
    if (DrawsMachining(item)) TItemVisitor::VisitEllipse(item, tool);
}

void TLaserItemVisitor::VisitLine(TItemLine* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitLine(item);
}

void TLaserItemVisitor::VisitLochreihe(TItemLochreihe* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitLochreihe(item);
}

void TLaserItemVisitor::VisitNut(TItemNut* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitNut(item);
}

void TLaserItemVisitor::VisitPolyline(TItemPolyline* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitPolyline(item);
}

void TLaserItemVisitor::VisitRT(TItemRT* item) {
    if (DrawsMachining(item)) TItemVisitor::VisitRT(item);
}

// A contour also needs its own UseZLaser switch, on top of the usual conditions.
void TLaserItemVisitor::VisitKontur(TItemKontur* item) {
    if (DrawsMachining(item) && item->UseZLaser()->GetValue()) TItemVisitor::VisitKontur(item);
}

// Draws its circle directly instead of through the base walk, so the through-hole condition of
// OutputHole does not apply.
void TLaserItemVisitor::VisitKT(TItemKT* item) {
    if (!DrawsMachining(item)) return;
    SetHeight(TopHeight());
    PlotMove(item->GetRefPoint(item->GetPosition()));
    PlotCircle(item->Diameter()->GetValue() / 2);
}

// The arms a, b, c and d reach to low x, high x, low y and high y, at the base height. With 22
// each at 100,200 the strokes run from 78 to 122 in x and from 178 to 222 in y.
void TLaserItemVisitor::Cross(const TVektor& at, Extended a, Extended b, Extended c, Extended d) {
    SetHeight(BaseZ);
    PlotMove({at.x - a, at.y, at.z});
    PlotLine({at.x + b, at.y, at.z});
    PlotMove({at.x, at.y - c, at.z});
    PlotLine({at.x, at.y + d, at.z});
}

void TLaserItemVisitor::VisitSaugerKontur(TItemSaugerKontur* item) {
    if (!DrawsCup(item)) return;
    Extended a = item->LaserXMin, b = item->LaserXMax, c = item->LaserYMin, d = item->LaserYMax;
    // Swapped exchanges the arms on both axes, like a half turn about the cup's position: XMin 30
    // and XMax 50 give 50 towards low x and 30 towards high x.
    if (item->Swapped) {
        std::swap(a, b);
        std::swap(c, d);
    }
    Cross(item->GetNcPosition(), a, b, c, d);
}

void TLaserItemVisitor::VisitSaugerKreis(TItemSaugerKreis* item) {
    if (DrawsCup(item)) Cross(item->GetAktPosition(), kCupCross, kCupCross, kCupCross, kCupCross);
}

void TLaserItemVisitor::VisitSaugerRechteck(TItemSaugerRechteck* item) {
    if (!DrawsCup(item)) return;
    const auto c = CalcRTasche(item->GetAktPosition(), item->Breite()->GetValue() / 2,
                               item->Hoehe()->GetValue() / 2, item->Drehung()->GetValue() / kDegPerRad);
    SetHeight(BaseZ);
    // Starting at c[3] lets the loop over the corners close the outline without an extra line
    // back.
    PlotMove(c[3]);
    for (const TVektor& p : c) PlotLine(p);
}

// Writes nothing for the carrier itself; its children decide by their own visits.
void TLaserItemVisitor::VisitSaugerTraeger(TItemSaugerTraeger* item) { item->VisitChildren(this); }

void TLaserItemVisitor::VisitTraverse(TItemTraverse* item) { item->VisitChildren(this); }

// Replaces everything collected so far with the item's own lines and then freezes the text. Items
// visited later still update pen and position but add no commands. Another 2D-laser item lifts the
// freeze and starts over, so the last one visited supplies the text.
void TLaserItemVisitor::Visit2DLaser(TItem2DLaser* item) {
    if (!item->Enabled || Selection == selCups) return;
    Text.clear();
    Frozen = false;
    // The offset goes out as a command of its own, because the item's lines are copied as they are
    // and do not pass through Point.
    Append("ZO" + LaserNumber(Offset.x) + "," + LaserNumber(Offset.y) + ";");
    Append("ZH" + LaserNumber(TopHeight()) + ";");
    Append(item->Lines.Text());
    Frozen = true;
}

}  // namespace kv
