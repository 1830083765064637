/*
 * Turns picks into contour elements, grooves, drillings and contours. A child pick object reports
 * to ChildDone, which stores numbered points, moves Step on and, after the last pick, hands a new
 * item to SetPending and calls FinishItem. Trim, fillet and a contour start on a loose element
 * change the document directly instead, between UndoStart and UndoEnd. Feeds, depths, diameters
 * and corrections come from the current values, with formulas kept as formulas. CreateConstructor
 * picks the tool by its tag.
 */
#include "editor/constrtools.h"

#include <cmath>
#include <utility>

#include "document/selkdocs.h"
#include "editor/aktvalues.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typedisp.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"

namespace kv {

namespace {

std::string Prompt(const char* key) { return key ? GetString(key) : std::string(); }

// A step outside the list gives an empty prompt, so a tool may ask for the text of a step it has
// no key for.
std::string StepPrompt(int32_t step, std::initializer_list<const char*> keys) {
    if (step < 0 || step >= static_cast<int32_t>(keys.size())) return {};
    return Prompt(keys.begin()[step]);
}

// Sets a formula value: the formula when it has one, else the number.
void TakeFormula(TExpDouble* target, TExpDouble* source) {
    if (source->HasExpression())
        target->SetExpression(source->Expression());
    else
        target->SetValue(source->GetValue());
}

// Null when the display object does not come from an item that is a contour element. Trim and
// fillet then leave that side unchanged, and the parallel tool builds its result from the bare
// geometry.
TItemKonturElement* ElementItem(TDispBase* d) {
    auto* di = dynamic_cast<TDispItem*>(d);
    return di ? dynamic_cast<TItemKonturElement*>(di->ParentItem()) : nullptr;
}

// A line from the tool's point 1 to its point 2, sharing their references.
std::unique_ptr<TItemLine> LineOverPoints(TConstructor& tool, Extended feed) {
    auto line = std::make_unique<TItemLine>();
    line->P0()->Assign(tool.PointRef(1));
    line->P1()->Assign(tool.PointRef(2));
    line->Feed()->SetValue(static_cast<int32_t>(feed));
    return line;
}

// An arc about the tool's point `centre` from its point `start`, at the
// start's depth, sharing the points' references.
std::unique_ptr<TItemArc> ArcAboutPoint(TConstructor& tool, int32_t start, int32_t centre, Extended degrees,
                                        bool clockwise, Extended feed) {
    auto arc = std::make_unique<TItemArc>();
    // SetData1 comes first: the static_cast below relies on the arc holding a TArcDef1. The Assign
    // calls then put the tool's references in place of the plain coordinates. The end point is not
    // stored, it follows from start, centre and angle.
    arc->SetData1(tool.GetPoint(start), tool.GetPoint(centre), degrees, clockwise);
    auto* def = static_cast<TArcDef1*>(arc->ArcDef());
    def->Tiefe1()->Assign(tool.PointRef(start)->PosZ());
    def->PStart()->Assign(tool.PointRef(start));
    def->PCenter()->Assign(tool.PointRef(centre));
    arc->Feed()->SetValue(static_cast<int32_t>(feed));
    return arc;
}

}  // namespace

// --- lines -------------------------------------------------------------------------------

std::string TLinePPConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_line_start_point", "con_line_end_point"});
}

// The first pick only stores point 1 and moves on. The second is constrained before it is compared
// with the start, because the constraint can move it; if both coincide the tool stays at step 1
// and waits for another end point.
void TLinePPConstructor::ChildDone(TPickBase* child) {
    if (!child) return;
    TVektor p = child->PickedPoint();
    if (Step == 0) {
        SetPoint(1, p);
        SetStep(1);
        return;
    }
    ConstrainPoint(p);
    if (PointsEqual(p, GetPoint(1))) return;  // the start clicked again
    SetPoint(2, p);
    MakeItem();
    FinishItem();
}

void TLinePPConstructor::MakeItem() {
    SetPending(LineOverPoints(*this, Feed()));
}

void TLinePPConstructor::DrawPreview(TRealWorld& view, const TVektor& mouse) {
    if (Step < 1) return;
    TVektor p1 = GetPoint(1);
    view.DrawMark(p1);
    view.Line(p1, mouse);
}

// --- grooves -----------------------------------------------------------------------------

std::string TGroovePPConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_groove_start_point", "con_groove_end_point"});
}

// Width goes through TakeFormula, so an expression in D stays an expression in the groove instead
// of being frozen to its present number. Feed, tool type and correction are plain values and are
// copied as they are.
void TGroovePPConstructor::MakeItem() {
    TAktuellData* a = Aktuell();
    auto nut = std::make_unique<TItemNut>();
    AssignPoint(nut->P0(), 1);
    AssignPoint(nut->P1(), 2);
    nut->Feed()->SetValue(a->Feed);
    TakeFormula(nut->Width(), a->DExpr());
    nut->Tooltype()->SetValue(a->ToolType);
    nut->Correct()->SetValue(a->Correction);
    SetPending(std::move(nut));
}

void TGroovePPConstructor::DrawPreview(TRealWorld& view, const TVektor& mouse) {
    if (Step < 1) return;
    TAktuellData* a = Aktuell();
    TVektor p1 = GetPoint(1);
    view.DrawMark(p1);
    // A groove without length has no direction to offset its edges from, so only the start mark is
    // drawn.
    if (PointsEqual(p1, mouse)) return;
    const Extended d = a->DValue();
    // Signed distances of the two edges from the picked line. With D = 10, correction 0 gives 5
    // and -5, correction 1 gives 10 and 0, and correction 2 gives 0 and -10: the width stays 10
    // and the line lies in the middle or on one edge.
    Extended left = d / 2, right = -d / 2;
    if (a->Correction == 1) left = d, right = 0;
    if (a->Correction == 2) left = 0, right = -d;
    TVektor l0 = p1, l1 = mouse, r0 = p1, r1 = mouse;
    Parallele(l0, l1, left);
    Parallele(r0, r1, right);
    view.Line(l0, l1);
    view.Line(l1, r1);
    view.Line(r1, r0);
    view.Line(r0, l0);
}

// --- arc through three points ------------------------------------------------------------

std::string TArcPPPConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_arc_start_point", "con_arc_mid_point", "con_arc_end_point"});
}

// Picks 1 and 2 are stored under Step + 1; the third builds the arc. A constrained point that
// IsTakenPoint reports is dropped without a step change, so the same pick is asked for again.
void TArcPPPConstructor::ChildDone(TPickBase* child) {
    if (!child) return;
    TVektor p = child->PickedPoint();
    ConstrainPoint(p);
    if (IsTakenPoint(p)) return;
    if (Step < 2) {
        SetPoint(Step + 1, p);
        SetStep(Step + 1);
        return;
    }
    SetPoint(3, p);
    auto arc = std::make_unique<TItemArc>();
    arc->SetData3(GetPoint(1), GetPoint(2), GetPoint(3));
    auto* def = static_cast<TArcDef3*>(arc->ArcDef());
    // The depth reference comes from the third point, the arc's end, whereas ArcAboutPoint takes
    // it from the start. As there, the cast relies on the SetData call before it having set the
    // matching definition.
    def->Tiefe1()->Assign(PointRef(3)->PosZ());
    def->PStart()->Assign(PointRef(1));
    def->PMid()->Assign(PointRef(2));
    def->PEnd()->Assign(PointRef(3));
    arc->Feed()->SetValue(static_cast<int32_t>(Feed()));
    SetPending(std::move(arc));
    FinishItem();
}

void TArcPPPConstructor::DrawPreview(TRealWorld& view, const TVektor& mouse) {
    if (Step == 1) {
        TVektor p1 = GetPoint(1);
        view.DrawMark(p1);
        view.Line(p1, mouse);
    } else if (Step == 2) {
        TVektor p1 = GetPoint(1), p2 = GetPoint(2);
        view.DrawMark(p1);
        view.DrawMark(p2);
        TVektor m;
        Extended r, sweep;
        // Where the three points give no arc, the preview falls back to the straight line from the
        // start to the mouse.
        if (BogenDreiPunkte(p1, p2, mouse, m, r, sweep))
            view.Arc(m, p1, sweep);
        else
            view.Line(p1, mouse);
    }
}

// --- arc about a centre --------------------------------------------------------------------

std::string TArcMPPConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_arc_center_point", "con_arc_start_point", "con_arc_angle_point"});
}

// Signed sweep in radians from the start to p, with a memory for the sense so that arcs over 180
// degrees can be drawn. Past a right angle Direction locks to 1 (counterclockwise) or -1
// (clockwise), and later points are measured in that sense. After passing 100 degrees
// counterclockwise, a point at 200 degrees is thus still measured counterclockwise and not as 160
// degrees clockwise. The call changes Direction, so the result depends on the earlier mouse path.
Extended TArcMPPConstructor::SweepAngle(const TVektor& p) {
    const TVektor centre = GetPoint(1), start = GetPoint(2);
    if (Direction != 0) {
        Extended a = GetArc(start, p, centre, Direction < 0);
        if (std::fabs(a) >= kPi / 2) return a;
        Direction = 0;  // back within a right angle: the sense is free again
    }
    Extended a = GetDeltaArc(start, p, centre);
    if (a > kPi / 2) Direction = 1;
    if (a < -kPi / 2) Direction = -1;
    return a;
}

void TArcMPPConstructor::ChildDone(TPickBase* child) {
    if (!child) return;
    TVektor p = child->PickedPoint();
    ConstrainPoint(p);
    if (IsTakenPoint(p)) return;
    if (Step < 2) {
        SetPoint(Step + 1, p);
        // A new start point makes the sense of an earlier mouse path meaningless, so the lock is
        // released before the angle step begins.
        if (Step == 1) Direction = 0;
        SetStep(Step + 1);
        return;
    }
    SetPoint(3, p);
    const Extended s = SweepAngle(GetPoint(3));
    // Within a right angle no sense is locked yet, and the sign decides: a sweep of -30 degrees
    // sets -1 and makes a 30 degree clockwise arc, while zero counts as counterclockwise. The arc
    // takes the size and the sense separately, hence fabs here and the flag beside it.
    if (Direction == 0) Direction = s < 0 ? -1 : 1;
    SetPending(ArcAboutPoint(*this, 2, 1, std::fabs(s) * PiGrad, Direction < 0, Feed()));
    Direction = 0;
    FinishItem();
}

void TArcMPPConstructor::MouseMove(const TVektor& point) {
    TPointConstructor::MouseMove(point);
    if (Step == 2) SweepAngle(mouse_);  // the sense follows the mouse
}

void TArcMPPConstructor::DrawPreview(TRealWorld& view, const TVektor& mouse) {
    if (Step == 1) {
        TVektor m = GetPoint(1);
        view.DrawMark(m);
        view.Circle(m, Abstand(m, mouse));
    } else if (Step == 2) {
        TVektor m = GetPoint(1), s = GetPoint(2);
        view.DrawMark(m);
        view.DrawMark(s);
        view.Arc(m, s, SweepAngle(mouse));
    }
}

// --- arc tangent to an element end ----------------------------------------------------------

TArcTPPConstructor::TArcTPPConstructor() : TConstructor(4, TAktuellKind::KonEl) {
    SetChild(std::make_unique<TPickObject>(this));
}

std::string TArcTPPConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_arc_tang_element", "con_arc_tang_end_point"});
}

// Step 0 needs an object pick and the later step a point pick, so the child is exchanged with the
// step. The comparison stands before the base call because that call may change Step. An unchanged
// step keeps its child. As the child can change here, ChildDone reads all it needs from the picked
// object before it calls SetStep.
void TArcTPPConstructor::SetStep(int32_t step) {
    const bool replace = step != Step || !Child();
    TConstructor::SetStep(step);
    if (!replace) return;
    if (step == 0)
        SetChild(std::make_unique<TPickObject>(this));
    else
        SetChild(std::make_unique<TPickPoint>(this));
}

// Arc that leaves point 1 along TangentAngle and ends in p. The constraint, the feedback and the
// final pick all use it, so they agree on the shape. On false, centre and sweep must not be used;
// the feedback and the final pick then take a straight line.
bool TArcTPPConstructor::ArcTo(const TVektor& p, TVektor& centre, Extended& sweep) {
    Extended r;
    return BogenTang2Punkte(TangentAngle, GetPoint(1), p, centre, r, sweep);
}

// With Ortho on, rounds the sweep to a multiple of 45 degrees about the same centre, which keeps
// the radius. A sweep of 50 degrees gives k = 1, and the point becomes point 1 turned by 45
// degrees. Under about 22.5 degrees k is 0, and the point goes onto the tangent line at its old
// distance from point 1. The point's own z is put back at the end, since both calculations build a
// new point.
void TArcTPPConstructor::ConstrainPoint(TVektor& point) {
    if (!Ortho || Step <= 0) return;
    TVektor centre;
    Extended sweep;
    if (!ArcTo(point, centre, sweep)) return;
    const TVektor p1 = GetPoint(1);
    const Extended k = std::nearbyint(sweep / (kPi / 4));
    const Extended z = point.z;
    if (k != 0)
        point = DrehVektor(k * kPi / 4, p1, centre);
    else
        point = AddPolar(p1, Abstand(p1, point), TangentAngle);
    point.z = z;
}

void TArcTPPConstructor::ChildDone(TPickBase* child) {
    if (!child) return;
    if (Step == 0) {
        TDispBase* o = child->PickedObject();
        if (!o) return;
        // Point 1 is the end point the picked object reports, and the tangent is taken at exactly
        // that point. Both must be set before step 1, as ArcTo works from them.
        SetPoint(1, o->GetEndPoint());
        TangentAngle = o->GetTangentenWinkel(GetPoint(1));
        SetStep(1);
        return;
    }
    TVektor p = child->PickedPoint();
    ConstrainPoint(p);
    if (PointsEqual(p, GetPoint(1))) return;
    SetPoint(2, p);
    TVektor centre;
    Extended sweep;
    if (ArcTo(GetPoint(2), centre, sweep)) {
        // The centre is computed from the end point before it replaces that point in reference 2;
        // ArcAboutPoint then reads start and centre from references 1 and 2. With Ortho off,
        // ConstrainPoint leaves further points alone until it is set again. In the other branch
        // reference 2 still holds the end point, as LineOverPoints needs.
        Ortho = false;
        SetPoint(2, centre);  // reference 2 now holds the centre
        SetPending(ArcAboutPoint(*this, 1, 2, std::fabs(sweep) * PiGrad, sweep < 0, Feed()));
    } else {
        SetPending(LineOverPoints(*this, Feed()));
    }
    FinishItem();
}

void TArcTPPConstructor::MouseMove(const TVektor& point) {
    TPickBase::MouseMove(point);
    mouse_ = point;
    // The stored mouse point is constrained like the click in ChildDone, so the feedback shows the
    // element that a click there would make.
    ConstrainPoint(mouse_);
    haveMouse_ = true;
}

void TArcTPPConstructor::DrawFeedback(TRealWorld& view) {
    TPickBase::DrawFeedback(view);
    if (!haveMouse_ || Step < 1) return;
    const TVektor p1 = GetPoint(1);
    view.DrawMark(p1);
    TVektor centre;
    Extended sweep;
    if (ArcTo(mouse_, centre, sweep))
        view.Arc(centre, p1, sweep);
    else
        view.Line(p1, mouse_);
}

// --- line tangent to two circles ------------------------------------------------------------

TLineTTConstructor::TLineTTConstructor() : TConstructor(5, TAktuellKind::KonEl) {
    SetChild(std::make_unique<TPickObject>(this));
}

std::string TLineTTConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_line_tang_first_element", "con_line_tang_second_element"});
}

void TLineTTConstructor::ChildDone(TPickBase* child) {
    auto* cir = child ? dynamic_cast<TDispCir*>(child->PickedObject()) : nullptr;
    if (!cir) return;  // only circles and arcs count
    if (Step == 0) {
        // Centre and radius are copied, so the second pick and the feedback do not depend on the
        // first display object still existing.
        centre1_ = cir->Centre;
        radius1_ = cir->Radius;
        SetPoint(1, cir->GetEndPoint());
        SetStep(1);
        return;
    }
    // Circles about the same centre have no tangent to construct between them; the pick is ignored
    // and the tool keeps waiting for another circle.
    if (PointsEqual(cir->Centre, centre1_)) return;
    centre2_ = cir->Centre;
    radius2_ = cir->Radius;
    SetPoint(2, cir->GetEndPoint());
    // The picked end points go into the calculation and the tangent points come out in the same
    // variables. The z values are then taken back from the picks, so the line keeps their depths.
    // Without a tangent no line is pending, but the tool still finishes.
    TVektor t1 = GetPoint(1), t2 = GetPoint(2);
    if (Tangente2Kreise(centre1_, centre2_, radius1_, radius2_, t1, t2)) {
        t1.z = GetPoint(1).z;
        t2.z = GetPoint(2).z;
        SetPoint(1, t1);
        SetPoint(2, t2);
        SetPending(LineOverPoints(*this, Feed()));
    }
    FinishItem();
}

void TLineTTConstructor::DrawFeedback(TRealWorld& view) {
    TPickBase::DrawFeedback(view);
    if (Step < 1) return;
    view.DrawMark(centre1_);
    view.DrawMark(GetPoint(1));
}

// --- vertical drilling ---------------------------------------------------------------------

std::string TVBConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_vert_drilling_position"});
}

void TVBConstructor::ChildDone(TPickBase* child) {
    if (!child) return;
    TAktuellData* a = Aktuell();
    SetPoint(1, child->PickedPoint());
    auto hole = std::make_unique<TItemBohrung>();
    hole->Pos()->Assign(PointRef(1));
    // Must follow the Assign, which brings in the picked point's own z. The hole starts at z = 0
    // and its depth comes from the Z formula alone.
    hole->Pos()->PosZ()->SetValue(0);
    TakeFormula(hole->Depth(), a->ZExpr());
    hole->Feed()->SetValue(a->Feed);
    TakeFormula(hole->Diameter(), a->DExpr());
    hole->Tooltype()->SetValue(a->ToolType);
    hole->Cycle()->SetValue(a->Cycle);
    SetPending(std::move(hole));
    FinishItem();
}

// --- contour start -------------------------------------------------------------------------

std::string TStartPConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_start_point_position"});
}

// The pick mode is passed on after the base class has started; ChildDone does the same at its end,
// so the next contour start is picked in the same mode.
void TStartPConstructor::Start() {
    TConstructor::Start();
    PassMode(pmEnd);
}

void TStartPConstructor::ChildDone(TPickBase* child) {
    if (!child) return;
    TAktuellData* a = Aktuell();
    SetPoint(1, child->PickedPoint());
    TItemKonturElement* element = nullptr;
    if (dynamic_cast<TDispKonturElement*>(child->PickedObject())) {
        element = ElementItem(child->PickedObject());
        // An element that already lies in a contour is not taken out of it. The new contour then
        // starts empty at the picked point, as it does when no element was hit.
        if (element && dynamic_cast<TItemKontur*>(element->ParentItem())) element = nullptr;
    }
    auto kontur = std::make_unique<TItemKontur>();
    kontur->Ref()->Assign(PointRef(1));
    kontur->Feed()->SetValue(a->Feed);
    kontur->Korrekt()->SetValue(a->Correction);
    TakeFormula(kontur->Diameter(), a->DExpr());
    kontur->Tooltype()->SetValue(a->ToolType);
    TSelkDoc* doc = GetDocument();
    KV_CHECK(doc != nullptr);
    if (!element) {
        SetPending(std::move(kontur));
        FinishItem();
    } else {
        // One undo step: the element leaves its group and becomes the first
        // element of the new contour (the contour is added empty first, so
        // undoing puts the element back before the contour goes).
        doc->UndoStart();
        try {
            element->SaveParams();
            doc->UndoChg(element);
            // The contour runs from its reference point, so an element whose end lies there within
            // the tolerance is turned round to begin at it.
            if (EqualP(0, GetPoint(1), element->GetPEnd()->GetRef(), kPointTolerance)) element->Swap();
            kontur->Floating = true;
            // release() empties the unique_ptr when the document takes the contour over, so the
            // later calls go through this plain pointer.
            TItemKontur* k = kontur.get();
            doc->AddItem(kontur.release());
            doc->UndoStruct(element);
            if (auto* group = dynamic_cast<TItemGruppe*>(element->ParentItem())) group->DeleteElement(element);
            k->AddElement(element);
            k->ItemChanged(nullptr);
            doc->RecalcDisplay();
        } catch (...) {
            doc->UndoEnd();
            throw;
        }
        doc->UndoEnd();
        // The contour is already in the document, so nothing is pending here; the call only
        // completes the tool's run.
        FinishItem();
    }
    PassMode(pmEnd);
}

// --- element tools ---------------------------------------------------------------------------

TElementConstructor::TElementConstructor(int32_t tag, TAktuellKind panel) : TConstructor(tag, panel) {
    SetChild(std::make_unique<TPickObject>(this));
}

TDispKonturElement* TElementConstructor::PickedElement(TPickBase* child) {
    return child ? dynamic_cast<TDispKonturElement*>(child->PickedObject()) : nullptr;
}

// Returns the second of two different elements, and null while the pair is incomplete. The first
// pick goes to element1_ with its end point as point 1. Picking the same element again changes
// nothing. With no first element stored, a pick at a later step counts as the first one.
TDispKonturElement* TElementConstructor::SecondElement(TPickBase* child) {
    TDispKonturElement* e = PickedElement(child);
    if (!e) return nullptr;
    if (Step == 0 || !element1_) {
        element1_ = e;
        SetPoint(1, e->GetEndPoint());
        if (Step == 0) SetStep(1);
        return nullptr;
    }
    return e == element1_ ? nullptr : e;
}

// Ends the pair whether or not anything was changed. element1_ is a bare pointer to a display
// object, so it is cleared before the next pair can start; the child's object is dropped for the
// same reason.
void TElementConstructor::EndPair() {
    element1_ = nullptr;
    SetStep(0);
    Done();
    if (Child()) Child()->ClearObject();
}

void TElementConstructor::DrawFeedback(TRealWorld& view) {
    TPickBase::DrawFeedback(view);
    if (Step >= 1) view.DrawMark(GetPoint(1));
}

std::string TTrimConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_trim_first_element", "con_trim_second_element"});
}

void TTrimConstructor::ChildDone(TPickBase* child) {
    TDispKonturElement* e = SecondElement(child);
    if (!e) return;
    TDispKonturElement* e1 = element1_;
    SetPoint(2, e->GetEndPoint());
    const TVektor p1 = GetPoint(1), p2 = GetPoint(2);
    TVektor x;
    bool cut = false;
    try {
        // GetIntersect reports a missing intersection by an exception. It is caught here so that
        // the pair still ends normally and no empty undo step is opened.
        x = e1->GetIntersect(e);
        cut = true;
    } catch (const Exception&) {
        // no intersection: nothing to trim
    }
    if (cut) {
        TSelkDoc* doc = GetDocument();
        KV_CHECK(doc != nullptr);
        TItemKonturElement* item1 = ElementItem(e1);
        TItemKonturElement* item2 = both_ ? ElementItem(e) : nullptr;
        // The end nearer to the picked point is the one moved to the intersection. If the pick
        // lies 2 from P2 and 8 from P1, the element's end moves. On a tie element 1 moves its end
        // and element 2 its start. Both choices are made before the first change, while the
        // display objects still show the old shape.
        const bool end1 = Abstand(p1, e1->GetP2()) <= Abstand(p1, e1->GetP1());
        const bool end2 = Abstand(p2, e->GetP1()) > Abstand(p2, e->GetP2());
        doc->UndoStart();
        try {
            for (auto [item, atEnd] : {std::pair{item1, end1}, std::pair{item2, end2}}) {
                if (!item) continue;
                item->SaveParams();
                doc->UndoChg(item);
                // The intersection is used for its position in the plane only. Each element keeps
                // the depth of its own moved end, so z is set anew in each pass.
                x.z = atEnd ? item->GetPEnd()->GetRef().z : item->GetPStart()->GetRef().z;
                if (atEnd)
                    item->ChangeEnd(x);
                else
                    item->ChangeStart(x);
                item->ItemChanged(nullptr);
            }
        } catch (...) {
            // The undo step is closed on the error path too; otherwise later changes would fall
            // into the step left open.
            doc->UndoEnd();
            throw;
        }
        doc->UndoEnd();
    }
    EndPair();
}

// --- fillet ------------------------------------------------------------------------------------

namespace {

bool FilletLineArc(const TFilletElement& line, const TFilletElement& arc, bool reversed, Extended r,
                   TVektor& m, TVektor& tLine, TVektor& tArc, bool& cw) {
    // the line runs into the corner at line.b; the arc's corner end is arc.a
    const bool flip = arc.sweep < 0;
    return RundenGerKrs(line.a, line.b, arc.a, arc.a, arc.centre, reversed ? !flip : flip, r, m, tLine, tArc, cw);
}

// The same curve run the other way: an arc from a to b with a sweep of 90 degrees becomes one from
// b to a with -90. The centre stays.
TFilletElement Reversed(const TFilletElement& e) {
    TFilletElement r = e;
    std::swap(r.a, r.b);
    r.sweep = -e.sweep;
    return r;
}

}  // namespace

// Expects e1 to run into the corner at e1.b and e2 to leave it at e2.a. On success t1 lies on e1
// and t2 on e2, and clockwise is the fillet's sense from t1 to t2. Two lines, line and arc, and
// two arcs each have their own solver; false means there is no fillet.
bool ComputeFillet(const TFilletElement& e1, const TFilletElement& e2, Extended r, TVektor& centre, TVektor& t1,
                   TVektor& t2, bool& clockwise) {
    if (!e1.arc && !e2.arc) return Runden2Ger(e1.a, e1.b, e2.a, e2.b, r, centre, t1, t2, clockwise);
    if (!e1.arc) return FilletLineArc(e1, e2, false, r, centre, t1, t2, clockwise);
    if (!e2.arc) {
        // the roles exchanged: the second line run backwards into the corner
        // of the first arc run backwards; the fillet turns the other way
        bool cw = false;
        // t2 and t1 are passed in exchanged order because the first argument is now e2. The fillet
        // found runs from e2 to e1, so its sense is inverted to describe the way from t1 to t2.
        bool ok = FilletLineArc(Reversed(e2), Reversed(e1), false, r, centre, t2, t1, cw);
        clockwise = !cw;
        return ok;
    }
    return Runden2Krs(e1.b, e1.b, e2.a, e2.a, e1.centre, e2.centre, e1.sweep < 0, e2.sweep < 0, r, centre, t1, t2,
                      clockwise);
}

std::string TFilletConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_fillet_first_element", "con_fillet_second_element"});
}

namespace {

// The element as seen from its picked point: rounded is the end to be rounded
// (second for the first element, first for the second).
TFilletElement FilletElementOf(TDispKonturElement* d, bool roundedSecond) {
    TFilletElement f;
    f.a = d->GetP1();
    f.b = d->GetP2();
    if (auto* arc = dynamic_cast<TDispArc*>(d)) {
        f.arc = true;
        f.centre = arc->Centre;
        f.sweep = arc->Sweep;
    }
    // P2 is already last; when P1 is the rounded end, the element is reversed so that the rounded
    // end always stands in b.
    bool swap = !roundedSecond;
    if (swap) f = Reversed(f);
    return f;
}

}  // namespace

void TFilletConstructor::ChildDone(TPickBase* child) {
    TDispKonturElement* e = SecondElement(child);
    if (!e) return;
    TDispKonturElement* e1 = element1_;
    const Extended r = Aktuell()->DValue();
    SetPoint(2, e->GetEndPoint());
    const TVektor p1 = GetPoint(1), p2 = GetPoint(2);
    TItemKonturElement* item1 = ElementItem(e1);
    TItemKonturElement* item2 = ElementItem(e);
    // The rounded end: of a contour element the end nearer to its picked
    // point (a tie: the second end of element 1, the first of element 2); of
    // another primitive the other end.
    bool second1 = Abstand(p1, e1->GetP2()) <= Abstand(p1, e1->GetP1());
    if (!item1) second1 = !second1;
    bool first2 = Abstand(p2, e->GetP1()) <= Abstand(p2, e->GetP2());
    if (!item2) first2 = !first2;
    TFilletElement f1 = FilletElementOf(e1, second1);
    TFilletElement f2 = FilletElementOf(e, !first2);
    f2 = Reversed(f2);  // FilletElementOf ordered its rounded end last
    TVektor m, t1, t2;
    bool cw = false;
    bool ok = false;
    try {
        ok = ComputeFillet(f1, f2, r, m, t1, t2, cw);
    } catch (const Exception&) {
        ok = false;  // no fillet: nothing to do
    }
    if (ok) {
        TSelkDoc* doc = GetDocument();
        KV_CHECK(doc != nullptr);
        TPointRef ref1, ref2;
        ref1.Evaluator = ref2.Evaluator = [this](const std::string& t) { return Evaluate(t); };
        // Start values for a side that has no item to change. For a side with an item, the loop
        // replaces them by the references of the moved end, so the fillet shares the element's
        // point and depth.
        ref1.SetRef(t1);
        ref2.SetRef(t2);
        int32_t feed1 = 0, feed2 = 0;
        TItemGruppe* group = nullptr;
        doc->UndoStart();
        try {
            struct Change {
                TItemKonturElement* item;
                bool atEnd;
                TVektor t;
                TPointRef* ref;
                int32_t* feed;
            };
            for (const Change& c : {Change{item1, second1, t1, &ref1, &feed1}, Change{item2, !first2, t2, &ref2, &feed2}}) {
                if (!c.item) continue;
                c.item->SaveParams();
                doc->UndoChg(c.item);
                *c.feed = c.item->Feed()->GetValue();
                TVektor t = c.t;
                t.z = (c.atEnd ? c.item->GetPEnd() : c.item->GetPStart())->GetRef().z;
                if (c.atEnd) {
                    c.item->ChangeEnd(t);
                    c.ref->Assign(c.item->GetPEnd());
                } else {
                    c.item->ChangeStart(t);
                    c.ref->Assign(c.item->GetPStart());
                }
                c.item->ItemChanged(nullptr);
                // The first changed element whose parent is a group decides where the fillet goes;
                // the second is asked only if the first has none.
                if (!group) group = dynamic_cast<TItemGruppe*>(c.item->ParentItem());
            }
            // With radius 0 the two ends still move to t1 and t2, but no arc is added.
            if (r > 0) {
                auto arc = std::make_unique<TItemArc>();
                arc->SetData0(ref1.GetRef(), ref2.GetRef(), r, false, cw);
                auto* def = static_cast<TArcDef0*>(arc->ArcDef());
                def->Tiefe1()->Assign(ref2.PosZ());
                def->PStart()->Assign(&ref1);
                def->PEnd()->Assign(&ref2);
                // The slower of the two feeds: 100 and 60 give 60, 60 and 100 give 60. If the
                // first feed is 0 it stays 0. Without an item for element 1 the second item's feed
                // counts, and without both the tool's current feed.
                int32_t feed = feed1;
                if (feed1 > 0 && feed2 < feed1 && item2) feed = feed2;
                if (!item1) feed = item2 ? feed2 : static_cast<int32_t>(Feed());
                arc->Feed()->SetValue(feed);
                if (!group || group == doc->ItemPlatte()) {
                    doc->AddItem(arc.release());
                } else {
                    // Inside a group the arc does not pass through the document's AddItem, so undo
                    // record, display, modified flag and notifications are done one by one. The
                    // group takes the arc over, hence the plain pointer for the calls after it.
                    TItemArc* a = arc.release();
                    group->AddElement(a);
                    doc->UndoAdd(a);
                    doc->DrawItemToDispList(a);
                    doc->SetModified(true);
                    doc->StructureChanged();
                    doc->DisplayChanged();
                }
            }
        } catch (...) {
            doc->UndoEnd();
            throw;
        }
        doc->UndoEnd();
        SetPoint(1, t1);
        SetPoint(2, t2);
    }
    EndPair();
}

// --- parallel ------------------------------------------------------------------------------------

std::string TParallelConstructor::GetPromptText(int32_t step) {
    return StepPrompt(step, {"con_parallel_element"});
}

void TParallelConstructor::ChildDone(TPickBase* child) {
    TDispKonturElement* e = PickedElement(child);
    if (!e) return;
    std::unique_ptr<TElement> geo = e->GetKonturElement();
    if (!geo) return;
    const int side = geo->GetSide(child->PickedPoint());
    if (side == 0) return;  // on the element: no side to offset to
    // D gives the distance and the side of the pick the sign: with D = 10, a side below zero
    // offsets by -10.
    Extended d = Aktuell()->DValue();
    if (side < 0) d = -d;
    std::unique_ptr<TItemBase> made;
    if (TItemKonturElement* item = ElementItem(e)) {
        // The copy is moved, not the original, and brings the item's other values along. If it
        // cannot be offset, nothing is made and the tool waits for another pick; the bare geometry
        // is used only for elements without an item.
        std::unique_ptr<TItemBase> clone = CloneItem(item);
        auto* ce = dynamic_cast<TItemKonturElement*>(clone.get());
        if (ce && ce->MakeParallel(d)) made = std::move(clone);
    } else if (geo->Parallele(d)) {
        if (auto* bogen = dynamic_cast<TBogen*>(geo.get())) {
            auto arc = std::make_unique<TItemArc>();
            // Phi is signed radians, the arc wants positive degrees and a flag: -pi/2 becomes 90
            // and clockwise.
            arc->SetData1(bogen->P0, bogen->PM, std::fabs(bogen->Phi) * PiGrad, bogen->Phi < 0);
            made = std::move(arc);
        } else if (dynamic_cast<TGerade*>(geo.get())) {
            auto line = std::make_unique<TItemLine>();
            line->P0()->SetRef(geo->P0);
            line->P1()->SetRef(geo->P1);
            made = std::move(line);
        }
    }
    if (!made) return;  // still waiting
    SetPending(std::move(made));
    FinishItem();
}

// --- factory -------------------------------------------------------------------------------------

std::unique_ptr<TConstructor> CreateConstructor(int32_t tag) {
    // Unlisted tags, 6 and 7 among them, give null, so the caller has to test the result. The
    // tangent tools also pass their tags 4 and 5 to the base class; both places must agree. Tags
    // 11 and 12 share one class and differ in its flag.
    switch (tag) {
        case 1: return std::make_unique<TLinePPConstructor>();
        case 2: return std::make_unique<TArcPPPConstructor>();
        case 3: return std::make_unique<TArcMPPConstructor>();
        case 4: return std::make_unique<TArcTPPConstructor>();
        case 5: return std::make_unique<TLineTTConstructor>();
        case 8: return std::make_unique<TGroovePPConstructor>();
        case 9: return std::make_unique<TVBConstructor>();
        case 10: return std::make_unique<TStartPConstructor>();
        case 11: return std::make_unique<TTrimConstructor>(11, false);
        case 12: return std::make_unique<TTrimConstructor>(12, true);
        case 13: return std::make_unique<TFilletConstructor>();
        case 14: return std::make_unique<TParallelConstructor>();
        default: return nullptr;
    }
}

}  // namespace kv
