#include "editor/pickobj.h"

#include <cmath>
#include <typeinfo>
#include <utility>

#include "document/selkdocs.h"
#include "editor/aktvalues.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typebase.h"
#include "items/typedisp.h"
#include "items/typetext.h"

namespace kv {

ENoObjectFound::ENoObjectFound() : ECadException(GetString("no_object_found")) {}

bool PointsEqual(const TVektor& a, const TVektor& b) { return EqualP(0, a, b, kPointTolerance); }

namespace {

// A bound below which no distance of the primitive to the point can lie; -1
// when the primitive has to answer for itself. The bounds leave a margin for
// the difference between double and extended precision.
constexpr double kBoundMargin = 1e-6;

double Radial(const TVektor& p, const TVektor& centre, double radius) {
    const double d = std::hypot(static_cast<double>(p.x - centre.x), static_cast<double>(p.y - centre.y));
    return std::fabs(d - radius);
}

double LowerBound(TDispBase* d, const TVektor& p) {
    const std::type_info& t = typeid(*d);
    if (t == typeid(TDispPick)) return 1e300;  // never picked: no distance
    if (t == typeid(TDispLine)) {
        auto* l = static_cast<TDispLine*>(d);
        const double px = static_cast<double>(p.x), py = static_cast<double>(p.y);
        const double x0 = static_cast<double>(std::min(l->P1.x, l->P2.x)), x1 = static_cast<double>(std::max(l->P1.x, l->P2.x));
        const double y0 = static_cast<double>(std::min(l->P1.y, l->P2.y)), y1 = static_cast<double>(std::max(l->P1.y, l->P2.y));
        const double dx = px < x0 ? x0 - px : px > x1 ? px - x1 : 0;
        const double dy = py < y0 ? y0 - py : py > y1 ? py - y1 : 0;
        return std::max(dx, dy) - kBoundMargin;
    }
    if (t == typeid(TDispBezier)) return 1e300;  // never picked
    if (t == typeid(TDispPolyline)) {
        auto* l = static_cast<TDispPolyline*>(d);
        if (l->Points.size() < 3) return 1e300;  // no distance
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const TVektor& q : l->Points) {
            x0 = std::min(x0, static_cast<double>(q.x)), x1 = std::max(x1, static_cast<double>(q.x));
            y0 = std::min(y0, static_cast<double>(q.y)), y1 = std::max(y1, static_cast<double>(q.y));
        }
        const double px = static_cast<double>(p.x), py = static_cast<double>(p.y);
        const double dx = px < x0 ? x0 - px : px > x1 ? px - x1 : 0;
        const double dy = py < y0 ? y0 - py : py > y1 ? py - y1 : 0;
        return std::max(dx, dy) - kBoundMargin;
    }
    if (t == typeid(TDispArc)) {
        auto* a = static_cast<TDispArc*>(d);
        if (a->Side != 0 && a->Side != 5) return -1;
        const double r = a->Turns == 0 ? std::hypot(static_cast<double>(a->Start.x - a->Centre.x),
                                                    static_cast<double>(a->Start.y - a->Centre.y))
                                       : static_cast<double>(a->Radius);
        return Radial(p, a->Centre, r) - kBoundMargin;
    }
    if (t == typeid(TDispBohrung)) {
        auto* b = static_cast<TDispBohrung*>(d);
        // the see-through edge band of a hole on an edge counts as hit
        if (SystemRec.Transparent && b->Side >= 1 && b->Side <= 4) return -1;
        // inside the hole (or its ellipse on an edge) the distance is 0, outside
        // at least the distance to the circle of its longer axis
        const double reach = std::max({static_cast<double>(b->Radius), static_cast<double>(AbsVektor(b->A1)),
                                       static_cast<double>(AbsVektor(b->A2))});
        const double d0 = std::hypot(static_cast<double>(p.x - b->Centre.x), static_cast<double>(p.y - b->Centre.y));
        return d0 - reach - kBoundMargin;
    }
    return -1;
}

}  // namespace

TDispBase* SnapPickOne(TDispList& list, const TVektor& point, Extended tolerance) {
    Extended best = tolerance;
    TDispBase* result = nullptr;
    for (int32_t i = list.Count() - 1; i >= 0; --i) {
        TDispBase* d = list.Items(i);
        if (typeid(*d) == typeid(TDispTextItem)) {
            // a text is hit where one of its glyph outlines is
            auto* text = static_cast<TDispTextItem*>(d);
            if (SnapPickOne(text->List(), point, best)) {
                best = 0;
                text->LastPick = point;
                result = d;
            }
            continue;
        }
        const double bound = LowerBound(d, point);
        if (bound >= 0 && bound >= static_cast<double>(best)) continue;
        if (d->PickDisp(point, best)) result = d;
    }
    return result;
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

int32_t TPickBase::GetMode() { return child_ ? child_->GetMode() : mode_; }

void TPickBase::Bury(std::unique_ptr<TPickBase> picker) {
    if (!picker) return;
    TPickBase* root = Root();
    root->buried_.push_back(std::move(picker));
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
    else if (ShowMessageHook)
        ShowMessageHook(error.Message());
}

TVektor TPickBase::GetCurrentPoint() {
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
                if (CoordinateDialog(1, v)) pickedPoint_ = AddVektor(currentPoint_, v), done = true;
                break;
            }
            case pmAbs: {
                TVektor v = pickedPoint_;
                if (CoordinateDialog(0, v)) pickedPoint_ = v, done = true;
                break;
            }
            case pmTangent:
                if (o) pickedPoint_ = o->GetTangent(pickedPoint_), done = true;
                break;
            case pmLot:
                if (o) pickedPoint_ = o->GetLot(pickedPoint_), done = true;
                break;
            case pmPol: {
                TVektor v = pickedPoint_;
                if (CoordinateDialog(2, v)) pickedPoint_ = AddPolar(currentPoint_, v.x, v.y * kPi / 180), done = true;
                break;
            }
            case pmNew:
                SetCurrentPoint(p);
                pickedPoint_ = currentPoint_;
                break;
            case pmIntersect2:
                if (o && pickedObject_) pickedPoint_ = o->GetIntersect(pickedObject_), done = true;
                break;
            case pmMid2:
                pickedPoint_ = MidPoint(pickedPoint_, p);
                done = true;
                break;
            default:
                break;
        }
    } catch (const ECadException& e) {
        // nothing delivered, the mode stays
        ShowError(e, true);
        return;
    } catch (const Exception& e) {
        ShowError(e, false);
        return;
    }
    if (done) {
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
    if (TAktuellData* a = Aktuell(); a && a->HookOwner == this) {
        a->EvaluatorHook = nullptr;
        a->HookOwner = nullptr;
    }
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
    TPointRef* ref = PointRef(i);
    ConstrainPoint(point);
    SetCurrentPoint(point);
    ref->SetRef(point);
    if (TAktuellData* a = Aktuell()) {
        ref->ChangeRefAll(a->RegionX, a->RegionY, a->RefZ);
        TPosRef* z = ref->PosZ();
        TExpDouble* zExpr = a->ZExpr();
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
    for (int32_t i = 1; i <= Step; ++i)
        if (PointsEqual(p, GetPoint(i))) return true;
    return false;
}

void TConstructor::FinishItem() {
    if (Step != 0) SetStep(0);
    if (pending_) {
        TSelkDoc* doc = GetDocument();
        KV_CHECK(doc != nullptr);
        TItemBase* item = pending_.release();
        doc->AddItem(item);
    }
    Done();
    if (child_) child_->ClearObject();
}

void TConstructor::ShowError(const Exception& error, bool cad) {
    if (OnError)
        OnError(error, cad);
    else if (ShowMessageHook)
        ShowMessageHook(error.Message());
}

// --- TPointConstructor -------------------------------------------------------------------

TPointConstructor::TPointConstructor(int32_t tag, TAktuellKind panel) : TConstructor(tag, panel) {
    SetChild(std::make_unique<TPickPoint>(this));
}

void TPointConstructor::ConstrainPoint(TVektor& point) {
    if (!Ortho || Step <= 0) return;
    TVektor q = GetPoint(Step);
    if (std::abs(q.x - point.x) >= std::abs(q.y - point.y))
        point.y = q.y;
    else
        point.x = q.x;
}

void TPointConstructor::MouseMove(const TVektor& point) {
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
