/*
 * Interprets mouse input for the drawing as a small state machine: idle, constructing with a tool,
 * a press that may become a drag, and dragging. Zoom mode lies on top of these states and puts the
 * interrupted one back when it ends. Record stores the last position and shift keys, which Click
 * and SelectAt use later, so MouseUp has to run before Click. While feedback_ is set, repaints
 * show the rubber band, tool preview or dragged item through DrawFeedback, and the simulation is
 * paused. Changes of the view go through Changed, and Hooks connects the controller to its
 * surroundings.
 */
#include "editor/drawctl.h"

#include <cmath>
#include <cstdlib>

#include "document/selkdocs.h"
#include "editor/toolseam.h"
#include "editor/zoomler.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/displist.h"
#include "items/itemwords.h"
#include "items/typebase.h"
#include "items/typeitem.h"
#include "machine/maschine.h"

namespace kv {

namespace {

// A press turns into a drag, and a rubber band into a zoom, only beyond this many pixels.
constexpr int32_t cDragThreshold = 5;

}  // namespace

void TDrawController::SetDocument(TSelkDoc* doc) {
    if (doc_ == doc) return;
    // Feedback ends while the old document is still set, which also gives the simulation its
    // earlier pause state back.
    if (feedback_) EndFeedback();
    if (dragged_) {
        dragged_->EndUpdate();
        dragged_ = nullptr;
    }
    // The tool stays attached across a change of document, so the state follows it rather than
    // always becoming idle.
    state_ = tool_ ? stConstruct : stIdle;
    doc_ = doc;
}

TRealWorld* TDrawController::View() const { return doc_ ? doc_->RealWorld() : nullptr; }

void TDrawController::SetTool(IDrawTool* tool) {
    if (tool == tool_) return;
    tool_ = tool;
    if (zoomMode_) {
        // Zoom mode gives the construction back when it ends.
        zoomState_ = tool ? stConstruct : stIdle;
        zoomFeedback_ = tool != nullptr;
        return;
    }
    if (tool) {
        if (feedback_) EndFeedback();
        state_ = stConstruct;
        StartFeedback();  // the preview follows the mouse from now on
        // StartFeedback sets current_ to anchor_, which stems from an earlier press. The last
        // mouse position must therefore be stored afterwards, or the preview would begin at the
        // old place.
        current_ = lastMouse_;
    } else if (state_ == stConstruct) {
        if (feedback_) EndFeedback();
        state_ = stIdle;
    }
    UpdateCursor();
}

// True is passed when items or the view changed, false when only the overlay did.
void TDrawController::Repaint(bool document) const {
    if (Hooks.Repaint) Hooks.Repaint(document);
}

void TDrawController::Changed() const {
    if (TRealWorld* v = View()) v->Changed();
    Repaint(true);
}

// Without a view lastWorld_ keeps its former value; only the pixel position and the keys are
// renewed.
void TDrawController::Record(int32_t x, int32_t y, TShiftState shift) {
    shift_ = shift;
    lastMouse_ = {x, y};
    if (TRealWorld* v = View()) v->ScreenToWorld(lastMouse_, lastWorld_);
    ortho_ = (shift & ssCtrl) != 0;
}

// --- mouse ---------------------------------------------------------------------

void TDrawController::MouseDown(TMouseButton button, int32_t x, int32_t y, TShiftState shift) {
    // busy_ is set while a pick or an edit command runs, so mouse input arriving in the meantime,
    // for example from a nested event loop, is dropped.
    if (busy_) return;
    // The point under the press counts, also when no move came before it.
    Record(x, y, shift);
    if (zoomMode_) {
        if (button == TMouseButton::Right) {
            if (fullScreen_)
                SetFullScreen(false);
            else
                SetZoomMode(false);
        } else if (button == TMouseButton::Left) {
            anchor_ = {x, y};
            StartFeedback();
        }
    } else if (state_ != stConstruct) {
        if (button == TMouseButton::Left) {
            TDispItem* disp = DispItemAt(lastWorld_);
            TItemBase* item = disp ? disp->ParentItem() : nullptr;
            if (item && item->IsDragable) {
                anchor_ = {x, y};
                // The press alone moves nothing. With a threshold of 5, a shift of 5 pixels in x
                // and y stays a click, while 6 in either direction starts the drag in MouseMove.
                state_ = stDragPending;
                dragged_ = item;
            }
        } else if (button == TMouseButton::Right) {
            if (Hooks.ShowPopup) Hooks.ShowPopup({x, y});
        }
    } else if (button == TMouseButton::Right && tool_) {
        tool_->StepBack();
    }
    // The calls above can change the view or the recorded values, so the press is recorded again
    // with the view as it is now.
    Record(x, y, shift);
}

void TDrawController::MouseMove(int32_t x, int32_t y, TShiftState shift) {
    if (busy_) return;
    if (state_ == stDragPending) {
        if (!doc_ || doc_->EdItem() || !dragged_) {
            state_ = stIdle;
            dragged_ = nullptr;
        } else if (std::abs(x - anchor_.X) > cDragThreshold || std::abs(y - anchor_.Y) > cDragThreshold) {
            TVektor w;
            View()->ScreenToWorld(anchor_, w);
            // The grab offset is measured from the press point, not the current one, so the item
            // does not jump when the threshold is passed. With the press at x 120 and the item at
            // 100 it is 20, and a mouse at 150 puts the item at 130.
            grab_ = SubVektor(w, dragged_->GetAktPosition());
            grab_.z = 0;
            if (Hooks.ShowHint) Hooks.ShowHint(std::string(), {x, y});
            dragged_->SaveParams();  // a moved item can be put back
            // The undo entry is made before the item moves. The item then leaves the display list,
            // so the repainted document lacks it and only the feedback draws it until the drop.
            doc_->UndoChg(dragged_);
            doc_->DispDeleteItem(dragged_);
            Repaint(true);
            // Paired with EndUpdate in MouseUp, or in SetDocument when the document changes during
            // the drag.
            dragged_->BeginUpdate();
            state_ = stDragging;
            StartFeedback();
        }
    }
    // Must follow the drag start above, because StartFeedback has just put current_ back to the
    // anchor.
    current_ = {x, y};
    Record(x, y, shift);
    UpdatePosition();
    if (state_ == stConstruct && tool_ && !zoomMode_) tool_->MouseMove(current_, lastWorld_, ortho_);
    if (state_ == stDragging && dragged_) MoveDragged(current_, false);
    if (feedback_) Repaint(false);
    // No hints appear during a preview, a drag or zoom mode, where they would cover the feedback.
    if (!feedback_ && !zoomMode_ && Hooks.ShowHint) Hooks.ShowHint(HintText(lastWorld_), {x, y});
}

void TDrawController::MouseUp(TMouseButton button, int32_t x, int32_t y, TShiftState shift) {
    if (!View() || busy_) return;
    mouseUp_ = {x, y};
    if (state_ == stDragging) {
        EndFeedback();
        if (dragged_) {
            TItemBase* item = dragged_;
            // The final move uses the release point and lets the item snap into a group. Only then
            // does it return to the display list, so it is entered at its final place.
            MoveDragged(mouseUp_, true);
            doc_->DrawItemToDispList(item);
            item->EndUpdate();
            dragged_ = nullptr;
            Repaint(true);
        }
        state_ = stIdle;
    } else if (zoomMode_ && feedback_ && button == TMouseButton::Left) {
        EndFeedback();
        // A band that stays within 5 pixels in both directions is taken as a plain click and
        // leaves the view alone.
        if (std::abs(x - anchor_.X) > cDragThreshold || std::abs(y - anchor_.Y) > cDragThreshold) {
            TVektor a, b;
            View()->ScreenToWorld(anchor_, a);
            View()->ScreenToWorld(mouseUp_, b);
            View()->ZoomRect(MakeFRect(a, b));
            Changed();
        }
    }
    // Click takes no coordinates and works from what is recorded here. After a drop the state is
    // already idle, so the following Click picks at the drop point.
    Record(x, y, shift);
}

void TDrawController::Click() {
    if (busy_ || zoomMode_) return;
    switch (state_) {
        case stConstruct:
            if (tool_) tool_->Click(lastMouse_, lastWorld_);
            break;
        // The press hit a dragable item but the mouse stayed within the threshold, so it counts as
        // an ordinary selection.
        case stDragPending:
            dragged_ = nullptr;
            state_ = stIdle;
            SelectAt();
            break;
        case stIdle: SelectAt(); break;
        default: break;
    }
}

void TDrawController::SelectAt() {
    if (!doc_) return;
    busy_ = true;
    // The destructor clears busy_ even when the call throws; otherwise the controller would ignore
    // the mouse from then on.
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{busy_};
    doc_->PickItem(DispItemAt(lastWorld_), (shift_ & ssAlt) == 0, (shift_ & ssCtrl) != 0);
}

void TDrawController::DblClick() {
    if (busy_) return;
    busy_ = true;
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{busy_};
    // Editing is offered only when idle, so a fast double click while constructing or zooming does
    // not open it.
    if (!zoomMode_ && state_ == stIdle && Hooks.EditCommand) Hooks.EditCommand();
}

// Used for each move and for the drop. CanSnapIn is asked every time, but SnapIn follows only on a
// drop with a group found, after the position is set. The item's own z is put back, so a drag
// changes only x and y.
void TDrawController::MoveDragged(const TPoint& p, bool drop) {
    TVektor w;
    View()->ScreenToWorld(p, w);
    TVektor pos = SubVektor(w, grab_);
    TItemBase* group = nullptr;
    if (TItemPlatte* root = doc_->ItemPlatte()) group = root->CanSnapIn(dragged_, pos);
    pos.z = dragged_->GetAktPosition().z;
    dragged_->SetAktPosition(pos);
    if (drop && group) group->SnapIn(dragged_);
}

// A usual wheel notch is 120. It gives 1.1^0.2, about 1.019, and with Ctrl 1.1^1 = 1.1. The
// opposite notch gives the reciprocal, so turning back restores the size.
double TDrawController::WheelFactor(int32_t delta, bool ctrl) {
    return std::pow(1.1, delta * (ctrl ? 5.0 : 1.0) / 600.0);
}

void TDrawController::Wheel(int32_t delta, bool ctrl) {
    TRealWorld* v = View();
    if (!v) return;
    TFRect r = v->ViewRect;
    ScaleFRect(r, WheelFactor(delta, ctrl));
    v->SetWorldRect(r);
    Changed();
}

// --- modes --------------------------------------------------------------------

void TDrawController::SetZoomMode(bool on) {
    if (on == zoomMode_) return;
    if (on) {
        // The interrupted state is saved before EndFeedback, which clears feedback_; saved later,
        // the preview would not come back after zooming.
        zoomAnchor_ = anchor_;
        zoomFeedback_ = feedback_;
        zoomState_ = state_;
        zoomCursor_ = cursor_;
        EndFeedback();
        zoomMode_ = true;
        if (Hooks.ZoomButton) Hooks.ZoomButton(true);
        cursor_ = crZoom;
        if (Hooks.SetCursor) Hooks.SetCursor(crZoom);
    } else {
        zoomMode_ = false;
        if (Hooks.ZoomButton) Hooks.ZoomButton(false);
        // The anchor has to be back before StartFeedback below, which copies it to current_.
        anchor_ = zoomAnchor_;
        state_ = zoomState_;
        cursor_ = zoomCursor_;
        if (Hooks.SetCursor) Hooks.SetCursor(cursor_);
        if (zoomFeedback_) StartFeedback();
    }
}

// Full screen brings zoom mode with it. The window changes first on entering and last on leaving,
// so zoom mode begins and ends inside full screen.
void TDrawController::SetFullScreen(bool on) {
    if (on == fullScreen_) return;
    fullScreen_ = on;
    if (on) {
        if (Hooks.FullScreen) Hooks.FullScreen(true);
        SetZoomMode(true);
    } else {
        SetZoomMode(false);
        if (Hooks.FullScreen) Hooks.FullScreen(false);
    }
}

void TDrawController::ZoomOut() {
    if (TRealWorld* v = View()) {
        v->ZoomPrevious();
        Changed();
    }
}

void TDrawController::ZoomAll() {
    if (TRealWorld* v = View()) {
        v->ZoomFull();
        Changed();
    }
}

// --- feedback -----------------------------------------------------------------

void TDrawController::StartFeedback() {
    if (!View()) return;
    // The band starts with no extent, and DrawFeedback draws nothing until the mouse moves.
    current_ = anchor_;
    feedback_ = true;
    // The pause state is read before it is overwritten, so a simulation the operator had already
    // paused stays paused after EndFeedback.
    savedPause_ = Hooks.SimPaused ? Hooks.SimPaused() : false;
    if (Hooks.SetSimPaused) Hooks.SetSimPaused(true);
    Repaint(false);
}

void TDrawController::EndFeedback() {
    // Without this check a second call would write an outdated savedPause_ over the current pause
    // state.
    if (!feedback_) return;
    feedback_ = false;
    if (Hooks.SetSimPaused) Hooks.SetSimPaused(savedPause_);
    Repaint(false);
}

void TDrawController::DrawFeedback(TCanvas& canvas) {
    TRealWorld* v = View();
    if (!doc_ || !v || !feedback_) return;
    canvas.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    canvas.Brush.Style = bsClear;
    if (zoomMode_) {
        int32_t x0 = anchor_.X, x1 = current_.X, y0 = anchor_.Y, y1 = current_.Y;
        if (x0 == x1 && y0 == y1) return;
        // The band may be drawn in any direction: from (300,200) to (100,50) the corners become
        // 100, 50, 300, 200.
        OrderInts(x0, x1);
        OrderInts(y0, y1);
        canvas.Rectangle(x0, y0, x1, y1);
        return;
    }
    TCanvas* previous = v->Canvas;
    v->SetCanvas(&canvas);
    // The view is lent the overlay's canvas for this drawing only. The destructor puts the
    // previous one back even if a preview throws; otherwise the view would keep a pointer to a
    // canvas that is gone.
    struct Restore {
        TRealWorld* v;
        TCanvas* c;
        ~Restore() { v->SetCanvas(c); }
    } restore{v, previous};
    if (state_ == stConstruct && tool_) {
        TVektor w;
        v->ScreenToWorld(current_, w);
        tool_->DrawPreview(*v, w, ortho_);
    } else if (state_ == stDragging && dragged_) {
        doc_->DrawItemToRealWorld(dragged_);
    }
}

// --- queries -------------------------------------------------------------------

TDispItem* TDrawController::DispItemAt(const TVektor& world) const {
    TRealWorld* v = View();
    // A view exists only with a document, so doc_ needs no check of its own once v is set.
    if (!v || !doc_->DispList()) return nullptr;
    // The catch distance is scaled by the view, so it follows the zoom instead of being fixed in
    // world units.
    TDispBase* d = doc_->DispList()->PickOne(world, v->InvScale * SystemRec.Fang);
    // Gives null both for no hit and for a primitive that is no TDispItem; callers treat the two
    // alike.
    return dynamic_cast<TDispItem*>(d);
}

std::string TDrawController::HintText(const TVektor& world) const {
    TDispItem* disp = DispItemAt(world);
    TItemBase* item = disp ? disp->ParentItem() : nullptr;
    if (!item) return std::string();
    // the item in the operator's words, as the job list's places name it
    std::string text = ItemWords(*item);
    if (disp->HasError) {
        const int32_t e = disp->GetError();
        // An error code without a known text is shown as its number.
        text += " : " + (ItemErrorKey(e) ? ItemErrorText(e) : std::to_string(e));
    }
    return text;
}

std::string TDrawController::PositionText() const {
    TRealWorld* v = View();
    if (!v) return std::string();
    TVektor w;
    v->ScreenToWorld(current_, w);
    if (TItemPanel* panel = doc_->ItemPanel()) {
        // SwapX and SwapY count from the opposite panel edge: with a width of 800, x 200 is shown
        // as 600. Without a panel they have no effect.
        if (SwapX) w.x = panel->GetDX() - w.x;
        if (SwapY) w.y = panel->GetDY() - w.y;
    }
    const Extended f = g_LengUnit.GetFactor();
    const std::string fmt = g_LengUnit.GetFloatFormat();
    return FormatFloat(fmt, w.x / f) + " : " + FormatFloat(fmt, w.y / f);
}

void TDrawController::UpdatePosition() {
    if (View() && Hooks.PositionText) Hooks.PositionText(PositionText());
}

int32_t TDrawController::CursorForMode(int32_t pickMode) const {
    // Only the last four decimal digits choose the cursor: 10003 gives 3, which is itself the
    // cursor number, 10001 gives crCross and 7 the default.
    const int32_t m = pickMode % 10000;
    switch (m) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 9:
        case 10: return m;
        case 1: return crCross;
        default: return crDefault;
    }
}

void TDrawController::UpdateCursor() {
    // The zoom cursor stays while zoom mode lasts.
    if (zoomMode_) return;
    cursor_ = tool_ ? CursorForMode(tool_->PickMode()) : crDefault;
    if (Hooks.SetCursor) Hooks.SetCursor(cursor_);
}

// --- rulers --------------------------------------------------------------------

void TDrawController::SyncZoomlers(TZoomlerLogic& x, TZoomlerLogic& y) {
    TRealWorld* v = View();
    if (!v) return;
    // While this ruler is being scrolled by the user it is not written back to. updatingX_ covers
    // the opposite way: range changes made here are not taken for user scrolling.
    if (!handlingX_) {
        updatingX_ = true;
        x.SetLimits(double(v->FullViewRect.P0.x), double(v->FullViewRect.P1.x));
        x.SetRange(double(v->ViewRect.P0.x), double(v->ViewRect.P1.x));
        updatingX_ = false;
    }
    if (!handlingY_) {
        updatingY_ = true;
        // The vertical ruler runs against world y, so the bounds are negated and exchanged: a view
        // from 100 to 400 becomes -400 to -100.
        y.SetLimits(-double(v->FullViewRect.P1.y), -double(v->FullViewRect.P0.y));
        y.SetRange(-double(v->ViewRect.P1.y), -double(v->ViewRect.P0.y));
        updatingY_ = false;
    }
}

void TDrawController::ZoomlerXScrolling(const TZoomlerLogic& x) {
    TRealWorld* v = View();
    if (!v || updatingX_ || handlingX_) return;
    // Changed can lead back to SyncZoomlers; this flag keeps that round from disturbing the ruler
    // in use, while the other one is still updated.
    handlingX_ = true;
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{handlingX_};
    v->SetRangeX(x.Start(), x.Finish());
    Changed();
}

void TDrawController::ZoomlerYScrolling(const TZoomlerLogic& y) {
    TRealWorld* v = View();
    if (!v || updatingY_ || handlingY_) return;
    handlingY_ = true;
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{handlingY_};
    // Undoes the reversal from SyncZoomlers: a ruler range of -400 to -100 gives world y 100 to
    // 400.
    v->SetRangeY(-y.Finish(), -y.Start());
    Changed();
}

}  // namespace kv
