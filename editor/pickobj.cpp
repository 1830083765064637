/*
 * Routes clicks and mode changes through a chain of pickers in which each one owns the picker
 * below it. A click enters at PassPoint, goes to the deepest picker and climbs back through Done
 * and the parent's ChildDone, where a snap mode turns it into a point and delivers that upward the
 * same way. Requests for the display list, the world, the document or a dialog climb until a level
 * has a handler. A step may free a picker whose own method is still running, so freed pickers are
 * parked at the root until its call depth is back to zero. The constructor on top stores up to
 * three points and hands the finished item to the document.
 */
#include "editor/pickobj.h"

#include <cmath>
#include <utility>

#include "document/selkdocs.h"
#include "editor/aktvalues.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typebase.h"
#include "items/typedisp.h"

namespace kv {

ENoObjectFound::ENoObjectFound() : ECadException(GetString("no_object_found")) {}

bool PointsEqual(const TVektor& a, const TVektor& b) { return EqualP(0, a, b, kPointTolerance); }

TDispBase* SnapPickOne(TDispList& list, const TVektor& point, Extended tolerance) {
    return list.PickOne(point, tolerance);
}

// --- TPickBase ---------------------------------------------------------------------------

TPickBase::TPickBase(TObject* owner) : owner_(owner) {
    if (auto* p = dynamic_cast<TPickBase*>(owner)) currentPoint_ = p->currentPoint_;
}

TPickBase::~TPickBase() = default;

TPickBase* TPickBase::Parent() const { return dynamic_cast<TPickBase*>(owner_); }

TPickBase* TPickBase::Root() {
    TPickBase* p = this;
    while (TPickBase* up = p->Parent()) p = up;
    return p;
}

TPickBase* TPickBase::Deepest() {
    TPickBase* p = this;
    while (p->child_) p = p->child_.get();
    return p;
}

TDispList* TPickBase::GetDispList() {
    // The nearest handler wins, so an event set on a lower picker hides those of its parents. With
    // no handler on the whole way up the result is null, and callers have to expect that. GetWorld
    // and GetDocument climb the same way.
    if (OnGetDispList) return OnGetDispList();
    if (auto* p = Parent()) return p->GetDispList();
    return nullptr;
}

TRealWorld* TPickBase::GetWorld() {
    if (OnGetWorld) return OnGetWorld();
    if (auto* p = Parent()) return p->GetWorld();
    return nullptr;
}

TSelkDoc* TPickBase::GetDocument() {
    if (OnGetDocument) return OnGetDocument();
    if (auto* p = Parent()) return p->GetDocument();
    return nullptr;
}

bool TPickBase::CoordinateDialog(int32_t kind, TVektor& point) {
    if (OnCoordinateDialog) return OnCoordinateDialog(kind, point);
    if (auto* p = Parent()) return p->CoordinateDialog(kind, point);
    return false;
}

// The descent ends at the first TPickPointAbstract, which answers with its own mode_. A
// constructor therefore reports the mode of its point picker, not that of a snap picker further
// down.
int32_t TPickBase::GetMode() { return child_ ? child_->GetMode() : mode_; }

void TPickBase::Bury(std::unique_ptr<TPickBase> picker) {
    if (!picker) return;
    TPickBase* root = Root();
    root->buried_.push_back(std::move(picker));
    // With no chain call running the picker can go at once. Otherwise one of its methods may still
    // be on the stack, and the entry waits for ~TChainCall.
    if (root->depth_ == 0) root->buried_.clear();
}

void TPickBase::FreeChild() { Bury(std::move(child_)); }

void TPickBase::SetChild(std::unique_ptr<TPickBase> child) {
    FreeChild();
    child_ = std::move(child);
    if (child_) child_->currentPoint_ = currentPoint_;
}

void TPickBase::PointPicked(const TVektor& point) {
    pickedPoint_ = point;
    currentPoint_ = point;
}

void TPickBase::SetMode(int32_t mode) { mode_ = mode; }

void TPickBase::SetPrompt(const std::string& text) {
    prompt_ = text;
    ShowPrompt(prompt_);
}

void TPickBase::ChildDone(TPickBase* child) {
    if (child && child == child_.get()) FreeChild();
}

void TPickBase::Done() {
    // A handler replaces the climb: the parent then gets neither the current point nor ChildDone.
    // Without one, the parent's point is set before ChildDone, which may compute from it.
    if (OnDone) {
        OnDone(this);
    } else if (TPickBase* p = Parent()) {
        p->currentPoint_ = GetCurrentPoint();
        p->ChildDone(this);
    }
}

void TPickBase::ModeChanged(int32_t mode) {
    if (OnModeChanged)
        OnModeChanged(mode);
    else if (auto* p = Parent())
        p->ModeChanged(mode);
}

void TPickBase::ShowPrompt(const std::string& text) {
    // Empty text stands for this picker's own prompt. If that is empty too, the parent puts its
    // own in its place.
    const std::string& shown = text.empty() ? prompt_ : text;
    if (OnPrompt)
        OnPrompt(shown);
    else if (auto* p = Parent())
        p->ShowPrompt(shown);
}

void TPickBase::MouseMove(const TVektor& point) {
    if (child_) child_->MouseMove(point);
}

void TPickBase::DrawFeedback(TRealWorld& view) {
    if (child_) child_->DrawFeedback(view);
}

void TPickBase::ShowError(const Exception& error, bool cad) {
    if (OnError)
        OnError(error, cad);
    else if (auto* p = Parent())
        p->ShowError(error, cad);
    else
        ReportFailure(nullptr, error.Message(), true);
}

TVektor TPickBase::GetCurrentPoint() {
    // Reading has a side effect: the deepest picker's point is copied into each level on the way
    // up. A level with a child cannot keep a different point, which is why SetCurrentPoint also
    // writes downward.
    if (child_) currentPoint_ = child_->GetCurrentPoint();
    return currentPoint_;
}

void TPickBase::SetCurrentPoint(const TVektor& p) {
    currentPoint_ = p;
    if (child_) child_->SetCurrentPoint(p);
}

std::string TPickBase::Evaluate(const std::string& text) { return OnEvaluate ? OnEvaluate(text) : text; }

void TPickBase::PassPoint(const TVektor& point) {
    TChainCall call(this);
    try {
        Deepest()->PointPicked(point);
    } catch (const ENoObjectFound&) {
        // a click on empty space: the chain is back in direct mode
    }
}

void TPickBase::PassMode(int32_t mode) {
    TChainCall call(this);
    try {
        Deepest()->SetMode(mode);
    } catch (const ENoObjectFound&) {
    }
}

// The root is looked up once, because the chain below it may change during the call. It is a plain
// pointer, so the top of the chain must outlive the guard. Nested guards only raise the count.
TChainCall::TChainCall(TPickBase* picker) : root_(picker->Root()) { ++root_->depth_; }

TChainCall::~TChainCall() {
    if (--root_->depth_ == 0) {
        // Pickers freed while they ran go only now; freeing one may not bury more.
        auto buried = std::move(root_->buried_);
        root_->buried_.clear();
        buried.clear();
    }
}

// --- TPickPointAbstract ------------------------------------------------------------------

void TPickPointAbstract::SetMode(int32_t mode) {
    // Set before the switch because ChildDone branches on mode_. The typed modes need no click and
    // finish inside this call, so the mode is direct again on return unless an error was reported.
    mode_ = mode;
    ModeChanged(mode);
    switch (mode) {
        case pmDirect:
            FreeChild();
            break;
        case pmEnd:
        case pmCenter:
        case pmIntersect:
        case pmTangent:
        case pmLot:
            SetChild(std::make_unique<TPickObject>(this));
            break;
        case pmMid:
        case pmNew:
            // The child is a full point picker and, as the deepest one, receives the next mode
            // passed down. One half of a midpoint can thus itself be snapped to an end point.
            SetChild(std::make_unique<TPickPoint>(this));
            break;
        case pmAkt:
        case pmRel:
        case pmAbs:
        case pmPol:
            ChildDone(nullptr);
            break;
        default:
            break;  // a second stage keeps its child
    }
}

void TPickPointAbstract::ChildDone(TPickBase* child) {
    // Counts as a chain call of its own, so pickers freed below last at least until this method
    // returns.
    TChainCall call(this);
    int32_t next = pmDirect;
    bool done = false;
    try {
        TVektor p = GetCurrentPoint();
        TDispBase* o = nullptr;
        if (child) {
            p = child->PickedPoint();
            o = child->PickedObject();
        }
        // The first element stays until ClearObject or a new intersection replaces it; later picks
        // leave it alone.
        if (!pickedObject_) pickedObject_ = o;
        switch (mode_) {
            case pmDirect:
                done = true;
                break;
            case pmEnd:
                if (o) pickedPoint_ = o->GetEndPoint(), done = true;
                break;
            case pmCenter:
                if (o) pickedPoint_ = o->GetCenter(), done = true;
                break;
            case pmIntersect:
                // Overwritten even if an element is already held, since the second stage must
                // intersect with exactly this one. The same child stays in place and its next pick
                // arrives as o in pmIntersect2.
                pickedObject_ = o;
                next = o ? pmIntersect2 : pmDirect;
                break;
            case pmMid:
                pickedPoint_ = p;
                next = pmMid2;
                break;
            case pmAkt:
                pickedPoint_ = currentPoint_;
                done = true;
                break;
            case pmRel: {
                TVektor v = pickedPoint_;
                // The typed vector is an offset: from a current point of (100, 50), typing (10,
                // -5) gives (110, 45). A dialog that returns false leaves done unset, so the
                // picker goes back to direct mode without a point.
                if (CoordinateDialog(1, v)) pickedPoint_ = AddVektor(currentPoint_, v), done = true;
                break;
            }
            case pmAbs: {
                TVektor v = pickedPoint_;
                if (CoordinateDialog(0, v)) pickedPoint_ = v, done = true;
                break;
            }
            case pmTangent:
                // pickedPoint_ still holds the point this picker stored last, and the tangent is
                // asked for from there. The click on the element is in p and only served to find
                // o. The perpendicular below works alike.
                if (o) pickedPoint_ = o->GetTangent(pickedPoint_), done = true;
                break;
            case pmLot:
                if (o) pickedPoint_ = o->GetLot(pickedPoint_), done = true;
                break;
            case pmPol: {
                TVektor v = pickedPoint_;
                // The second typed value is an angle in degrees and is converted to radians: 90
                // becomes about 1.571.
                if (CoordinateDialog(2, v)) pickedPoint_ = AddPolar(currentPoint_, v.x, v.y * kPi / 180), done = true;
                break;
            }
            case pmNew:
                // Moves only the reference point. done stays false, so nothing is delivered
                // upward, and the next relative or polar input starts from here.
                SetCurrentPoint(p);
                pickedPoint_ = currentPoint_;
                break;
            case pmIntersect2:
                if (o && pickedObject_) pickedPoint_ = o->GetIntersect(pickedObject_), done = true;
                break;
            case pmMid2:
                // pickedPoint_ holds the first point, parked there by pmMid: (0, 0) and then (10,
                // 4) give (5, 2).
                pickedPoint_ = MidPoint(pickedPoint_, p);
                done = true;
                break;
            default:
                break;
        }
    } catch (const ECadException& e) {
        // nothing delivered, the mode stays
        ShowError(e, true);
        // Returning before any SetMode keeps the child and the first element of an intersection,
        // so another click can retry the second stage alone.
        return;
    } catch (const Exception& e) {
        ShowError(e, false);
        return;
    }
    if (done) {
        // Direct mode comes first because it frees the child. With the child still there,
        // GetCurrentPoint inside Done would overwrite the computed point with the raw click. Both
        // calls stand outside the try, so errors from the levels above are not reported here but
        // travel on.
        SetMode(pmDirect);
        PointPicked(pickedPoint_);
    } else {
        SetMode(next);
    }
}

void TPickPointAbstract::MouseMove(const TVektor& point) { TPickBase::MouseMove(point); }

void TPickPointAbstract::DrawFeedback(TRealWorld& view) {
    TPickBase::DrawFeedback(view);
    if (mode_ == pmMid2) view.DrawMark(pickedPoint_);
}

// --- TPickPoint, TPickObject -------------------------------------------------------------

void TPickPoint::PointPicked(const TVektor& point) {
    TPickBase::PointPicked(point);
    Done();
}

void TPickObject::PointPicked(const TVektor& point) {
    TPickBase::PointPicked(point);
    TDispList* list = GetDispList();
    TRealWorld* world = GetWorld();
    TDispBase* found = nullptr;
    if (list) {
        Extended perPixel = world ? world->InvScale : 1;
        // The capture radius is set in pixels and converted to drawing units: 10 pixels at an
        // InvScale of 0.5 reach 5 units. Without a world the factor is 1.
        found = SnapPickOne(*list, point, perPixel * SystemRec.Fang);
    }
    if (found) {
        pickedObject_ = found;
        Done();
    } else {
        SetMode(pmDirect);  // through the parent this frees the picker (after the call)
    }
}

void TPickObject::SetMode(int32_t mode) {
    if (TPickBase* p = Parent())
        p->SetMode(mode);
    else
        TPickPointAbstract::SetMode(mode);
}

// --- TConstructor ------------------------------------------------------------------------

TConstructor::TConstructor(int32_t tag, TAktuellKind panel) : TPickBase(nullptr), tag_(tag), panel_(panel) {
    for (auto& r : refs_) {
        r = std::make_unique<TPointRef>();
        r->Evaluator = [this](const std::string& text) { return Evaluate(text); };
        // the positions evaluate through their point
    }
}

TConstructor::~TConstructor() {
    // Another tool may have taken the hook since Start, and its evaluator must then stay.
    if (TAktuellData* a = Aktuell(); a && a->HookOwner == this) {
        a->EvaluatorHook = nullptr;
        a->HookOwner = nullptr;
    }
    // The child holds a plain pointer to this object as its owner, so it goes while the
    // constructor's members still exist.
    child_.reset();
}

TAktuellData* TConstructor::Aktuell() const { return AktuellData(panel_); }

std::unique_ptr<TItemBase> TConstructor::TakePendingItem() { return std::move(pending_); }

void TConstructor::SetPending(std::unique_ptr<TItemBase> item) { pending_ = std::move(item); }

void TConstructor::SetStep(int32_t step) {
    Step = step;
    SetPrompt(GetPromptText(step));
}

void TConstructor::Start() {
    if (TAktuellData* a = Aktuell()) {
        a->EvaluatorHook = [this](const std::string& text) { return Evaluate(text); };
        a->HookOwner = this;
    }
    SetStep(Step);
}

TPointRef* TConstructor::PointRef(int32_t i) {
    RangeCheck(i, 1, 3);
    return refs_[static_cast<size_t>(i - 1)].get();
}

void TConstructor::SetPoint(int32_t i, TVektor point) {
    // The index is checked before anything changes. The constrained point is also pushed down the
    // chain, where it becomes the base for relative input.
    TPointRef* ref = PointRef(i);
    ConstrainPoint(point);
    SetCurrentPoint(point);
    ref->SetRef(point);
    if (TAktuellData* a = Aktuell()) {
        ref->ChangeRefAll(a->RegionX, a->RegionY, a->RefZ);
        TPosRef* z = ref->PosZ();
        TExpDouble* zExpr = a->ZExpr();
        // An expression is carried over as text so that the height stays a formula; otherwise the
        // plain number is copied.
        if (zExpr->HasExpression())
            z->SetExpression(zExpr->Expression());
        else
            z->SetValue(zExpr->GetValue());
    }
}

TVektor TConstructor::GetPoint(int32_t i) { return PointRef(i)->GetRef(); }

void TConstructor::AssignPoint(TPointRef* target, int32_t i) { target->Assign(PointRef(i)); }

Extended TConstructor::Feed() {
    TAktuellData* a = Aktuell();
    return a ? a->Feed : AktuellData(TAktuellKind::Aktuell)->Feed;
}

bool TConstructor::IsTakenPoint(const TVektor& p) {
    // Step counts the points taken and must not exceed 3, the limit PointRef accepts. At step 0
    // the loop does not run.
    for (int32_t i = 1; i <= Step; ++i)
        if (PointsEqual(p, GetPoint(i))) return true;
    return false;
}

void TConstructor::FinishItem() {
    if (Step != 0) SetStep(0);
    if (pending_) {
        TSelkDoc* doc = GetDocument();
        KV_CHECK(doc != nullptr);
        // Ownership leaves pending_ only after the document has been checked, so a failed check
        // does not lose the item.
        TItemBase* item = pending_.release();
        doc->AddItem(item);
    }
    Done();
    if (child_) child_->ClearObject();
}

void TConstructor::ShowError(const Exception& error, bool cad) {
    if (OnError)
        OnError(error, cad);
    else
        ReportFailure(nullptr, error.Message(), true);
}

// --- TPointConstructor -------------------------------------------------------------------

TPointConstructor::TPointConstructor(int32_t tag, TAktuellKind panel) : TConstructor(tag, panel) {
    SetChild(std::make_unique<TPickPoint>(this));
}

void TPointConstructor::ConstrainPoint(TVektor& point) {
    if (!Ortho || Step <= 0) return;
    // The point is aligned with the last one taken, along the axis of the larger distance: from
    // (10, 10), a mouse at (50, 20) becomes (50, 10). Equal distances keep x. Points must be set
    // before Step advances, or the comparison uses the slot being filled.
    TVektor q = GetPoint(Step);
    if (std::abs(q.x - point.x) >= std::abs(q.y - point.y))
        point.y = q.y;
    else
        point.x = q.x;
}

void TPointConstructor::MouseMove(const TVektor& point) {
    // The pickers below get the raw point; only the preview uses the constrained one.
    TPickBase::MouseMove(point);
    mouse_ = point;
    ConstrainPoint(mouse_);
    haveMouse_ = true;
}

void TPointConstructor::DrawFeedback(TRealWorld& view) {
    TPickBase::DrawFeedback(view);
    if (haveMouse_) DrawPreview(view, mouse_);
}

}  // namespace kv
